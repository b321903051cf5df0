/*
 * Checks rectangle conversion, edge magnets, docking and glue for a dragged form against tables of
 * expected positions. The single steps come first: a row gives the rectangle before a move, the
 * proposed one and the edges snapped shortly before, and the step changes the proposed rectangle
 * in place and stamps the time of an edge that snaps. The last tests run Snap as a whole, which
 * also picks the screen and lists the neighbours to carry along. Time is passed in as a number, so
 * holding an edge is tested without waiting. The stamps live in the TUltraFormSnap object, so the
 * order of calls on one object matters.
 */
#include "controls/UltraFormSnap.h"

#include <QRect>

#include <gtest/gtest.h>

#include <ostream>

// Stands outside the unnamed namespace below because gtest looks for PrintTo in the namespace of
// the argument's type. Failures then read like {0,200,100,250}, in the order left, top, right,
// bottom.
void PrintTo(const TUltraEdgeRect &r, std::ostream *out)
{
    *out << '{' << r.Left << ',' << r.Top << ',' << r.Right << ',' << r.Bottom << '}';
}

namespace {

constexpr qint64 kNow = 1'000'000;
constexpr qint64 kJustSnapped = kNow - 100; // within the hold time
constexpr qint64 kLongAgo = 0;

// A 100 x 50 form with its top left corner at (x, y).
TUltraEdgeRect At(int x, int y)
{
    return { x, y, x + 100, y + 50 };
}

// Single bits, so that a row can name two edges at once: kLeft | kTop is 5 for a snap into a
// corner.
enum Kind { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

// Builds the stamps from before the move: Held(kLeft) gives {999900, 0, 0, 0}, and with Held(0) no
// edge is held. The values go in by position, so they depend on the member order left, right, top,
// bottom.
TUltraSnapTimes Held(int kinds)
{
    auto t = [&](int kind) { return kinds & kind ? kJustSnapped : kLongAgo; };
    return { t(kLeft), t(kRight), t(kTop), t(kBottom) };
}

// Which kinds were stamped with kNow.
int Stamped(const TUltraSnapTimes &times)
{
    // Compares with kNow exactly, so a stamp of kJustSnapped that the step left alone does not
    // count. A held edge that stays put must have been stamped again to appear in the result.
    return (times.Left == kNow ? kLeft : 0) | (times.Right == kNow ? kRight : 0)
           | (times.Top == kNow ? kTop : 0) | (times.Bottom == kNow ? kBottom : 0);
}

struct SnapCase
{
    const char *name;
    TUltraEdgeRect old;
    TUltraEdgeRect proposed;
    int held;          // kinds snapped just now, the rest long ago
    TUltraEdgeRect expected;
    int stamped;       // kinds that snap now
};

// Lies in the same namespace as SnapCase, where gtest looks for it. A failing row is then shown by
// its name instead of a dump of the struct's bytes.
void PrintTo(const SnapCase &c, std::ostream *out)
{
    *out << c.name;
}

using SnapStep = void (TUltraFormSnap::*)(const TUltraEdgeRect &, TUltraEdgeRect &,
                                          const TUltraEdgeRect &, qint64);

// One row of a table: the move from old to proposed against target.
void ExpectRow(const SnapCase &c, SnapStep step, const TUltraEdgeRect &target)
{
    // A new object per row keeps the stamps of one row out of the next.
    TUltraFormSnap snap;
    snap.Times = Held(c.held);
    TUltraEdgeRect p = c.proposed;
    (snap.*step)(c.old, p, target, kNow);
    EXPECT_EQ(p, c.expected);
    // Compared as a whole mask, so an extra stamp fails the row just like a missing one.
    EXPECT_EQ(Stamped(snap.Times), c.stamped);
    // The forms in the tables come from At, so a step that moved one edge without the opposite one
    // would show here as a changed size.
    EXPECT_EQ(p.Width(), 100);
    EXPECT_EQ(p.Height(), 50);
}

// --- rectangles ---------------------------------------------------------------

TEST(UltraEdgeRect, ConvertsFromAndToQRectWithExclusiveFarEdges)
{
    // In the second row -1280 + 1280 puts the right edge at 0, and -20 + 1024 the bottom at 1004.
    // The last row is empty, with equal opposite edges, and must convert both ways without gaining
    // a pixel.
    const struct
    {
        QRect qt;
        TUltraEdgeRect edges;
    } cases[] = {
        { QRect(0, 0, 100, 50), { 0, 0, 100, 50 } },
        { QRect(-1280, -20, 1280, 1024), { -1280, -20, 0, 1004 } },
        { QRect(5, 7, 1, 1), { 5, 7, 6, 8 } },
        { QRect(5, 7, 0, 0), { 5, 7, 5, 7 } },
    };
    for (const auto &c : cases) {
        // Each direction is checked by itself, since a far edge off by one in both conversions
        // would cancel out in a round trip.
        EXPECT_EQ(TUltraEdgeRect::FromQRect(c.qt), c.edges);
        EXPECT_EQ(c.edges.ToQRect(), c.qt);
        EXPECT_EQ(c.edges.Width(), c.qt.width());
        EXPECT_EQ(c.edges.Height(), c.qt.height());
    }
    // QRect's own right edge is the last pixel inside.
    EXPECT_EQ(QRect(0, 0, 100, 50).right(), 99);
    EXPECT_EQ(TUltraEdgeRect::FromQRect(QRect(0, 0, 100, 50)).Right, 100);
}

// Exclusive far edges let neighbours be recognised by equal numbers: the first window covers
// columns 0 to 99 and the second starts at 100, so a.Right and b.Left are both 100 although they
// share no pixel.
TEST(UltraEdgeRect, WindowsSideBySideShareOneEdge)
{
    const auto a = TUltraEdgeRect::FromQRect(QRect(0, 0, 100, 50));
    const auto b = TUltraEdgeRect::FromQRect(QRect(100, 0, 80, 50));
    EXPECT_EQ(a.Right, b.Left);
    EXPECT_FALSE(QRect(0, 0, 100, 50).intersects(QRect(100, 0, 80, 50)));
}

TEST(UltraEdgeRect, MovingAnEdgeKeepsTheSize)
{
    // The calls build on each other, so each expected rectangle is the start of the next move. The
    // opposite edge follows at the same distance: a left edge at -5 puts the right one at 95.
    TUltraEdgeRect r{ 10, 20, 110, 70 };
    r.MoveLeftTo(-5);
    EXPECT_EQ(r, (TUltraEdgeRect{ -5, 20, 95, 70 }));
    r.MoveRightTo(800);
    EXPECT_EQ(r, (TUltraEdgeRect{ 700, 20, 800, 70 }));
    r.MoveTopTo(0);
    EXPECT_EQ(r, (TUltraEdgeRect{ 700, 0, 800, 50 }));
    r.MoveBottomTo(615);
    EXPECT_EQ(r, (TUltraEdgeRect{ 700, 565, 800, 615 }));
}

// --- the work area of the form's screen ----------------------------------------

TEST(UltraFormSnapWorkArea, IsTheScreenThatHoldsMostOfTheForm)
{
    // Primary with a task bar below, one screen to its left, one to its right
    // and higher up.
    const std::vector<TUltraEdgeRect> areas = {
        { 0, 0, 1920, 1040 },
        { -1280, 0, 0, 1024 },
        { 1920, -200, 3520, 700 },
    };
    // A form across two screens goes by the larger share: from -60 to 40 it has 60 columns on the
    // left screen and 40 on the primary. Where it meets no screen the nearest one counts: a top at
    // 1300 is 260 below the primary's area.
    const struct
    {
        const char *name;
        TUltraEdgeRect form;
        int expected;
    } cases[] = {
        { "inside the primary", At(500, 500), 0 },
        { "inside the left screen", At(-700, 100), 1 },
        { "mostly on the left screen", { -60, 100, 40, 150 }, 1 },
        { "mostly on the primary", { -40, 100, 60, 150 }, 0 },
        { "on the right screen above the primary's top", At(2500, -150), 2 },
        { "below every screen, nearest the primary", At(800, 1300), 0 },
        { "right of every screen, nearest the right one", At(3700, 300), 2 },
    };
    for (const auto &c : cases) {
        const auto area = TUltraFormSnap::WorkAreaOf(c.form, areas);
        // Leaves the test when there is no area, as the next line dereferences the result.
        ASSERT_TRUE(area) << c.name;
        EXPECT_EQ(*area, areas[c.expected]) << c.name;
    }
    EXPECT_FALSE(TUltraFormSnap::WorkAreaOf(At(0, 0), {}));
}

// --- snapping to the work area --------------------------------------------------

class SnapToWorkArea : public testing::TestWithParam<SnapCase>
{
};

// The direction of the move and the starting place decide the case. A left edge moved from 30 to
// 10 comes within 15 of 0 and lands on 0. Moved from 0 to -5 it is pushed through and jumps the
// full 15 to -15, unless it is held. A hold can carry over to the opposite edge: with the right
// time held, a left edge moved from 0 to 5 stays at 0 and stamps the left time.
TEST_P(SnapToWorkArea, MovesTheEdgeTheRowsSay)
{
    ExpectRow(GetParam(), &TUltraFormSnap::SnapToWorkArea, { 0, 0, 800, 600 });
}

// Work area {0, 0, 800, 600}, magnet distance 15, forms of 100 x 50.
INSTANTIATE_TEST_SUITE_P(Rows, SnapToWorkArea, testing::Values(
    // moving left
    SnapCase{ "left edge comes within reach", At(30, 200), At(10, 200), 0, At(0, 200), kLeft },
    SnapCase{ "left edge one pixel outside", At(5, 200), At(-1, 200), 0, At(0, 200), kLeft },
    SnapCase{ "left edge pushed through", At(0, 200), At(-5, 200), 0, At(-15, 200), kLeft },
    SnapCase{ "right edge pulled off the right", At(700, 200), At(690, 200), 0, At(685, 200), kRight },
    SnapCase{ "right edge back from outside", At(710, 200), At(705, 200), 0, At(700, 200), kRight },
    SnapCase{ "left, far from every edge", At(310, 200), At(300, 200), 0, At(300, 200), 0 },
    SnapCase{ "held left edge stays", At(0, 200), At(-5, 200), kLeft, At(0, 200), kLeft },
    SnapCase{ "held, right edge back from outside", At(720, 200), At(710, 200), kLeft, At(700, 200), kRight },
    SnapCase{ "held, far from every edge", At(310, 200), At(300, 200), kLeft, At(300, 200), 0 },
    // moving right
    SnapCase{ "right edge comes within reach", At(680, 200), At(690, 200), 0, At(700, 200), kRight },
    SnapCase{ "right edge one pixel outside", At(695, 200), At(701, 200), 0, At(700, 200), kRight },
    SnapCase{ "right edge pushed through", At(700, 200), At(705, 200), 0, At(715, 200), kRight },
    SnapCase{ "left edge back from outside", At(-20, 200), At(-10, 200), 0, At(0, 200), kLeft },
    SnapCase{ "left edge pulled off the left", At(0, 200), At(5, 200), 0, At(15, 200), kLeft },
    SnapCase{ "held right edge stays", At(700, 200), At(705, 200), kRight, At(700, 200), kRight },
    SnapCase{ "held, left edge stays", At(0, 200), At(5, 200), kRight, At(0, 200), kLeft },
    // moving up
    SnapCase{ "top edge comes within reach", At(300, 30), At(300, 10), 0, At(300, 0), kTop },
    SnapCase{ "top edge one pixel outside", At(300, 5), At(300, -1), 0, At(300, 0), kTop },
    SnapCase{ "top edge pushed through", At(300, 0), At(300, -5), 0, At(300, -15), kTop },
    SnapCase{ "bottom edge pulled off the bottom", At(300, 550), At(300, 540), 0, At(300, 535), kBottom },
    SnapCase{ "bottom edge back from outside", At(300, 560), At(300, 555), 0, At(300, 550), kBottom },
    SnapCase{ "held top edge stays", At(300, 0), At(300, -5), kTop, At(300, 0), kTop },
    SnapCase{ "held, bottom edge back from outside", At(300, 570), At(300, 560), kTop, At(300, 550), kBottom },
    // moving down
    SnapCase{ "top edge pulled off the top", At(300, 0), At(300, 5), 0, At(300, 15), kTop },
    SnapCase{ "top edge back from outside", At(300, -10), At(300, -5), 0, At(300, 0), kTop },
    SnapCase{ "bottom edge comes within reach", At(300, 530), At(300, 540), 0, At(300, 550), kBottom },
    SnapCase{ "bottom edge pushed through", At(300, 550), At(300, 555), 0, At(300, 565), kBottom },
    SnapCase{ "held, top edge stays", At(300, 0), At(300, 5), kBottom, At(300, 0), kTop },
    SnapCase{ "held bottom edge stays on the edge", At(300, 550), At(300, 555), kBottom, At(300, 550), kBottom },
    // both ways at once
    SnapCase{ "into the top left corner", At(30, 30), At(10, 10), 0, At(0, 0), kLeft | kTop },
    SnapCase{ "into the bottom right corner", At(680, 530), At(690, 540), 0, At(700, 550), kRight | kBottom }));

TEST(UltraFormSnap, AHeldEdgeCanBePushedThroughOnceTheHoldIsOver)
{
    // Work area from 0, magnet distance 15: a left edge dragged to 10 snaps
    // to 0; dragged on to -5 it stays at 0 at first, and jumps to -15 once
    // the edge has been held long enough.
    TUltraFormSnap snap;
    const TUltraEdgeRect area{ 0, 0, 800, 600 };
    TUltraEdgeRect p = At(10, 200);
    snap.SnapToWorkArea(At(40, 200), p, area, kNow);
    ASSERT_EQ(p.Left, 0);

    const TUltraEdgeRect held = p;
    p = At(-5, 200);
    // An age of exactly LockMs still holds. Staying put also renews the stamp, which now reads
    // kNow + LockMs.
    snap.SnapToWorkArea(held, p, area, kNow + TUltraFormSnap::LockMs);
    EXPECT_EQ(p.Left, 0);

    // The call above wrote the held position back into p, so the proposed place has to be set
    // again.
    p = At(-5, 200);
    // Measured from the renewed stamp the age is LockMs + 1, one more than the hold allows, so the
    // edge gives way.
    snap.SnapToWorkArea(held, p, area, kNow + 2 * TUltraFormSnap::LockMs + 1);
    EXPECT_EQ(p.Left, -15);
}

// The stamp lies 10 000 ahead of the time passed in, an age of -10 000. A plain test for an age of
// at most LockMs would hold the edge until the clock caught up; here it has to give way at once.
TEST(UltraFormSnap, AClockSetBackDoesNotHoldAnEdgeForLong)
{
    TUltraFormSnap snap;
    snap.Times.Left = kNow;
    TUltraEdgeRect p = At(-5, 200);
    snap.SnapToWorkArea(At(0, 200), p, { 0, 0, 800, 600 }, kNow - 10'000);
    EXPECT_EQ(p.Left, -15);
}

// --- docking to the main form ---------------------------------------------------

class SnapToMainForm : public testing::TestWithParam<SnapCase>
{
};

// Docking needs the two forms to overlap across the direction of the move. At x 250, a top moved
// from 330 to 310 is 10 below the main form's bottom and lands on 300; at x 700 the form lies past
// the right edge at 600 and keeps its 310. A top already on 300 and moved to 295 jumps to 285, or
// stays on 300 while held.
TEST_P(SnapToMainForm, MovesTheEdgeTheRowsSay)
{
    ExpectRow(GetParam(), &TUltraFormSnap::SnapToMainForm, { 200, 100, 600, 300 });
}

// Main form {200, 100, 600, 300}, magnet distance 15, forms of 100 x 50.
// Vertical docking stamps the top time, horizontal docking the right time.
INSTANTIATE_TEST_SUITE_P(Rows, SnapToMainForm, testing::Values(
    // moving up, overlapping horizontally
    SnapCase{ "top comes up to the main form's bottom", At(250, 330), At(250, 310), 0, At(250, 300), kTop },
    SnapCase{ "top pushed up into the main form", At(250, 300), At(250, 295), 0, At(250, 285), kTop },
    SnapCase{ "bottom pulled up out of the main form", At(250, 70), At(250, 60), 0, At(250, 50), kTop },
    SnapCase{ "bottom pulled up off the main form's top", At(250, 50), At(250, 45), 0, At(250, 35), kTop },
    SnapCase{ "held top stays on the bottom", At(250, 300), At(250, 295), kTop, At(250, 300), kTop },
    SnapCase{ "held bottom stays on the top", At(250, 50), At(250, 45), kTop, At(250, 50), kTop },
    // moving down
    SnapCase{ "top pulled down off the main form's bottom", At(250, 300), At(250, 305), 0, At(250, 315), kTop },
    SnapCase{ "top comes down out of the main form", At(250, 280), At(250, 290), 0, At(250, 300), kTop },
    SnapCase{ "bottom pushed down into the main form", At(250, 45), At(250, 55), 0, At(250, 50), kTop },
    SnapCase{ "bottom comes down near the main form's top", At(250, 30), At(250, 40), 0, At(250, 65), kTop },
    SnapCase{ "held top stays on the bottom going down", At(250, 300), At(250, 305), kTop, At(250, 300), kTop },
    SnapCase{ "held bottom stays on the top going down", At(250, 50), At(250, 55), kTop, At(250, 50), kTop },
    SnapCase{ "held, far above the main form", At(250, -300), At(250, -290), kTop, At(250, -290), 0 },
    // moving left, overlapping vertically
    SnapCase{ "left comes to the main form's right", At(630, 150), At(610, 150), 0, At(600, 150), kRight },
    SnapCase{ "left pushed into the main form", At(600, 150), At(595, 150), 0, At(585, 150), kRight },
    SnapCase{ "right pulled out of the main form", At(110, 150), At(105, 150), 0, At(100, 150), kRight },
    SnapCase{ "right pulled off the main form's left", At(100, 150), At(95, 150), 0, At(85, 150), kRight },
    SnapCase{ "held left stays on the right", At(600, 150), At(595, 150), kRight, At(600, 150), kRight },
    SnapCase{ "held right stays on the left", At(100, 150), At(95, 150), kRight, At(100, 150), kRight },
    // moving right
    SnapCase{ "right comes to the main form's left", At(80, 150), At(90, 150), 0, At(100, 150), kRight },
    SnapCase{ "right pushed into the main form", At(100, 150), At(105, 150), 0, At(115, 150), kRight },
    SnapCase{ "left comes out of the main form", At(580, 150), At(590, 150), 0, At(600, 150), kRight },
    SnapCase{ "left pulled off the main form's right", At(600, 150), At(605, 150), 0, At(615, 150), kRight },
    SnapCase{ "held right stays on the left going right", At(100, 150), At(105, 150), kRight, At(100, 150), kRight },
    SnapCase{ "held left stays on the right going right", At(600, 150), At(605, 150), kRight, At(600, 150), kRight },
    // only while the two overlap across the direction of docking
    SnapCase{ "beside the main form, not under it", At(700, 330), At(700, 310), 0, At(700, 310), 0 },
    SnapCase{ "under the main form, not beside it", At(630, 350), At(610, 350), 0, At(610, 350), 0 },
    SnapCase{ "left edges in line overlap too", At(200, 330), At(200, 310), 0, At(200, 300), kTop },
    SnapCase{ "top edges in line overlap too", At(630, 100), At(610, 100), 0, At(600, 100), kRight }));

// --- glue -----------------------------------------------------------------------

TEST(UltraFormSnap, TouchingMeansLyingAlongAnEdge)
{
    const TUltraEdgeRect form = At(100, 100); // {100, 100, 200, 150}
    // Touching takes a pair of equal opposite edges and a shared stretch along them. At(200, 120)
    // meets the form's right edge and shares rows 120 to 149. At(200, 400) has the same left edge
    // but no common rows, and At(200, 150) shares just the corner point, so neither touches.
    const struct
    {
        const char *name;
        TUltraEdgeRect other;
        bool touches;
    } cases[] = {
        { "on the right", At(200, 120), true },
        { "on the left", At(0, 80), true },
        { "below", At(150, 150), true },
        { "above", At(60, 50), true },
        { "right edge in line, far below", At(200, 400), false },
        { "bottom in line, far to the right", { 500, 150, 600, 200 }, false },
        { "corner to corner", At(200, 150), false },
        { "one pixel apart", At(201, 100), false },
        { "overlapping", At(150, 120), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraFormSnap::Touches(form, c.other), c.touches) << c.name;

    // Windows next to each other in Qt's coordinates touch once converted.
    EXPECT_TRUE(TUltraFormSnap::Touches(TUltraEdgeRect::FromQRect(QRect(0, 0, 100, 50)),
                                        TUltraEdgeRect::FromQRect(QRect(100, 10, 30, 30))));
    EXPECT_FALSE(TUltraFormSnap::Touches(TUltraEdgeRect::FromQRect(QRect(0, 0, 100, 50)),
                                         TUltraEdgeRect::FromQRect(QRect(99, 10, 30, 30))));
}

// --- the whole move -------------------------------------------------------------

TEST(UltraFormSnap, SnapsToTheWorkAreaOfTheScreenThatHoldsTheForm)
{
    TUltraSnapScene scene;
    scene.WorkAreas = { { 0, 0, 1920, 1040 }, { 1920, 0, 3200, 1024 }, { -1280, 0, 0, 1024 } };
    // The lower edges tell the screens apart: a bottom at 1015 is 9 from the right screen's 1024
    // and snaps, while the primary's 1040 would be 25 away and out of reach.
    const struct
    {
        const char *name;
        TUltraEdgeRect old, proposed, expected;
    } cases[] = {
        { "right edge of the right screen", At(3080, 500), At(3090, 500), At(3100, 500) },
        { "bottom of the right screen", At(2500, 960), At(2500, 965), At(2500, 974) },
        { "left edge of the left screen", At(-1250, 500), At(-1270, 500), At(-1280, 500) },
        { "bottom of the primary, above its task bar", At(500, 980), At(500, 985), At(500, 990) },
        { "left edge of the right screen, next to the primary", At(1930, 500), At(1925, 500),
          At(1920, 500) },
    };
    for (const auto &c : cases) {
        // The rows share one kNow, so a shared object would carry a snap from one row into the
        // next as a held edge.
        TUltraFormSnap snap;
        const TUltraSnapResult result = snap.Snap(c.old, c.proposed, scene, kNow);
        EXPECT_EQ(result.Rect, c.expected) << c.name;
    }
}

TEST(UltraFormSnap, EachMagnetCanBeSwitchedOff)
{
    TUltraSnapScene scene;
    scene.WorkAreas = { { 0, 0, 800, 600 } };
    scene.MainForm = TUltraEdgeRect{ 200, 100, 600, 300 };

    TUltraFormSnap snap;
    snap.Options.ScreenMagnet = false;
    snap.Options.MainFormMagnet = true;
    // The left edge is 10 from the screen's, within reach, and stays because that magnet is off.
    // The main form does not interfere, as its bottom at 300 lies above the form.
    EXPECT_EQ(snap.Snap(At(30, 400), At(10, 400), scene, kNow).Rect, At(10, 400));
    EXPECT_EQ(snap.Snap(At(250, 330), At(250, 310), scene, kNow).Rect, At(250, 300));

    // A new object brings back the default options, the screen magnet switched on among them, and
    // drops the stamps of the calls above.
    snap = {};
    snap.Options.MainFormMagnet = false;
    EXPECT_EQ(snap.Snap(At(30, 400), At(10, 400), scene, kNow).Rect, At(0, 400));
    EXPECT_EQ(snap.Snap(At(250, 330), At(250, 310), scene, kNow).Rect, At(250, 310));

    // No main form to dock to, or no screen at all.
    snap = {};
    snap.Options.MainFormMagnet = true;
    // An empty scene is valid input: the proposed rectangle comes back unchanged even with the
    // main form magnet on.
    EXPECT_EQ(snap.Snap(At(250, 330), At(250, 310), TUltraSnapScene{}, kNow).Rect, At(250, 310));
}

TEST(UltraFormSnap, GluedFormsFollowTheFinalRectangle)
{
    TUltraSnapScene scene;
    scene.WorkAreas = { { 0, 0, 1000, 800 } };
    scene.MainForm = TUltraEdgeRect{ 200, 100, 600, 300 };
    // The form starts as {250, 330, 350, 380}, and that place decides what is glued. Entry 2 has
    // its top on the old bottom edge at 380; once docked, the form ends at 350 and the two would
    // no longer meet.
    scene.Forms = {
        { 350, 320, 450, 360 }, // lies on the form's right edge
        { 350, 500, 450, 540 }, // its left edge is in line with the form's right edge only
        { 210, 380, 300, 420 }, // under the form
        { 400, 100, 500, 150 }, // far off
    };
    TUltraFormSnap snap;
    snap.Options.MainFormMagnet = true;
    // Dragged up 20 pixels to 10 below the main form, the form docks there:
    // it moves 30 pixels up, and so does what is glued to it.
    const TUltraSnapResult result = snap.Snap(At(250, 330), At(250, 310), scene, kNow);
    EXPECT_EQ(result.Rect, At(250, 300));
    // The numbers are positions in scene.Forms, so they fit that list only while its order is
    // kept.
    EXPECT_EQ(result.Glued, (std::vector<std::size_t>{ 0, 2 }));
    EXPECT_EQ(result.DX, 0);
    // The offset runs from the old place to the docked one, 300 - 330, and not to the proposed
    // 310, so that the neighbours keep touching the form.
    EXPECT_EQ(result.DY, -30);
}

TEST(UltraFormSnap, GlueCarriesNothingWhenOffOrWhenTheFormStays)
{
    TUltraSnapScene scene;
    scene.Forms = { { 350, 320, 450, 360 } };
    TUltraFormSnap snap;
    snap.Options.ScreenMagnet = false;
    // The neighbour touches the form at x 350, but a form that ends where it began has nothing to
    // carry along.
    EXPECT_TRUE(snap.Snap(At(250, 320), At(250, 320), scene, kNow).Glued.empty());
    const TUltraSnapResult moved = snap.Snap(At(250, 320), At(240, 330), scene, kNow);
    EXPECT_EQ(moved.Glued, (std::vector<std::size_t>{ 0 }));
    EXPECT_EQ(moved.DX, -10);
    EXPECT_EQ(moved.DY, 10);
    // The move is the same as before, so the empty list comes from this switch alone.
    snap.Options.FormGlue = false;
    EXPECT_TRUE(snap.Snap(At(250, 320), At(240, 330), scene, kNow).Glued.empty());
}

} // namespace
