/*
 * Holds what the renderers of the library list have in common: the song and album painters, the
 * address of the entry being worked on, the layout parameters and one button bar for the group
 * titles. For painting, PreparePainter copies the list's buffer, scroll offsets and selection into
 * a painter before it draws. Mouse events come in client coordinates, the list finds the entry
 * under them, and they go on to the song painter or to the bar, which is first moved onto that
 * entry. Layout rectangles are kept in content coordinates, so the scroll offsets are subtracted
 * wherever client coordinates are needed.
 */
#include "libraryui/MediaShowPlusBase.h"

#include "controls/LocalGlobalResource.h"
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowObject.h"
#include "controls/UltraListShowSelection.h"
#include "controls/UltraScrollButtonsBar.h"
#include "library/MediaItemObject.h"
#include "libraryui/MediaBrowserPlusShow.h"

#include <QCursor>

// FHost stays null when the list is not a TMdrMediaBrowserPlusShow, so code that uses the host has
// to test it. The bar is owned here; the song painter only borrows a plain pointer to it.
TMdrMediaShowPlusObject::TMdrMediaShowPlusObject(TUltraListShowObject *owner, const QString &formatsFile)
    : FHost(qobject_cast<TMdrMediaBrowserPlusShow *>(owner))
    , FShowObject(owner)
    , FSongShow(std::make_unique<TMdrMediaSongShowEx>(this, formatsFile))
    , FAlbumShow(std::make_unique<TMdrMediaAlbumsShowEx>(this))
    , FItemData(std::make_unique<TUltraListShowItemData>())
    , FMouseItemData(std::make_unique<TUltraListShowItemData>())
    , FCatalogButtons(std::make_unique<TUltraScrollButtonsBar>())
    , FItemsParams(std::make_unique<TMdrItemsShowParams>(formatsFile))
    , FItemParams(std::make_unique<TMdrBaseItemShowParams>())
{
    FCatalogButtons->SelectMode = true;
    FCatalogButtons->OnSelect = [this](TUltraScrollButtonsBar *, int index) { CatalogButtonSelect(index); };
    FSongShow->CatalogButtons = FCatalogButtons.get();
    FSongShow->CatalogButtonsUsed = FCatalogButtonsUsed;
}

// Defined here because the unique_ptr members need the complete item data and bar types, which the
// header only declares.
TMdrMediaShowPlusObject::~TMdrMediaShowPlusObject() = default;

void TMdrMediaShowPlusObject::SetRes(TMdrMediaShowResource *value)
{
    FRes = value;
    InitCatalogButtons();
}

// The flag is held twice, here for the mouse and in the song painter for drawing; setting it only
// through this method keeps the two equal.
void TMdrMediaShowPlusObject::SetCatalogButtonsUsed(bool value)
{
    FCatalogButtonsUsed = value;
    FSongShow->CatalogButtonsUsed = value;
}

void TMdrMediaShowPlusObject::InitCatalogButtons()
{
    TUltraScrollButtonsBar &bar = *FCatalogButtons;
    bar.ButtonKind = TUltraScrollButtonsBar::TextButtons;
    bar.Font()->FontColor = 0x00800000;
    bar.Arrangement = TUltraScrollButtonsBar::ArrangeFromRight;
    bar.OnButtonClick = [this](TUltraScrollButtonsBar *, TUltraScrollButtonItem *button) {
        CatalogButtonClick(button);
    };
    // SetRes runs this on each call, so the old button has to go first or a second "Action" button
    // would be added.
    bar.Clear();
    bar.AddButton(QStringLiteral("Action"), LibraryText(QStringLiteral("ActionButtonTitle")));
}

void TMdrMediaShowPlusObject::CatalogButtonSelect(int index)
{
    CatalogButtonDownIndex = index;
}

void TMdrMediaShowPlusObject::CatalogButtonClick(TUltraScrollButtonItem *button)
{
    if (!button || !FShowObject || button->Name.compare(QLatin1String("Action"), Qt::CaseInsensitive) != 0)
        return;
    // The click brings no position, so the entry is looked up under the cursor as it is now,
    // pulled into the client area in case it has left it.
    QPoint point = FShowObject->mapFromGlobal(QCursor::pos());
    FShowObject->ClampPointToClient(point, point);
    int level, parentIndex, index;
    TUltraRect rect;
    // Mouse tracking is cancelled only if an entry was found and its context menu really came up.
    if (FShowObject->GetItemAtPos(point, level, parentIndex, index, rect) && FShowObject->PopupContextMenu())
        FShowObject->CancelMouseTracking();
}

void TMdrMediaShowPlusObject::PreparePainter(TMdrMediaShowExObject &painter)
{
    painter.ShowItem = this;
    painter.Buffer = FShowObject ? FShowObject->PaintBuffer() : nullptr;
    painter.ShowX = FShowObject ? FShowObject->HorzOffset() : 0;
    painter.ShowY = FShowObject ? FShowObject->VertOffset() : 0;
    painter.Selected = ShowItemObject && ShowItemObject->IsSelected();
    painter.Res = FRes;
}

int TMdrMediaShowPlusObject::GetFocusedGroupIndex()
{
    return FHost ? FHost->CurrentGroupIndex() : -1;
}

bool TMdrMediaShowPlusObject::IsItemHighlighted()
{
    if (!ShowItemObject)
        return false;
    if (ShowItemObject->IsSelected())
        return true;
    const int index = ShowItemObject->ItemData()->Index();
    // The test for a negative index matters: without a host the focused group is -1, and the top
    // level, also addressed with -1, would count as highlighted.
    return index >= 0 && index == GetFocusedGroupIndex();
}

