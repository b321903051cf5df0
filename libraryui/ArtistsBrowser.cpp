/*
 * Turns the library's artists, albums and songs into one scrolling column and paints it.
 * RecalcLayout measures the content, sets up the scroll bar and finds which artists meet the view;
 * scrolling then changes FVertOffset and finds them again. Painting goes through ForEachShown,
 * which starts at the first shown artist, computes the block geometry afresh and hands each item
 * to a callback. Heights from GetAlbumHeight and GetArtistHeight feed both the scroll range and
 * the walk, so a change to the layouts' spacing has to be matched there. The view holds bare
 * pointers to library items, which ItemLeaving clears when an item goes.
 */
#include "libraryui/ArtistsBrowser.h"

#include "controls/LocalGlobalResource.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraListShowItems.h"
#include "controls/UltraMargin.h"
#include "library/AlbumItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "library/SongSelectCenter.h"
#include "libraryui/ArtistsBrowserActionBars.h"
#include "libraryui/MediaShowPainters.h"
#include "libraryui/MediaShowResources.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScrollBar>

#include <cmath>

namespace {

// Rectangles here include their last column and row, while QRect takes a size, hence the + 1: Left
// 30 and Right 39 give a width of 10.
QRect artistsBrowserQRect(const TUltraRect &inclusive)
{
    return QRect(inclusive.Left, inclusive.Top, inclusive.Right - inclusive.Left + 1,
                 inclusive.Bottom - inclusive.Top + 1);
}

// From x1 10 to x2 20 this paints columns 10 to 19, so a caller that wants the last column and row
// of an inclusive rectangle passes Right + 1 and Bottom + 1. An empty or reversed range paints
// nothing.
void artistsBrowserFill(QPainter &painter, int x1, int y1, int x2, int y2, TColor32 color)
{
    // The right column and bottom row are left out.
    if (x2 > x1 && y2 > y1)
        painter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), Color32ToQColor(color));
}

} // namespace

// ---------------------------------------------------------------- layouts

void TMdrArtistBlockLayout::Layout(const TUltraRect &block, int titleFontSize)
{
    Block = block;
    const int width = block.InclusiveWidth();
    ClientLeft = block.Left + BorderWidth;
    ClientTop = block.Top + BorderWidth;
    ClientWidth = width - 2 * BorderWidth;
    Title = TUltraRect::InclusiveFromSize(block.Left + BorderWidth, block.Top + BorderWidth, width, TitleHeight);
    // The cells are laid out from the right edge inwards. With Title.Right at 600 the action cell
    // spans 496 to 576, the count cell 376 to 496, and the name ends at 368, so a narrow block
    // takes its loss from the name.
    ActionCell = {Title.Right - 24 - 80, Title.Top + 8, Title.Right - 24, Title.Bottom};
    CountCell = {ActionCell.Left - 120, Title.Top + 8, ActionCell.Left, Title.Bottom};
    // Left of the count, the name's cell takes its top.
    NameCell = {Title.Left + 4, CountCell.Top, CountCell.Left - 8, Title.Bottom};
    TextHeight = ArtistsBrowserTextHeight(titleFontSize);
    TextOffset = (TitleHeight - TextHeight) / 2;
    TextTop = NameCell.Top + TextOffset;
    // Moved below the title band only now; ForEachShown starts the first album from this value.
    ClientTop += TitleHeight;
}

