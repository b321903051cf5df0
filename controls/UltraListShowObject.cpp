/*
 * Lays out, scrolls, paints and hit-tests a one- or two-level list of rows and handles selection,
 * rubber band, drag and hover hints over it. A layout measures the top-level rows and records
 * which of them meet the view; painting, hit testing and band selection then walk that record and
 * go down into child rows. Each walk hands rows to a visitor, which ends it by returning false.
 * Rectangles are in content coordinates, so mouse points are shifted by the scroll offsets first.
 * Walks share one order flag, so whoever depends on the order sets it just before walking.
 */
#include "controls/UltraListShowObject.h"

#include "controls/GlobalCtrl.h"
#include "controls/UltraBalloonTip.h"
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowSelection.h"
#include "controls/UltraMargin.h"
#include "controls/UltraShowScope.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// A full wheel notch counts as 120 units; WheelScroll collects smaller turns until they reach
// this.
constexpr int WheelNotch = 120;

// Rows that share an edge pixel overlap; an empty row overlaps nothing.
bool Overlap(const TUltraRect &a, const TUltraRect &b)
{
    // Both ends are inclusive: rows at 0..19 and 20..39 do not overlap, rows at 0..20 and 20..39
    // do.
    return a.IsValid() && b.IsValid() && a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom
           && b.Top <= a.Bottom;
}

// Through the setters, so that the address's change event fires.
void AssignAddress(TUltraListShowItemData &data, int level, int parentIndex, int index)
{
    // A listener is called after each changed value and can see a mixed address. Going from (1, 0,
    // 3) to (0, -1, 5) fires three times, first with (0, 0, 3); code that needs one consistent
    // address without events uses SetAddress.
    data.SetLevel(level);
    data.SetParentIndex(parentIndex);
    data.SetIndex(index);
}

// Holds a flag up for one scope, early returns included. It ends with false rather than the former
// value, so it must not be nested on the same flag; its users return first when the flag is
// already set.
struct FlagGuard
{
    explicit FlagGuard(bool &flag) : FFlag(flag) { FFlag = true; }
    ~FlagGuard() { FFlag = false; }
    bool &FFlag;
};

} // namespace

TUltraListShowObject::TUltraListShowObject(QWidget *parent)
    : TUltraControl(parent),
      FShowScope(std::make_unique<TUltraShowScope>()),
      FSelection(std::make_unique<TUltraListShowSelectedItemsObject>()),
      FHintTimer(new QTimer(this)),
      FPressedItem(std::make_unique<TUltraListShowItemData>()),
      FHitItem(std::make_unique<TUltraListShowItemData>()),
      FLocateItem(std::make_unique<TUltraListShowItemData>()),
      FFirstShownItem(std::make_unique<TUltraListShowItemData>()),
      FLastShownItem(std::make_unique<TUltraListShowItemData>())
{
    // Pixels scrolled for one wheel notch.
    WheelLength = 64;
    FSelection->SetShowObject(this);
    // One rest of the mouse gives one hint; each further mouse move starts the timer again.
    FHintTimer->setSingleShot(true);
    FHintTimer->setInterval(HintDelay);
    connect(FHintTimer, &QTimer::timeout, this, &TUltraListShowObject::HintTimerFired);
    // Moves without a button reach the hover hints.
    setMouseTracking(true);
}

TUltraListShowObject::~TUltraListShowObject()
{
    // A balloon outlives the list; its hint goes with it.
    HideHint();
}

// The list takes the painter over and frees the one it held. Nothing is measured here: the row
// extents and the visible rows still stem from the former painter until the next layout. Null is
// allowed and leaves a list of height 0.
void TUltraListShowObject::SetRowPainter(TUltraListShowItemObject *painter)
{
    FRowPainter.reset(painter);
    if (FRowPainter)
        FRowPainter->SetSelection(FSelection.get());
}

QScrollBar *TUltraListShowObject::ScrollBar() const
{
    return FScrollBar;
}

void TUltraListShowObject::SetScrollBar(QScrollBar *bar)
{
    // Without this the former bar would go on moving the list.
    if (FScrollBar)
        disconnect(FScrollBar, nullptr, this, nullptr);
    FScrollBar = bar;
    if (!bar)
        return;
    bar->setOrientation(Qt::Vertical);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setVisible(true);
    // The range, value and steps come with the next RecalcLayout, not from here.
    connect(bar, &QScrollBar::valueChanged, this, [this] { ScrollBarChange(); });
}

// ---------------------------------------------------------------- layout

void TUltraListShowObject::UpdateClientArea()
{
    const TUltraMargin &margin = *Margin();
    Client()->SetArea(margin.Left, margin.Top, width() - margin.Left - margin.Right,
                      height() - margin.Top - margin.Bottom);
}

// Order matters: the content height bounds the offset, and the bounded offset decides which rows
// are visible. Moving the scroll bar can call back into ScrollBarChange, which does nothing while
// FInLayout is set, so the bar cannot disturb a half-finished layout.
void TUltraListShowObject::RecalcLayout()
{
    TUltraControl::RecalcLayout();
    if (FInLayout)
        return;
    FlagGuard inLayout(FInLayout);
    // MeasureRows raises this flag during a layout, so that CalcShowScope does not measure a
    // second time. If an override of GetContentHeight does not call MeasureRows, the flag stays
    // down and CalcShowScope measures the rows itself.
    FLayoutMeasured = false;
    UpdateClientArea();
    FContentHeight = GetContentHeight();
    // The largest offset that still fills the list, as the scroll bar has it.
    const int limit = qMax(0, FContentHeight - height());
    // With 1000 pixels of content in a list 300 high the limit is 700, so an offset of 800 left
    // from longer content becomes 700. Content shorter than the list gives 0.
    FVertOffset = qBound(0, FVertOffset, limit);
    if (FScrollBar)
        FScrollBar->setRange(0, limit);
    CalcShowScope();
    // Lowered again so that a later CalcShowScope outside a layout measures afresh.
    FLayoutMeasured = false;
    if (FScrollBar) {
        // The range has to be set before the value, or the bar would cut the value to its old
        // range.
        FScrollBar->setValue(FVertOffset);
        FScrollBar->setSingleStep(SmallChange);
        // A page is 80 percent of the height, so that some rows stay in sight: 240 pixels for a
        // list 300 high, and at least 1.
        FScrollBar->setPageStep(qMax(1, qRound(height() * 0.8)));
    }
    update();
}