bool TMdrMediaShowPlusObject::IsRectShown(const TUltraRect &rect)
{
    if (!FShowObject)
        return false;
    const TUltraRect shown = rect.Translated(-FShowObject->HorzOffset(), -FShowObject->VertOffset());
    // Both edges are inclusive. With a client height of 300 and an offset of 100, a rectangle
    // starting at content row 399 lands on 299 and is shown; one starting at 400 lands on 300 and
    // is not.
    return shown.Top <= FShowObject->height() - 1 && shown.Bottom >= 0;
}

void TMdrMediaShowPlusObject::GetItemRect(int, int, int, TUltraRect &rect)
{
    rect = NoRect();
}

// The top level, addressed with index -1, has no rectangle of its own to measure.
bool TMdrMediaShowPlusObject::MeasureItem()
{
    return FItemData->Level() >= 0 && FItemData->Index() >= 0;
}

TUltraRect TMdrMediaShowPlusObject::PainterBounds() const
{
    return ShowItemObject ? ShowItemObject->GetBoundsRect() : NoRect();
}

void TMdrMediaShowPlusObject::SetPainterBounds(const TUltraRect &rect)
{
    if (ShowItemObject)
        ShowItemObject->SetBoundsRect(rect);
}

// One bar serves all groups, so it has to be moved before it gets a mouse event. Its left edge
// comes from the title layout as last laid out, in content coordinates, and loses the scroll
// offset here; entryTop has already lost it.
void TMdrMediaShowPlusObject::PlaceCatalogButtons(int entryTop)
{
    TUltraScrollButtonsBar &bar = *FCatalogButtons;
    const TUltraRect cell = FItemsParams->TitleLayout.GetCellRect(0);
    bar.Left = cell.Left - (FShowObject ? FShowObject->HorzOffset() : 0);
    bar.Top = entryTop + FItemsParams->TitleTextTop();
    bar.Width = cell.Right - cell.Left + 1;
    bar.Height = cell.Bottom - cell.Top + 1;
}

bool TMdrMediaShowPlusObject::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (!FCatalogButtonsUsed || !FShowObject)
        return false;
    // Cleared before the bar sees the press, so that an index left from an earlier press cannot
    // survive one that selects nothing.
    CatalogButtonDownIndex = -1;
    int level, parentIndex, index;
    TUltraRect rect;
    if (FShowObject->GetItemAtPos(QPoint(x, y), level, parentIndex, index, rect)) {
        PlaceCatalogButtons(rect.Top - FShowObject->VertOffset());
        FCatalogButtons->MouseDown(button, shift, x, y);
    }
    return false;
}

bool TMdrMediaShowPlusObject::MouseMove(Qt::KeyboardModifiers shift, int x, int y)
{
    if (!FCatalogButtonsUsed || !FShowObject)
        return false;
    int level, parentIndex, index;
    TUltraRect rect;
    if (FShowObject->GetItemAtPos(QPoint(x, y), level, parentIndex, index, rect)) {
        PlaceCatalogButtons(rect.Top - FShowObject->VertOffset());
        FCatalogButtons->MouseMove(shift, x, y);
    }
    return false;
}

// Rows get the release even when the title buttons are switched off; only the title branch asks
// for the flag. The result is false also after the event was passed on.
bool TMdrMediaShowPlusObject::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (!FShowObject)
        return false;
    int level, parentIndex, index;
    TUltraRect rect;
    if (!FShowObject->GetItemAtPos(QPoint(x, y), level, parentIndex, index, rect))
        return false;
    if (level > 0 && parentIndex >= 0 && index >= 0) {
        // A separate address object is used, so that a click does not overwrite the one that
        // measuring and painting read through ItemData.
        TUltraListShowItemData &row = *FMouseItemData;
        row.SetAddress(level, parentIndex, index);
        row.ShowX = rect.Left - FShowObject->HorzOffset();
        row.ShowY = rect.Top - FShowObject->VertOffset();
        row.ShowWidth = rect.InclusiveWidth();
        row.ShowHeight = rect.InclusiveHeight();
        FSongShow->RowMouseUp(button, shift, &row, x, y);
    } else if (FCatalogButtonsUsed && level == 0 && parentIndex < 0 && index >= 0) {
        PlaceCatalogButtons(rect.Top - FShowObject->VertOffset());
        FCatalogButtons->MouseUp(button, shift, x, y);
    }
    return false;
}

TUltraRect TMdrMediaShowPlusObject::ShowRectOf(const TMdrMediaItemObject &item)
{
    const QRect rect = item.ShowRect();
    // A null QRect (width and height 0) becomes NoRect, so that it covers no pixel. The three
    // methods below convert without this test.
    return rect.isNull() ? NoRect() : TUltraRect::InclusiveFromQRect(rect);
}

TUltraRect TMdrMediaShowPlusObject::TitleRectOf(const TMdrMediaItemObject &item)
{
    return TUltraRect::InclusiveFromQRect(item.ShowTitleRect());
}

TUltraRect TMdrMediaShowPlusObject::HeaderRectOf(const TMdrMediaItemObject &item)
{
    return TUltraRect::InclusiveFromQRect(item.ShowHeaderRect());
}

TUltraRect TMdrMediaShowPlusObject::AlbumRectOf(const TMdrMediaItemObject &item)
{
    return TUltraRect::InclusiveFromQRect(item.ShowAlbumRect());
}