void TMdrAlbumBlockLayout::Layout(const TUltraRect &block, int coverWidth, int coverHeight, int headerHeight,
                                  int yearFontSize)
{
    Block = block;
    const int clientLeft = block.Left + BorderWidth;
    const int clientTop = block.Top + BorderWidth;
    const int clientWidth = block.InclusiveWidth() - 2 * BorderWidth;
    // The last column inside the border, not one past it, hence the - 1.
    const int clientRight = clientLeft + clientWidth - 1;
    const int titleLeft = clientLeft + PictureBorder;
    const int titleTop = clientTop + 8;
    Title = TUltraRect::InclusiveFromSize(titleLeft, titleTop, clientWidth - titleLeft, TitleHeight);
    // The picture box has the cover size passed in, which comes from the skin's border picture
    // when there is one. The detail lines hang off this box, so a wider border pushes them to the
    // right.
    Picture = TUltraRect::InclusiveFromSize(clientLeft + PictureBorder + CoverOffset,
                                            titleTop + TitleHeight + PictureBorder, coverWidth, coverHeight);
    DetailLeft = Picture.Left + coverWidth + DetailGap;
    DetailRight = clientRight;
    DetailTop = Picture.Top + 8;
    LineHeight = ArtistsBrowserTextHeight(yearFontSize) + 10;
    // 20 below the cover's last row.
    const int headerTop = titleTop + TitleHeight + coverHeight + PictureBorder - 1 + 20;
    // The left edge is a fixed view position, the same one ForEachShown uses for the song rows,
    // which keeps header and rows aligned whatever the block's left edge is.
    Header = {SongAreaLeft, headerTop, clientRight, headerTop + headerHeight};
    SongsTop = Header.Bottom;
    SongsRight = clientRight;
}

// ---------------------------------------------------------------- browser

TMdrArtistsBrowser::TMdrArtistsBrowser(QWidget *parent)
    : TUltraControl(parent)
    , FSongPainter(std::make_unique<TMdrMediaSongShowEx>())
    , FSongData(std::make_unique<TUltraListShowItemData>())
    , FActionBars(std::make_unique<TMdrArtistsBrowserActionBars>())
    , FLeaveWatch([this](const TUltraLinkObject *, const TUltraLinkObject *item) { ItemLeaving(item); })
{
    WheelLength = 64;
    // Both callbacks capture this, which holds because the browser owns the bars.
    FActionBars->OnAction = [this](TMdrArtistsBrowserActionBars::TLevel level) { ActionPressed(level); };
    FActionBars->OnChange = [this] { update(); };
    ArtistTitleFont.FontName = QStringLiteral("Verdana");
    ArtistTitleFont.FontSize = 12;
    ArtistTitleFont.FontColor = 0xFF7F7F7F;
    AlbumTitleFont.FontName = QStringLiteral("Verdana");
    AlbumTitleFont.FontSize = 9;
    AlbumTitleFont.FontColor = 0xFFEEEEEE;
    YearFont.FontName = QStringLiteral("Verdana");
    YearFont.FontSize = 9;
    YearFont.FontColor = 0xFF7F7F7F;
    setAcceptDrops(true);
    // The action bars follow the mouse.
    setMouseTracking(true);
}

// Defined here and not in the header because the unique_ptr members point to types the header only
// declares; deleting them needs the full types.
TMdrArtistsBrowser::~TMdrArtistsBrowser() = default;

void TMdrArtistsBrowser::SetWorkPath(const QString &value)
{
    // The base takes the new path first, so that the bars are set up after it is in force.
    TUltraControl::SetWorkPath(value);
    FActionBars->Setup();
}

// A different manager means other items, so every held item is dropped before the switch. Setting
// the same manager again keeps the selection and only renews the watch.
void TMdrArtistsBrowser::SetMediaManager(TMdrMediaManager *manager)
{
    if (manager != FMediaManager)
        ItemLeaving(nullptr);
    FMediaManager = manager;
    FLeaveWatch.Watch(manager);
}

// Clears whichever held pointers equal the leaving item, so that no later paint or mouse event
// follows a pointer to an item that is gone. A null item clears them all. The anchor of a Shift
// range needs no clearing here, as it is kept as a song id and not as a pointer.
void TMdrArtistsBrowser::ItemLeaving(const TUltraLinkObject *item)
{
    // Takes the pointer by reference, so that it can null fields of different item types with the
    // same test.
    const auto forget = [item](auto *&held) {
        if (!item || held == item)
            held = nullptr;
    };
    forget(FArtist);
    forget(FAlbum);
    forget(FFocusedSong);
    forget(FPressedSong);
    if (!item || FSongData->DataObject == item)
        FSongData->DataObject = nullptr;
    FActionBars->Forget(item);
}