int TUltraListShowObject::GetContentHeight()
{
    return MeasureRows();
}

// Fills FRowExtents with the top-level rows and answers their total height, 0 without a painter.
// It tries the short way for uniform rows first and falls back to measuring each row when the
// painter's claim does not hold.
int TUltraListShowObject::MeasureRows()
{
    FRowExtents.Clear();
    if (!FRowPainter)
        return 0;
    // The address (0, -1, -1) asks for the number of top-level rows; (0, -1, g) asks for the rows
    // under row g.
    const int count = GetChildCount(0, -1, -1);
    if (!FRowPainter->UniformTopRows || count < 1 || !MeasureUniformRows(count))
        MeasureEveryRow(count);
    FLayoutMeasured = FInLayout;
    return FRowExtents.Height();
}

bool TUltraListShowObject::MeasureUniformRows(int count)
{
    FRowPainter->ResetLayout();
    const TUltraRect first = MeasureRow(0);
    // A painter that claims uniform rows wrongly gets the full walk, not a
    // layout that misplaces its rows.
    if (!first.IsValid())
        return false;
    if (count > 1) {
        // Computed in 64 bits and checked before the cast to int below: a long list could
        // otherwise overflow and compare against a wrong rectangle.
        const qint64 shift = qint64(count - 1) * first.InclusiveHeight();
        if (shift > std::numeric_limits<int>::max() - qint64(first.Bottom)
            || MeasureRow(count - 1) != first.Translated(0, int(shift)))
            return false;
    }
    FRowExtents.SetUniform(count, first);
    return true;
}

// Starts over, since a failed uniform attempt has already moved the painter's running layout
// position. The rows must be taken in order from 0 because a painter may place each below the one
// before.
void TUltraListShowObject::MeasureEveryRow(int count)
{
    FRowExtents.Clear();
    FRowPainter->ResetLayout();
    FRowExtents.Reserve(count);
    for (int i = 0; i < count; ++i)
        FRowExtents.Append(MeasureRow(i));
    FRowExtents.Seal();
}

TUltraRect TUltraListShowObject::MeasureRow(int index)
{
    // The painter has to know and measure the row before its rectangle is asked for.
    PrepareItem(0, -1, index);
    TUltraRect rect;
    GetItemRect(0, -1, index, rect);
    return rect;
}

TUltraRect TUltraListShowObject::ViewRect() const
{
    return TUltraRect::InclusiveFromSize(FHorzOffset, FVertOffset, width(), height());
}

// Measures first unless the running layout already did. UpdateShowScope leaves that out and trusts
// the last extents, which is enough for scrolling, where rows keep their content coordinates.
void TUltraListShowObject::CalcShowScope()
{
    if (!FLayoutMeasured)
        MeasureRows();
    RebuildShowScope();
}

void TUltraListShowObject::UpdateShowScope()
{
    RebuildShowScope();
}

void TUltraListShowObject::RebuildShowScope()
{
    // Only top-level rows are recorded, in ascending order; the walks look up child rows when they
    // need them. Cleared before the painter is checked, so a list without one shows no rows.
    TUltraShowScopeItems &items = *FShowScope->ShowItems();
    items.Clear();
    if (!FRowPainter)
        return;
    FRowPainter->ResetLayout();
    const TUltraRect view = ViewRect();
    const int count = GetChildCount(0, -1, -1);
    // Rows the last layout did not measure are all looked at.
    const auto [first, end] =
        FRowExtents.Count() == count ? FRowExtents.RowsReaching(view.Top, view.Bottom) : std::pair(0, count);
    // The range narrows the search by height alone. Each candidate is still tested against the
    // whole view, which also drops rows moved out sideways by the horizontal offset.
    for (int i = first; i < end; ++i) {
        TUltraRect rect;
        FRowPainter->GetItemRect(0, -1, i, rect);
        if (Overlap(rect, view)) {
            TUltraShowScopeItem *item = items.AddScopeItem();
            item->ShowIndex = i;
            item->Level = 0;
            item->ParentIndex = -1;
        }
    }
}

void TUltraListShowObject::GetItemRect(int level, int parentIndex, int index, TUltraRect &rect)
{
    if (FRowPainter)
        FRowPainter->GetItemRect(level, parentIndex, index, rect);
    else
        rect = TUltraRect::InclusiveFromSize(0, 0, 0, 0);
}

// The base list is empty. ForEachItem asks for the children of every row it meets, so an override
// must answer 0 for rows that have none, second-level rows included, or the walk goes deeper.
int TUltraListShowObject::GetChildCount(int, int, int)
{
    return 0;
}

int TUltraListShowObject::GetReservedValue()
{
    return 0;
}

// With 1 the walks over visible rows visit top-level rows alone and never ask for their children.
// A view with child rows must answer 2, or these are neither painted nor hit.
int TUltraListShowObject::GetLevelCount()
{
    return 1;
}

void TUltraListShowObject::LoadPainterAddress(int level, int parentIndex, int index)
{
    if (FRowPainter)
        AssignAddress(*FRowPainter->ItemData(), level, parentIndex, index);
}

