#pragma once

#include "controls/UltraColor.h"
#include "controls/UltraControl.h"
#include "controls/UltraRect.h"
#include "controls/UltraRowExtents.h"

#include <QPointer>

#include <functional>
#include <memory>

class QScrollBar;
class QTimer;
class TUltraBalloonTip;
class TUltraListShowItemData;
class TUltraListShowItemObject;
class TUltraListShowSelectedItemsObject;
class TUltraShowScope;

// The two-level owner-drawn list that the library views draw into. It holds
// no data: a view subclasses it, answers how many rows each row has
// (GetChildCount, GetLevelCount) and hands it a row painter that places and
// paints one row at a time into the list's buffer. The list scrolls through
// a bound vertical scroll bar and the wheel, keeps the visible top-level
// rows, hit-tests, tracks the hot row, selects with Ctrl and Shift and by a
// rubber band, starts drags, pops up the context menu and shows hover hints.
//
// Rows are addressed as in UltraListShowItems.h. Row rectangles are content
// coordinates, right and bottom inclusive; content point (HorzOffset,
// VertOffset) is shown at the list's top-left corner, so painters draw a row
// at its rectangle less the offsets. A top-level row's rectangle covers its
// children, and the content height is the sum of the top-level rows.
//
// The rows of one parent lie in content order, one below the other, and the
// painter answers GetItemRect for any row: painting, hit tests and the
// rubber band then reach only the rows a band of the content touches,
// found by binary search, however many rows a group holds. Rows paint
// inside their rectangles. When the painter's top-level rows are uniform, a
// layout measures row 0 and the last only, so that it costs the same for
// any number of rows.
class TUltraListShowObject : public TUltraControl
{
    Q_OBJECT

public:
    // A row visitor: true to go on, false to stop the walk.
    using TUltraListShowItemProc = std::function<bool(TUltraListShowObject *sender, int level, int parentIndex,
                                                      int index, const TUltraRect &rect)>;
    using TSelectItemEvent = std::function<void(TUltraListShowObject *sender, int level, int parentIndex,
                                                int index)>;
    using TStartDragEvent = std::function<void(TUltraListShowObject *sender)>;

    // Pixels the cursor must move past, in x or in y, before a press starts
    // a rubber band or a drag.
    static constexpr int DragThreshold = 5;
    static constexpr int HintDelay = 1000; // ms

    explicit TUltraListShowObject(QWidget *parent = nullptr);
    ~TUltraListShowObject() override;

    int HorzOffset() const { return FHorzOffset; }
    int VertOffset() const { return FVertOffset; }
    // From the last RecalcLayout.
    int ContentHeight() const { return FContentHeight; }
    TColor32 BackColor = 0xFFEEEEEE;
    TColor32 BandColor = 0xFFBFBFBF;
    // 0 vertical, 1 horizontal, 2 both.
    quint8 ScrollMode = 0;
    int SmallChange = 1;
    bool DragEnabled = false;
    bool HintsEnabled = false;
    // Where hover hints are shown; not owned.
    QPointer<TUltraBalloonTip> Balloon;

    TUltraShowScope *ShowScope() const { return FShowScope.get(); }
    TUltraListShowSelectedItemsObject *Selection() const { return FSelection.get(); }
    TUltraListShowItemObject *RowPainter() const { return FRowPainter.get(); }
    // The list owns the painter from here on; it frees one it held before.
    void SetRowPainter(TUltraListShowItemObject *painter);
    QScrollBar *ScrollBar() const;
    // Binds a vertical scroll bar (not owned): shown, out of the tab order,
    // its changes scroll the list. Every scroll goes through it.
    void SetScrollBar(QScrollBar *bar);
    bool ChildrenFirst() const { return FChildrenFirst; }
    // The band rectangle in client coordinates while a band is active.
    bool BandActive() const { return FBandActive; }
    TUltraRect BandRect() const { return FBandRect; }

    TSelectItemEvent OnSelectItem;
    // Fired when a drag starts, before the drag itself.
    TStartDragEvent OnStartDrag;