void TMdrArtistsBrowser::SetResource(TMdrMediaShowResource *res)
{
    // Only stores the pointer. The skin's border picture decides the cover size and with it each
    // album's height, so the scroll range follows a new skin only at the next RecalcLayout.
    FRes = res;
}

void TMdrArtistsBrowser::SetScrollBar(QScrollBar *bar)
{
    // Without this the old bar would go on scrolling the view. FScrollBar is a QPointer, so a bar
    // deleted elsewhere reads as null here.
    if (FScrollBar)
        disconnect(FScrollBar, nullptr, this, nullptr);
    FScrollBar = bar;
    if (bar)
        connect(bar, &QScrollBar::valueChanged, this, &TMdrArtistsBrowser::ScrollBarChanged);
}

int TMdrArtistsBrowser::CoverWidth() const
{
    if (FRes && FRes->Artist()->AlbumBorder.Image.width() > 0)
        return FRes->Artist()->AlbumBorder.Image.width();
    return 100;
}

int TMdrArtistsBrowser::CoverHeight() const
{
    // Tests the width, as CoverWidth does, so that both measures come from the same source: either
    // the border picture or the 100 by 100 default.
    if (FRes && FRes->Artist()->AlbumBorder.Image.width() > 0)
        return FRes->Artist()->AlbumBorder.Image.height();
    return 100;
}

// Adds up the parts TMdrAlbumBlockLayout places, plus the song rows. A null album counts as one
// without songs. Each row counts in full, although the walk lets neighbours share a row of pixels:
// at 26 per row, ten songs reserve 260 and cover 251.
int TMdrArtistsBrowser::GetAlbumHeight(TMdrAlbumItem *album) const
{
    const int songs = album ? album->GetSongCount() : 0;
    const int pictureBlock = CoverHeight() + 2 * TMdrAlbumBlockLayout::PictureBorder + 12;
    return 2 * TMdrAlbumBlockLayout::BorderWidth + 10 + (songs > 0 ? songs * SongRowHeight : 0) + pictureBlock
           + FSongPainter->SongHeaderHeight + TMdrAlbumBlockLayout::TitleHeight + TMdrAlbumBlockLayout::PictureBorder
           + 8;
}

// An artist without albums still takes its title band, gap and borders. Null albums add nothing,
// just as the walk skips them.
int TMdrArtistsBrowser::GetArtistHeight(TMdrArtistItem *artist) const
{
    int height =
        TMdrArtistBlockLayout::TitleHeight + TMdrArtistBlockLayout::BottomGap + 2 * TMdrArtistBlockLayout::BorderWidth;
    if (artist)
        for (int j = 0; j < artist->GetAlbumCount(); ++j)
            if (TMdrAlbumItem *album = artist->GetAlbum(j))
                height += GetAlbumHeight(album);
    return height;
}

// Sums the heights afresh on each call, so its cost grows with the artists and albums before
// index. An index past the end gives the height of the whole content, which is what
// GetContentHeight asks for.
int TMdrArtistsBrowser::GetArtistsTop(int index) const
{
    if (!FMediaManager)
        return 0;
    TMdrAllArtistLinks *artists = FMediaManager->GetArtists();
    int top = 0;
    for (int i = 0; i < index && i < artists->GetArtistCount(); ++i)
        top += GetArtistHeight(artists->GetArtist(i));
    return top;
}

int TMdrArtistsBrowser::GetContentHeight() const
{
    return FMediaManager ? GetArtistsTop(FMediaManager->GetArtists()->GetArtistCount()) : 0;
}