// Loads the address first, since both measuring calls work on the painter's current row. A
// negative index unloads the painter and measures nothing.
void TUltraListShowObject::PrepareItem(int level, int parentIndex, int index)
{
    if (!FRowPainter)
        return;
    if (index < 0) {
        LoadPainterAddress(-1, -1, -1);
        return;
    }
    LoadPainterAddress(level, parentIndex, index);
    FRowPainter->BeforeMeasureItem();
    FRowPainter->MeasureItem();
}

// False means no hint, and HintTimerFired then shows no balloon.
bool TUltraListShowObject::GetItemHint(int, int, int, QString &, QString &)
{
    return false;
}

// ---------------------------------------------------------------- scrolling

void TUltraListShowObject::SetHorzOffset(int value)
{
    // ScrollMode 0 scrolls vertically, 1 horizontally and 2 both ways; a call for the other
    // direction is ignored.
    if (ScrollMode != 1 && ScrollMode != 2)
        return;
    FHorzOffset = value;
    UpdateShowScope();
    update();
}

void TUltraListShowObject::SetVertOffset(int value)
{
    if ((ScrollMode != 0 && ScrollMode != 2) || FContentHeight < 1)
        return;
    int offset = qMax(0, value);
    // With 1000 pixels of content in a list 300 high, 800 becomes 700. If the content is only 200
    // high, any positive value becomes 0.
    if (offset != 0 && offset + height() > FContentHeight)
        offset = qMax(0, FContentHeight - height());
    const int old = FVertOffset;
    FVertOffset = offset;
    if (FScrollBar) {
        // A bar that really moves calls ScrollBarChange before setValue returns, and that has then
        // taken the bar's value as the offset. A bar that stays put sends nothing, so the rest of
        // the method does the work.
        const int before = FScrollBar->value();
        FScrollBar->setValue(offset);
        if (FScrollBar->value() != before)
            return; // its change rebuilt the visible rows and repainted
    }
    if (offset != old) {
        UpdateShowScope();
        update();
    }
}

// Runs for the user's moves of the bar as well as for SetVertOffset. During a layout it stays out,
// since RecalcLayout sets the offset and rebuilds the visible rows itself.
void TUltraListShowObject::ScrollBarChange()
{
    if (FInLayout || !FScrollBar)
        return;
    FVertOffset = qBound(0, FScrollBar->value(), qMax(0, FContentHeight - height()));
    UpdateShowScope();
    update();
}

void TUltraListShowObject::WheelScroll(int wheelDelta)
{
    // A touchpad sends many small turns: they add up to a notch, and a turn
    // the other way starts afresh.
    if (wheelDelta != 0 && FWheelRest != 0 && (FWheelRest > 0) != (wheelDelta > 0))
        FWheelRest = 0;
    // Three turns of 50 add up to 150: one notch is scrolled and 30 is kept for the next turn.
    // Division truncates towards zero, so -150 gives -1 and keeps -30.
    FWheelRest += wheelDelta;
    const int notches = FWheelRest / WheelNotch;
    FWheelRest -= notches * WheelNotch;
    if (notches == 0)
        return;
    // A positive turn, away from the user, lowers the offset and so shows earlier rows.
    const int step = notches < 0 ? WheelLength : -WheelLength; // towards the user: down
    for (int n = std::abs(notches); n > 0; --n) {
        if (ScrollMode == 0 || ScrollMode == 2) {
            SetVertOffset(FVertOffset + step);
            if (FVertOffset + height() > FContentHeight)
                SetVertOffset(qMax(0, FContentHeight - height()));
        } else {
            SetHorzOffset(FHorzOffset + step);
        }
    }
    // The hot row follows the content under a resting cursor.
    FLastMousePoint = mapFromGlobal(QCursor::pos());
    // Off any row this leaves the hot row as it was.
    TrackMouseAt(FLastMousePoint);
}

// ---------------------------------------------------------------- walks

TUltraListShowObject::TUltraListShowItemProc TUltraListShowObject::Bind(
    bool (TUltraListShowObject::*proc)(TUltraListShowObject *, int, int, int, const TUltraRect &))
{
    // Turns a member function into a visitor. It captures this, so the result must not outlive the
    // list; here it is used up within one walk.
    return [this, proc](TUltraListShowObject *sender, int level, int parentIndex, int index,
                        const TUltraRect &rect) { return (this->*proc)(sender, level, parentIndex, index, rect); };
}

// Gives the painter the row's bounds before the visitor runs, which is why PaintItemProc has to
// load no more than the address. The visitor's answer is passed on: false stops the walk.
bool TUltraListShowObject::VisitItem(int level, int parentIndex, int index, const TUltraListShowItemProc &visitor)
{
    TUltraRect rect;
    GetItemRect(level, parentIndex, index, rect);
    if (FRowPainter) {
        FRowPainter->SetItemLeft(rect.Left);
        FRowPainter->SetItemTop(rect.Top);
        FRowPainter->SetItemWidth(rect.InclusiveWidth());
        FRowPainter->SetItemHeight(rect.InclusiveHeight());
    }
    return visitor(this, level, parentIndex, index, rect);
}

bool TUltraListShowObject::ForEachSubItem(int level, int parentIndex, int index,
                                          const TUltraListShowItemProc &visitor)
{
    return visitor && WalkSubItems(level, parentIndex, index, nullptr, visitor);
}

