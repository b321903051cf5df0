#pragma once

#include "controls/UltraRect.h"

#include <QtGlobal>

#include <initializer_list>
#include <vector>

// How a cell is placed: against the bounds, against the cell before it, or
// both (a column that stretches from an offset to the previous column).
enum TMdrLayoutCellFlag : quint8 {
    lcfLeft = 1,
    lcfTop = 2,
    lcfRight = 4,
    lcfBottom = 8,
    lcfRightOfPrev = 16,
    lcfBelowPrev = 32,
    lcfLeftOfPrev = 64,
    lcfAbovePrev = 128,
};

// One cell: its computed place, its given (or stretched) size and what it
// is anchored to. New cells are all zero.
struct TMdrLayoutCell
{
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    quint8 Flags = 0;
    qint32 OffsetLeft = 0;
    qint32 OffsetTop = 0;
    qint32 MarginRight = 0;
    qint32 MarginBottom = 0;
    qint32 GapRight = 0;
    qint32 GapDown = 0;
    qint32 GapLeft = 0;
    qint32 GapUp = 0;

    bool Has(TMdrLayoutCellFlag flag) const { return Flags & flag; }
};

// What the views give of a cell; the rest stays zero.
struct TMdrLayoutCellShape
{
    quint8 Flags;
    qint32 GapLeft;
    qint32 Width;
    qint32 Height;
    qint32 OffsetLeft = 0;
    qint32 MarginRight = 0;
};

// Places a short list of cells inside inclusive bounds, each against the
// bounds or the cell before it, in order. The painters describe the cells
// once and hand new bounds for every row; the same bounds again compute
// nothing. The off-by-one steps of the chains (a right-of cell with gap 0
// starts on the last column of the one before) are the geometry the views
// draw with, not slips.
class TMdrLayout
{
public:
    int CellCount() const { return int(FCells.size()); }
    // New cells are zero; existing ones keep their values.
    void SetCellCount(int count);
    // Describes the cells anew from shapes, in order; count cells in all
    // (at least as many as shapes), those without a shape all zero.
    void SetUpCells(std::initializer_list<TMdrLayoutCellShape> shapes, int count = 0);
    // The cell to describe; null out of range.
    TMdrLayoutCell *GetCell(int index);
    const TMdrLayoutCell *GetCell(int index) const;

    const TUltraRect &Bounds() const { return FBounds; }
    // Stores different bounds and lays every cell out again.
    void SetBounds(const TUltraRect &bounds);
    // (Left, Top, Left + Width, Top + Height): read exclusively. All zero
    // out of range.
    TUltraRect GetCellRect(int index) const;
    void Relayout();

private:
    void PlaceCell(TMdrLayoutCell &cell, const TMdrLayoutCell *previous) const;

    TUltraRect FBounds;
    std::vector<TMdrLayoutCell> FCells;
};
