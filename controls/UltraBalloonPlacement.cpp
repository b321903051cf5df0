/*
 * Works out where a balloon window goes so that the tip of its stem touches a given point.
 * PlaceBalloon picks a screen, settles a corner, flips it against the work area and finally pushes
 * the rectangle into the whole screen. BalloonStemTip is the shared geometry: placing subtracts
 * its result from the point, and the window's drawing code uses it to find the same tip again. The
 * functions keep no state, so equal arguments give equal placements.
 */
#include "controls/UltraBalloonPlacement.h"

#include <limits>

namespace {

using Corner = TBalloonStemCorner;

QRect BoundsFor(QPoint point, QSize size, int stemOffset, Corner corner)
{
    // Subtracting the tip's offset makes the tip land on the point: a tip at (184, 0) and the
    // point (500, 300) put the window's top left at (316, 300).
    return QRect(point - BalloonStemTip(size, stemOffset, corner), size);
}

// Squared distance from point to the nearest pixel of rect.
qint64 DistanceSquared(const QRect &rect, QPoint point)
{
    const qint64 dx = point.x() < rect.left() ? rect.left() - point.x()
                      : point.x() > rect.right() ? point.x() - rect.right()
                                                 : 0;
    const qint64 dy = point.y() < rect.top() ? rect.top() - point.y()
                      : point.y() > rect.bottom() ? point.y() - rect.bottom()
                                                  : 0;
    return dx * dx + dy * dy;
}

const TBalloonScreen *ScreenAt(QPoint point, std::span<const TBalloonScreen> screens)
{
    const TBalloonScreen *nearest = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const TBalloonScreen &screen : screens) {
        const qint64 distance = DistanceSquared(screen.Geometry, point);
        // A point inside a screen has distance 0. The strict comparison lets the first of equally
        // near screens win, and an empty list leaves the result null.
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    return nearest;
}

Corner FirstCorner(QPoint point, const QRect &workArea)
{
    // QRect's bottom() and right() are the last pixels inside, hence the + 1; doubling avoids
    // halves. For rows 0 to 1079 the sum is 1080, so row 539 counts as upper and row 540 as lower.
    const bool upper = 2 * point.y() < workArea.top() + workArea.bottom() + 1;
    const bool left = 2 * point.x() < workArea.left() + workArea.right() + 1;
    if (upper)
        return left ? Corner::BottomRight : Corner::BottomLeft;
    return left ? Corner::TopRight : Corner::TopLeft;
}

} // namespace

QPoint BalloonStemTip(QSize size, int stemOffset, TBalloonStemCorner corner)
{
    const bool nearRight = corner == Corner::TopRight || corner == Corner::BottomRight
                           || corner == Corner::NotChosen;
    const int x = nearRight ? size.width() - 1 - stemOffset : stemOffset;
    const int y = corner == Corner::BottomRight || corner == Corner::BottomLeft ? size.height() - 1 : 0;
    return QPoint(x, y);
}

TBalloonPlacement PlaceBalloon(QPoint point, QSize size, int stemOffset, TBalloonStemCorner corner,
                               std::span<const TBalloonScreen> screens)
{
    const TBalloonScreen *screen = ScreenAt(point, screens);
    if (!screen) {
        const Corner chosen = corner == Corner::NotChosen ? Corner::TopRight : corner;
        return {chosen, BoundsFor(point, size, stemOffset, chosen)};
    }
    const QRect workArea = screen->WorkArea.isValid() ? screen->WorkArea : screen->Geometry;

    if (corner == Corner::NotChosen)
        corner = FirstCorner(point, workArea);
    QRect bounds = BoundsFor(point, size, stemOffset, corner);
    // Mirrors the stem along one axis and recomputes bounds, so that the next check sees the moved
    // balloon. A corner already on the other side stays.
    const auto flip = [&](Corner from1, Corner to1, Corner from2, Corner to2) {
        if (corner == from1)
            corner = to1;
        else if (corner == from2)
            corner = to2;
        else
            return;
        bounds = BoundsFor(point, size, stemOffset, corner);
    };
    // The work area's edges, not its size: it need not start at (0, 0).
    if (bounds.bottom() > workArea.bottom())
        flip(Corner::TopRight, Corner::BottomRight, Corner::TopLeft, Corner::BottomLeft);
    if (bounds.right() > workArea.right())
        flip(Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight);
    // Coming after the right-hand check, this one has the last word: a balloon too wide for either
    // side ends up opening to the right.
    if (bounds.left() < workArea.left())
        flip(Corner::TopRight, Corner::TopLeft, Corner::BottomRight, Corner::BottomLeft);
    if (bounds.top() < workArea.top())
        flip(Corner::BottomRight, Corner::TopRight, Corner::BottomLeft, Corner::TopLeft);

    const QRect &desktop = screen->Geometry;
    // The moves keep the size. Left and top come last, so a balloon larger than the screen keeps
    // its top left part visible.
    if (bounds.bottom() > desktop.bottom())
        bounds.moveBottom(desktop.bottom());
    if (bounds.right() > desktop.right())
        bounds.moveRight(desktop.right());
    if (bounds.left() < desktop.left())
        bounds.moveLeft(desktop.left());
    if (bounds.top() < desktop.top())
        bounds.moveTop(desktop.top());
    return {corner, bounds};
}
