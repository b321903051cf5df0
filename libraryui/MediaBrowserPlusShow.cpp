/*
 * Shows the library as a grouped list whose content, layout and drawing come from one renderer per
 * show mode. The list control asks for counts, layout, painting and mouse handling, and each
 * request goes to the renderer of the current mode; without one the list is empty. Row work passes
 * through the row painter, which first gives the renderer the row's address. Rows are addressed by
 * level, parent index and index, and the selection and current group kept in those terms are
 * dropped when the library items behind them go away.
 */
#include "libraryui/MediaBrowserPlusShow.h"

#include "controls/UltraListShowSelection.h"
#include "libraryui/MediaShowRenderers.h"

// Each mode's renderer is made here and kept, so a later mode change only picks another slot. A
// slot given no renderer stays null, which is why the loops over FRenderers test each entry.
TMdrMediaBrowserPlusShow::TMdrMediaBrowserPlusShow(QWidget *parent, const QString &formatsFile)
    : TUltraListShowObject(parent)
    , FLeaveWatch([this](const TUltraLinkObject *list, const TUltraLinkObject *item) { ItemLeaving(list, item); })
{
    SetRowPainter(new TMdrMediaBrowserPlusShowItem(this));
    FRenderers[smCombineAlbums] = std::make_unique<TMdrCombineAlbumsShowPlus>(this, formatsFile);
    FRenderers[smAlbums] = std::make_unique<TMdrAlbumsShowPlus>(this, formatsFile);
    FRenderers[smFolders] = std::make_unique<TMdrDirectoryShowPlus>(this, formatsFile);
    FRenderers[smGenres] = std::make_unique<TMdrGenresShowPlus>(this, formatsFile);
    FRenderers[smPlaylists] = std::make_unique<TMdrPlaylistsShowPlus>(this, formatsFile);
    FRenderers[smMyHabits] = std::make_unique<TMdrMyHabitsShowPlus>(this, formatsFile);
    // The three standard modes share a class but not an object, so each keeps its own state.
    for (int mode : {smStandard1, smStandard2, smStandard3})
        FRenderers[size_t(mode)] = std::make_unique<TMdrMediaShowStandardPlus>(this, formatsFile);
    FRenderers[smSearch] = std::make_unique<TMdrSearchShowPlus>(this, formatsFile);
}

// FRenderers is destroyed after this body but before the base class, so a painter left in place
// would outlive the renderers it calls.
TMdrMediaBrowserPlusShow::~TMdrMediaBrowserPlusShow()
{
    // The row painter calls the renderers: it goes first.
    SetRowPainter(nullptr);
}

// Gives nullptr for a mode outside 0 .. smCount - 1, such as the -1 that ShowModeOf returns for
// the artists view, and for an empty slot.
TMdrMediaShowPlusObject *TMdrMediaBrowserPlusShow::Renderer(int mode) const
{
    return mode >= 0 && mode < smCount ? FRenderers[size_t(mode)].get() : nullptr;
}

void TMdrMediaBrowserPlusShow::SetMediaManager(TMdrMediaManager *value)
{
    // Runs while the old manager is still set, so nothing selected from it is carried over to the
    // new one. Setting the same manager again keeps the selection.
    if (value != FMediaManager)
        ItemLeaving(nullptr, nullptr);
    FMediaManager = value;
    FLeaveWatch.Watch(value);
    if (value)
        for (auto &renderer : FRenderers)
            if (renderer)
                renderer->MediaManager = value;
}

// A null item means that everything goes, and the state is dropped whatever the mode shows. With
// an item, the call matters only if the current renderer shows its list; otherwise the selection
// stays.
void TMdrMediaBrowserPlusShow::ItemLeaving(const TUltraLinkObject *list, const TUltraLinkObject *item)
{
    TMdrMediaShowPlusObject *renderer = GetShowPlus();
    if (item && !(renderer && renderer->ShowsList(list)))
        return;
    // A press still under way may refer to a row that is going, so tracking ends before the
    // selection is cleared.
    if (MouseIsDown())
        CancelMouseTracking();
    Selection()->Clear();
    FCurrentGroupIndex = -1;
    update();
}

// The selection is cleared because the same row address can mean a different item in another mode.
// An unchanged or out-of-range mode leaves everything as it was.
void TMdrMediaBrowserPlusShow::SetShowMode(quint8 mode)
{
    if (mode == FShowMode || mode >= smCount)
        return;
    FShowMode = mode;
    Selection()->Clear();
}

void TMdrMediaBrowserPlusShow::SetResource(TMdrMediaShowResource *value)
{
    FResource = value;
    if (value)
        for (auto &renderer : FRenderers)
            if (renderer)
                renderer->SetRes(value);
}

int TMdrMediaBrowserPlusShow::GetLevelCount()
{
    TMdrMediaShowPlusObject *renderer = GetShowPlus();
    return renderer ? renderer->GetLevelCount() : 0;
}

