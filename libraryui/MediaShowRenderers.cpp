/*
 * Implements the list's renderers: a grouped base that lays out and paints title, optional album
 * block, header and rows, subclasses that supply groups and songs from one library collection or
 * from a search, and a flat renderer without groups. A layout pass starts with ResetLayout; then
 * MeasureItem leaves an entry's rectangle in the row painter's bounds and CalcItemLayout stores it
 * in the library item. GetItemRect and PaintItem later read the stored rectangles back. The layout
 * parameters are shared by all groups of a renderer, so they describe one group at a time and must
 * be refilled when another is handled.
 */
#include "libraryui/MediaShowRenderers.h"

#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowObject.h"
#include "foundation/UltraSysUtils.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/ListItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongItems.h"
#include "library/SongSearchModule.h"
#include "libraryui/MediaShowResources.h"

#include <QPainter>

#include <spdlog/spdlog.h>

namespace {

// A group of the library once it is loaded; null before.
const TUltraLinkObject *loadedGroup(TMdrMediaManager *library, TMdrMediaManager::TGroup group)
{
    // A null library is accepted, because ShowsList may ask for the list before a media manager is
    // set. No getter is called for a group that is not loaded.
    if (!library || !library->IsGroupLoaded(group))
        return nullptr;
    switch (group) {
    case TMdrMediaManager::mgDirectories: return library->GetDirectories();
    case TMdrMediaManager::mgGenres: return library->GetGenres();
    case TMdrMediaManager::mgPlaylists: return library->GetPlaylists();
    case TMdrMediaManager::mgAlbums: return library->GetAlbums();
    case TMdrMediaManager::mgCombineAlbums: return library->GetCombineAlbums();
    case TMdrMediaManager::mgMyHabits: return library->GetMyHabits();
    default: return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------- grouped

bool TMdrGroupedShowPlus::ShowsList(const TUltraLinkObject *list)
{
    const TUltraLinkObject *groups = list ? GroupList() : nullptr;
    // Matches the list of groups itself, or a list whose parent it is, which is the list of one
    // group's rows. Nothing matches while the groups are not available.
    return groups && (list == groups || list->Parent() == groups);
}

// Counts slots, including those that RowExists denies. Heights, titles and row indexes all build
// on this number, so they stay in step with each other.
int TMdrGroupedShowPlus::RowCount(TMdrMediaItemObject &group) const
{
    return group.Count();
}

// Gives the item that stores a row's rectangle, which need not be the song itself. Null means that
// the row is out of range, does not exist, or is not a media item; callers then skip it.
TMdrMediaItemObject *TMdrGroupedShowPlus::RowHolder(TMdrMediaItemObject &group, int row)
{
    if (row < 0 || row >= group.Count() || !RowExists(group, row))
        return nullptr;
    return dynamic_cast<TMdrMediaItemObject *>(group.Items(row));
}

int TMdrGroupedShowPlus::GetChildCount(int level, int parentIndex, int index)
{
    // Only two addresses have children: (0, -1, -1) answers with the number of groups and (0, -1,
    // g) with the rows of group g. Rows are leaves.
    if (level != 0 || parentIndex != -1 || !MediaManager)
        return 0;
    if (index == -1)
        return GroupCount();
    TMdrMediaItemObject *group = Group(index);
    return group ? RowCount(*group) : 0;
}

bool TMdrGroupedShowPlus::ResetLayout()
{
    TMdrItemsShowParams &params = *ItemsParams();
    // With no group measured, rows are refused by MeasureItem until their group has had its turn.
    // ItemsShowTop is the running top edge at which the next group is placed.
    params.MeasuredGroupIndex = -1;
    params.ItemsShowTop = 0;
    params.GroupArea.Top = 0;
    ItemParams()->CurrentRow = -1;
    return true;
}

// The outcome lies in the painter's bounds and the shared parameters, not in the result, which is
// false on each path. A group has to be measured before its rows.
bool TMdrGroupedShowPlus::MeasureItem()
{
    const TUltraListShowItemData &address = *ItemData();
    if (!MediaManager)
        return false;
    if (address.ParentIndex() < 0) {
        if (!TMdrMediaShowPlusObject::MeasureItem())
            return false;
        if (TMdrMediaItemObject *group = Group(address.Index()))
            MeasureGroup(address.Index(), *group);
        return false;
    }
    TMdrItemsShowParams &params = *ItemsParams();
    // GroupArea belongs to the group measured last. A row of another group would be placed inside
    // the wrong one, so its bounds are left alone.
    if (address.ParentIndex() != params.MeasuredGroupIndex)
        return false;
    TMdrMediaItemObject *group = Group(address.ParentIndex());
    if (!group || !RowHolder(*group, address.Index()))
        return false;
    ItemParams()->CurrentRow = address.Index();
    SetPainterBounds(ItemParams()->RowRect(params.GroupArea, params.GroupArea.Top));
    return false;
}

// Stacks the group's parts from ItemsShowTop downwards. Each part starts from the inclusive bottom
// of the one above, while height collects the group's full extent separately; a change to one
// part's size or gap has to be made in both.
void TMdrGroupedShowPlus::MeasureGroup(int index, TMdrMediaItemObject &group)
{
    TMdrItemsShowParams &params = *ItemsParams();
    const TMdrBaseItemShowParams &rows = *ItemParams();
    params.MeasuredGroupIndex = index;
    // Content coordinates start at the list's own left edge.
    const int left = 0;
    const int top = params.ItemsShowTop;
    const int width = ShowObject() ? ShowObject()->width() : 0;
    const int n = RowCount(group);

    params.TitleRect = {left, top, left + width - 1, top + params.ItemsTitleHeight - 1};
    params.LayoutTitle();
    int height = params.ItemsTitleHeight;
    int below = params.TitleRect.Bottom;
    // The block's bottom is its top plus AlbumHeight(), inclusive, so it covers one pixel row more
    // than that. With the title ending at 29, a margin of 10 and an album height of 120 it runs
    // from 39 to 159, which is 121 rows; hence the + 1 in the height.
    if (HasAlbumBlock()) {
        params.AlbumRect = {left + params.AlbumLeftMargin, params.TitleRect.Bottom + params.AlbumTopMargin,
                            params.TitleRect.Right,
                            params.TitleRect.Bottom + params.AlbumTopMargin + params.AlbumHeight()};
        height += params.AlbumHeight() + 1 + params.AlbumTopMargin;
        below = params.AlbumRect.Bottom;
    }
    // The header starts 6 below the last row of the part above, which leaves 5 rows free. After a
    // title ending at 29 a header of height 24 runs from 35 to 58.
    params.HeaderRect = {left + rows.RowIndent, below + 6, params.TitleRect.Right,
                         below + 6 + params.SongHeaderHeight - 1};
    height += params.SongHeaderHeight + 1;
    const TUltraMargin &border = params.ItemsBorder;
    // Each slot takes its spacing along, the last one too: 5 rows of height 26 with spacing 2 need
    // 140.
    const int rowsHeight = n * (rows.RowHeight + rows.RowSpacing);
    params.GroupArea.SetArea(left + border.Left, params.HeaderRect.Bottom + 1 + border.Top,
                             width - border.Left - border.Right, rowsHeight);
    height += rowsHeight + border.Bottom + ExtraGroupHeight();
    SetPainterBounds(TUltraRect::InclusiveFromSize(left, top, width, height));
    // Only a pass that advances the layout moves the next group down. Measuring a group again
    // without the flag leaves the running top where it is.
    if (ShowItemObject && ShowItemObject->AdvanceLayout)
        params.ItemsShowTop += height;
}

// Stores what MeasureItem has just left in the painter's bounds and the parameters, so it must
// follow the measuring of the same address. For a group it also places the rows, which therefore
// have rectangles without being measured one by one.
void TMdrGroupedShowPlus::CalcItemLayout(int level, int parentIndex, int index)
{
    TMdrMediaShowPlusObject::CalcItemLayout(level, parentIndex, index);
    if (!MediaManager)
        return;
    if (parentIndex >= 0) {
        TMdrMediaItemObject *group = Group(parentIndex);
        if (TMdrMediaItemObject *holder = group ? RowHolder(*group, index) : nullptr)
            holder->SetShowRect(PainterBounds().ToQRectInclusive());
        return;
    }
    TMdrMediaItemObject *group = Group(index);
    if (!group)
        return;
    const TMdrItemsShowParams &params = *ItemsParams();
    // The group's own rectangle must be saved before the loop below, which replaces the painter's
    // bounds with those of each row.
    group->SetShowRect(PainterBounds().ToQRectInclusive());
    group->SetShowTitleRect(params.TitleRect.ToQRectInclusive());
    group->SetShowHeaderRect(params.HeaderRect.ToQRectInclusive());
    if (HasAlbumBlock())
        group->SetShowAlbumRect(params.AlbumRect.ToQRectInclusive());
    TMdrBaseItemShowParams &rows = *ItemParams();
    const int n = RowCount(*group);
    for (int i = 0; i < n; ++i) {
        // Rows that do not exist keep their slot: the rows below stay put.
        TMdrMediaItemObject *holder = RowHolder(*group, i);
        if (!holder)
            continue;
        // RowRect is not given a row number, so the current row has to be set before it is called.
        rows.CurrentRow = i;
        const TUltraRect rect = rows.RowRect(params.GroupArea, params.GroupArea.Top);
        SetPainterBounds(rect);
        holder->SetShowRect(rect.ToQRectInclusive());
    }
}

// Puts a group's stored rectangles back into the shared parameters. The title cells are derived
// from TitleRect, so LayoutTitle has to come after it is set. GroupArea and MeasuredGroupIndex are
// not touched.
void TMdrGroupedShowPlus::RestoreGroupRects(TMdrMediaItemObject &group)
{
    TMdrItemsShowParams &params = *ItemsParams();
    params.TitleRect = TitleRectOf(group);
    params.LayoutTitle();
    params.HeaderRect = HeaderRectOf(group);
    if (HasAlbumBlock())
        params.AlbumRect = AlbumRectOf(group);
}

// Leaves NoRect for an entry that cannot be found.
void TMdrGroupedShowPlus::GetItemRect(int, int parentIndex, int index, TUltraRect &rect)
{
    rect = NoRect();
    if (!MediaManager)
        return;
    if (parentIndex < 0) {
        if (TMdrMediaItemObject *group = Group(index)) {
            rect = ShowRectOf(*group);
            // A side effect that callers depend on: after asking for a group, the title layout
            // describes that group, and the title bar can be placed on it.
            RestoreGroupRects(*group);
        }
        return;
    }
    TMdrMediaItemObject *group = Group(parentIndex);
    if (TMdrMediaItemObject *holder = group ? RowHolder(*group, index) : nullptr)
        rect = ShowRectOf(*holder);
}

// Answers for rows only. The result can be null for a row within range too, when no song stands
// behind it.
TMdrSongItem *TMdrGroupedShowPlus::GetSongItem(int, int parentIndex, int index)
{
    if (!MediaManager || parentIndex < 0 || index < 0)
        return nullptr;
    TMdrMediaItemObject *group = Group(parentIndex);
    return group && index < RowCount(*group) ? RowSong(*group, index) : nullptr;
}

// Answers for groups only, and only in renderers that allow it. The count includes slots without a
// song, so GetGroupSongItem may return null for an index below it.
int TMdrGroupedShowPlus::GetSongCount(int, int parentIndex, int index)
{
    if (!GroupSongsAnswered() || !MediaManager || parentIndex >= 0 || index < 0)
        return 0;
    TMdrMediaItemObject *group = Group(index);
    return group ? RowCount(*group) : 0;
}

TMdrSongItem *TMdrGroupedShowPlus::GetGroupSongItem(int, int parentIndex, int index, int songIndex)
{
    if (!GroupSongsAnswered() || !MediaManager || parentIndex >= 0 || index < 0)
        return nullptr;
    TMdrMediaItemObject *group = Group(index);
    return group && songIndex >= 0 && songIndex < RowCount(*group) ? RowSong(*group, songIndex) : nullptr;
}

// Returns true even if nothing was drawn, be it for a missing manager, group or row or for a row
// scrolled out of view.
bool TMdrGroupedShowPlus::PaintItem()
{
    if (!MediaManager)
        return true;
    const TUltraListShowItemData &address = *ItemData();
    if (address.ParentIndex() < 0) {
        TMdrMediaItemObject *group = Group(address.Index());
        if (!group)
            return true;
        const TUltraRect rect = ShowRectOf(*group);
        SetPainterBounds(rect);
        // Has to run before the painting below, which reads the album and header rectangles from
        // the shared parameters; these may still describe another group.
        RestoreGroupRects(*group);
        TMdrMediaSongShowEx &songs = *SongShow();
        PreparePainter(songs);
        songs.PaintGroupTitle(rect, GroupTitle(*group), CountFormat(*group), RowCount(*group));
        if (HasAlbumBlock()) {
            PreparePainter(*AlbumShow());
            PaintAlbumBlock(*group, ItemsParams()->AlbumRect);
        }
        // The context is filled again because the album block was painted in between by code that
        // a subclass supplies.
        PreparePainter(songs);
        PaintHeader(*group, ItemsParams()->HeaderRect);
        return true;
    }
    TMdrMediaItemObject *group = Group(address.ParentIndex());
    TMdrMediaItemObject *holder = group ? RowHolder(*group, address.Index()) : nullptr;
    if (!holder)
        return true;
    ItemParams()->CurrentRow = address.Index();
    const TUltraRect rect = ShowRectOf(*holder);
    SetPainterBounds(rect);
    // Rows out of view are not drawn, but their bounds have been set above all the same.
    if (IsRectShown(rect)) {
        PreparePainter(*SongShow());
        PaintRow(*group, address.Index(), rect);
    }
    return true;
}

void TMdrGroupedShowPlus::PaintHeader(TMdrMediaItemObject &, const TUltraRect &rect)
{
    SongShow()->PaintSongHeader(rect);
}

// The default for groups whose rows are songs. Neither song nor file is tested here, and a row may
// lack one of them.
void TMdrGroupedShowPlus::PaintRow(TMdrMediaItemObject &group, int row, const TUltraRect &rect)
{
    SongShow()->PaintSongRow(rect, RowSong(group, row), RowFile(group, row));
}

// ---------------------------------------------------------------- folders

const TUltraLinkObject *TMdrDirectoryShowPlus::GroupList()
{
    return loadedGroup(MediaManager, TMdrMediaManager::mgDirectories);
}

// Uses MediaManager without a test: the grouped methods that ask for groups return early when it
// is null. The same holds for the other library collections below.
int TMdrDirectoryShowPlus::GroupCount()
{
    return MediaManager->GetDirectories()->GetDirectoryCount();
}

TMdrMediaItemObject *TMdrDirectoryShowPlus::Group(int index)
{
    // Callers pass -1 for the top level, so a negative index is caught here; the upper end is left
    // to GetDirectory.
    return index >= 0 ? MediaManager->GetDirectories()->GetDirectory(index) : nullptr;
}

QString TMdrDirectoryShowPlus::GroupTitle(TMdrMediaItemObject &group)
{
    // The cast is unchecked. It relies on the group having come from this renderer's own Group, as
    // it does in the base class; the other GroupTitle and RowSong methods do the same.
    return static_cast<TMdrDirectoryItem &>(group).DirTitle();
}

TMdrFileItem *TMdrDirectoryShowPlus::RowFile(TMdrMediaItemObject &group, int row)
{
    return static_cast<TMdrDirectoryItem &>(group).GetFile(row);
}

// A folder's rows are files, and a file may have no song. PaintRow still hands the file over then,
// so the painter has something to work from.
TMdrSongItem *TMdrDirectoryShowPlus::RowSong(TMdrMediaItemObject &group, int row)
{
    TMdrFileItem *file = RowFile(group, row);
    return file ? file->GetSongItem() : nullptr;
}

// ---------------------------------------------------------------- genres

const TUltraLinkObject *TMdrGenresShowPlus::GroupList()
{
    return loadedGroup(MediaManager, TMdrMediaManager::mgGenres);
}

int TMdrGenresShowPlus::GroupCount()
{
    return MediaManager->GetGenres()->GetGenreCount();
}

TMdrMediaItemObject *TMdrGenresShowPlus::Group(int index)
{
    return index >= 0 ? MediaManager->GetGenres()->GetGenre(index) : nullptr;
}

QString TMdrGenresShowPlus::GroupTitle(TMdrMediaItemObject &group)
{
    return static_cast<TMdrGenreItems &>(group).GetCatalogTitle();
}

TMdrSongItem *TMdrGenresShowPlus::RowSong(TMdrMediaItemObject &group, int row)
{
    return static_cast<TMdrGenreItems &>(group).GetSong(row);
}

// ---------------------------------------------------------------- playlists

const TUltraLinkObject *TMdrPlaylistsShowPlus::GroupList()
{
    return loadedGroup(MediaManager, TMdrMediaManager::mgPlaylists);
}

int TMdrPlaylistsShowPlus::GroupCount()
{
    return MediaManager->GetPlaylists()->GetPlaylistsCount();
}

TMdrMediaItemObject *TMdrPlaylistsShowPlus::Group(int index)
{
    return index >= 0 ? MediaManager->GetPlaylists()->GetPlaylist(index) : nullptr;
}

QString TMdrPlaylistsShowPlus::GroupTitle(TMdrMediaItemObject &group)
{
    return static_cast<TMdrPlaylistItems &>(group).GetCatalogTitle();
}

TMdrSongItem *TMdrPlaylistsShowPlus::RowSong(TMdrMediaItemObject &group, int row)
{
    const TMdrPlaylistItem *entry = static_cast<TMdrPlaylistItems &>(group).GetItem(row);
    // A playlist entry refers to an item that in turn leads to the song. Either link may be
    // missing, and the row then has no song.
    return entry && entry->SongItem() ? entry->SongItem()->GetSongItem() : nullptr;
}

// ---------------------------------------------------------------- albums

const TUltraLinkObject *TMdrAlbumsShowPlus::GroupList()
{
    return loadedGroup(MediaManager, TMdrMediaManager::mgAlbums);
}

int TMdrAlbumsShowPlus::GroupCount()
{
    return MediaManager->GetAlbums()->GetAlbumCount();
}

TMdrMediaItemObject *TMdrAlbumsShowPlus::Group(int index)
{
    return index >= 0 ? MediaManager->GetAlbums()->GetAlbum(index) : nullptr;
}

QString TMdrAlbumsShowPlus::GroupTitle(TMdrMediaItemObject &group)
{
    return static_cast<TMdrAlbumItem &>(group).AlbumName();
}

TMdrSongItem *TMdrAlbumsShowPlus::RowSong(TMdrMediaItemObject &group, int row)
{
    return static_cast<TMdrAlbumItem &>(group).GetSong(row);
}

void TMdrAlbumsShowPlus::PaintAlbumBlock(TMdrMediaItemObject &group, const TUltraRect &rect)
{
    // AlbumRect is passed in already restored by PaintItem; only the choice of paint method
    // differs between the album renderers.
    AlbumShow()->PaintAlbum(rect, &static_cast<TMdrAlbumItem &>(group));
}

const TUltraLinkObject *TMdrCombineAlbumsShowPlus::GroupList()
{
    return loadedGroup(MediaManager, TMdrMediaManager::mgCombineAlbums);
}

int TMdrCombineAlbumsShowPlus::GroupCount()
{
    return MediaManager->GetCombineAlbums()->GetCombineAlbumCount();
}

TMdrMediaItemObject *TMdrCombineAlbumsShowPlus::Group(int index)
{
    return index >= 0 ? MediaManager->GetCombineAlbums()->GetCombineAlbum(index) : nullptr;
}

QString TMdrCombineAlbumsShowPlus::GroupTitle(TMdrMediaItemObject &group)
{
    return static_cast<TMdrCombineAlbumItem &>(group).AlbumName();
}

TMdrSongItem *TMdrCombineAlbumsShowPlus::RowSong(TMdrMediaItemObject &group, int row)
{
    return static_cast<TMdrCombineAlbumItem &>(group).GetSong(row);
}

void TMdrCombineAlbumsShowPlus::PaintAlbumBlock(TMdrMediaItemObject &group, const TUltraRect &rect)
{
    // Combined albums have a paint method of their own, as their block carries no artist line.
    AlbumShow()->PaintCombineAlbum(rect, &static_cast<TMdrCombineAlbumItem &>(group));
}

// ---------------------------------------------------------------- standard

TMdrMediaStandardItem *TMdrMediaShowStandardPlus::Entry(int index) const
{
    // The one place where the list pointer and negative indexes are tested; layout, hit tests and
    // painting go through it and treat null as no entry.
    return MediaItems && index >= 0 ? MediaItems->GetItem(index) : nullptr;
}

// The list is flat, so the address is ignored and the answer is the same for each level.
int TMdrMediaShowStandardPlus::GetChildCount(int, int, int)
{
    return MediaItems ? MediaItems->Count() : 0;
}

// There is no group measuring that could set up GroupArea, so it is done here, once per pass. Rows
// start 16 below the content's top. A list 800 wide with borders of 10 on both sides gives rows an
// area of 780.
bool TMdrMediaShowStandardPlus::ResetLayout()
{
    TMdrItemsShowParams &params = *ItemsParams();
    params.MeasuredGroupIndex = -1;
    params.ItemsShowTop = 16;
    params.GroupArea.Top = 16;
    params.GroupArea.Left = params.ItemsBorder.Left;
    params.GroupArea.Width =
        (ShowObject() ? ShowObject()->width() : 0) - params.ItemsBorder.Left - params.ItemsBorder.Right;
    ItemParams()->CurrentRow = -1;
    return true;
}

// Rows are independent of each other: the place follows from the row number and the fixed
// ItemsShowTop, which no entry advances. Unlike in the grouped renderers, success is reported with
// true.
bool TMdrMediaShowStandardPlus::MeasureItem()
{
    if (!MediaItems)
        return false;
    TMdrBaseItemShowParams &rows = *ItemParams();
    rows.CurrentRow = ItemData()->Index();
    SetPainterBounds(rows.RowRect(ItemsParams()->GroupArea, ItemsParams()->ItemsShowTop));
    return true;
}

// Takes the bounds MeasureItem has just set, so it has to be called after it for the same index.
void TMdrMediaShowStandardPlus::CalcItemLayout(int level, int parentIndex, int index)
{
    TMdrMediaShowPlusObject::CalcItemLayout(level, parentIndex, index);
    if (TMdrMediaStandardItem *entry = Entry(index))
        entry->SetShowRect(PainterBounds().ToQRectInclusive());
}

void TMdrMediaShowStandardPlus::GetItemRect(int, int, int index, TUltraRect &rect)
{
    rect = NoRect();
    if (!MediaItems) {
        spdlog::error("MediaShowStandardPlus.GetItemRect - MediaItems is invalid pointer ( null ) !");
        return;
    }
    if (TMdrMediaStandardItem *entry = Entry(index))
        rect = ShowRectOf(*entry);
}

TMdrSongItem *TMdrMediaShowStandardPlus::GetSongItem(int, int, int index)
{
    TMdrMediaStandardItem *entry = Entry(index);
    return entry ? entry->SongItem() : nullptr;
}

// An entry without a song is reported with false, while one that is merely out of view counts as
// painted.
bool TMdrMediaShowStandardPlus::PaintItem()
{
    TMdrMediaStandardItem *entry = Entry(ItemData()->Index());
    TMdrSongItem *song = entry ? entry->SongItem() : nullptr;
    if (!song)
        return false;
    const TUltraRect rect = ShowRectOf(*entry);
    SetPainterBounds(rect);
    if (IsRectShown(rect)) {
        PreparePainter(*SongShow());
        // The entries carry songs, not files, so the row is painted without a file.
        SongShow()->PaintSongRow(rect, song, nullptr);
    }
    return true;
}

bool TMdrMediaShowStandardPlus::ShowsList(const TUltraLinkObject *list)
{
    // There are no lists below this one, so only the list itself is compared, and null never
    // matches.
    return list && list == MediaItems;
}

void TMdrMediaShowStandardPlus::PaintBackground()
{
    TUltraListShowObject *list = ShowObject();
    QImage *buffer = list ? list->PaintBuffer() : nullptr;
    // Without a list or its paint buffer there is no image to open a painter on.
    if (!buffer)
        return;
    QPainter painter(buffer);
    const TUltraRect client = TUltraRect::InclusiveFromSize(0, 0, list->width(), list->height())
                                  .Translated(-list->HorzOffset(), -list->VertOffset());
    painter.fillRect(client.ToQRectInclusive(), Color32ToQColor(ItemsParams()->ItemsBkColor));
}

// ---------------------------------------------------------------- search results

const TUltraLinkObject *TMdrSearchShowPlus::GroupList()
{
    // Groups come from the searcher instead of the media manager. The grouped base still tests
    // MediaManager before it measures or paints, so both have to be set for results to appear.
    return Searcher ? Searcher->AlbumResults() : nullptr;
}

int TMdrSearchShowPlus::GroupCount()
{
    return Searcher ? Searcher->GetCatalogCount() : 0;
}

TMdrMediaItemObject *TMdrSearchShowPlus::Group(int index)
{
    // The group is the search result's own album entry, so layout stores its rectangles there and
    // not in the library's album.
    return Searcher && index >= 0 ? Searcher->GetCatalog(index) : nullptr;
}

QString TMdrSearchShowPlus::GroupTitle(TMdrMediaItemObject &group)
{
    return static_cast<TMdrSongSearcherAlbumItem &>(group).AlbumName();
}

TMdrSongItem *TMdrSearchShowPlus::RowSong(TMdrMediaItemObject &group, int row)
{
    TMdrSongSearcherSongItem *result = static_cast<TMdrSongSearcherAlbumItem &>(group).GetSongItem(row);
    // A result row wraps the song it found; without a wrapper there is no song.
    return result ? result->GetSongItem() : nullptr;
}

void TMdrSearchShowPlus::PaintAlbumBlock(TMdrMediaItemObject &group, const TUltraRect &rect)
{
    // The block is painted from the library album behind the result entry, not from the entry
    // itself.
    AlbumShow()->PaintAlbum(rect, static_cast<TMdrSongSearcherAlbumItem &>(group).GetAlbumItem());
}

// ---------------------------------------------------------------- my habits

TMdrMyHabitsShowPlus::TMdrMyHabitsShowPlus(TUltraListShowObject *owner, const QString &formatsFile)
    : TMdrGroupedShowPlus(owner, formatsFile)
{
    // The heights are read once, here. A later change of the song painter's heights does not reach
    // these layouts.
    const int hr = SongShow()->SongItemHeight;
    const int hh = SongShow()->SongHeaderHeight;
    // The first cell hangs on the right edge, those after it each go to the left of the one
    // before, and the stretched cell takes the width that remains. Cell 0 is therefore the
    // rightmost one.
    constexpr quint8 topRight = lcfTop | lcfRight;
    constexpr quint8 leftOf = lcfTop | lcfLeftOfPrev;
    constexpr quint8 stretched = lcfLeft | lcfTop | lcfLeftOfPrev;
    // Stars, artist, time, hits, title, format flag.
    TopSongRowLayout.SetUpCells({{topRight, 0, 100, hr},
                                 {leftOf, 2, 100, hr},
                                 {leftOf, 2, 60, hr},
                                 {leftOf, 2, 100, hr},
                                 {stretched, 2, 0, hr, 26},
                                 {lcfLeft | lcfTop, 0, 24, hr}});
    // Its header has one cell more, never set up; the hits' cell is a row high.
    TopSongHeaderLayout.SetUpCells({{topRight, 0, 100, hh},
                                    {leftOf, 2, 100, hh},
                                    {leftOf, 2, 60, hh},
                                    {leftOf, 2, 100, hr},
                                    {stretched, 2, 0, hh, 2}},
                                   6);
    // Hits, name, the artist flag.
    TopArtistRowLayout.SetUpCells({{topRight, 0, 100, hr}, {stretched, 2, 0, hr, 26}, {lcfLeft | lcfTop, 0, 24, hr}});
    // The header is given 3 cells like the row, though only two are set up; there is no heading
    // for the artist flag.
    TopArtistHeaderLayout.SetUpCells({{topRight, 0, 100, hh}, {stretched, 2, 0, hh, 2}}, 3);
    // Songs found, keyword.
    SearchHistoryRowLayout.SetUpCells({{topRight, 0, 100, hr, 0, 4}, {stretched, 2, 0, hr, 26}});
    SearchHistoryHeaderLayout.SetUpCells({{topRight, 0, 100, hr, 0, 4}, {stretched, 2, 0, hr, 2}});
}

// The group's type picks the columns. Keys are matched to cells by position, so their order must
// follow the layout's cells, from right to left on screen. A group of another type gets the normal
// song header.
void TMdrMyHabitsShowPlus::PaintHeader(TMdrMediaItemObject &group, const TUltraRect &rect)
{
    TMdrMediaSongShowEx &painter = *SongShow();
    if (dynamic_cast<TMdrTopHitsSongsItem *>(&group))
        painter.PaintHeaderCells(rect, TopSongHeaderLayout,
                                 {"MediaShowSongItemHeader_Rate", "MediaShowSongItemHeader_Artist",
                                  "MediaShowSongItemHeader_Time", "MediaShowSongItemHeader_HitCount",
                                  "MediaShowSongItemHeader_Title"});
    else if (dynamic_cast<TMdrTopHitsArtistsItem *>(&group))
        painter.PaintHeaderCells(rect, TopArtistHeaderLayout,
                                 {"MediaShowSongItemHeader_HitCount", "MediaShowSongItemHeader_Artist"});
    else if (dynamic_cast<TMdrMySearchHistoryItems *>(&group))
        painter.PaintHeaderCells(rect, SearchHistoryHeaderLayout,
                                 {"MediaShowSongItemHeader_SongCount", "MediaShowSongItemHeader_KeyText"});
    else
        TMdrGroupedShowPlus::PaintHeader(group, rect);
}

// The columns are picked by the type of the entry, not of the group, and must agree with those
// PaintHeader chose. A missing entry passes none of the casts and ends up in the base method.
void TMdrMyHabitsShowPlus::PaintRow(TMdrMediaItemObject &group, int row, const TUltraRect &rect)
{
    TMdrMediaSongShowEx &painter = *SongShow();
    TMdrMyHabitsItemObject *entry = static_cast<TMdrMyHabitsItemsObject &>(group).GetHabitItem(row);
    if (auto *hit = dynamic_cast<TMdrTopHitsSongItem *>(entry)) {
        TMdrSongItem *song = hit->Song();
        // Without its song the row stays blank, though its slot is kept.
        if (!song)
            return;
        // Only a pointer to the picture is taken, so the resource must outlive the painting.
        // Without resources the flag cell is left out and the texts are still drawn.
        const TMdrSkinBitmap *flag =
            Res() ? &Res()->GetFlagBitmap(TMdrMediaShowResource::GetSongTypeFlag(song->SongType)) : nullptr;
        // The first number is the cell in TopSongRowLayout. Fields not given keep their defaults,
        // with Stars at -1 meaning no stars. Rate is halved as an integer to fit the five stars:
        // 10 gives 5, 9 gives 4 and 1 gives 0.
        QList<TMdrMediaSongShowEx::TRowCellContent> cells = {
            {0, {}, nullptr, song->Rate / 2},
            {1, song->GetArtistName()},
            {2, TUltraSysUtils::DurationToText(false, 0, 0, song->SongLength)},
            {3, QString::number(hit->HitCount)},
            {4, song->Title()}};
        if (flag)
            cells.append({5, {}, flag});
        painter.PaintRowCells(rect, TopSongRowLayout, cells);
    } else if (auto *artist = dynamic_cast<TMdrTopHitsArtistItem *>(entry)) {
        // The entry holds only an id, so the name is looked up at each painting. MediaManager was
        // tested by PaintItem before it came here.
        const TMdrArtistItem *found = MediaManager->GetArtists()->FindArtistById(artist->ArtistId);
        if (!found)
            return;
        QList<TMdrMediaSongShowEx::TRowCellContent> cells = {{0, QString::number(artist->HitCount)},
                                                             {1, found->ArtistName()}};
        if (Res())
            cells.append({2, {}, &Res()->Common()->ArtistFlag});
        painter.PaintRowCells(rect, TopArtistRowLayout, cells);
    } else if (auto *search = dynamic_cast<TMdrMySearchHistoryItem *>(entry)) {
        // The cells are numbered as in SearchHistoryRowLayout: the count at the right, the keyword
        // in the stretched cell.
        painter.PaintRowCells(rect, SearchHistoryRowLayout,
                              {{0, QString::number(search->SongCount)}, {1, search->KeyText}});
    } else {
        TMdrGroupedShowPlus::PaintRow(group, row, rect);
    }
}

const TUltraLinkObject *TMdrMyHabitsShowPlus::GroupList()
{
    return loadedGroup(MediaManager, TMdrMediaManager::mgMyHabits);
}

int TMdrMyHabitsShowPlus::GroupCount()
{
    return MediaManager->GetMyHabits()->GetListCount();
}

TMdrMediaItemObject *TMdrMyHabitsShowPlus::Group(int index)
{
    return index >= 0 ? MediaManager->GetMyHabits()->GetList(index) : nullptr;
}

QString TMdrMyHabitsShowPlus::GroupTitle(TMdrMediaItemObject &group)
{
    return static_cast<TMdrMyHabitsItemsObject &>(group).GetCatalogTitle();
}

TMdrSongItem *TMdrMyHabitsShowPlus::RowSong(TMdrMediaItemObject &group, int row)
{
    TMdrMyHabitsItemObject *entry = static_cast<TMdrMyHabitsItemsObject &>(group).GetHabitItem(row);
    return entry ? entry->Song() : nullptr;
}

// An artist entry exists only while its id is positive and the library knows the artist. Otherwise
// RowHolder gives null, and the row is neither laid out nor painted but keeps its slot: if entry 3
// of 10 is unknown, rows 4 to 9 stay where they are.
bool TMdrMyHabitsShowPlus::RowExists(TMdrMediaItemObject &group, int row)
{
    TMdrMyHabitsItemObject *entry = static_cast<TMdrMyHabitsItemsObject &>(group).GetHabitItem(row);
    if (!entry)
        return false;
    if (auto *artist = dynamic_cast<TMdrTopHitsArtistItem *>(entry))
        return artist->ArtistId > 0 && MediaManager->GetArtists()->FindArtistById(artist->ArtistId);
    return true;
}

// The number put into the format is RowCount, so it includes artists that are no longer found. An
// empty result selects the language's song count format.
QString TMdrMyHabitsShowPlus::CountFormat(TMdrMediaItemObject &group)
{
    if (dynamic_cast<TMdrTopHitsArtistsItem *>(&group))
        return QStringLiteral("Artist Count: %d");
    if (dynamic_cast<TMdrMySearchHistoryItems *>(&group))
        return QStringLiteral("Search History Count: %d");
    return QString();
}