// Finds the run of artists that meet the view and the content span they cover. At offset 500 in a
// view 400 high, artists of heights 300, 400 and 500 start at 0, 300 and 700: the first ends above
// the view, the other two are shown, so the range is 1 to 2, FShowTop 300 and FShowBottom 1200.
// Both indexes stay -1 when nothing is shown.
void TMdrArtistsBrowser::CalcShownRange()
{
    FStartIndex = FEndIndex = -1;
    FShowTop = 0;
    FShowBottom = 0;
    const int a = FVertOffset;
    const int h = height();
    int c = 0;
    if (FMediaManager) {
        TMdrAllArtistLinks *artists = FMediaManager->GetArtists();
        for (int i = 0; i < artists->GetArtistCount(); ++i) {
            const int e = c + GetArtistHeight(artists->GetArtist(i));
            // Three ways to meet the view: the block's top lies in it, its bottom lies in it, or
            // the block is taller and spans it on both sides.
            const bool shown = (c >= a && c < a + h) || (a < e && a + h >= e) || (c < a && a + h < e);
            if (shown) {
                if (FStartIndex < 0) {
                    FStartIndex = FEndIndex = i;
                    FShowTop = c;
                    FShowBottom = e;
                } else {
                    FEndIndex = i;
                    FShowBottom += e - c;
                }
            } else if (FStartIndex >= 0) {
                // Blocks follow one another downwards, so the first one out of view after a shown
                // one ends the search.
                return;
            }
            c = e;
        }
    }
    if (FStartIndex < 0)
        FShowTop = c;
}

void TMdrArtistsBrowser::RecalcLayout()
{
    // Setting the bar below emits valueChanged, which calls ScrollBarChanged; this flag makes that
    // call return at once and also stops a nested layout.
    if (FInLayout)
        return;
    FInLayout = true;
    // Resets the flag on leaving the function, whichever way that happens.
    struct TClear
    {
        bool &Flag;
        ~TClear() { Flag = false; }
    } clear{FInLayout};
    Client()->SetArea(Margin()->Left, Margin()->Top, width() - Margin()->Left - Margin()->Right,
                      height() - Margin()->Top - Margin()->Bottom);
    FContentHeight = GetContentHeight();
    FLargeChange = int(std::nearbyint(height() * 0.8));
    if (FScrollBar) {
        FScrollBar->setPageStep(0);
        // The bar goes back to 0 while its range changes. FVertOffset is untouched, because
        // ScrollBarChanged ignores the bar during layout, and it is put back on the bar at the
        // end.
        FScrollBar->setValue(0);
        FScrollBar->setMinimum(0);
        FScrollBar->setMaximum(FContentHeight > 0 ? FContentHeight : 1);
        FScrollBar->setSingleStep(16);
        FScrollBar->setPageStep(height());
    }
    // Has to be called here, since the bar's signal does not do it during layout. It needs the
    // client area and content height of this pass to be settled first.
    CalcShownRange();
    if (FScrollBar)
        FScrollBar->setValue(FVertOffset);
}

// Stores the offset and moves the bar. The new shown range and the repaint come from
// ScrollBarChanged, which Qt triggers only when the bar's value really changes.
void TMdrArtistsBrowser::ScrollTo(int offset)
{
    if (!FMediaManager)
        return;
    // Keeps the last page full: with content 2000 and a view of 600, a request for 1700 becomes
    // 1400. Content shorter than the view gives 0.
    if (offset < 0)
        offset = 0;
    else if (offset != 0 && FContentHeight > 0 && FContentHeight < offset + height())
        offset = qMax(0, FContentHeight - height());
    FVertOffset = offset;
    if (FScrollBar)
        FScrollBar->setValue(offset);
}

void TMdrArtistsBrowser::ScrollBarChanged(int position)
{
    if (FInLayout)
        return;
    // The bar's maximum is the full content height, so its value can pass the last useful offset.
    // With content 2000 and a view of 600 the bar may reach 2000, while the view stops at 1400.
    FVertOffset = qBound(0, position, qMax(0, FContentHeight - height()));
    CalcShownRange();
    update();
}

