#pragma once

#include <QColor>
#include <QList>

/// Contrast between colours as accessibility guidelines measure it, and the search for a variant of
/// a colour that is readable on a set of surfaces.
namespace Contrast {

/// Relative luminance of the opaque sRGB colour (its alpha is ignored): 0 for black, 1 for white.
[[nodiscard]] double luminance(const QColor &colour);

/// A translucent colour painted over an opaque one, as the screen shows it.
[[nodiscard]] QColor over(const QColor &top, const QColor &bottom);

/// From 1 (no contrast) to 21 (black on white). fg may be translucent and is painted over bg first;
/// bg must be opaque.
[[nodiscard]] double ratio(const QColor &fg, const QColor &bg);

/// Which way a colour moves to stand out from surfaces.
enum class Towards
{
    black,
    white
};

/// The colour itself when it reaches minimum against every surface, else the first mix of it towards
/// black or white that does; the hue stays recognisable because only as much ink as needed is added.
/// Surfaces must be opaque.
[[nodiscard]] QColor readableOn(const QColor &colour, const QList<QColor> &surfaces, double minimum,
                                Towards towards);

} // namespace Contrast