int TMdrMediaBrowserPlusShow::GetChildCount(int level, int parentIndex, int index)
{
    TMdrMediaShowPlusObject *renderer = GetShowPlus();
    return renderer ? renderer->GetChildCount(level, parentIndex, index) : 0;
}

void TMdrMediaBrowserPlusShow::PaintBackground()
{
    TUltraListShowObject::PaintBackground();
    if (TMdrMediaShowPlusObject *renderer = GetShowPlus())
        renderer->PaintBackground();
}

// The renderer gets the painter and resets its own layout before the base class computes the new
// one, so that no old measures enter it.
void TMdrMediaBrowserPlusShow::RecalcLayout()
{
    if (TMdrMediaShowPlusObject *renderer = GetShowPlus()) {
        renderer->ShowItemObject = RowPainter();
        renderer->ResetLayout();
    }
    TUltraListShowObject::RecalcLayout();
}

// The current group follows the focused row as it stands after the base class has moved it. Focus
// at level 1, parent 3, index 5 makes group 3 current; focus at level 0, parent -1, index 2 is a
// group row and makes group 2 current; no valid focus gives -1.
void TMdrMediaBrowserPlusShow::SelectItem(int level, int parentIndex, int index)
{
    TUltraListShowObject::SelectItem(level, parentIndex, index);
    const TUltraListShowItemData &focused = *Selection()->FocusedItem()->ItemData();
    if (focused.Level() >= 0 && focused.ParentIndex() >= 0 && focused.Index() >= 0) {
        if (focused.ParentIndex() != FCurrentGroupIndex) {
            // Fires only when the focus enters a child row of another group, with -1 as index to
            // name the group and not the row. FCurrentGroupIndex still holds the former group
            // while the handler runs.
            if (OnSelectItem)
                OnSelectItem(this, focused.Level(), focused.ParentIndex(), -1);
            FCurrentGroupIndex = focused.ParentIndex();
            update();
        }
    } else if (focused.Level() >= 0 && focused.ParentIndex() < 0 && focused.Index() >= 0) {
        // A group row has no parent, so its own index is the group. OnSelectItem is not fired on
        // this path.
        if (focused.Index() != FCurrentGroupIndex) {
            FCurrentGroupIndex = focused.Index();
            update();
        }
    } else if (FCurrentGroupIndex != -1) {
        FCurrentGroupIndex = -1;
        update();
    }
}

void TMdrMediaBrowserPlusShow::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    // The base class acts first and the renderer is looked up afterwards, so if a handler changes
    // the mode during the base call, the new mode's renderer gets the event. Move and release work
    // the same way.
    TUltraListShowObject::MouseDown(button, shift, x, y);
    if (TMdrMediaShowPlusObject *renderer = GetShowPlus())
        renderer->MouseDown(button, shift, x, y);
}

void TMdrMediaBrowserPlusShow::MouseMove(Qt::KeyboardModifiers shift, int x, int y)
{
    TUltraListShowObject::MouseMove(shift, x, y);
    if (TMdrMediaShowPlusObject *renderer = GetShowPlus())
        renderer->MouseMove(shift, x, y);
}

void TMdrMediaBrowserPlusShow::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    TUltraListShowObject::MouseUp(button, shift, x, y);
    if (TMdrMediaShowPlusObject *renderer = GetShowPlus())
        renderer->MouseUp(button, shift, x, y);
}

// A null item stands for the focused one. The parent index is not tested, since group rows have a
// negative one and are valid here.
TUltraListShowItemData *TMdrMediaBrowserPlusShow::AddressOf(TUltraListShowSelectedItemObject *item) const
{
    TUltraListShowSelectedItemObject *entry = item ? item : Selection()->FocusedItem();
    TUltraListShowItemData *address = entry ? entry->ItemData() : nullptr;
    return address && address->Level() >= 0 && address->Index() >= 0 ? address : nullptr;
}

int TMdrMediaBrowserPlusShow::GetSelectedChildCount(TUltraListShowSelectedItemObject *item)
{
    TUltraListShowItemData *address = AddressOf(item);
    TMdrMediaShowPlusObject *renderer = GetShowPlus();
    return address && renderer ? renderer->GetSongCount(address->Level(), address->ParentIndex(), address->Index()) : 0;
}

TMdrSongItem *TMdrMediaBrowserPlusShow::GetSelectedSong(TUltraListShowSelectedItemObject *item)
{
    TUltraListShowItemData *address = AddressOf(item);
    TMdrMediaShowPlusObject *renderer = GetShowPlus();
    return address && renderer ? renderer->GetSongItem(address->Level(), address->ParentIndex(), address->Index())
                               : nullptr;
}

// songIndex counts within the row's songs and is passed to the renderer unchecked.
TMdrSongItem *TMdrMediaBrowserPlusShow::GetSelectedChildSong(TUltraListShowSelectedItemObject *item, int songIndex)
{
    TUltraListShowItemData *address = AddressOf(item);
    TMdrMediaShowPlusObject *renderer = GetShowPlus();
    return address && renderer
               ? renderer->GetGroupSongItem(address->Level(), address->ParentIndex(), address->Index(), songIndex)
               : nullptr;
}