void TMdrArtistsBrowser::WheelScroll(int wheelDelta)
{
    int offset = wheelDelta > 0 ? FVertOffset - WheelLength : FVertOffset + WheelLength;
    // For content shorter than the view the upper limit is negative, for instance 300 - 600 =
    // -300; ScrollTo raises that to 0.
    offset = qMin(qMax(offset, 0), FContentHeight - height());
    ScrollTo(offset);
}

bool TMdrArtistsBrowser::IsRectShown(const TUltraRect &rect) const
{
    // Measured against the client area, so a block that lies only in the margins does not count as
    // shown.
    TUltraRect meet;
    TUltraGraphicUtils::IntersectRects(rect, Client()->GetRect(), meet);
    return !meet.IsZero();
}

// Hands over each artist, then its visible albums, each followed by its visible songs. Returning
// false has a different reach at each level: for an artist it ends the whole walk, for an album it
// skips its songs and the artist's remaining albums, for a song only the rest of that album's
// songs. The layouts passed are locals of the walk, so a callback must not keep their pointers.
void TMdrArtistsBrowser::ForEachShown(const TWalkCallback &callback)
{
    if (FStartIndex < 0 || !FMediaManager)
        return;
    TMdrAllArtistLinks *artists = FMediaManager->GetArtists();
    const TUltraRect client = Client()->GetRect();
    const int coverWidth = CoverWidth();
    const int coverHeight = CoverHeight();
    // From content to view coordinates: a first artist at 300 with an offset of 500 starts at
    // -200, above the view.
    int top = FShowTop - FVertOffset;
    // The range dates from the last CalcShownRange, so the count is checked again in case the
    // library has shrunk since.
    for (int i = FStartIndex; i <= FEndIndex && i < artists->GetArtistCount(); ++i) {
        TMdrArtistItem *artist = artists->GetArtist(i);
        if (!artist)
            continue;
        // Each block begins on the last row of the one before.
        const TUltraRect artistRect{client.Left, top, client.Right, top + GetArtistHeight(artist) - 1};
        top = artistRect.Bottom;
        artist->SetBrowserRect(artistsBrowserQRect(artistRect));
        TMdrArtistBlockLayout artistLayout;
        artistLayout.Layout(artistRect, ArtistTitleFont.FontSize);
        if (!callback({artist, &artistLayout, nullptr, nullptr, nullptr, {}}))
            return;
        int albumTop = artistLayout.ClientTop + TMdrArtistBlockLayout::BorderWidth;
        bool albumsGoOn = true;
        for (int j = 0; j < artist->GetAlbumCount(); ++j) {
            TMdrAlbumItem *album = artist->GetAlbum(j);
            if (!album)
                continue;
            const TUltraRect albumRect{artistLayout.ClientLeft, albumTop,
                                       artistLayout.ClientLeft + artistLayout.ClientWidth - 1,
                                       albumTop + GetAlbumHeight(album) - 1};
            albumTop = albumRect.Bottom;
            // Written before the visibility test, so albums scrolled out of view, or passed over
            // after a false, still get a current rectangle. Songs get theirs only when their row
            // is shown.
            album->SetBrowserRect(artistsBrowserQRect(albumRect));
            if (!albumsGoOn || !IsRectShown(albumRect))
                continue;
            TMdrAlbumBlockLayout albumLayout;
            albumLayout.Layout(albumRect, coverWidth, coverHeight, FSongPainter->SongHeaderHeight, YearFont.FontSize);
            if (!callback({artist, &artistLayout, album, &albumLayout, nullptr, {}})) {
                albumsGoOn = false;
                continue;
            }
            int songTop = albumLayout.SongsTop;
            for (int k = 0; k < album->GetSongCount() && songTop <= client.Bottom; ++k) {
                const TUltraRect songRect{TMdrAlbumBlockLayout::SongAreaLeft, songTop, albumLayout.SongsRight,
                                          songTop + SongRowHeight - 1};
                // Advanced before the null check, so a missing song still takes up its row and
                // those below keep their places.
                songTop = songRect.Bottom;
                TMdrSongItem *song = album->GetSong(k);
                if (!song || !IsRectShown(songRect))
                    continue;
                song->SetBrowserRect(artistsBrowserQRect(songRect));
                if (!callback({artist, &artistLayout, album, &albumLayout, song, songRect}))
                    break;
            }
        }
    }
}

