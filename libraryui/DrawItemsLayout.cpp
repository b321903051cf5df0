/*
 * Turns a list of cell descriptions into pixel places in one pass from first to last, so a cell
 * can lean on the finished place of the one before it. Callers describe the cells, then pass
 * bounds to SetBounds, which runs the pass over them; GetCellRect reads the result. The places
 * live in the cells themselves, next to their descriptions.
 */
#include "libraryui/DrawItemsLayout.h"

#include <algorithm>

void TMdrLayout::SetCellCount(int count)
{
    if (count >= 0 && count != CellCount())
        FCells.resize(size_t(count));
}

void TMdrLayout::SetUpCells(std::initializer_list<TMdrLayoutCellShape> shapes, int count)
{
    FCells.assign(size_t(std::max(count, int(shapes.size()))), TMdrLayoutCell{});
    size_t i = 0;
    for (const TMdrLayoutCellShape &shape : shapes) {
        TMdrLayoutCell &cell = FCells[i++];
        cell.Flags = shape.Flags;
        cell.GapLeft = shape.GapLeft;
        cell.Width = shape.Width;
        cell.Height = shape.Height;
        cell.OffsetLeft = shape.OffsetLeft;
        cell.MarginRight = shape.MarginRight;
    }
}

// A pointer from here must not be kept across SetUpCells or SetCellCount, which can move the
// vector's elements.
TMdrLayoutCell *TMdrLayout::GetCell(int index)
{
    return index >= 0 && index < CellCount() ? &FCells[size_t(index)] : nullptr;
}

const TMdrLayoutCell *TMdrLayout::GetCell(int index) const
{
    return index >= 0 && index < CellCount() ? &FCells[size_t(index)] : nullptr;
}

void TMdrLayout::SetBounds(const TUltraRect &bounds)
{
    // Cells edited after the last call are not placed by handing over the same bounds; call
    // Relayout for that.
    if (bounds == FBounds)
        return;
    FBounds = bounds;
    Relayout();
}

TUltraRect TMdrLayout::GetCellRect(int index) const
{
    const TMdrLayoutCell *cell = GetCell(index);
    return cell ? TUltraRect::ExclusiveFromSize(cell->Left, cell->Top, cell->Width, cell->Height) : TUltraRect();
}

void TMdrLayout::Relayout()
{
    for (size_t i = 0; i < FCells.size(); ++i)
        PlaceCell(FCells[i], i > 0 ? &FCells[i - 1] : nullptr);
}

void TMdrLayout::PlaceCell(TMdrLayoutCell &c, const TMdrLayoutCell *p) const
{
    const TUltraRect &b = FBounds;
    if (!p) {
        c.Left = b.Left;
        c.Top = b.Top;
    } else if (c.Has(lcfRightOfPrev)) {
        c.Left = p->Left + p->Width - 1 + c.GapRight;
        c.Top = p->Top;
        // The size taken over is stored, so the next pass treats it as a given size.
        if (c.Height <= 0)
            c.Height = p->Height;
    } else if (c.Has(lcfBelowPrev)) {
        c.Top = p->Top + p->Height - 1 + c.GapDown;
        c.Left = p->Left;
        if (c.Width <= 0)
            c.Width = p->Width;
    } else if (c.Has(lcfLeftOfPrev)) {
        c.Left = p->Left - c.GapLeft - c.Width + 1;
        c.Top = p->Top;
        if (c.Height <= 0)
            c.Height = p->Height;
    } else if (c.Has(lcfAbovePrev)) {
        c.Top = p->Top - c.GapUp - c.Height + 1;
        c.Left = p->Left;
        if (c.Width <= 0)
            c.Width = p->Width;
    }
    if (c.Has(lcfLeft)) {
        c.Left = (p && c.Has(lcfRightOfPrev) ? c.Left : b.Left) + c.OffsetLeft;
        if (p && c.Has(lcfLeftOfPrev))
            c.Width = p->Left - c.Left; // stretches from its offset to the previous cell
    }
    if (c.Has(lcfTop)) {
        c.Top = (p && c.Has(lcfBelowPrev) ? c.Top : b.Top) + c.OffsetTop;
        if (p && c.Has(lcfAbovePrev))
            c.Height = p->Top - c.Top;
    }
    if (c.Has(lcfRight)) {
        // Anchored on both sides, the cell stretches. Bounds are inclusive: with Right 99,
        // MarginRight 5 and Left 20 the width is 99 - 5 - 20 + 1 = 75, so the last column is 94.
        if (c.Has(lcfLeft) || c.Has(lcfRightOfPrev))
            c.Width = b.Right - c.MarginRight - c.Left + 1;
        else
            c.Left = b.Right - c.MarginRight - c.Width - 1;
    }
    if (c.Has(lcfBottom)) {
        if (c.Has(lcfTop) || c.Has(lcfBelowPrev))
            c.Height = b.Bottom - c.MarginBottom - c.Top + 1;
        else
            c.Top = b.Bottom - c.MarginBottom - c.Height - 1;
    }
}
