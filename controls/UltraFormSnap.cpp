/*
 * Decides where a dragged form lands, with plain arithmetic on edge rectangles. Snap runs the work
 * area step, then the main form step on what the first one left, and last picks the forms that
 * move along. Both steps choose their rules by the direction from O to P and share Times: a snap
 * stamps a time, and until LockMs has passed an edge near its target is put back on it. They take
 * distances in 64 bits and narrow through ToInt, so coordinates near the ends of int do not wrap.
 */
#include "controls/UltraFormSnap.h"

#include <QRect>

#include <algorithm>
#include <climits>

namespace {

int ToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

qint64 Abs(qint64 value)
{
    return value < 0 ? -value : value;
}

// Both spans are open at their far end, so spans that only meet do not overlap.
bool SpansOverlap(qint64 aFrom, qint64 aTo, qint64 bFrom, qint64 bTo)
{
    return aFrom < bTo && bFrom < aTo;
}

qint64 OverlapArea(const TUltraEdgeRect &a, const TUltraEdgeRect &b)
{
    // A value is negative when the rectangles are apart on that axis. Both are tested, since two
    // negatives would multiply to a positive area.
    const qint64 w = qint64(std::min(a.Right, b.Right)) - std::max(a.Left, b.Left);
    const qint64 h = qint64(std::min(a.Bottom, b.Bottom)) - std::max(a.Top, b.Top);
    return w > 0 && h > 0 ? w * h : 0;
}

qint64 SquaredGap(const TUltraEdgeRect &a, const TUltraEdgeRect &b)
{
    // Rectangles that overlap or meet on an axis add 0 for it. Squares keep the order of distances
    // without a root: gaps of 30 and 40 give 2500.
    const qint64 dx = std::max<qint64>({0, qint64(b.Left) - a.Right, qint64(a.Left) - b.Right});
    const qint64 dy = std::max<qint64>({0, qint64(b.Top) - a.Bottom, qint64(a.Top) - b.Bottom});
    return dx * dx + dy * dy;
}

} // namespace

TUltraEdgeRect TUltraEdgeRect::FromQRect(const QRect &rect)
{
    // QRect::right() is left + width - 1; the exclusive edge is one further.
    return { rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height() };
}

QRect TUltraEdgeRect::ToQRect() const
{
    return QRect(Left, Top, Width(), Height());
}

void TUltraEdgeRect::MoveLeftTo(int x)
{
    // The opposite edge goes first because it needs the old Left: 10 to 110 moved to 0 gives Right
    // = 110 + 0 - 10 = 100. The other three movers depend on the same order.
    Right = ToInt(qint64(Right) + x - Left);
    Left = x;
}

void TUltraEdgeRect::MoveRightTo(int x)
{
    Left = ToInt(qint64(Left) + x - Right);
    Right = x;
}

void TUltraEdgeRect::MoveTopTo(int y)
{
    Bottom = ToInt(qint64(Bottom) + y - Top);
    Top = y;
}

void TUltraEdgeRect::MoveBottomTo(int y)
{
    Top = ToInt(qint64(Top) + y - Bottom);
    Bottom = y;
}

// Exactly LockMs still counts as held: at 250 ms the edge stays, at 251 it is free.
bool TUltraFormSnap::Free(qint64 Time, qint64 Now) const
{
    // Either direction: a clock set back does not hold an edge for long.
    return Abs(Now - Time) > LockMs;
}

// With Area 15 and Min 2 this accepts 2 to 15. A negative X fails, which is how the callers tell
// the two sides of an edge apart before they try Abs(X). An Area above 255 widens nothing here.
bool TUltraFormSnap::InRange(qint64 X, qint64 Min) const
{
    // The range tests count the distance in one byte.
    return X >= 0 && X <= 255 && X >= Min && X <= qint64(Options.Area);
}