    // Content, scroll range and visible rows anew; after the data changed
    // and after every resize.
    void RecalcLayout() override;
    void PaintLayer(QImage &buffer) override;
    // 120 per notch; smaller turns add up to a notch.
    void WheelScroll(int wheelDelta) override;

    virtual void SetHorzOffset(int value);
    virtual void SetVertOffset(int value);
    virtual void PaintBackground();
    // The visible rows after a scroll, from the rectangles alone.
    virtual void UpdateShowScope();
    // The visible rows after a layout; every row is prepared (inside
    // RecalcLayout once only, by GetContentHeight), or with uniform
    // top-level rows row 0 and the last.
    virtual void CalcShowScope();
    virtual void UpdateClientArea();
    virtual int GetContentHeight();
    // The row's rectangle, from the painter.
    virtual void GetItemRect(int level, int parentIndex, int index, TUltraRect &rect);
    // Rows under the addressed row; (0, -1, -1) asks for the top-level rows.
    virtual int GetChildCount(int level, int parentIndex, int index);
    virtual int GetReservedValue();
    // With fewer than 2 only the top-level rows are walked.
    virtual int GetLevelCount();
    virtual void SetHotItem(int level, int parentIndex, int index);
    // Loads the row into the painter and lets it measure the row.
    virtual void PrepareItem(int level, int parentIndex, int index);
    // The hover hint of a row; false for none.
    virtual bool GetItemHint(int level, int parentIndex, int index, QString &title, QString &text);
    // Every row, each followed or preceded by its children (ChildrenFirst).
    virtual bool ForEachItem(const TUltraListShowItemProc &visitor);
    // The visible top-level rows and all their children.
    virtual bool ForEachShownItem(const TUltraListShowItemProc &visitor);
    // A row and all its descendants.
    virtual bool ForEachSubItem(int level, int parentIndex, int index, const TUltraListShowItemProc &visitor);
    // A click on a row (all three negative: on no row). Top-level rows are
    // selected alone; a child row alone, or with Ctrl toggled. With Shift a
    // child row takes the rows from the last one clicked without Shift to
    // itself, across groups, in place of the selection (with Ctrl as
    // well: added to it); without such a row Shift+click is a plain click.
    virtual void SelectItem(int level, int parentIndex, int index);
    virtual void TrackMouseAt(QPoint point);
    // The row under a client point, children before the row that holds them.
    virtual bool GetItemAtPos(QPoint point, int &level, int &parentIndex, int &index, TUltraRect &rect);
    // Brings a row into view. Mode 0: a row below the view ends near its
    // bottom, one above at its top; 1: at the top; other: scrolled to 0.
    virtual void ScrollToItem(int level, int parentIndex, int index, int mode);

    // The coordinates of point outside Client written into result as the
    // nearest border coordinate of Client; those inside are not written.
    void ClampPointToClient(QPoint point, QPoint &result) const;
    // OnContentPopup, then the popup menu at the cursor unless handled; true
    // when a menu was shown.
    bool PopupContextMenu();
    // Lets go of the mouse: capture released, no press under way, no band.
    void CancelMouseTracking();
    bool MouseIsDown() const { return FMouseIsDown; }
    bool HintShown() const { return FHintShown; }

protected:
    virtual void ScrollBarChange();
    virtual bool PaintItemProc(TUltraListShowObject *sender, int level, int parentIndex, int index,
                               const TUltraRect &rect);
    virtual bool HitTestProc(TUltraListShowObject *sender, int level, int parentIndex, int index,
                             const TUltraRect &rect);
    virtual bool LocateItemProc(TUltraListShowObject *sender, int level, int parentIndex, int index,
                                const TUltraRect &rect);
    // Starts the drag of the pressed rows: OnStartDrag, then a drag whose
    // source is this list and whose data names it.
    virtual void DoStartDrag();
    virtual void MouseEnter();
    virtual void MouseLeave();

    // The list fires OnClick itself, on a release over the pressed row.
    void Click() override;
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // Content rows Top..Bottom, inclusive.
    struct TRowBand
    {
        int Top;
        int Bottom;
    };

