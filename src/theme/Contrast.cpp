/*
 * Measures contrast from relative luminance and searches for a readable variant of a colour. A
 * ratio is taken after flattening the foreground onto its background, so translucency counts. The
 * search repeats that test on each surface while blending towards black or white.
 */
#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace Contrast {

namespace {

// Undoes the sRGB curve, because the luminance weights apply to linear light; channel runs from 0
// to 1.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor &from, const QColor &to, double t)
{
    const auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()), from.alpha());
}

} // namespace

double luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    // Only top's alpha counts; bottom is treated as opaque, and so is the result.
    const auto channel = [a](int t, int b) { return static_cast<int>(std::lround(t * a + b * (1.0 - a))); };
    return QColor(channel(top.red(), bottom.red()), channel(top.green(), bottom.green()),
                  channel(top.blue(), bottom.blue()));
}

double ratio(const QColor &fg, const QColor &bg)
{
    const double a = luminance(over(fg, bg));
    const double b = luminance(bg);
    // Lighter over darker keeps the result at 1 or above, up to 21 for black on white.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor &colour, const QList<QColor> &surfaces, double minimum, Towards towards)
{
    const QColor target =
        towards == Towards::black ? QColor(0, 0, 0, colour.alpha()) : QColor(255, 255, 255, colour.alpha());
    const auto enough = [&](const QColor &candidate) {
        return std::all_of(surfaces.begin(), surfaces.end(),
                           [&](const QColor &surface) { return ratio(candidate, surface) >= minimum; });
    };
    // Steps of 1/64 are finer than the eye can tell apart on text yet few enough to run once per preset.
    constexpr int steps = 64;
    // Step 0 tries the colour unblended, so the smallest passing shift wins; with no surfaces it
    // passes at once.
    for (int step = 0; step <= steps; ++step) {
        const QColor candidate = mix(colour, target, static_cast<double>(step) / steps);
        if (enough(candidate))
            return candidate;
    }
    // Even the full target missed minimum on some surface, so callers can't assume the result
    // reaches it.
    return target;
}

} // namespace Contrast
