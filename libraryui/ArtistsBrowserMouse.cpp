// The interactive half of the artists browser: hit tests, presses, the
// selection rules, the rubber band and dragging a song.
#include "libraryui/ArtistsBrowser.h"

#include "controls/UltraGraphicUtils.h"
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowObject.h"
#include "library/AlbumItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "library/SongSelectCenter.h"
#include "libraryui/ArtistsBrowserActionBars.h"
#include "libraryui/MediaShowPainters.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Left <= x < Right and Top <= y < Bottom: the last column and row belong
// to the next block.
bool artistsBrowserHits(const TUltraRect &inclusive, QPoint point)
{
    return inclusive.ContainsExclusive(point.x(), point.y());
}

} // namespace

// ---------------------------------------------------------------- hit test

void TMdrArtistsBrowser::HitTest(QPoint point, TMdrArtistItem **artist, TMdrAlbumItem **album, TMdrSongItem **song)
{
    // A miss hands null to the caller but leaves FHitPart and the stored layouts as they were. The
    // walk never stops early: artist, album and song arrive as separate items, and FHitPart keeps
    // the last match. Blocks must therefore be visited from the outside in for it to name the
    // innermost part.
    TMdrArtistItem *hitArtist = nullptr;
    TMdrAlbumItem *hitAlbum = nullptr;
    TMdrSongItem *hitSong = nullptr;
    ForEachShown([&](const TShownItem &item) {
        if (item.Song) {
            if (artistsBrowserHits(item.SongRect, point)) {
                hitSong = item.Song;
                FHitPart = hpSong;
            }
        } else if (item.Album) {
            const TMdrAlbumBlockLayout &layout = *item.AlbumLayout;
            if (artistsBrowserHits(layout.Block, point)) {
                hitAlbum = item.Album;
                // Copied, because HoverHit reads the layout after the walk has ended.
                FHitAlbumLayout = layout;
                if (artistsBrowserHits(layout.Title, point))
                    FHitPart = hpAlbumTitle;
                else if (artistsBrowserHits(layout.Picture, point))
                    FHitPart = hpAlbumPicture;
                else
                    FHitPart = hpAlbum;
            }
        } else if (artistsBrowserHits(item.ArtistLayout->Block, point)) {
            hitArtist = item.Artist;
            FHitArtistLayout = *item.ArtistLayout;
            FHitPart = artistsBrowserHits(item.ArtistLayout->Title, point) ? hpArtistTitle : hpArtist;
        }
        return true;
    });
    if (artist)
        *artist = hitArtist;
    if (album)
        *album = hitAlbum;
    if (song)
        *song = hitSong;
}

QPoint TMdrArtistsBrowser::ClampToClient(QPoint point) const
{
    // Keeps points reported outside the client area during a mouse capture on its nearest pixel.
    // With Left 0 and Width 200, an x of -5 becomes 0 and 250 becomes 199.
    const TUltraClientArea &client = *Client();
    return {qBound(client.Left, point.x(), client.Left + client.Width - 1),
            qBound(client.Top, point.y(), client.Top + client.Height - 1)};
}

bool TMdrArtistsBrowser::CursorOverScrollBar() const
{
    if (!FScrollBar || !FScrollBar->isVisible())
        return false;
    // Works in screen coordinates with the current cursor, not the event's point; CursorPos
    // replaces the system cursor when it is set.
    const QPoint cursor = CursorPos ? CursorPos() : QCursor::pos();
    // One pixel is taken off each dimension, so the bar's last column and row do not count, as in
    // artistsBrowserHits.
    const QRect bar(FScrollBar->mapToGlobal(QPoint(0, 0)), FScrollBar->size() - QSize(1, 1));
    return bar.contains(cursor);
}

// ---------------------------------------------------------------- selection

bool TMdrArtistsBrowser::IsSongSelected(const TMdrSongItem *song) const
{
    // Matches by id, so it does not depend on which item object stands for the song.
    return song && FSelectionList && FSelectionList->IndexOfSongId(song->SongId) >= 0;
}