    // Painter bounds from the row's rectangle, then the visitor.
    bool VisitItem(int level, int parentIndex, int index, const TUltraListShowItemProc &visitor);
    // The walks, over every row or (with a band) over the rows below the top
    // level that reach it; a row left out takes its descendants with it.
    bool WalkShownItems(const TRowBand *band, const TUltraListShowItemProc &visitor);
    bool WalkSubItems(int level, int parentIndex, int index, const TRowBand *band,
                      const TUltraListShowItemProc &visitor);
    // The first of count rows under parentIndex (on level) that may reach
    // content row top: no row before it does.
    int FirstRowReaching(int level, int parentIndex, int count, int top);
    // Prepares every top-level row once (uniform rows: row 0 and the last),
    // records where they lie and returns the sum of their heights.
    int MeasureRows();
    // Uniform rows from row 0; false (nothing recorded) when the last row
    // does not lie where that puts it.
    bool MeasureUniformRows(int count);
    void MeasureEveryRow(int count);
    // The row prepared, then its rectangle.
    TUltraRect MeasureRow(int index);
    void LoadPainterAddress(int level, int parentIndex, int index);
    TUltraRect ViewRect() const;
    // The visible top-level rows anew, from the rectangles the painter
    // gives now; the last layout's extents tell which rows to ask.
    void RebuildShowScope();
    bool OverScrollBar(QPoint point) const;
    bool ModifierHeld() const;
    // The child rows from anchor to (parentIndex, index) selected; false,
    // changing nothing, when the anchor no longer lies in the list.
    bool SelectRange(const TUltraListShowItemData &anchor, int parentIndex, int index, bool keepOthers);
    void SelectInBand();
    // Takes out of the selection the rows of the visible groups that lie
    // wholly above content row top (the band's walk does not reach them).
    void DeselectRowsAbove(int top);
    void HintTimerFired();
    void HideHint();
    void EndBand();
    TUltraListShowItemProc Bind(bool (TUltraListShowObject::*proc)(TUltraListShowObject *, int, int, int,
                                                                   const TUltraRect &));

    int FHorzOffset = 0;
    int FVertOffset = 0;
    int FContentHeight = 0;
    bool FInLayout = false;
    // The layout under way has measured the rows: its scope needs no second
    // pass.
    bool FLayoutMeasured = false;
    TUltraRowExtents FRowExtents;
    bool FInPaint = false;
    bool FChildrenFirst = false;
    // Wheel turns not yet a whole notch.
    int FWheelRest = 0;

    std::unique_ptr<TUltraShowScope> FShowScope;
    std::unique_ptr<TUltraListShowItemObject> FRowPainter;
    std::unique_ptr<TUltraListShowSelectedItemsObject> FSelection;
    QPointer<QScrollBar> FScrollBar;
    QTimer *FHintTimer;

    // Mouse and band.
    Qt::MouseButton FPressButton = Qt::NoButton;
    Qt::KeyboardModifiers FShiftState;
    Qt::MouseButtons FMoveButtons;
    bool FMouseIsDown = false;
    bool FDragging = false;
    QPoint FLastMousePoint;
    QPoint FPressPoint;
    std::unique_ptr<TUltraListShowItemData> FPressedItem;
    bool FBandActive = false;
    TUltraRect FBandRect;
    TUltraRect FContentBand;
    bool FBandChanged = false;
    QPoint FHintPoint;
    QPoint FHoverPoint;
    bool FHintShown = false;

    // Hit test and locate.
    QPoint FHitPoint;
    std::unique_ptr<TUltraListShowItemData> FHitItem;
    TUltraRect FHitRect;
    std::unique_ptr<TUltraListShowItemData> FLocateItem;
    bool FLocateFound = false;
    bool FFirstShownFound = false;
    bool FLastShownFound = false;
    std::unique_ptr<TUltraListShowItemData> FFirstShownItem;
    std::unique_ptr<TUltraListShowItemData> FLastShownItem;
};

// Drags the rows of a list show from source, by copy or move, until the drag
// ends. The data only names the kind: a receiver asks the source for the rows.
void ExecListShowRowsDrag(QObject *source);