// Visits a row and those below it, parent before or after its children as FChildrenFirst says. The
// band limits the children, never the row passed in. False from the visitor comes straight up
// through all levels and ends the whole walk.
bool TUltraListShowObject::WalkSubItems(int level, int parentIndex, int index, const TRowBand *band,
                                        const TUltraListShowItemProc &visitor)
{
    // With children first, the row's own height must not be added to the running position while
    // its children are asked for; the flag goes up again just before the row itself is visited.
    if (FRowPainter)
        FRowPainter->AdvanceLayout = !FChildrenFirst;
    if (!FChildrenFirst && !VisitItem(level, parentIndex, index, visitor))
        return false;
    const int count = GetChildCount(level, parentIndex, index);
    // With a band the walk starts at the first child that reaches it, which needs children lying
    // in index order from top to bottom. For a band at 50 and children at 20..39, 40..59 and
    // 60..79 it starts at child 1 and breaks at child 2.
    for (int c = band ? FirstRowReaching(level + 1, index, count, band->Top) : 0; c < count; ++c) {
        if (band) {
            TUltraRect rect;
            GetItemRect(level + 1, index, c, rect);
            if (!rect.IsValid() || rect.Bottom < band->Top)
                continue;
            if (rect.Top > band->Bottom)
                break; // the rest lie lower still
        }
        if (!WalkSubItems(level + 1, index, c, band, visitor))
            return false;
    }
    if (FChildrenFirst) {
        if (FRowPainter)
            FRowPainter->AdvanceLayout = true;
        if (!VisitItem(level, parentIndex, index, visitor))
            return false;
    }
    return true;
}

// Binary search for the first row whose bottom is at or below top; the answer is count if there is
// none. Bottoms must not decrease with the index. With bottoms 19, 39, 59, 79 and top 45 it tries
// row 2 (59, reaches), then row 1 (39, does not) and answers 2. The answer may be a row without a
// rectangle, which the caller skips.
int TUltraListShowObject::FirstRowReaching(int level, int parentIndex, int count, int top)
{
    // Rows without a rectangle tell nothing: the search looks past them.
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        int probe = middle;
        TUltraRect rect;
        for (; probe < high; ++probe) {
            GetItemRect(level, parentIndex, probe, rect);
            if (rect.IsValid())
                break;
        }
        // No rectangle between middle and high means nothing there can be the answer, so the
        // search goes on below middle.
        if (probe == high || rect.Bottom >= top)
            high = middle;
        else
            low = probe + 1;
    }
    return low;
}

// Walks all rows, visible or not, in whichever order the last user of FChildrenFirst left; a
// caller that cares sets it first.
bool TUltraListShowObject::ForEachItem(const TUltraListShowItemProc &visitor)
{
    if (!visitor)
        return false;
    if (FRowPainter)
        FRowPainter->ResetLayout();
    const int count = GetChildCount(0, -1, -1);
    for (int i = 0; i < count; ++i) {
        if (!ForEachSubItem(0, -1, i, visitor))
            return false;
    }
    return true;
}

bool TUltraListShowObject::ForEachShownItem(const TUltraListShowItemProc &visitor)
{
    return WalkShownItems(nullptr, visitor);
}