// ---------------------------------------------------------------- painting

void TMdrArtistsBrowser::PaintLayer(QImage &buffer)
{
    TUltraControl::PaintLayer(buffer);
    // FPainting keeps a paint that is triggered from within a paint from drawing into the buffer
    // again.
    if (!PaintEnabled || FPainting)
        return;
    FPainting = true;
    struct TClear
    {
        bool &Flag;
        ~TClear() { Flag = false; }
    } clear{FPainting};
    PaintAll(buffer);
    // The band comes last so that it lies over the rows, and its painter opens only after PaintAll
    // has closed its own, as a QImage takes one active painter at a time.
    if (FBandActive) {
        QPainter painter(&buffer);
        PaintBand(painter);
    }
}

void TMdrArtistsBrowser::PaintAll(QImage &buffer)
{
    if (FVertOffset < 0)
        return;
    if (FContentHeight <= 0) {
        buffer.fill(Color32ToQColor(BackgroundColor));
        return;
    }
    // Blocks of short content do not reach the bottom of the view, so the background is laid
    // first.
    if (FContentHeight < height())
        buffer.fill(Color32ToQColor(BackgroundColor));
    // The song painter draws into the buffer directly and is set up anew for each paint. It gets
    // the scroll offset as ShowX and ShowY, and this is why headers and rows are passed to it in
    // content coordinates.
    FSongPainter->Buffer = &buffer;
    FSongPainter->Res = FRes;
    FSongPainter->ShowX = HorzOffset();
    FSongPainter->ShowY = FVertOffset;
    FSongPainter->OnTextOut = OnTextOut;
    ForEachShown([this, &buffer](const TShownItem &item) {
        // No QPainter is opened for a song, since the song painter works on the same buffer.
        if (item.Song) {
            PaintSong(item);
        } else {
            QPainter painter(&buffer);
            if (item.Album)
                PaintAlbum(painter, item);
            else
                PaintArtist(painter, item);
        }
        return true;
    });
}

void TMdrArtistsBrowser::DrawText(QPainter &painter, const TUltraRect &cell, const QString &text, int flags,
                                  bool shorten)
{
    const int width = cell.InclusiveWidth();
    const QString shown =
        shorten ? (width > 0 ? TUltraGraphicUtils::EllipsisText(painter.fontMetrics(), width, 0, text) : QString())
                : text;
    // Reports the text before the empty test, so a listener also hears of cells where nothing is
    // drawn.
    if (OnTextOut)
        OnTextOut(cell, shown);
    if (shown.isEmpty() || cell.IsEmptyInclusive())
        return;
    // The clip is needed for text that is not shortened and may be wider than its cell; save and
    // restore keep it from cutting off later drawing.
    painter.save();
    painter.setClipRect(artistsBrowserQRect(cell));
    painter.drawText(artistsBrowserQRect(cell), flags | Qt::TextSingleLine, shown);
    painter.restore();
}