// Stricter than AddressOf, as the row buttons belong to songs: level 1, parent 2, index 5 is
// looked up, while a group row at level 0 with parent -1 gives nullptr. The three button handlers
// below do nothing without a song or a callback.
TMdrSongItem *TMdrMediaBrowserPlusShow::SongOfButton(TUltraListShowItemData *itemData) const
{
    TMdrMediaShowPlusObject *renderer = GetShowPlus();
    if (!FMediaManager || !itemData || !renderer || itemData->Level() < 1 || itemData->ParentIndex() < 0
        || itemData->Index() < 0)
        return nullptr;
    return renderer->GetSongItem(itemData->Level(), itemData->ParentIndex(), itemData->Index());
}

void TMdrMediaBrowserPlusShow::DoPlaySong(TUltraListShowItemData *itemData)
{
    if (TMdrSongItem *song = SongOfButton(itemData); song && OnPlaySong)
        OnPlaySong(this, song);
}

void TMdrMediaBrowserPlusShow::DoSearchLyric(TUltraListShowItemData *itemData)
{
    if (TMdrSongItem *song = SongOfButton(itemData); song && OnSearchLyric)
        OnSearchLyric(this, song);
}

void TMdrMediaBrowserPlusShow::DoSetRing(TUltraListShowItemData *itemData)
{
    if (TMdrSongItem *song = SongOfButton(itemData); song && OnSetRing)
        OnSetRing(this, song);
}

// ---------------------------------------------------------------- row painter

TMdrMediaBrowserPlusShowItem::TMdrMediaBrowserPlusShowItem(TMdrMediaBrowserPlusShow *host)
    : TUltraListShowItemObject(host)
    , FHost(host)
{}

// One renderer serves all rows of its mode, so the painter and row address must be set anew before
// each row call; otherwise it would work on the row handled last. Returns nullptr when there is no
// renderer, and callers then skip their part.
TMdrMediaShowPlusObject *TMdrMediaBrowserPlusShowItem::Bind(int level, int parentIndex, int index)
{
    TMdrMediaShowPlusObject *renderer = FHost ? FHost->GetShowPlus() : nullptr;
    if (renderer) {
        renderer->ShowItemObject = this;
        renderer->ItemData()->SetAddress(level, parentIndex, index);
    }
    return renderer;
}

void TMdrMediaBrowserPlusShowItem::CalcItemLayout(int level, int parentIndex, int index)
{
    TUltraListShowItemObject::CalcItemLayout(level, parentIndex, index);
    if (TMdrMediaShowPlusObject *renderer = Bind(level, parentIndex, index))
        renderer->CalcItemLayout(level, parentIndex, index);
}

void TMdrMediaBrowserPlusShowItem::PaintItem()
{
    TUltraListShowItemObject::PaintItem();
    const TUltraListShowItemData &address = *ItemData();
    if (TMdrMediaShowPlusObject *renderer = Bind(address.Level(), address.ParentIndex(), address.Index()))
        renderer->PaintItem();
}

// Resetting concerns no single row, so this sets the painter directly and leaves the renderer's
// row address alone, which Bind would overwrite.
void TMdrMediaBrowserPlusShowItem::ResetLayout()
{
    TUltraListShowItemObject::ResetLayout();
    if (TMdrMediaShowPlusObject *renderer = FHost ? FHost->GetShowPlus() : nullptr) {
        renderer->ShowItemObject = this;
        renderer->ResetLayout();
    }
}

// The base class is not asked: the renderer alone knows where a row lies. Without one, rect is set
// to NoRect and does not keep the caller's old value.
void TMdrMediaBrowserPlusShowItem::GetItemRect(int level, int parentIndex, int index, TUltraRect &rect)
{
    if (TMdrMediaShowPlusObject *renderer = Bind(level, parentIndex, index))
        renderer->GetItemRect(level, parentIndex, index, rect);
    else
        rect = TMdrMediaShowPlusObject::NoRect();
}

void TMdrMediaBrowserPlusShowItem::MeasureItem()
{
    TUltraListShowItemObject::MeasureItem();
    const TUltraListShowItemData &address = *ItemData();
    if (TMdrMediaShowPlusObject *renderer = Bind(address.Level(), address.ParentIndex(), address.Index())) {
        renderer->MeasureItem();
        // Laid out again after measuring, so that the row's layout follows the size just found.
        renderer->CalcItemLayout(address.Level(), address.ParentIndex(), address.Index());
    }
}

void TMdrMediaBrowserPlusShowItem::BeforeMeasureItem()
{
    TUltraListShowItemObject::BeforeMeasureItem();
    const TUltraListShowItemData &address = *ItemData();
    if (TMdrMediaShowPlusObject *renderer = Bind(address.Level(), address.ParentIndex(), address.Index()))
        renderer->BeforeMeasureItem(address.Level(), address.ParentIndex(), address.Index());
}