// Each block takes one direction of movement and checks the time of the edge in front. Putting
// back a held edge stamps its time again, so the wait runs from the last step that snapped. With
// Z.Left 0 and Area 15, a proposed Left of 10 at time 1000 lands on 0; -6 at 1100 is held at 0; -6
// at 1400 comes 300 ms later, so the form goes through to -15.
void TUltraFormSnap::SnapToWorkArea(const TUltraEdgeRect &O, TUltraEdgeRect &P,
                                    const TUltraEdgeRect &Z, qint64 Now)
{
    const qint64 A = Options.Area;
    auto left = [&](qint64 x) { P.MoveLeftTo(ToInt(x)); Times.Left = Now; };
    auto right = [&](qint64 x) { P.MoveRightTo(ToInt(x)); Times.Right = Now; };
    auto top = [&](qint64 y) { P.MoveTopTo(ToInt(y)); Times.Top = Now; };
    auto bottom = [&](qint64 y) { P.MoveBottomTo(ToInt(y)); Times.Bottom = Now; };

    if (P.Left < O.Left) {
        const qint64 dl = qint64(P.Left) - Z.Left;
        // Matters when the form comes back from beyond the right edge: with Z.Right 1920 and Area
        // 15, a Right of 1925 lands on 1920, and 1915 goes on to 1905.
        const qint64 dr = qint64(Z.Right) - P.Right;
        if (Free(Times.Left, Now)) {
            if (InRange(dl, 2) || Abs(dl) == 1)
                left(Z.Left);
            else if (InRange(Abs(dl), 2))
                left(Z.Left - A);
            else if (InRange(dr, 2))
                right(Z.Right - A);
            else if (InRange(Abs(dr), 1))
                right(Z.Right);
        } else if (Abs(dl) < A) {
            left(Z.Left);
        } else if (Abs(dr) < A) {
            right(Z.Right);
        }
    }

    // Tested against P as the block above left it, so a snap that carried the form past O.Left
    // runs this block too. dl has its sign turned round here: it is positive while the form sticks
    // out on the left.
    if (O.Left < P.Left) {
        const qint64 dr = qint64(Z.Right) - P.Right;
        const qint64 dl = qint64(Z.Left) - P.Left;
        if (Free(Times.Right, Now)) {
            if (InRange(dr, 2) || Abs(dr) == 1)
                right(Z.Right);
            else if (InRange(Abs(dr), 2))
                right(Z.Right + A);
            else if (InRange(dl, 2))
                left(Z.Left);
            else if (InRange(Abs(dl), 1))
                left(Z.Left + A);
        } else if (Abs(dr) < A) {
            right(Z.Right);
        } else if (Abs(dl) < A) {
            left(Z.Left);
        }
    }

    if (P.Top < O.Top) {
        const qint64 dt = qint64(P.Top) - Z.Top;
        const qint64 db = qint64(Z.Bottom) - P.Bottom;
        if (Free(Times.Top, Now)) {
            if (InRange(dt, 2) || Abs(dt) == 1)
                top(Z.Top);
            else if (InRange(Abs(dt), 2))
                top(Z.Top - A);
            else if (InRange(db, 2))
                bottom(Z.Bottom - A);
            else if (InRange(Abs(db), 1))
                bottom(Z.Bottom);
        } else if (Abs(dt) < A) {
            top(Z.Top);
        } else if (Abs(db) < A) {
            bottom(Z.Bottom);
        }
    }

    // The top edge trails in a downward move and is tested first: with Z.Top 0 and Area 15, a Top
    // of -5 lands on 0, and 5 is set to 15, clear of the edge.
    if (O.Top < P.Top) {
        const qint64 dt = qint64(P.Top) - Z.Top;
        const qint64 db = qint64(Z.Bottom) - P.Bottom;
        if (Free(Times.Bottom, Now)) {
            if (InRange(dt, 2))
                top(Z.Top + A);
            else if (Abs(dt) < A)
                top(Z.Top);
            else if (InRange(db, 2))
                bottom(Z.Bottom);
            else if (InRange(Abs(db), 1))
                bottom(Z.Bottom + A);
        } else if (Abs(dt) < A) {
            top(Z.Top);
        } else if (Abs(db) < A) {
            // A held bottom edge stays on the edge, like every other held edge.
            bottom(Z.Bottom);
        }
    }
}