void TMdrArtistsBrowser::AddSong(TMdrSongItem *song)
{
    if (!FSelectionList)
        return;
    // Does not look for duplicates: callers either check the song's id first or have just cleared
    // the list. The entry gets its song before it joins the list, and OnSongAdded follows once the
    // index is known.
    TMdrSelectedSongItem *entry = FSelectionList->NewItem();
    entry->SetSongItem(song);
    const int index = FSelectionList->AddItem(entry);
    if (OnSongAdded)
        OnSongAdded(this, 0, entry, index);
}

void TMdrArtistsBrowser::RemoveSongAt(int index)
{
    if (!FSelectionList || index < 0 || index >= FSelectionList->Count())
        return;
    TMdrSelectedSongItem *entry = FSelectionList->GetItem(index);
    // Raised while the entry is still in the list, so the handler can use both the index and the
    // entry.
    if (OnSongRemoving)
        OnSongRemoving(this, index, entry);
    FSelectionList->Delete(index);
}

void TMdrArtistsBrowser::ClearSelection()
{
    if (!FSelectionList)
        return;
    // Each entry goes through RemoveSongAt so that OnSongRemoving is raised for it. Running from
    // the end keeps the remaining indexes valid.
    for (int i = FSelectionList->Count() - 1; i >= 0; --i)
        RemoveSongAt(i);
    FSelectionList->Clear();
}

void TMdrArtistsBrowser::SelectArtist(TMdrArtistItem *artist)
{
    if (!artist)
        return;
    // FArtist is set before the event. The album and focused song passed along are those of the
    // earlier selection, as SelectItems updates them only afterwards.
    FArtist = artist;
    if (OnArtistSelected)
        OnArtistSelected(this, artist, FAlbum, FFocusedSong);
}

void TMdrArtistsBrowser::SelectAlbum(TMdrArtistItem *, TMdrAlbumItem *album)
{
    // A null album keeps the previous one, so a press on an artist's own area changes FArtist but
    // not FAlbum.
    if (album)
        FAlbum = album;
}

void TMdrArtistsBrowser::SelectItems(TMdrArtistItem *artist, TMdrAlbumItem *album, TMdrSongItem *song)
{
    // Reads the modifiers from FShiftState, which the mouse handlers must store before calling
    // here.
    const bool control = FShiftState & Qt::ControlModifier;
    const bool modifier = FShiftState & (Qt::ControlModifier | Qt::ShiftModifier);
    if (artist) {
        SelectArtist(artist);
        SelectAlbum(artist, album);
    }
    if (song) {
        // A successful range returns before the anchor is touched, so further Shift clicks measure
        // from the same song: anchor 3, then Shift on 7 and Shift on 5, ends with 3 to 5. Without
        // a usable anchor the click falls through and counts as a plain click, or as a Ctrl click
        // if Ctrl is held too.
        if ((FShiftState & Qt::ShiftModifier) && SelectSongRange(song, control)) {
            FFocusedSong = song;
            return;
        }
        // Every other click on a song sets where the next range starts; by
        // id, as the song may leave the library meanwhile.
        FAnchorSongId = song->SongId;
        const int index = FSelectionList ? FSelectionList->IndexOfSongId(song->SongId) : -1;
        if (control) {
            // Ctrl toggles the song. Taking one out leaves the focus where it was.
            if (index >= 0) {
                RemoveSongAt(index);
            } else {
                FFocusedSong = song;
                AddSong(song);
            }
        } else {
            // A click inside the selection keeps all of it.
            if (index < 0) {
                ClearSelection();
                AddSong(song);
            }
            FFocusedSong = song;
        }
    } else if (!modifier) {
        // A press beside the songs drops the selection only without Ctrl or Shift, so missing a
        // row while adding songs does not lose the others. The zero anchor makes SelectSongRange
        // refuse until a song is clicked again.
        FFocusedSong = nullptr;
        FAnchorSongId = 0;
        ClearSelection();
    }
}

