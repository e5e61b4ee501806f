/*
 * Turns the measurements of one finished press into a page turn, a chrome toggle or nothing.
 * Swipes are settled first; what remains counts as a tap only if it barely moved at the fitted
 * size.
 */
#include "PageGestures.h"

#include <cmath>

PageGestures::Outcome PageGestures::classify(const Release &release)
{
    const double travel = std::hypot(release.dx, release.dy);
    // A drag that went far and came back still counts as a swipe, so it cannot end as a tap.
    if (release.travelled || travel >= swipeTravel) {
        if (std::abs(release.dx) <= std::abs(release.dy))
            return Outcome::None;
        const bool zoomed = isZoomed(release.zoom);
        // Zoomed in, the drag moved the picture; it turns the page only where there was nothing left
        // to move on that side.
        if (release.dx < -turnDistance)
            return !zoomed || release.rightEdgeShown ? Outcome::Next : Outcome::None;
        if (release.dx > turnDistance)
            return !zoomed || release.leftEdgeShown ? Outcome::Previous : Outcome::None;
        return Outcome::None;
    }
    if (travel >= tapSlop || isZoomed(release.zoom) || release.width <= 0)
        return Outcome::None;
    // With width 400, x 99 goes back, 100 to 299 toggles the chrome and 300 goes on;
    // tapWaitsForDouble must keep the same bounds.
    if (release.x < release.width / 4)
        return Outcome::Previous;
    if (release.x >= release.width * 3 / 4)
        return Outcome::Next;
    return Outcome::ToggleChrome;
}

bool PageGestures::tapWaitsForDouble(double x, double width, double zoom)
{
    if (isZoomed(zoom))
        return true;
    return x >= width / 4 && x < width * 3 / 4;
}

PageGestures::Outcome PageGestures::release(double dx, double dy, double x, double width, double zoom,
                                            bool travelled, bool leftEdgeShown, bool rightEdgeShown)
{
    return classify({dx, dy, x, width, zoom, travelled, leftEdgeShown, rightEdgeShown});
}