void TUltraFormSnap::SnapToMainForm(const TUltraEdgeRect &O, TUltraEdgeRect &P,
                                    const TUltraEdgeRect &Z, qint64 Now)
{
    const qint64 A = Options.Area;
    // Docking moves stamp two times only: the top time for vertical moves,
    // the right time for horizontal ones.
    auto left = [&](qint64 x) { P.MoveLeftTo(ToInt(x)); Times.Right = Now; };
    auto right = [&](qint64 x) { P.MoveRightTo(ToInt(x)); Times.Right = Now; };
    auto top = [&](qint64 y) { P.MoveTopTo(ToInt(y)); Times.Top = Now; };
    auto bottom = [&](qint64 y) { P.MoveBottomTo(ToInt(y)); Times.Top = Now; };
    // Forms that share a left or top edge overlap too.
    auto overlapH = [&] { return SpansOverlap(P.Left, P.Right, Z.Left, Z.Right); };
    // Both lambdas read P at the time of the call, so the vertical blocks see the sideways snaps.
    // A form just docked with its Left on Z.Right only meets Z, which makes overlapH false and
    // skips vertical docking in a diagonal step.
    auto overlapV = [&] { return SpansOverlap(P.Top, P.Bottom, Z.Top, Z.Bottom); };

    // Side docking needs shared height, so a form passing above or below Z is let by. lr is the
    // gap to Z's right edge, rl how far the form still reaches past Z's left edge. With Z.Right
    // 500 and Area 15, a Left of 508 docks at 500 and, once free, 494 goes on to 485.
    if (P.Left < O.Left && overlapV()) {
        const qint64 lr = qint64(P.Left) - Z.Right;
        const qint64 rl = qint64(P.Right) - Z.Left;
        if (Free(Times.Right, Now)) {
            if (InRange(lr, 2))
                left(Z.Right);
            else if (InRange(Abs(lr), 2))
                left(Z.Right - A);
            else if (InRange(rl, 2))
                right(Z.Left);
            else if (InRange(Abs(rl), 2))
                right(Z.Left - A);
        } else if (Abs(lr) < A) {
            left(Z.Right);
        } else if (Abs(rl) < A) {
            right(Z.Left);
        }
    }

    if (O.Left < P.Left && overlapV()) {
        const qint64 lr = qint64(Z.Left) - P.Right;
        const qint64 rl = qint64(Z.Right) - P.Left;
        if (Free(Times.Right, Now)) {
            if (InRange(lr, 2))
                right(Z.Left);
            else if (InRange(Abs(lr), 2))
                right(Z.Left + A);
            else if (InRange(rl, 2))
                left(Z.Right);
            else if (InRange(Abs(rl), 2))
                left(Z.Right + A);
        } else if (Abs(lr) < A) {
            right(Z.Left);
        } else if (Abs(rl) < A) {
            left(Z.Right);
        }
    }

    // Upward and downward moves both read and stamp Times.Top, so a dock made on the way up also
    // holds against a small move down.
    if (P.Top < O.Top && overlapH()) {
        const qint64 tb = qint64(P.Top) - Z.Bottom;
        const qint64 bt = qint64(P.Bottom) - Z.Top;
        if (Free(Times.Top, Now)) {
            if (InRange(tb, 2))
                top(Z.Bottom);
            else if (InRange(-tb, 2))
                top(Z.Bottom - A);
            else if (InRange(bt, 2))
                bottom(Z.Top);
            else if (InRange(-bt, 2))
                bottom(Z.Top - A);
        } else if (Abs(tb) < A) {
            top(Z.Bottom);
        } else if (Abs(bt) < A) {
            bottom(Z.Top);
        }
    }

    if (O.Top < P.Top && overlapH()) {
        const qint64 tb = qint64(P.Top) - Z.Bottom;
        const qint64 bt = qint64(P.Bottom) - Z.Top;
        if (Free(Times.Top, Now)) {
            if (InRange(tb, 2))
                top(Z.Bottom + A);
            else if (InRange(-tb, 2))
                top(Z.Bottom);
            else if (InRange(bt, 1))
                bottom(Z.Top);
            else if (InRange(Abs(bt), 2))
                bottom(Z.Top + A);
        } else if (Abs(tb) < A) {
            top(Z.Bottom);
        } else if (Abs(bt) < A) {
            // By distance: a form far above the main form is not pulled down.
            bottom(Z.Top);
        }
    }
}