bool TMdrArtistsBrowser::SelectSongRange(TMdrSongItem *song, bool keepOthers)
{
    // Returning false means the selection is untouched, and SelectItems relies on that to treat
    // the press as an ordinary click.
    if (FAnchorSongId <= 0 || !FMediaManager || !FSelectionList)
        return false;
    // The songs from the anchor to song, in the order the browser shows them
    // (artists, their albums, their songs), whether on screen or not.
    std::vector<TMdrSongItem *> range;
    bool anchorFirst = false;
    bool complete = false;
    TMdrAllArtistLinks *artists = FMediaManager->GetArtists();
    for (int i = 0; i < artists->GetArtistCount() && !complete; ++i) {
        TMdrArtistItem *each = artists->GetArtist(i);
        for (int j = 0; each && j < each->GetAlbumCount() && !complete; ++j) {
            TMdrAlbumItem *album = each->GetAlbum(j);
            for (int k = 0; album && k < album->GetSongCount() && !complete; ++k) {
                TMdrSongItem *candidate = album->GetSong(k);
                if (!candidate)
                    continue;
                const bool isAnchor = candidate->SongId == FAnchorSongId;
                const bool isTarget = candidate == song;
                if (range.empty()) {
                    // Skips songs until one of the two ends turns up. Whichever comes first opens
                    // the range, and anchorFirst records which end is still to come.
                    if (!isAnchor && !isTarget)
                        continue;
                    anchorFirst = isAnchor;
                    range.push_back(candidate);
                    // The anchor itself was clicked, so the range is this one song.
                    complete = isAnchor && isTarget;
                    continue;
                }
                range.push_back(candidate);
                complete = anchorFirst ? isTarget : isAnchor;
            }
        }
    }
    // One end was not found, for instance because the anchor left the library. This has to be
    // checked before ClearSelection below.
    if (!complete)
        return false;
    // Songs are added from the anchor outwards. With anchor 4 and a click on 2, the walk collects
    // 2, 3, 4 and this turns it into 4, 3, 2.
    if (!anchorFirst)
        std::reverse(range.begin(), range.end());
    QSet<qint32> selected;
    // With Ctrl held, songs already selected are remembered by id and not added twice. Otherwise
    // the list is emptied and the set stays empty, so the whole range is added.
    if (keepOthers) {
        for (int i = 0; i < FSelectionList->Count(); ++i)
            if (const TMdrSongItem *entry = FSelectionList->GetItem(i)->SongItem())
                selected.insert(entry->SongId);
    } else {
        ClearSelection();
    }
    for (TMdrSongItem *each : range)
        if (!selected.contains(each->SongId))
            AddSong(each);
    return true;
}

void TMdrArtistsBrowser::BandSelect(TUltraRect rect)
{
    FBandChanged = false;
    // The band runs from the press point to the mouse and can point up or left, so its corners are
    // put in order before intersecting.
    rect = rect.Normalized();
    // Only rows the walk reaches are changed; selected songs outside it stay selected.
    ForEachShown([&](const TShownItem &item) {
        if (!item.Song)
            return true;
        TUltraRect meet;
        TUltraGraphicUtils::IntersectRects(item.SongRect, rect, meet);
        const int index = FSelectionList ? FSelectionList->IndexOfSongId(item.Song->SongId) : -1;
        // The row does not meet the band. It is deselected even if it was selected before the band
        // began, so a band replaces the selection among the rows walked.
        if (meet.IsZero()) {
            if (index >= 0) {
                RemoveSongAt(index);
                FBandChanged = true;
            }
        } else {
            if (index < 0)
                AddSong(item.Song);
            // Set for every row the band touches, including one already selected, so
            // OnSelectionChanged is raised on each call that covers a song.
            FBandChanged = true;
        }
        return true;
    });
    if (FBandChanged && OnSelectionChanged)
        OnSelectionChanged(this);
}

void TMdrArtistsBrowser::Reset()
{
    FContentHeight = 0;
    FVertOffset = 0;
    if (FScrollBar)
        FScrollBar->setValue(0);
    // Raises OnSongRemoving for each entry while FArtist, FAlbum and FFocusedSong still hold their
    // old values.
    ClearSelection();
    FArtist = nullptr;
    FAlbum = nullptr;
    FFocusedSong = nullptr;
    FAnchorSongId = 0;
}

// ---------------------------------------------------------------- mouse

void TMdrArtistsBrowser::DblClick()
{
    TUltraControl::DblClick();
    // The next MouseDown outside the scroll bar uses up this flag and returns early, so that press
    // selects nothing, starts no band and works no action button.
    FSkipNextDown = true;
}

