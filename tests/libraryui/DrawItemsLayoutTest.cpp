/*
 * Checks the rectangles a cell layout computes, by number, for bounds whose right and bottom edges
 * are inclusive and cell rectangles whose edges are exclusive. A test sizes the layout, fills the
 * cells through the pointers from GetCell, calls SetBounds and then reads GetCellRect or the Width
 * written back into the cell. That order matters, since SetBounds does the placing and a cell can
 * be placed relative to the one before it. A table of two-cell chains covers the flags one by one;
 * the separate tests cover empty layouts, repeated bounds, overlong rows and resizing.
 */
#include "libraryui/DrawItemsLayout.h"

#include <gtest/gtest.h>

namespace {

// Sets just the flags and size. Offsets, gaps and margins stay at the type's defaults, and the
// expected numbers below count on those being zero.
TMdrLayoutCell cellOf(quint8 flags, int width, int height)
{
    TMdrLayoutCell cell;
    cell.Flags = flags;
    cell.Width = width;
    cell.Height = height;
    return cell;
}

// Bounds (10, 20)..(209, 69): 200 x 50 read inclusively.
const TUltraRect Bounds{10, 20, 209, 69};

// One row of the table: the first cell is what the second is chained to, and only the second's
// rectangle is compared.
struct ChainFact
{
    const char *what;
    TMdrLayoutCell first;
    TMdrLayoutCell second;
    TUltraRect expected; // the second cell, read exclusively
};

class LayoutChainTest : public testing::TestWithParam<ChainFact>
{};

TEST_P(LayoutChainTest, SecondCellLiesWhereItsFlagsPutIt)
{
    const ChainFact &fact = GetParam();
    TMdrLayout layout;
    layout.SetCellCount(2);
    *layout.GetCell(0) = fact.first;
    *layout.GetCell(1) = fact.second;
    // Comes after both cells are filled, because a cell edited later is not placed again until the
    // bounds change.
    layout.SetBounds(Bounds);
    EXPECT_EQ(layout.GetCellRect(1), fact.expected) << fact.what;
}

// Works on its own copy, so the cell passed in stays as it was. The change is a plain function
// pointer, so a lambda given here must not capture anything.
TMdrLayoutCell with(TMdrLayoutCell cell, void (*change)(TMdrLayoutCell &))
{
    change(cell);
    return cell;
}

// The first cell: 20 x 10 at (10 + 30, 20 + 5).
const TMdrLayoutCell Anchor = with(cellOf(lcfLeft | lcfTop, 20, 10), [](TMdrLayoutCell &c) {
    c.OffsetLeft = 30;
    c.OffsetTop = 5;
});

// Where a chained cell has size 0 in the direction across the chain, the expected size is the
// Anchor's: 25 to 35 beside it, 40 to 60 below it. A gap of 0 shares one column or row with the
// Anchor and a gap of 1 touches it without overlap.
INSTANTIATE_TEST_SUITE_P(
    PlusAndMinusOne, LayoutChainTest,
    testing::Values(
        // Anchor covers columns 40..59 and rows 25..34.
        ChainFact{"right of, gap 0: starts on the last column", Anchor, cellOf(lcfRightOfPrev, 7, 0), {59, 25, 66, 35}},
        ChainFact{"right of, gap 1: right after it",
                  Anchor,
                  with(cellOf(lcfRightOfPrev, 7, 4), [](TMdrLayoutCell &c) { c.GapRight = 1; }),
                  {60, 25, 67, 29}},
        ChainFact{"left of, gap 2: one free column before it",
                  Anchor,
                  with(cellOf(lcfLeftOfPrev, 10, 0), [](TMdrLayoutCell &c) { c.GapLeft = 2; }),
                  {29, 25, 39, 35}},
        ChainFact{"below, gap 0: starts on the last row", Anchor, cellOf(lcfBelowPrev, 0, 3), {40, 34, 60, 37}},
        ChainFact{"above, gap 1",
                  Anchor,
                  with(cellOf(lcfAbovePrev, 5, 4), [](TMdrLayoutCell &c) { c.GapUp = 1; }),
                  {40, 21, 45, 25}},
        ChainFact{"hung from the right: last column at Right - margin - 2",
                  Anchor,
                  with(cellOf(lcfTop | lcfRight, 30, 8), [](TMdrLayoutCell &c) { c.MarginRight = 4; }),
                  {174, 20, 204, 28}},
        ChainFact{"stretched to the right: last column at Right - margin; no vertical flag keeps row 0",
                  Anchor,
                  with(cellOf(lcfLeft | lcfRight, 0, 8),
                       [](TMdrLayoutCell &c) {
                           // Left is 10 + 2 = 12 and the last column 209 - 4 = 205, so the
                           // exclusive right edge is 206. A cell hung by its right edge alone ends
                           // two columns earlier for the same margin.
                           c.OffsetLeft = 2;
                           c.MarginRight = 4;
                       }),
                  {12, 0, 206, 8}},
        ChainFact{"hung from the bottom",
                  Anchor,
                  with(cellOf(lcfBottom, 6, 10), [](TMdrLayoutCell &c) { c.MarginBottom = 3; }),
                  {0, 55, 6, 65}},
        ChainFact{"stretched to the bottom", Anchor, cellOf(lcfTop | lcfBottom, 6, 0), {0, 20, 6, 70}},
        ChainFact{"left of with an offset: from the offset to the cell",
                  Anchor,
                  with(cellOf(lcfLeft | lcfTop | lcfLeftOfPrev, 0, 0), [](TMdrLayoutCell &c) { c.OffsetLeft = 3; }),
                  {13, 20, 40, 30}},
        ChainFact{"right of with an offset: added to the chained place",
                  Anchor,
                  with(cellOf(lcfLeft | lcfRightOfPrev, 4, 0), [](TMdrLayoutCell &c) { c.OffsetLeft = 5; }),
                  {64, 25, 68, 35}},
        ChainFact{"below with an offset: added to the chained place",
                  Anchor,
                  with(cellOf(lcfTop | lcfBelowPrev, 0, 2), [](TMdrLayoutCell &c) { c.OffsetTop = 2; }),
                  {40, 36, 60, 38}},
        ChainFact{"no flags: keeps the place it had", Anchor, cellOf(0, 5, 5), {0, 0, 5, 5}}));

// Without a previous cell, no flags means the corner of the bounds; a second cell without flags
// stays at 0, 0 instead.
TEST(LayoutTest, FirstCellWithoutFlagsSitsAtTheBoundsTopLeft)
{
    TMdrLayout layout;
    layout.SetCellCount(1);
    *layout.GetCell(0) = cellOf(0, 12, 7);
    layout.SetBounds(Bounds);
    EXPECT_EQ(layout.GetCellRect(0), (TUltraRect{10, 20, 22, 27}));
}

TEST(LayoutTest, WithoutCellsBoundsAreStoredAndEveryCellIsEmpty)
{
    TMdrLayout layout;
    EXPECT_EQ(layout.CellCount(), 0);
    EXPECT_EQ(layout.GetCell(0), nullptr);
    layout.SetBounds(Bounds);
    EXPECT_EQ(layout.Bounds(), Bounds);
    EXPECT_EQ(layout.GetCellRect(0), TUltraRect());
    EXPECT_EQ(layout.GetCellRect(-1), TUltraRect());
}

TEST(LayoutTest, SameBoundsTwiceDoNotRecomputeOtherBoundsDo)
{
    TMdrLayout layout;
    layout.SetCellCount(1);
    *layout.GetCell(0) = with(cellOf(lcfLeft | lcfTop, 10, 10), [](TMdrLayoutCell &c) { c.OffsetLeft = 5; });
    layout.SetBounds(Bounds);
    EXPECT_EQ(layout.GetCellRect(0).Left, 15);
    layout.GetCell(0)->OffsetLeft = 50;
    layout.SetBounds(Bounds);
    EXPECT_EQ(layout.GetCellRect(0).Left, 15) << "the same bounds recompute nothing";
    // Moving the bounds by one column forces the new offset in: 11 + 50 = 61.
    layout.SetBounds(Bounds.Translated(1, 0));
    EXPECT_EQ(layout.GetCellRect(0).Left, 61);
}

TEST(LayoutTest, ColumnsWiderThanTheBoundsLeaveANegativeWidth)
{
    // A song row's columns: stars hung from the right, artist left of them,
    // the title from offset 26 to the artist.
    TMdrLayout layout;
    layout.SetCellCount(3);
    *layout.GetCell(0) = cellOf(lcfTop | lcfRight, 100, 26);
    *layout.GetCell(1) = with(cellOf(lcfTop | lcfLeftOfPrev, 100, 26), [](TMdrLayoutCell &c) { c.GapLeft = 2; });
    *layout.GetCell(2) = with(cellOf(lcfLeft | lcfTop | lcfLeftOfPrev, 0, 26), [](TMdrLayoutCell &c) {
        c.GapLeft = 2;
        c.OffsetLeft = 26;
    });
    // The stars end at column 199 - 2 = 197, so they start at 98. The artist's exclusive right
    // edge is 98 + 1 - 2 = 97, which puts its left edge at -3.
    layout.SetBounds({0, 0, 199, 25});
    EXPECT_EQ(layout.GetCellRect(0), (TUltraRect{98, 0, 198, 26}));
    EXPECT_EQ(layout.GetCellRect(1), (TUltraRect{-3, 0, 97, 26}));
    // The title runs from 26 to the artist's left edge: -3 - 26 = -29. Its GapLeft does not enter
    // the sum, and the negative result is kept, not clamped to 0, so code using the width must
    // expect it.
    EXPECT_EQ(layout.GetCell(2)->Width, -29);
    layout.SetBounds({0, 0, 399, 25});
    // The artist now starts at 197, giving 197 - 26 = 171; the -29 stored earlier is not mistaken
    // for a fixed width.
    EXPECT_EQ(layout.GetCell(2)->Width, 171);
}

TEST(LayoutTest, NewCellsAreZeroAndOldOnesKeepTheirValues)
{
    TMdrLayout layout;
    layout.SetCellCount(1);
    layout.GetCell(0)->Width = 9;
    layout.SetCellCount(3);
    EXPECT_EQ(layout.GetCell(0)->Width, 9);
    EXPECT_EQ(layout.GetCell(2)->Width, 0);
    EXPECT_EQ(layout.GetCell(2)->Flags, 0);
    // Index 3 equals the count, one past the last cell, and yields null.
    EXPECT_EQ(layout.GetCell(3), nullptr);
}

} // namespace
