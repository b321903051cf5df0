#pragma once

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <vector>

class QRect;

// A window rectangle by its four edges, right and bottom exclusive
// (Right = Left + Width), which is how the snapping rules measure distances:
// two windows side by side share one coordinate. QRect's right() and bottom()
// are one less, so rectangles cross over only through FromQRect and ToQRect.
struct TUltraEdgeRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    static TUltraEdgeRect FromQRect(const QRect &rect);
    QRect ToQRect() const;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }

    // Each moves one edge; the opposite edge follows, so the size is kept.
    void MoveLeftTo(int x);
    void MoveRightTo(int x);
    void MoveTopTo(int y);
    void MoveBottomTo(int y);

    bool operator==(const TUltraEdgeRect &) const = default;
};

// When each kind of edge last snapped, in milliseconds of the clock given to
// the rules; 0 before the first snap.
struct TUltraSnapTimes
{
    qint64 Left = 0;
    qint64 Right = 0;
    qint64 Top = 0;
    qint64 Bottom = 0;

    bool operator==(const TUltraSnapTimes &) const = default;
};

struct TUltraSnapOptions
{
    bool ScreenMagnet = true;
    unsigned Area = 15; // magnet distance in pixels
    bool FormGlue = true;
    bool MainFormMagnet = false;
};

// Everything a move is snapped against, as the window system shows it now.
struct TUltraSnapScene
{
    std::vector<TUltraEdgeRect> WorkAreas;  // one per screen
    std::optional<TUltraEdgeRect> MainForm; // none when there is nothing to dock to
    std::vector<TUltraEdgeRect> Forms;      // other visible forms that glue may carry
};

struct TUltraSnapResult
{
    TUltraEdgeRect Rect;             // where the form goes
    std::vector<std::size_t> Glued;  // indexes into the scene's Forms that move along
    int DX = 0;                      // by how much the glued forms move
    int DY = 0;
};

// The rules of a magnetic form: its edges snap to the work area of its screen
// and to the outer edges of the main form, forms that touch it move with it,
// and an edge that snapped can be pushed through once it has been held for
// LockMs. Free of any window: the window system's state comes in as a scene,
// the time as a number, and the snap times are the only state kept.
class TUltraFormSnap
{
public:
    static constexpr qint64 LockMs = 250;

    TUltraSnapOptions Options;
    TUltraSnapTimes Times;

    // Old: the form's rectangle now; Proposed: where the drag would put it.
    TUltraSnapResult Snap(const TUltraEdgeRect &Old, const TUltraEdgeRect &Proposed,
                          const TUltraSnapScene &Scene, qint64 Now);

    // The steps of Snap, each on its own.
    void SnapToWorkArea(const TUltraEdgeRect &O, TUltraEdgeRect &P, const TUltraEdgeRect &Z,
                        qint64 Now);
    void SnapToMainForm(const TUltraEdgeRect &O, TUltraEdgeRect &P, const TUltraEdgeRect &Z,
                        qint64 Now);

    // The work area of the screen that holds Form: the one it overlaps most,
    // else the nearest; none when there are no screens.
    static std::optional<TUltraEdgeRect> WorkAreaOf(const TUltraEdgeRect &Form,
                                                    const std::vector<TUltraEdgeRect> &WorkAreas);
    // Other lies against one of Form's edges and shares part of it.
    static bool Touches(const TUltraEdgeRect &Form, const TUltraEdgeRect &Other);

private:
    bool Free(qint64 Time, qint64 Now) const;
    bool InRange(qint64 X, qint64 Min) const;
};
