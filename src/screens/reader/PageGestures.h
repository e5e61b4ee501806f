#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

/// What a press, drag and release on the page means. The page view measures; this decides, so the
/// rules are one table for the mouse and the finger alike.
///
/// At the fitted size (zoom up to 1.05) a tap in the left quarter goes back, one in the right quarter
/// goes on and one in the middle half shows or hides the chrome; a mostly horizontal swipe of more than
/// 40 points turns the page. Zoomed in, taps do nothing and a drag pans the picture; a swipe still
/// turns the page once the picture already showed its edge on that side when the finger came down, so
/// panning to an edge never turns a page by itself.
class PageGestures : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double swipeTravel READ swipeTravelValue CONSTANT)

public:
    /// QML sees the names, so they are capitalised.
    enum class Outcome
    {
        None,
        Previous,
        Next,
        ToggleChrome,
    };
    Q_ENUM(Outcome)

    struct Release
    {
        double dx = 0;
        double dy = 0;
        /// Where the press was, across the view's width.
        double x = 0;
        double width = 0;
        double zoom = 1;
        /// The pointer went 35 points or more from the press at some time during the drag.
        bool travelled = false;
        /// At the press, the picture could not move further right (its left edge showed) or left.
        bool leftEdgeShown = true;
        bool rightEdgeShown = true;
    };

    /// Travel from the press that makes a drag a swipe; shorter ones are taps or nothing.
    static constexpr double swipeTravel = 35;
    /// Horizontal travel a swipe needs to turn the page.
    static constexpr double turnDistance = 40;
    /// A press that moves less than this is still a tap.
    static constexpr double tapSlop = 10;
    /// Above this factor the picture is zoomed: no tap zones, and drags pan.
    static constexpr double fittedZoom = 1.05;

    using QObject::QObject;
    [[nodiscard]] static double swipeTravelValue() { return swipeTravel; }

    [[nodiscard]] static Outcome classify(const Release &release);
    [[nodiscard]] static bool isZoomed(double zoom) { return zoom > fittedZoom; }
    /// The factor a double-click or double tap leads to: 2 from the fitted size, else back to 1.
    [[nodiscard]] static double doubleTapZoom(double zoom) { return isZoomed(zoom) ? 1.0 : 2.0; }
    /// Whether a tap here must wait to see if it is the first of a double tap: only a middle tap at
    /// the fitted size, so taps that turn pages stay immediate and quick taps turn several pages.
    [[nodiscard]] static bool tapWaitsForDouble(double x, double width, double zoom);

    Q_INVOKABLE static Outcome release(double dx, double dy, double x, double width, double zoom,
                                       bool travelled, bool leftEdgeShown, bool rightEdgeShown);
    Q_INVOKABLE static double doubleTapTarget(double zoom) { return doubleTapZoom(zoom); }
    Q_INVOKABLE static bool waitsForDouble(double x, double width, double zoom)
    {
        return tapWaitsForDouble(x, width, zoom);
    }
    Q_INVOKABLE static bool zoomed(double zoom) { return isZoomed(zoom); }
};