// Walks the recorded visible rows and, in a list of two or more levels, their children within the
// band. False has two meanings, that the visitor stopped or that there was nothing to walk, so
// callers learn the outcome from the fields their visitor sets.
bool TUltraListShowObject::WalkShownItems(const TRowBand *band, const TUltraListShowItemProc &visitor)
{
    const TUltraShowScopeItems &items = *FShowScope->ShowItems();
    if (!visitor || items.ScopeCount() == 0)
        return false;
    if (FRowPainter)
        FRowPainter->ResetLayout();
    const bool oneLevel = GetLevelCount() < 2;
    for (int n = 0; n < items.ScopeCount(); ++n) {
        const TUltraShowScopeItem &shown = *items.ScopeItem(n);
        const bool goOn = oneLevel ? VisitItem(shown.Level, -1, shown.ShowIndex, visitor)
                                   : WalkSubItems(shown.Level, shown.ParentIndex, shown.ShowIndex, band, visitor);
        if (!goOn)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- painting

void TUltraListShowObject::PaintLayer(QImage &buffer)
{
    TUltraControl::PaintLayer(buffer);
    // Painting a row may lead back here; the inner call must not start a second walk with the same
    // painter.
    if (FInPaint)
        return;
    FlagGuard inPaint(FInPaint);
    PaintBackground();
    FChildrenFirst = false; // parents first: children paint over them
    // The visible lines in content coordinates: offset 100 and height 300 give 100..399.
    const TRowBand view{FVertOffset, FVertOffset + height() - 1};
    WalkShownItems(&view, Bind(&TUltraListShowObject::PaintItemProc));
    // Drawn after the rows so that it lies over them.
    if (FBandActive) {
        // In the list's own coordinates, wherever the list sits in its parent.
        const TUltraRect band = FBandRect.Normalized();
        // The first corner is repeated at the end because drawPolyline does not close the outline
        // itself.
        const QPolygon outline({QPoint(band.Left, band.Top), QPoint(band.Right, band.Top),
                                QPoint(band.Right, band.Bottom), QPoint(band.Left, band.Bottom),
                                QPoint(band.Left, band.Top)});
        QPainter painter(&buffer);
        QColor fill = Color32ToQColor(BandColor);
        // 100 of 255, so the rows stay visible through the band.
        fill.setAlpha(100);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPolygon(outline);
        painter.setPen(QColor(255, 255, 255, 200));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(outline);
    }
}

void TUltraListShowObject::PaintBackground()
{
    if (QImage *buffer = PaintBuffer())
        buffer->fill(Color32ToQColor(BackColor));
}

bool TUltraListShowObject::PaintItemProc(TUltraListShowObject *, int level, int parentIndex, int index,
                                         const TUltraRect &)
{
    if (!FRowPainter)
        return false;
    LoadPainterAddress(level, parentIndex, index);
    FRowPainter->PaintItem();
    return true;
}

// ---------------------------------------------------------------- hit test

bool TUltraListShowObject::GetItemAtPos(QPoint point, int &level, int &parentIndex, int &index, TUltraRect &rect)
{
    // HitTestProc reports through these fields, so the last hit must be wiped and the point set
    // before the walk starts. The output arguments are written only on a hit; callers must not
    // read them after false.
    FHitItem->SetAddress(-1, -1, -1);
    FHitRect = TUltraRect();
    FHitPoint = point + QPoint(FHorzOffset, FVertOffset);
    FChildrenFirst = true; // a child is found before the row that holds it
    const TRowBand line{FHitPoint.y(), FHitPoint.y()};
    WalkShownItems(&line, Bind(&TUltraListShowObject::HitTestProc));
    // The parent index is left out of the test, since it is -1 for a top-level row that was hit.
    if (FHitItem->Level() < 0 || FHitItem->Index() < 0)
        return false;
    level = FHitItem->Level();
    parentIndex = FHitItem->ParentIndex();
    index = FHitItem->Index();
    rect = FHitRect;
    return true;
}

bool TUltraListShowObject::HitTestProc(TUltraListShowObject *, int level, int parentIndex, int index,
                                       const TUltraRect &rect)
{
    // Rows are inclusive: their right and bottom pixels hit them too.
    if (!rect.ContainsInclusive(FHitPoint.x(), FHitPoint.y()))
        return true;
    FHitItem->SetAddress(level, parentIndex, index);
    FHitRect = rect;
    return false;
}

void TUltraListShowObject::TrackMouseAt(QPoint point)
{
    int level, parentIndex, index;
    TUltraRect rect;
    if (GetItemAtPos(point, level, parentIndex, index, rect))
        SetHotItem(level, parentIndex, index);
}

// Stops early for the same row, so that moving within it neither fires the change event nor
// repaints.
void TUltraListShowObject::SetHotItem(int level, int parentIndex, int index)
{
    TUltraListShowItemData &hot = *FSelection->HotItem()->ItemData();
    if (hot.IsSameItem(level, parentIndex, index))
        return;
    AssignAddress(hot, level, parentIndex, index);
    update();
}

// ---------------------------------------------------------------- selection

bool TUltraListShowObject::ModifierHeld() const
{
    // Shift takes ranges: without a row to start one from, a Shift+click is
    // a plain click, which starts the next.
    return FShiftState & Qt::ControlModifier;
}

// Applies a click to the selection using the modifiers last stored in FShiftState, so MouseDown
// stores them before calling. Three negative numbers empty the selection. The event and the
// repaint follow only if something changed or a range was taken.
void TUltraListShowObject::SelectItem(int level, int parentIndex, int index)
{
    TUltraListShowSelectedItemsObject *selection = FSelection.get();
    if (!selection)
        return;
    TUltraListShowItemData &focused = *selection->FocusedItem()->ItemData();
    TUltraListShowItemData &anchor = *selection->AnchorItem();
    const bool isChildRow = level >= 0 && parentIndex >= 0 && index >= 0;
    // If SelectRange refuses, it has changed nothing and the click goes on as a plain one. The
    // anchor stays after a range: click row 2, Shift+click row 5 takes 2..5, and a following
    // Shift+click on row 1 takes 1..2.
    if (isChildRow && (FShiftState & Qt::ShiftModifier) && !anchor.IsEmpty() && anchor.Level() == level
        && SelectRange(anchor, parentIndex, index, FShiftState & Qt::ControlModifier)) {
        AssignAddress(focused, level, parentIndex, index);
        if (OnSelectItem)
            OnSelectItem(this, level, parentIndex, index);
        update();
        return;
    }
    bool changed = false;
    if (level < 0 && parentIndex < 0 && index < 0) {
        if (selection->GetCount() > 0) {
            selection->Clear();
            changed = true;
        }
    } else {
        // Clearing first means the row is not found below and is added anew, so Ctrl does not
        // switch a top-level row off.
        if (level >= 0 && parentIndex < 0) {
            // Top-level rows are selected alone.
            selection->Clear();
            changed = true;
        }
        const bool modifier = ModifierHeld();
        const int position = selection->IndexOf(level, parentIndex, index);
        bool removed = false;
        // A row not yet selected replaces the others, or joins them with Ctrl. A selected row is
        // taken out with Ctrl; without it the selection stays whole, so pressing on one of several
        // selected rows to drag them keeps them all.
        if (position < 0) {
            if (!modifier)
                selection->Clear();
            TUltraListShowSelectedItemObject *item = selection->NewItem();
            item->ItemData()->SetAddress(level, parentIndex, index);
            selection->Add(item);
            AssignAddress(focused, level, parentIndex, index);
            changed = true;
        } else if (modifier) {
            selection->Delete(position);
            selection->FocusedItem()->ClearItem();
            // Keeps the block below from giving the focus back to the row just taken out.
            removed = true;
            changed = true;
        }
        if (!removed && !focused.IsSameItem(level, parentIndex, index)) {
            AssignAddress(focused, level, parentIndex, index);
            changed = true;
        }
    }
    // Every other click on a row sets where the next range starts (after
    // the clearing above, which forgets the last start).
    if (isChildRow)
        anchor.SetAddress(level, parentIndex, index);
    else
        anchor.Reset();
    if (!changed)
        return;
    // Reports the focused row, which after a Ctrl removal is no longer the row clicked.
    if (OnSelectItem)
        OnSelectItem(this, focused.Level(), focused.ParentIndex(), focused.Index());
    update();
}

// Selects all child rows from the anchor to the given row, across groups. The rows may have
// changed since the anchor was set, so it is checked before the selection is touched; false leaves
// everything as it was.
bool TUltraListShowObject::SelectRange(const TUltraListShowItemData &anchor, int parentIndex, int index,
                                       bool keepOthers)
{
    const int groups = GetChildCount(0, -1, -1);
    if (anchor.ParentIndex() >= groups || parentIndex >= groups
        || anchor.Index() >= GetChildCount(0, -1, anchor.ParentIndex()))
        return false;
    // The anchor argument refers to the selection's own anchor, which Clear empties below, so its
    // values are copied first.
    const int level = anchor.Level();
    const int anchorGroup = anchor.ParentIndex();
    const int anchorIndex = anchor.Index();
    TUltraListShowSelectedItemsObject &selection = *FSelection;
    // The rows already selected, so that a kept selection takes each row once
    // however long the range.
    QSet<std::pair<int, int>> selected;
    if (keepOthers) {
        for (int i = 0; i < selection.GetCount(); ++i)
            if (const TUltraListShowItemData *row = selection.GetItem(i)->ItemData(); row->Level() == level)
                selected.insert({row->ParentIndex(), row->Index()});
    } else {
        // Clear empties the anchor too; the range keeps it.
        selection.Clear();
        selection.AnchorItem()->SetAddress(level, anchorGroup, anchorIndex);
    }
    // From the anchor towards the row clicked, in the order the rows lie.
    const bool forward = std::pair(anchorGroup, anchorIndex) <= std::pair(parentIndex, index);
    const int step = forward ? 1 : -1;
    // With groups of 5, 2 and 4 rows, going from (0, 3) to (2, 1) takes rows 3 and 4 of group 0,
    // both of group 1 and rows 0 and 1 of group 2. Backwards the same rows come in reverse. An
    // empty group gives no turn of the inner loop.
    for (int group = anchorGroup;; group += step) {
        const int count = GetChildCount(0, -1, group);
        const int first = group == anchorGroup ? anchorIndex : (forward ? 0 : count - 1);
        const int last = group == parentIndex ? index : (forward ? count - 1 : 0);
        for (int row = first; forward ? row <= last : row >= last; row += step) {
            // The row clicked is not checked beforehand, so positions past the end of its group
            // are passed over here.
            if (row < 0 || row >= count || selected.contains({group, row}))
                continue;
            TUltraListShowSelectedItemObject *item = selection.NewItem();
            item->ItemData()->SetAddress(level, group, row);
            selection.Add(item);
        }
        if (group == parentIndex)
            break;
    }
    return true;
}

// Makes the selection follow the band while it is dragged: visible rows that meet it are added and
// those that do not are taken out. FBandChanged tells whether anything changed.
void TUltraListShowObject::SelectInBand()
{
    FBandChanged = false;
    // The band is kept in the list's coordinates; rows are compared in content coordinates. A drag
    // up or to the left gives swapped corners, which Normalized puts in order.
    FContentBand = FBandRect.Translated(FHorzOffset, FVertOffset).Normalized();
    TUltraListShowSelectedItemsObject &selection = *FSelection;
    const TUltraListShowItemProc visitor = [this, &selection](TUltraListShowObject *, int level, int parentIndex,
                                                              int index, const TUltraRect &rect) {
        if (level >= 0 && index >= 0) {
            const bool inBand = Overlap(rect, FContentBand);
            const int position = selection.IndexOf(level, parentIndex, index);
            if (!inBand && position >= 0) {
                selection.Delete(position);
                FBandChanged = true;
            } else if (inBand && position < 0) {
                TUltraListShowSelectedItemObject *item = selection.NewItem();
                item->ItemData()->SetAddress(level, parentIndex, index);
                selection.Add(item);
                FBandChanged = true;
            }
        }
        // Stop after the first row that starts below the list.
        return rect.Top - FVertOffset <= height();
    };
    const int levels = GetLevelCount();
    // DeselectRowsAbove knows second-level rows only, so a deeper list is walked in full.
    if (levels > 2) {
        ForEachShownItem(visitor);
        return;
    }
    // Rows above the band are met only to be let go of: they are taken out
    // straight from the selection, and the walk starts at the band.
    if (levels == 2)
        DeselectRowsAbove(FContentBand.Top);
    // Open at the bottom on purpose: when the band shrinks, rows below it must still be visited to
    // be let go.
    const TRowBand band{FContentBand.Top, std::numeric_limits<int>::max()};
    WalkShownItems(&band, visitor);
}

// Does for child rows above the band what the skipped part of the walk would have done. Rows whose
// group is not visible stay selected, just as that walk would not have met them.
void TUltraListShowObject::DeselectRowsAbove(int top)
{
    const TUltraShowScopeItems &shown = *FShowScope->ShowItems();
    const auto isShown = [&shown](int group) {
        for (int n = 0; n < shown.ScopeCount(); ++n)
            if (shown.ScopeItem(n)->ShowIndex == group)
                return true;
        return false;
    };
    TUltraListShowSelectedItemsObject &selection = *FSelection;
    // From the end, since deleting a position moves the later ones down.
    for (int position = selection.GetCount() - 1; position >= 0; --position) {
        const TUltraListShowItemData &row = *selection.GetItem(position)->ItemData();
        const int group = row.ParentIndex();
        if (row.Level() != 1 || row.Index() < 0 || !isShown(group) || row.Index() >= GetChildCount(0, -1, group))
            continue;
        TUltraRect rect;
        GetItemRect(1, group, row.Index(), rect);
        // Rows that reach the band's top are left to the walk in SelectInBand, which also compares
        // them sideways.
        if (rect.IsValid() && rect.Bottom >= top)
            continue;
        selection.Delete(position);
        FBandChanged = true;
    }
}

// Drops the band's outline; the rows it selected stay selected.
void TUltraListShowObject::EndBand()
{
    FBandActive = false;
    FBandRect = TUltraRect();
    update();
}

// ---------------------------------------------------------------- locate

void TUltraListShowObject::ScrollToItem(int level, int parentIndex, int index, int mode)
{
    FLocateItem->SetAddress(level, parentIndex, index);
    FLocateFound = false;
    FFirstShownFound = false;
    FLastShownFound = false;
    FFirstShownItem->Reset();
    FLastShownItem->Reset();
    // Parents first, whatever walk ran last, so that a group is met before
    // its rows.
    FChildrenFirst = false;
    // The result is ignored because false is also what finding the row returns; FLocateFound
    // tells.
    ForEachItem(Bind(&TUltraListShowObject::LocateItemProc));
    if (!FLocateFound)
        return;
    const int top = FLocateItem->ShowY;
    const bool above = top < FVertOffset;
    const bool below = top >= FVertOffset + height();
    // Only the row's top line counts: a row cut off by the lower edge is taken as visible and not
    // scrolled to.
    if (!above && !below)
        return;
    // Mode 0 moves as little as needed. A row above comes to the upper edge; for one below at 900
    // in a list 300 high the offset is 900 - 300 + 32 = 632, which leaves its top 32 pixels above
    // the lower edge. Mode 1 puts the row at the upper edge either way. With another mode the list
    // goes to its start.
    int offset = 0;
    if (mode == 0)
        offset = below && FLastShownFound ? top - height() + 32 : top;
    else if (mode == 1)
        offset = top;
    if (ScrollMode == 1 || ScrollMode == 2)
        SetHorzOffset(0);
    if ((ScrollMode == 0 || ScrollMode == 2) && offset >= 0)
        SetVertOffset(offset);
    UpdateShowScope();
    update();
}

// Looks for the row in FLocateItem and on the way notes the first and last visible top-level rows.
// As the walk stops at the row sought, FLastShownFound means that row is the last visible
// top-level row or comes after it.
bool TUltraListShowObject::LocateItemProc(TUltraListShowObject *, int level, int parentIndex, int index,
                                          const TUltraRect &rect)
{
    const TUltraShowScopeItems &items = *FShowScope->ShowItems();
    if (items.ScopeCount() > 0) {
        const auto matches = [&](const TUltraShowScopeItem &shown) {
            return level == shown.Level && parentIndex == shown.ParentIndex && index >= shown.ShowIndex;
        };
        const auto record = [&](TUltraListShowItemData &data) {
            data.SetAddress(level, parentIndex, index);
            data.ShowX = rect.Left;
            data.ShowY = rect.Top;
            data.ShowWidth = rect.InclusiveWidth();
            data.ShowHeight = rect.InclusiveHeight();
        };
        if (!FFirstShownFound && matches(*items.ScopeItem(0))) {
            FFirstShownFound = true;
            record(*FFirstShownItem);
        }
        if (FFirstShownFound && !FLastShownFound && matches(*items.ScopeItem(items.ScopeCount() - 1))) {
            FLastShownFound = true;
            record(*FLastShownItem);
        }
    }
    if (!FLocateItem->IsSameItem(level, parentIndex, index))
        return true;
    FLocateItem->ShowX = rect.Left;
    FLocateItem->ShowY = rect.Top;
    FLocateFound = true;
    return false;
}

// ---------------------------------------------------------------- mouse

bool TUltraListShowObject::OverScrollBar(QPoint point) const
{
    if (!FScrollBar || FScrollBar->isHidden())
        return false;
    // Goes through global coordinates, so the bar need not be a child of the list.
    return FScrollBar->rect().contains(FScrollBar->mapFromGlobal(mapToGlobal(point)));
}

// Does nothing here; MouseUp calls the base's Click itself once press and release have hit the
// same row.
void TUltraListShowObject::Click() {}

void TUltraListShowObject::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    TUltraControl::MouseDown(button, shift, x, y);
    // Begun even for a press over the scroll bar; MouseUp ends it in either case.
    BeginMouseCapture();
    const QPoint point(x, y);
    if (OverScrollBar(point))
        return;
    FMouseIsDown = true;
    FPressButton = button;
    FShiftState = shift;
    FLastMousePoint = point;
    if (button == Qt::LeftButton)
        FPressPoint = point;
    int level, parentIndex, index;
    TUltraRect rect;
    if (GetItemAtPos(point, level, parentIndex, index, rect)) {
        SelectItem(level, parentIndex, index);
        // Decides what follows: a move from a child row starts a drag, a move from elsewhere draws
        // a band, and a release on the same row is a click.
        FPressedItem->SetAddress(level, parentIndex, index);
    } else {
        // No event; the rows drawn as selected are drawn anew.
        FSelection->Clear();
        FPressedItem->Reset();
        update();
    }
}

void TUltraListShowObject::mouseMoveEvent(QMouseEvent *event)
{
    // MouseMove is given only the modifiers, so the buttons are stored before the base handles the
    // event.
    FMoveButtons = event->buttons();
    TUltraControl::mouseMoveEvent(event);
}

void TUltraListShowObject::MouseMove(Qt::KeyboardModifiers shift, int x, int y)
{
    TUltraControl::MouseMove(shift, x, y);
    const QPoint point(x, y);
    if (OverScrollBar(point))
        return;
    // Without the left or right button this is hovering. While no hint is up each move restarts
    // the timer, so a hint needs the mouse to rest; a hint already up survives moves within
    // DragThreshold of where it appeared.
    if (!(FMoveButtons & (Qt::LeftButton | Qt::RightButton))) {
        if (FMoveButtons != Qt::NoButton || !HintsEnabled)
            return;
        FHoverPoint = point;
        const bool movedAway = FHintShown
                               && (std::abs(point.x() - FHintPoint.x()) > DragThreshold
                                   || std::abs(point.y() - FHintPoint.y()) > DragThreshold);
        if (movedAway || !FHintShown) {
            HideHint();
            FHintTimer->start();
        }
        return;
    }
    FShiftState = shift;
    FLastMousePoint = point;
    TrackMouseAt(point);
    if (!FMouseIsDown || FPressButton != Qt::LeftButton)
        return;
    const bool beyond = std::abs(point.x() - FPressPoint.x()) > DragThreshold
                        || std::abs(point.y() - FPressPoint.y()) > DragThreshold;
    // True for a press on empty space and on a top-level row, whose parent index is -1; both start
    // a band.
    if (FPressedItem->ParentIndex() < 0 || FPressedItem->Index() < 0) {
        if (beyond)
            FBandActive = true;
        // Once begun the band stays, even when the mouse comes back close to the press point.
        if (FBandActive) {
            FBandRect = {FPressPoint.x(), FPressPoint.y(), point.x(), point.y()};
            SelectInBand();
            update();
        }
    } else if (DragEnabled && !FDragging && beyond) {
        DoStartDrag();
    }
}

void TUltraListShowObject::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    TUltraControl::MouseUp(button, shift, x, y);
    EndMouseCapture();
    const QPoint point(x, y);
    // A release over the scroll bar neither clicks nor pops up, but it
    // ends the press all the same.
    if (!OverScrollBar(point)) {
        FLastMousePoint = point;
        int level, parentIndex, index;
        TUltraRect rect;
        if (GetItemAtPos(point, level, parentIndex, index, rect)) {
            // Goes by the button that was pressed, not the one released.
            if (FPressButton == Qt::RightButton)
                PopupContextMenu();
            else if (FPressButton == Qt::LeftButton && FPressedItem->IsSameItem(level, parentIndex, index))
                TUltraControl::Click();
        }
    }
    if (FBandActive)
        EndBand();
    FMouseIsDown = false;
}