void TMdrArtistsBrowser::PaintArtist(QPainter &painter, const TShownItem &item)
{
    const TMdrArtistBlockLayout &layout = *item.ArtistLayout;
    const TUltraRect &block = layout.Block;
    artistsBrowserFill(painter, block.Left, block.Top, block.Right, block.Bottom,
                       item.Artist == FArtist ? ArtistFocusBkColor : ArtistBkColor);
    TUltraFont font;
    font.Assign(ArtistTitleFont);
    font.FontStyles = {};
    font.ApplyTo(painter);
    const int textBottom = layout.TextTop + layout.TextHeight;
    DrawText(painter,
             {layout.NameCell.Left + TMdrArtistBlockLayout::TextLeft + TMdrArtistBlockLayout::NameIndent,
              layout.TextTop, layout.NameCell.Right, textBottom},
             item.Artist->ArtistName(), Qt::AlignLeft | Qt::AlignTop, true);
    font.FontSize = ArtistInfoFontSize;
    font.ApplyTo(painter);
    DrawText(painter, {layout.CountCell.Left, layout.TextTop, layout.CountCell.Right, textBottom},
             LibraryText(QStringLiteral("ArtistInfoFmtStr"))
                 .replace(QLatin1String("%d"), QString::number(item.Artist->GetAlbumCount())),
             Qt::AlignLeft | Qt::AlignTop, false);
    // The bar draws with a painter of its own.
    auto *buffer = static_cast<QImage *>(painter.device());
    // The buffer is fetched before this because an ended painter no longer has a device. The
    // caller's painter is finished after this call and cannot be used again, and it must have been
    // opened on a QImage for the cast to hold.
    painter.end();
    FActionBars->PaintArtistBar(*buffer, layout, item.Artist);
}

// Measures the three labels in bold, as PaintAlbum draws them, so the painter must already carry
// the detail font. With a widest label of 90 the result is 110, which leaves 20 before the values.
int TMdrArtistsBrowser::LabelWidth(QPainter &painter) const
{
    QFont bold = painter.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (const char *key : {"AlbumArtistTitle", "AlbumAlbumTitle", "AlbumReleaseDate"})
        widest = qMax(widest, metrics.horizontalAdvance(LibraryText(QLatin1String(key))));
    return 20 + widest;
}