std::optional<TUltraEdgeRect> TUltraFormSnap::WorkAreaOf(const TUltraEdgeRect &Form,
                                                         const std::vector<TUltraEdgeRect> &WorkAreas)
{
    const TUltraEdgeRect *best = nullptr;
    qint64 bestArea = 0;
    for (const TUltraEdgeRect &area : WorkAreas) {
        // Strictly greater, so an area without overlap is not taken and a tie stays with the
        // earlier screen.
        if (const qint64 a = OverlapArea(Form, area); a > bestArea) {
            bestArea = a;
            best = &area;
        }
    }
    if (!best) {
        qint64 bestGap = 0;
        for (const TUltraEdgeRect &area : WorkAreas) {
            // !best lets the first area in whatever its gap. With no areas best stays null and the
            // result is empty.
            if (const qint64 gap = SquaredGap(Form, area); !best || gap < bestGap) {
                bestGap = gap;
                best = &area;
            }
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

bool TUltraFormSnap::Touches(const TUltraEdgeRect &Form, const TUltraEdgeRect &Other)
{
    // Edges must be equal: a gap of one pixel does not glue. The span tests below drop forms that
    // meet at a corner only.
    const bool sideBySide = Form.Right == Other.Left || Other.Right == Form.Left;
    const bool stacked = Form.Bottom == Other.Top || Other.Bottom == Form.Top;
    return (sideBySide && SpansOverlap(Form.Top, Form.Bottom, Other.Top, Other.Bottom))
           || (stacked && SpansOverlap(Form.Left, Form.Right, Other.Left, Other.Right));
}

TUltraSnapResult TUltraFormSnap::Snap(const TUltraEdgeRect &Old, const TUltraEdgeRect &Proposed,
                                      const TUltraSnapScene &Scene, qint64 Now)
{
    TUltraSnapResult result;
    result.Rect = Proposed;
    if (Options.ScreenMagnet) {
        // Chosen by where the form is now, not where it is going, so a step across to another
        // screen is still measured against the one it leaves.
        if (const auto area = WorkAreaOf(Old, Scene.WorkAreas))
            SnapToWorkArea(Old, result.Rect, *area, Now);
    }
    if (Options.MainFormMagnet && Scene.MainForm)
        SnapToMainForm(Old, result.Rect, *Scene.MainForm, Now);
    // Glue last, so the carried forms follow where the form really goes.
    if (Options.FormGlue) {
        result.DX = ToInt(qint64(result.Rect.Left) - Old.Left);
        result.DY = ToInt(qint64(result.Rect.Top) - Old.Top);
        if (result.DX != 0 || result.DY != 0) {
            // Touch is tested at Old, because the other forms have not moved yet and still lie
            // against the old place.
            for (std::size_t i = 0; i < Scene.Forms.size(); ++i)
                if (Touches(Old, Scene.Forms[i]))
                    result.Glued.push_back(i);
        }
    }
    return result;
}