void TUltraListShowObject::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu of a mouse click opens on the release over a row (MouseUp).
    if (event->reason() != QContextMenuEvent::Mouse)
        PopupContextMenu();
    event->accept();
}

// OnContentPopup may set handled to keep the menu from opening. True means the menu was opened;
// popup returns at once, without waiting for a choice.
bool TUltraListShowObject::PopupContextMenu()
{
    bool handled = false;
    if (OnContentPopup)
        OnContentPopup(this, QPoint(0, 0), handled);
    if (handled || !PopupMenu())
        return false;
    PopupMenu()->popup(QCursor::pos());
    return true;
}

// Writes just the coordinates that lie outside, so result must already hold the point. With client
// columns 0..99 an x of 120 stores 99, while an x of 50 leaves result's x as it was.
void TUltraListShowObject::ClampPointToClient(QPoint point, QPoint &result) const
{
    const TUltraRect client = Client()->GetRect();
    if (point.x() < client.Left)
        result.setX(client.Left);
    else if (point.x() > client.Right)
        result.setX(client.Right);
    if (point.y() < client.Top)
        result.setY(client.Top);
    else if (point.y() > client.Bottom)
        result.setY(client.Bottom);
}

// Ends a press without a click; rows a band has selected stay selected.
void TUltraListShowObject::CancelMouseTracking()
{
    EndMouseCapture();
    FMouseIsDown = false;
    if (FBandActive)
        EndBand();
}