void TMdrArtistsBrowser::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    TUltraControl::MouseDown(button, shift, x, y);
    if (CursorOverScrollBar())
        return;
    if (FSkipNextDown) {
        FSkipNextDown = false;
        return;
    }
    const QPoint point = ClampToClient({x, y});
    // Stored before the action bars get the press, because ActionPressed runs its hit test on this
    // point.
    FPressPoint = point;
    FPressButton = button;
    BeginMouseCapture();
    FPressed = true;
    // FHitPart still comes from the previous hit test here. Both events go out before this press
    // changes the selection.
    if (FHitPart == hpSong) {
        if (OnSelectionChanged)
            OnSelectionChanged(this);
        if (OnSongPressed)
            OnSongPressed(this);
    }
    FShiftState = shift;
    // HitTest leaves the part alone on a miss, so without this reset a press on empty space would
    // act on the previous part.
    FHitPart = hpNothing;
    TMdrArtistItem *artist = nullptr;
    TMdrAlbumItem *album = nullptr;
    TMdrSongItem *song = nullptr;
    HitTest(point, &artist, &album, &song);
    if (FHitPart != hpNothing) {
        // Must come before the bars' MouseDown, which places the bar on the hovered block; a press
        // may arrive without a move before it.
        HoverHit(artist, album, song);
        // Only the left button works the action bars: a right press on one
        // would otherwise run its action and then open the band's popup.
        if (button == Qt::LeftButton)
            FActionBars->MouseDown(button, shift, point);
    }
    // Decides what a later move does: with a song it can start a drag, with null it can open the
    // rubber band.
    FPressedSong = song;
    // A press on an artist or album without modifiers clears the song selection, while one that
    // hits nothing leaves it alone.
    switch (FHitPart) {
    case hpArtist:
    case hpArtistTitle: SelectItems(artist, nullptr, nullptr); break;
    case hpAlbum:
    case hpAlbumTitle:
    case hpAlbumPicture: SelectItems(artist, album, nullptr); break;
    case hpSong: SelectItems(artist, album, song); break;
    default: return;
    }
    update();
}

void TMdrArtistsBrowser::MouseMove(Qt::KeyboardModifiers shift, int x, int y)
{
    TUltraControl::MouseMove(shift, x, y);
    if (CursorOverScrollBar())
        return;
    const QPoint point = ClampToClient({x, y});
    FShiftState = shift;
    TMdrArtistItem *artist = nullptr;
    TMdrAlbumItem *album = nullptr;
    TMdrSongItem *song = nullptr;
    HitTest(point, &artist, &album, &song);
    if (FPressed && FPressButton == Qt::LeftButton) {
        // The mouse has to travel more than 5 pixels on either axis, so that a shaky click stays a
        // click: from x 100, 105 is not enough but 106 is.
        const bool moved = qAbs(point.x() - FPressPoint.x()) > 5 || qAbs(point.y() - FPressPoint.y()) > 5;
        if (!FPressedSong) {
            if (moved)
                FBandActive = true;
            // Once active, the band keeps following the mouse even when it comes back within the 5
            // pixels.
            if (FBandActive) {
                FBandRect = {FPressPoint.x(), FPressPoint.y(), point.x(), point.y()};
                BandSelect(FBandRect);
                update();
            }
        } else if (DragEnabled && !FDragging && moved) {
            // Guards against starting a second drag if moves arrive while BeginDrag is still
            // running.
            FDragging = true;
            BeginDrag();
            FDragging = false;
        }
    }
    // Runs on every move outside the scroll bar, pressed or not; nulls from a miss clear the hover
    // and its hot button.
    HoverHit(artist, album, song);
    FActionBars->MouseMove(shift, point);
}