void TMdrArtistsBrowser::PaintAlbum(QPainter &painter, const TShownItem &item)
{
    const TMdrAlbumBlockLayout &layout = *item.AlbumLayout;
    TMdrAlbumItem *album = item.Album;
    const TUltraRect &block = layout.Block;
    // The + 1 covers the block's last column and row, which the fill leaves out.
    artistsBrowserFill(painter, block.Left, block.Top, block.Right + 1, block.Bottom + 1,
                       album == FAlbum ? AlbumFocusBkColor : AlbumBkColor);

    // Cover: the album's own, else one of the default pictures, else a
    // grey frame.
    QImage cover = MediaShowCover(album->Cover, album->CheckCoverFile());
    if ((cover.width() <= 0 || cover.height() <= 0) && FRes && !FRes->Artist()->DefAlbums.empty()) {
        const auto &defaults = FRes->Artist()->DefAlbums;
        // Drawn at random on each paint, so an album without a cover can change its picture from
        // one repaint to the next. The list was checked for being empty, and bounded stays below
        // its size.
        cover = defaults[QRandomGenerator::global()->bounded(int(defaults.size()))].Image;
    }
    const TUltraRect &picture = layout.Picture;
    if (cover.width() > 0 && cover.height() > 0) {
        const QImage *border =
            FRes && !FRes->Artist()->AlbumBorder.IsEmpty() ? &FRes->Artist()->AlbumBorder.Image : nullptr;
        // Centres the cover in the border: a border 120 wide and a cover 100 wide give 10. A
        // larger cover gives a negative shift and sticks out evenly on both sides.
        const int dx = border ? (border->width() - cover.width()) / 2 : 0;
        const int dy = border ? (border->height() - cover.height()) / 2 : 0;
        painter.drawImage(picture.Left + dx, picture.Top + dy, cover);
        if (border)
            painter.drawImage(picture.Left, picture.Top, *border);
    } else {
        // Grey first, then white one pixel further in on each side, which leaves a frame one pixel
        // wide.
        artistsBrowserFill(painter, picture.Left, picture.Top, picture.Left + 100, picture.Top + 100, 0xFF7F7F7F);
        artistsBrowserFill(painter, picture.Left + 1, picture.Top + 1, picture.Left + 99, picture.Top + 99, 0xFFFFFFFF);
    }

    // Title band: the name as it is, no menu prefixes.
    const TUltraRect &title = layout.Title;
    artistsBrowserFill(painter, title.Left, title.Top, title.Right, title.Bottom, AlbumTitleBkColor);
    TUltraFont font;
    font.Assign(AlbumTitleFont);
    font.FontStyles = {};
    font.ApplyTo(painter);
    DrawText(painter, {title.Left + 8, title.Top, title.Right - 8, title.Bottom}, album->AlbumName(),
             Qt::AlignLeft | Qt::AlignVCenter, true);

    // Details.
    YearFont.ApplyTo(painter);
    // Must follow the line that applies YearFont, because the width is measured with the painter's
    // current font.
    const int labelWidth = LabelWidth(painter);
    const int year = album->ReleaseDate.year();
    const std::pair<const char *, QString> lines[] = {
        {"AlbumArtistTitle", item.Artist->ArtistName()},
        {"AlbumAlbumTitle", album->AlbumName()},
        // 1900 is the library's empty date.
        {"AlbumReleaseDate", year == 1900 ? LibraryText(QStringLiteral("NullReleaseDate")) : QString::number(year)},
    };
    for (int k = 0; k < 3; ++k) {
        const int top = layout.DetailTop + k * layout.LineHeight;
        const int bottom = top + layout.LineHeight - 1;
        QFont regular = painter.font();
        QFont bold = regular;
        bold.setBold(true);
        painter.setFont(bold);
        DrawText(painter, {layout.DetailLeft, top, layout.DetailLeft + labelWidth - 1, bottom},
                 LibraryText(QLatin1String(lines[k].first)), Qt::AlignLeft | Qt::AlignVCenter, false);
        painter.setFont(regular);
        // Only the artist and album names are shortened with an ellipsis; the date, the last line,
        // is drawn as it is.
        DrawText(painter, {layout.DetailLeft + labelWidth, top, layout.DetailRight, bottom}, lines[k].second,
                 Qt::AlignLeft | Qt::AlignVCenter, k < 2);
    }

    auto *buffer = static_cast<QImage *>(painter.device());
    painter.end();
    // Selected still holds the value of the last song painted, so it is cleared before the header
    // is drawn.
    FSongPainter->Selected = false;
    FSongPainter->PaintSongHeader(layout.Header.Translated(HorzOffset(), FVertOffset));
    FActionBars->PaintAlbumBar(*buffer, layout, album);
}

void TMdrArtistsBrowser::PaintSong(const TShownItem &item)
{
    FSongPainter->Selected = IsSongSelected(item.Song);
    const TUltraRect &row = item.SongRect;
    // The row as (Left, Top, Left + Width, Top + Height) in content
    // coordinates.
    const TUltraRect bounds{row.Left, row.Top, row.Left + row.InclusiveWidth(), row.Top + row.InclusiveHeight()};
    // Scrolling is added back because the song painter expects content coordinates: at offset 500
    // a row at view position 40 is passed as 540.
    FSongPainter->PaintSongRow(bounds.Translated(HorzOffset(), FVertOffset), item.Song, nullptr);
}

void TMdrArtistsBrowser::PaintBand(QPainter &painter)
{
    // The band can be dragged in any direction, so its corners are put in order first.
    const TUltraRect band = FBandRect.Normalized();
    QPainterPath path;
    path.moveTo(band.Left, band.Top);
    path.lineTo(band.Right, band.Top);
    path.lineTo(band.Right, band.Bottom);
    path.lineTo(band.Left, band.Bottom);
    path.closeSubpath();
    // Keeps the band's colour but replaces its top byte with 0x64, so that the rows show through:
    // 0xFFBFBFBF becomes 0x64BFBFBF.
    painter.fillPath(path, Color32ToQColor((BandColor & 0x00FFFFFF) | 0x64000000));
    painter.strokePath(path, QPen(Color32ToQColor(0xC8FFFFFF), 1));
}