void TUltraListShowObject::DoStartDrag()
{
    // The drag takes the mouse: no release comes back to the list.
    CancelMouseTracking();
    if (OnStartDrag)
        OnStartDrag(this);
    // Keeps MouseMove from starting a second drag while this one runs.
    FDragging = true;
    // The drag runs its own event loop, in which the list can be destroyed; the guarded pointer is
    // then null and the member is not touched.
    QPointer<TUltraListShowObject> self(this);
    ExecListShowRowsDrag(this);
    if (self)
        FDragging = false;
}

void TUltraListShowObject::enterEvent(QEnterEvent *event)
{
    TUltraControl::enterEvent(event);
    MouseEnter();
}

void TUltraListShowObject::leaveEvent(QEvent *event)
{
    TUltraControl::leaveEvent(event);
    MouseLeave();
}

void TUltraListShowObject::MouseEnter() {}

void TUltraListShowObject::MouseLeave()
{
    // A hint still waiting must not appear after the mouse has left.
    FHintTimer->stop();
    HideHint();
    // A hot top-level row counts as empty and stays.
    TUltraListShowSelectedItemObject &hot = *FSelection->HotItem();
    if (!hot.ItemData()->IsEmpty()) {
        hot.ClearItem();
        update();
    }
}

// ---------------------------------------------------------------- hints