void TMdrArtistsBrowser::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    TUltraControl::MouseUp(button, shift, x, y);
    EndMouseCapture();
    // Over the scroll bar the press still ends: no popup and nothing for
    // the hovered controls, but the band and the pressed song go.
    const bool overBar = CursorOverScrollBar();
    if (!overBar) {
        const QPoint point = ClampToClient({x, y});
        // The song's buttons and the action bars both need the hovered items, so they get the
        // release before ClearHover.
        if (FActionBars->HoverSong())
            SongButtonsUp(button, shift, point);
        FActionBars->MouseUp(button, shift, point);
        FActionBars->ClearHover();
        if (button == Qt::RightButton) {
            // Song rows share this popup with everything not listed below, such as the body of an
            // artist or album block.
            const TNotify *popup = &OnSongPopup;
            if (FHitPart == hpArtistTitle)
                popup = &OnArtistTitlePopup;
            else if (FHitPart == hpAlbumTitle)
                popup = &OnAlbumPopup;
            else if (FHitPart == hpAlbumPicture)
                popup = &OnAlbumPicturePopup;
            if (*popup)
                (*popup)(this);
        }
    }
    if (button == Qt::LeftButton && FBandActive) {
        // The band is taken down before OnSelectionChanged, so a handler that repaints does not
        // find it active.
        FBandActive = false;
        FBandRect.Clear();
        update();
        if (OnSelectionChanged)
            OnSelectionChanged(this);
    }
    FPressedSong = nullptr;
    // ActionPressed and BeginDrag clear FPressed when they take over a press, so OnMouseReleased
    // is reported only for presses that are still open.
    if (FPressed) {
        update();
        FPressed = false;
        if (OnMouseReleased)
            OnMouseReleased(this);
    }
}

void TMdrArtistsBrowser::HoverHit(TMdrArtistItem *artist, TMdrAlbumItem *album, TMdrSongItem *song)
{
    // The layouts may be left from an earlier hit, which does no harm: SetHover copies one only
    // when its item is not null.
    FActionBars->SetHover(artist, &FHitArtistLayout, album, &FHitAlbumLayout, song);
}

void TMdrArtistsBrowser::ActionPressed(int level)
{
    TMdrArtistItem *artist = nullptr;
    TMdrAlbumItem *album = nullptr;
    TMdrSongItem *song = nullptr;
    // Finds the items again from the press point, so the selection is up to date before the
    // event's handler looks at it.
    HitTest(FPressPoint, &artist, &album, &song);
    SelectArtist(artist);
    SelectAlbum(artist, album);
    if (song)
        SelectItems(artist, album, song);
    // The album button opens the same popup as a right click on the album's title. Without a
    // handler, the press carries on as a normal one.
    const TNotify &event = level == TMdrArtistsBrowserActionBars::ArtistLevel ? OnArtistAction : OnAlbumPopup;
    if (!event)
        return;
    event(this);
    // The press is spent: it starts neither band nor drag, and its release
    // reports nothing.
    FPressed = false;
    EndMouseCapture();
}

void TMdrArtistsBrowser::leaveEvent(QEvent *event)
{
    TUltraControl::leaveEvent(event);
    // No more moves arrive once the mouse is outside, so the hot button has to be cleared here.
    FActionBars->ClearHover();
}

void TMdrArtistsBrowser::SongButtonsUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point)
{
    // The row as the walk last placed it.
    TMdrSongItem *song = FActionBars->HoverSong();
    // The caller must have checked that a song is hovered. FSongData is reused, so its position,
    // size and song are all filled in before the painter reads them. The sizes are one larger than
    // the stored rectangle's: 299 by 19 becomes 300 by 20.
    const QRect row = song->BrowserRect();
    FSongData->ShowX = row.left();
    FSongData->ShowY = row.top();
    FSongData->ShowWidth = row.width() + 1;
    FSongData->ShowHeight = row.height() + 1;
    FSongData->DataObject = song;
    FSongPainter->RowMouseUp(button, shift, FSongData.get(), point.x(), point.y());
}

// ---------------------------------------------------------------- drag

void TMdrArtistsBrowser::BeginDrag()
{
    // The drag takes the mouse: no release comes back to the browser.
    FPressed = false;
    // Both are cleared before the drag starts, so a move arriving during it starts neither a band
    // nor another drag.
    FPressedSong = nullptr;
    ExecListShowRowsDrag(this);
}

void TMdrArtistsBrowser::dragEnterEvent(QDragEnterEvent *event)
{
    // The browser takes no drops, not even of songs dragged from itself; dragMoveEvent refuses in
    // the same way.
    event->ignore();
}

void TMdrArtistsBrowser::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}
