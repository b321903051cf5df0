#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <span>

// Where a balloon tip's stem points from, seen from the balloon: the stem
// leaves the top or the bottom edge, near its right or its left end. The
// numbers are kept as they were stored.
enum class TBalloonStemCorner : int {
    NotChosen = 0,
    TopRight = 1,    // balloon below the point, opening to the left
    TopLeft = 2,     // below, opening to the right
    BottomRight = 3, // above, opening to the left
    BottomLeft = 4,  // above, opening to the right
};

constexpr bool StemAtTop(TBalloonStemCorner corner)
{
    return corner == TBalloonStemCorner::TopRight || corner == TBalloonStemCorner::TopLeft;
}

// One screen: its whole rectangle and its work area (less the panels).
struct TBalloonScreen
{
    QRect Geometry;
    QRect WorkArea;
};

struct TBalloonPlacement
{
    TBalloonStemCorner Corner = TBalloonStemCorner::NotChosen;
    // The window's rectangle on the screens, the stem included.
    QRect Bounds;
};

// The tip of the stem inside a balloon window of the given size: on its top
// or bottom row, stemOffset pixels in from the near side.
QPoint BalloonStemTip(QSize size, int stemOffset, TBalloonStemCorner corner);

// Places a balloon window of the given size so that its stem points at
// point. A corner not chosen yet is chosen by the quarter of the work area
// that holds the point. Then the stem flips, one check at a time, when the
// balloon would leave the work area at the bottom, right, left or top.
// Last the window is moved into its screen where it still sticks out; its
// stem then no longer meets the point. The screen is the one that holds the
// point, else the nearest; without screens the balloon is only placed.
TBalloonPlacement PlaceBalloon(QPoint point, QSize size, int stemOffset, TBalloonStemCorner corner,
                               std::span<const TBalloonScreen> screens);