void TUltraListShowObject::HintTimerFired()
{
    FHintTimer->stop();
    if (!Balloon)
        return;
    int level, parentIndex, index;
    TUltraRect rect;
    QString title, text;
    // The row is looked up now rather than when the timer started, as the content may have
    // scrolled under the resting mouse since.
    if (!GetItemAtPos(FHoverPoint, level, parentIndex, index, rect)
        || !GetItemHint(level, parentIndex, index, title, text))
        return;
    Balloon->Show(mapToGlobal(FHoverPoint), title, text, 0, bikInformation, -1);
    // MouseMove measures from here how far the mouse may go before the hint is hidden.
    FHintPoint = FHoverPoint;
    FHintShown = true;
}

void TUltraListShowObject::HideHint()
{
    if (!FHintShown)
        return;
    FHintShown = false;
    if (Balloon)
        Balloon->Hide();
}

// Runs the drag until the drop or its cancelling. The data holds no rows, just a format name by
// which a target can tell what is dragged; it has to get the rows from the source.
void ExecListShowRowsDrag(QObject *source)
{
    // The drag is a child of the source and goes with it if the source is destroyed meanwhile, so
    // the pointer is checked again after exec.
    QPointer<QDrag> drag = new QDrag(source);
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/x-ultralistshow-rows"), QByteArray());
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    if (drag)
        drag->deleteLater();
}
