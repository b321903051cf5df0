/*
 * Paints the group titles, song rows, column headers and album blocks of the library list into
 * Buffer, and turns clicks on a song row into play, lyric and ring requests. The painting methods
 * pass their rectangle through Unscrolled, lay a set of cells out on it and then draw cell by cell
 * with the text and picture helpers of the common base. The layouts are members that are
 * overwritten by each SetBounds, so cell rectangles hold only for the row or block laid out last.
 * A click lays the same row cells out again to find the button hit, and the request goes to the
 * host list or, without one, to the painter's own events.
 */
#include "libraryui/MediaShowPainters.h"

#include "controls/LocalGlobalResource.h"
#include "controls/UltraCellTexts.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowObject.h"
#include "controls/UltraListShowSelection.h"
#include "controls/UltraScrollButtonsBar.h"
#include "foundation/UltraSysUtils.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/SongItems.h"
#include "libraryui/MediaBrowserPlusShow.h"
#include "libraryui/MediaShowPlusBase.h"
#include "libraryui/MediaShowResources.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

// ---------------------------------------------------------------- context

TMdrMediaShowExObject::TMdrMediaShowExObject(TMdrMediaShowPlusObject *showItem)
    : ShowItem(showItem)
    , FCellTexts(TUltraCellTexts::Shared())
{}

TMdrMediaShowExObject::~TMdrMediaShowExObject() = default;

void TMdrMediaShowExObject::FillRect(QPainter &painter, const TUltraRect &rect, TColor32 color) const
{
    if (!rect.IsEmptyExclusive())
        painter.fillRect(rect.ToQRectExclusive(), Color32ToQColor(color));
}

// The text is shortened to the cell with the painter's current font, so the caller applies the
// font first. OnTextOut receives the shortened text, and it is called even when nothing is drawn
// because the text or the cell is empty.
void TMdrMediaShowExObject::DrawCellText(QPainter &painter, const TUltraRect &cell, const QString &text,
                                         TMdrTextPlacement placement)
{
    const TUltraCellTexts::TEntry &entry = FCellTexts->Shorten(painter, text, cell.ExclusiveWidth());
    const QString &shown = TUltraCellTexts::Shown(entry);
    if (OnTextOut)
        OnTextOut(cell, shown);
    if (shown.isEmpty() || cell.IsEmptyExclusive())
        return;
    TUltraCellTexts::Draw(painter, entry, cell.ToQRectExclusive(),
                          placement == TMdrTextPlacement::CentredLine ? TUltraCellTexts::TPlacement::Centred
                                                                      : TUltraCellTexts::TPlacement::Top);
}

// Unlike DrawCellText this neither shortens nor clips, so a long label runs past its cell.
// drawText takes the baseline, hence the ascent added to the cell's top.
void TMdrMediaShowExObject::DrawLabel(QPainter &painter, const TUltraRect &cell, const QString &text)
{
    if (OnTextOut)
        OnTextOut(cell, text);
    if (!text.isEmpty())
        painter.drawText(QPoint(cell.Left, cell.Top + painter.fontMetrics().ascent()), text);
}

void TMdrMediaShowExObject::DrawPicture(QPainter &painter, int x, int y, const TMdrSkinBitmap &bitmap,
                                        const QRect &source)
{
    if (bitmap.IsEmpty())
        return;
    // A null source stands for the whole picture.
    const QRect from = source.isNull() ? bitmap.Image.rect() : source;
    // The mode alone is set and put back: a whole saved state costs as much
    // as the drawing of a small picture.
    const QPainter::CompositionMode before = painter.compositionMode();
    // Source replaces the pixels beneath, transparency included; SourceOver blends with them. Only
    // pictures marked Blend let the row's background show through.
    const QPainter::CompositionMode mode =
        bitmap.Blend ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source;
    if (mode != before)
        painter.setCompositionMode(mode);
    painter.drawImage(QPoint(x, y), bitmap.Image, from);
    if (mode != before)
        painter.setCompositionMode(before);
}

// Only the height is centred; the picture starts at the cell's left edge. thirds is the number of
// equal pictures stacked in the bitmap, of which the topmost is drawn: a button bitmap 48 high
// with thirds 3 gives 16, and in a cell from 0 to 25 its top is (25 - 16 + 1) / 2 = 5.
void TMdrMediaShowExObject::DrawCentred(QPainter &painter, const TUltraRect &cell, const TMdrSkinBitmap &bitmap,
                                        int thirds)
{
    if (bitmap.IsEmpty())
        return;
    const int height = bitmap.Image.height() / thirds;
    // In the default rounding mode nearbyint takes a half to the even neighbour, so the result
    // depends on where the cell lies: a picture 17 high in a cell 26 high lands at 4 when the cell
    // starts at 0 (4.5), but at 6 when it starts at 1 (5.5).
    const int top = int(std::nearbyint(cell.Top + (cell.Bottom - cell.Top - height + 1) / 2.0));
    DrawPicture(painter, cell.Left, top, bitmap, QRect(0, 0, bitmap.Image.width(), height));
}

// ---------------------------------------------------------------- songs

TMdrMediaSongShowEx::TMdrMediaSongShowEx(TMdrMediaShowPlusObject *showItem, const QString &formatsFile)
    : TMdrMediaShowExObject(showItem)
{
    // The cells take their heights from SongItemHeight and SongHeaderHeight, so the formats are
    // loaded before the layouts are set up.
    LoadShowFormats(formatsFile);
    InitLayouts();
}

void TMdrMediaSongShowEx::LoadShowFormats(const QString &formatsFile)
{
    const TMdrMediaShowFormats formats(formatsFile);
    const QString verdana = QStringLiteral("Verdana");
    formats.LoadFont(SongTitleFont, QStringLiteral("SongTitleFont"), verdana, 9);
    formats.LoadFont(SongHeaderFont, QStringLiteral("SongHeaderFont"), verdana, 10, fsBold);
    const QString general = QStringLiteral("SongGeneral");
    ItemFocusBkColor = formats.ReadColor(general, QStringLiteral("ItemFocusBkColor"), 0xFF8F8FEF);
    ItemFocusFontColor = formats.ReadColor(general, QStringLiteral("ItemFocusFontColor"), 0xFF000000);
    SongItemHeight = formats.ReadInteger(general, QStringLiteral("SongItemHeight"), 26);
    // This height sizes the header's cells and comes from SongGeneral. TMdrItemsShowParams reads a
    // key of the same name from CatalogItemsGeneral, so the two can differ.
    SongHeaderHeight = formats.ReadInteger(general, QStringLiteral("SongHeaderHeight"), 24);
    SongHeaderBkColor = formats.ReadColor(general, QStringLiteral("SongHeaderBkColor"), 0xFFCFCFCF);
}

namespace {

// The position of a key is the index of its cell in HeaderLayout, from the stars at 0 to the title
// at 6. Reordering the columns means changing both lists.
const char *const MediaShowHeaderKeys[] = {
    "MediaShowSongItemHeader_Rate",  "MediaShowSongItemHeader_Artist", "MediaShowSongItemHeader_Time",
    "MediaShowSongItemHeader_Play",  "MediaShowSongItemHeader_Ring",   "MediaShowSongItemHeader_Lyric",
    "MediaShowSongItemHeader_Title",
};

} // namespace

void TMdrMediaSongShowEx::InitLayouts()
{
    // The header's play, ring and lyric columns keep gaps of 2 where the
    // row's have none: the two are not aligned.
    const int row = SongItemHeight;
    const int header = SongHeaderHeight;
    // Each cell marked lcfLeftOfPrev leans on the one before it, so the list runs from the right
    // edge inwards. The fixed columns and their gaps take 100 + 102 + 62 + 3 * 40 = 384 pixels,
    // and the title gets the rest. The flag cell, 24 wide at the left edge, leans on no other and
    // comes last; the 26 in the title's cell keeps clear of it.
    RowLayout.SetUpCells({{lcfTop | lcfRight, 0, 100, row},
                          {lcfTop | lcfLeftOfPrev, 2, 100, row},
                          {lcfTop | lcfLeftOfPrev, 2, 60, row},
                          {lcfTop | lcfLeftOfPrev, 0, 40, row},
                          {lcfTop | lcfLeftOfPrev, 0, 40, row},
                          {lcfTop | lcfLeftOfPrev, 0, 40, row},
                          {lcfLeft | lcfTop | lcfLeftOfPrev, 2, 0, row, 26},
                          {lcfLeft | lcfTop, 0, 24, row}});
    // With the extra gaps the play, ring and lyric headings start 2, 4 and 6 pixels further left
    // than the row's cells. There is no flag cell here, so the title starts at 2 instead of 26.
    HeaderLayout.SetUpCells({{lcfTop | lcfRight, 0, 100, header},
                             {lcfTop | lcfLeftOfPrev, 2, 100, header},
                             {lcfTop | lcfLeftOfPrev, 2, 60, header},
                             {lcfTop | lcfLeftOfPrev, 2, 40, header},
                             {lcfTop | lcfLeftOfPrev, 2, 40, header},
                             {lcfTop | lcfLeftOfPrev, 2, 40, header},
                             {lcfLeft | lcfTop | lcfLeftOfPrev, 2, 0, header, 2}});
}

// Reads TitleRect and the title cells as the layout pass left them, so they must have been laid
// out for this very group before the call.
void TMdrMediaSongShowEx::PaintGroupTitle(const TUltraRect &rect, const QString &title, const QString &fmt, int count)
{
    if (!Buffer || !ShowItem)
        return;
    TMdrItemsShowParams &params = *ShowItem->ItemsParams();
    QPainter painter(Buffer);
    const bool highlighted = ShowItem->IsItemHighlighted();
    // The whole group is filled first, because the title band is painted over part of it.
    FillRect(painter, Unscrolled(rect), highlighted ? params.ItemsFocusBkColor : params.ItemsBkColor);
    FillRect(painter, Unscrolled(params.TitleRect),
             highlighted ? params.ItemsTitleFocusBkColor : params.ItemsTitleBkColor);

    const TUltraRect buttons = Unscrolled(params.TitleLayout.GetCellRect(0));
    if (CatalogButtonsUsed && CatalogButtons) {
        TUltraScrollButtonsBar &bar = *CatalogButtons;
        bar.Target = Buffer;
        bar.Left = buttons.Left;
        bar.Top = buttons.Top;
        bar.Width = buttons.Right - buttons.Left + 1;
        bar.Height = buttons.Bottom - buttons.Top + 1;
        // The bar measures and paints with painters of its own.
        painter.end();
        bar.ArrangeButtons();
        // CatalogButtonDownIndex does not say which group it belongs to. Only the group that is
        // the focused item shows the pressed button; the others get -1.
        bool focusedHere = false;
        if (TUltraListShowObject *list = ShowItem->ShowObject(); list && list->Selection())
            focusedHere = list->Selection()->FocusedItem()->ItemData()->IsSameItem(*ShowItem->ItemData());
        bar.SetPressedIndex(focusedHere ? ShowItem->CatalogButtonDownIndex : -1);
        bar.Paint();
        // begin starts with fresh painter settings, so the fonts are applied after this point and
        // not before the bar is painted.
        painter.begin(Buffer);
    }

    params.ItemsInfoFont.ApplyTo(painter);
    // The format is not handed to a printf function: %d is replaced as plain text, so "%d songs"
    // with a count of 12 gives "12 songs", and a format without %d is shown unchanged.
    const QString format = fmt.isEmpty() ? LibraryText(QStringLiteral("MediaShowSongItemHeaderFormat_SongCount")) : fmt;
    DrawCellText(painter, Unscrolled(params.TitleLayout.GetCellRect(1)),
                 QString(format).replace(QStringLiteral("%d"), QString::number(count)), TMdrTextPlacement::Top);
    params.ItemsTitleFont.ApplyTo(painter);
    DrawCellText(painter, Unscrolled(params.TitleLayout.GetCellRect(2)), title, TMdrTextPlacement::Top);
}

void TMdrMediaSongShowEx::PaintSongHeader(const TUltraRect &rect)
{
    QStringList keys;
    for (const char *key : MediaShowHeaderKeys)
        keys.append(QLatin1String(key));
    PaintHeaderCells(rect, HeaderLayout, keys);
}

// The song wins when both are given. A row with only a file takes its type and title from the
// file, leaves time and artist blank and shows no used stars.
void TMdrMediaSongShowEx::PaintSongRow(const TUltraRect &rect, TMdrSongItem *song, TMdrFileItem *file)
{
    if ((!song && !file) || !Buffer)
        return;
    QPainter painter(Buffer);
    const TUltraRect row = Unscrolled(rect);
    if (Selected)
        FillRect(painter, row, ItemFocusBkColor);
    // The cell rectangles read below all come from this call, so it has to precede the first
    // GetCellRect.
    RowLayout.SetBounds(row);
    if (Res) {
        const TMdrSongType type = song ? song->SongType : file->SongType;
        DrawCentred(painter, RowLayout.GetCellRect(rcFlag),
                    Res->GetFlagBitmap(TMdrMediaShowResource::GetSongTypeFlag(type)));
    }
    SongTitleFont.ApplyTo(painter);
    // The pen is set after the font has been applied, so that the focus colour is the one in
    // force. The mask makes it opaque: 0x00FF0000 in the look file is drawn as 0xFFFF0000.
    if (Selected)
        painter.setPen(Color32ToQColor(ItemFocusFontColor | 0xFF000000));
    // completeBaseName drops only the last suffix: "a.b.mp3" becomes "a.b".
    const QString title = song ? song->Title() : QFileInfo(file->FileName()).completeBaseName();
    DrawCellText(painter, RowLayout.GetCellRect(rcTitle), title, TMdrTextPlacement::CentredLine);
    if (Res) {
        const TMdrArtistsBrowserArtistResource &artist = *Res->Artist();
        const std::pair<TRowCell, const TMdrSkinBitmap *> buttons[] = {
            {rcLyric, &artist.SongLyricButton}, {rcRing, &artist.SongRingButton}, {rcPlay, &artist.SongPlayButton}};
        for (const auto &[cell, bitmap] : buttons) {
            // The + 1 below turns the exclusive width back into the pixel count of an inclusive
            // cell, so a button exactly as wide as its column is still drawn.
            const TUltraRect area = RowLayout.GetCellRect(cell);
            // A button wider than its column is left out.
            if (!bitmap->IsEmpty() && area.ExclusiveWidth() + 1 >= bitmap->Image.width())
                DrawCentred(painter, area, *bitmap, 3);
        }
    }
    const QString time = song ? TUltraSysUtils::DurationToText(false, 0, 0, song->SongLength) : QString();
    DrawCellText(painter, RowLayout.GetCellRect(rcTime), time, TMdrTextPlacement::CentredLine);
    DrawCellText(painter, RowLayout.GetCellRect(rcArtist), song ? song->GetArtistName() : QString(),
                 TMdrTextPlacement::CentredLine);
    // Two points of Rate make one star and an odd point is dropped: 7 gives 3 stars.
    PaintRateStars(painter, song ? song->Rate / 2 : 0, RowLayout.GetCellRect(rcStars));
}

// Key i labels cell i of the layout. A column without a heading therefore needs an empty key in
// its place; leaving the key out would shift the headings after it.
void TMdrMediaSongShowEx::PaintHeaderCells(const TUltraRect &rect, TMdrLayout &layout, const QStringList &keys)
{
    if (!Buffer)
        return;
    QPainter painter(Buffer);
    const TUltraRect band = Unscrolled(rect);
    FillRect(painter, band, SongHeaderBkColor);
    layout.SetBounds(band);
    SongHeaderFont.ApplyTo(painter);
    for (int i = 0; i < keys.size(); ++i)
        if (!keys.at(i).isEmpty())
            DrawCellText(painter, layout.GetCellRect(i), LibraryText(keys.at(i)), TMdrTextPlacement::CentredLine);
}

// The general form of PaintSongRow, for layouts and contents chosen by the caller. Colours, fonts
// and the selected look are the same, so a change to one usually belongs in the other.
void TMdrMediaSongShowEx::PaintRowCells(const TUltraRect &rect, TMdrLayout &layout, const QList<TRowCellContent> &cells)
{
    if (!Buffer)
        return;
    QPainter painter(Buffer);
    const TUltraRect row = Unscrolled(rect);
    if (Selected)
        FillRect(painter, row, ItemFocusBkColor);
    layout.SetBounds(row);
    SongTitleFont.ApplyTo(painter);
    if (Selected)
        painter.setPen(Color32ToQColor(ItemFocusFontColor | 0xFF000000));
    // A picture takes precedence over stars, and stars over text. Stars of 0 is a value and paints
    // an empty rating, so a text cell needs a negative number there.
    for (const TRowCellContent &cell : cells) {
        const TUltraRect area = layout.GetCellRect(cell.Cell);
        if (cell.Picture)
            DrawCentred(painter, area, *cell.Picture);
        else if (cell.Stars >= 0)
            PaintRateStars(painter, cell.Stars, area);
        else
            DrawCellText(painter, area, cell.Text, TMdrTextPlacement::CentredLine);
    }
}

// Draws a whole prepared strip where that gives the same pixels, and otherwise up to five single
// pictures. Numbers outside 0 to 5 are clamped here, which StarStrip relies on for its index.
void TMdrMediaSongShowEx::PaintRateStars(QPainter &painter, int stars, const TUltraRect &rect) const
{
    if (!Res)
        return;
    stars = qBound(0, stars, 5);
    // Centres for a star 16 high, whatever the picture's real height: in a cell from 0 to 25 the
    // offset is (25 - 16) / 2 = 4. The strip and the single stars share it, so both ways put the
    // stars in the same place.
    const int y = rect.Top + (rect.Bottom - rect.Top - 16) / 2;
    // The conditional yields a QImage by value, which is a cheap shared copy; binding it to the
    // reference keeps it alive for the whole if statement. A null strip leads on to the single
    // pictures.
    if (const QImage &strip = StripDrawsAsStars(painter) ? StarStrip(stars) : QImage(); !strip.isNull()) {
        painter.drawImage(QPoint(rect.Left, y), strip);
        return;
    }
    const TMdrArtistsBrowserCommonResource &common = *Res->Common();
    if (!common.UnusedStarIcon.IsEmpty())
        for (int n = stars; n < 5; ++n)
            DrawPicture(painter, rect.Left + StarPitch * n, y, common.UnusedStarIcon);
    if (!common.UsedStarIcon.IsEmpty())
        for (int n = 0; n < stars; ++n)
            DrawPicture(painter, rect.Left + StarPitch * n, y, common.UsedStarIcon);
}

bool TMdrMediaSongShowEx::StripDrawsAsStars(const QPainter &painter)
{
    // At a whole scale every picture pixel covers whole device pixels, the
    // same ones in the strip as alone. At another scale (1.25, 1.75 too,
    // where the pitch is whole) a picture smaller than its place is drawn
    // over a rounded rectangle of its own, which the strip does not follow;
    // smoothly resampled, a strip's stars would blend into their neighbours.
    const QTransform &transform = painter.deviceTransform();
    // Rotation, shear and perspective rank above TxScale and rule the strip out.
    if (transform.type() > QTransform::TxScale)
        return false;
    if (transform.type() <= QTransform::TxTranslate)
        return true;
    // Scales of 1, 2 and 3 pass; 1.5, 0.5 and the negative scale of a mirrored painter do not.
    const auto whole = [](qreal scale) { return scale >= 1 && scale == std::floor(scale); };
    return whole(transform.m11()) && whole(transform.m22()) && !painter.testRenderHint(QPainter::SmoothPixmapTransform);
}

// Returns a reference into the cache, which holds until a change of star pictures rebuilds it, or
// a null image when the pictures do not suit a strip. Needs Res to be set and stars within 0 to 5;
// PaintRateStars sees to both.
const QImage &TMdrMediaSongShowEx::StarStrip(int stars) const
{
    static const QImage none;
    const TMdrSkinBitmap &used = Res->Common()->UsedStarIcon;
    const TMdrSkinBitmap &unused = Res->Common()->UnusedStarIcon;
    // Blended pictures side by side over transparent pixels keep their
    // pixels exactly, and so does the strip drawn over the row.
    const auto fits = [](const TMdrSkinBitmap &star) {
        // A star wider than the pitch would overlap its neighbour, another pixel ratio would
        // change its drawn size, and another format would have to be converted. A missing picture
        // is acceptable, since its places simply stay transparent.
        return star.IsEmpty()
               || (star.Blend && star.Image.width() <= StarPitch && star.Image.devicePixelRatio() == 1
                   && star.Image.format() == QImage::Format_ARGB32_Premultiplied);
    };
    if (!fits(used) || !fits(unused) || (used.IsEmpty() && unused.IsEmpty()))
        return none;
    TStarStrips &cache = FStarStrips;
    // cacheKey changes with the contents of an image, so loading another skin is noticed here
    // without any notification, and all six strips are then made anew.
    if (cache.UsedKey != used.Image.cacheKey() || cache.UnusedKey != unused.Image.cacheKey()) {
        cache = TStarStrips{used.Image.cacheKey(), unused.Image.cacheKey(), {}};
        const int height = qMax(used.IsEmpty() ? 0 : used.Image.height(), unused.IsEmpty() ? 0 : unused.Image.height());
        // One strip for each rating from 0 to 5. For a rating of 3 the used star fills places 0 to
        // 2 and the unused one places 3 and 4.
        for (int rating = 0; rating <= 5; ++rating) {
            QImage strip(StarPitch * 5, height, QImage::Format_ARGB32_Premultiplied);
            strip.fill(Qt::transparent);
            QPainter painter(&strip);
            if (!unused.IsEmpty())
                for (int n = rating; n < 5; ++n)
                    painter.drawImage(QPoint(StarPitch * n, 0), unused.Image);
            if (!used.IsEmpty())
                for (int n = 0; n < rating; ++n)
                    painter.drawImage(QPoint(StarPitch * n, 0), used.Image);
            // The painter has to let go of the strip before the image is moved into the cache.
            painter.end();
            cache.Strips[rating] = std::move(strip);
        }
    }
    return cache.Strips[stars];
}

// Acts on the row's whole cells, not on the button pictures drawn in them, and a click elsewhere
// on the row does nothing. The mouse button and modifiers are not looked at here.
void TMdrMediaSongShowEx::RowMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, TUltraListShowItemData *itemData, int x,
                                     int y)
{
    if (!itemData)
        return;
    // RowLayout still holds the row painted last, so it is laid out again on the clicked one. x
    // and y must be in the same coordinates as ShowX and ShowY.
    RowLayout.SetBounds(
        TUltraRect::InclusiveFromSize(itemData->ShowX, itemData->ShowY, itemData->ShowWidth, itemData->ShowHeight));
    if (RowLayout.GetCellRect(rcLyric).ContainsExclusive(x, y))
        DoSearchLyric(itemData);
    else if (RowLayout.GetCellRect(rcRing).ContainsExclusive(x, y))
        DoSetRing(itemData);
    else if (RowLayout.GetCellRect(rcPlay).ContainsExclusive(x, y))
        DoPlaySong(itemData);
}

// The host takes the request when there is one, and OnPlaySong is then not called from here.
// Without a host the event gets a null first argument, and a null song when the data object is not
// a TMdrSongItem, so handlers must expect both. itemData itself must not be null. The lyric and
// ring requests below follow the same route.
void TMdrMediaSongShowEx::DoPlaySong(TUltraListShowItemData *itemData)
{
    if (ShowItem && ShowItem->Host())
        ShowItem->Host()->DoPlaySong(itemData);
    else if (OnPlaySong)
        OnPlaySong(nullptr, dynamic_cast<TMdrSongItem *>(itemData->DataObject));
}

void TMdrMediaSongShowEx::DoSearchLyric(TUltraListShowItemData *itemData)
{
    if (ShowItem && ShowItem->Host())
        ShowItem->Host()->DoSearchLyric(itemData);
    else if (OnSearchLyric)
        OnSearchLyric(nullptr, dynamic_cast<TMdrSongItem *>(itemData->DataObject));
}

void TMdrMediaSongShowEx::DoSetRing(TUltraListShowItemData *itemData)
{
    if (ShowItem && ShowItem->Host())
        ShowItem->Host()->DoSetRing(itemData);
    else if (OnSetRing)
        OnSetRing(nullptr, dynamic_cast<TMdrSongItem *>(itemData->DataObject));
}

// ---------------------------------------------------------------- albums

TMdrMediaAlbumsShowEx::TMdrMediaAlbumsShowEx(TMdrMediaShowPlusObject *showItem)
    : TMdrMediaShowExObject(showItem)
{
    // This font is fixed here and not read from the look file. LabelWidth is measured with it
    // once, so changing the font later also calls for a new measurement.
    DetailFont.FontName = QStringLiteral("Verdana");
    DetailFont.FontSize = 9;
    DetailFont.FontColor = 0xFF7F7F7F;
    InitDetailLayout();
}

void TMdrMediaAlbumsShowEx::InitDetailLayout()
{
    DetailLayout.SetCellCount(4);
    TMdrLayoutCell &cover = *DetailLayout.GetCell(0);
    cover.Flags = lcfLeft | lcfTop;
    cover.Width = 100;
    cover.Height = 100;
    // The three text lines stand right of the cover, which is 100 wide. The first starts 20 below
    // the block's top and the others hang below their predecessor, so they keep their places even
    // when the first is left blank.
    for (int i = 1; i < 4; ++i) {
        TMdrLayoutCell &line = *DetailLayout.GetCell(i);
        line.Flags = i == 1 ? lcfLeft | lcfTop | lcfRight : lcfLeft | lcfRight | lcfBelowPrev;
        line.OffsetLeft = DetailMargin + 100;
        line.MarginRight = 20;
        line.OffsetTop = i == 1 ? 20 : 0;
        line.Height = DetailLineHeight;
    }
}

// Loads the cover on first use and keeps it in cover.Image, so later paints skip the file. Larger
// pictures are stored reduced to fit 100 by 100, 400 by 200 becoming 100 by 50; smaller ones keep
// their size. A failed load leaves the image null, and the next call tries again.
QImage MediaShowCover(TMdrAlbumCover &cover, bool found)
{
    if (!found)
        return QImage();
    if (cover.Image.isNull() && !cover.FoundPath().isEmpty()) {
        QImage picture;
        if (TUltraGraphicUtils::LoadPictureFromFile(cover.FoundPath(), picture) && !picture.isNull())
            cover.Image = picture.width() > 100 || picture.height() > 100
                              ? picture.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : picture;
    }
    return cover.Image;
}

void TMdrMediaAlbumsShowEx::PaintAlbum(const TUltraRect &rect, TMdrAlbumItem *album)
{
    if (!album || !Buffer)
        return;
    QString artist;
    if (album->ArtistId() > 0)
        if (const TMdrArtistItem *item = album->GetArtistItem())
            artist = item->ArtistName();
    const QImage cover = MediaShowCover(album->Cover, album->CheckCoverFile());
    // The artist is passed even when none was found: the label is then drawn with an empty value.
    // PaintCombineAlbum passes null instead, which leaves out the label as well.
    PaintBlock(rect, cover, &artist, album->AlbumName(), album->ReleaseDate.year());
}

void TMdrMediaAlbumsShowEx::PaintCombineAlbum(const TUltraRect &rect, TMdrCombineAlbumItem *album)
{
    if (!album || !Buffer)
        return;
    const QImage cover = MediaShowCover(album->Cover, album->CheckCoverFile());
    PaintBlock(rect, cover, nullptr, album->AlbumName(), album->ReleaseDate.year());
}

// The callers have checked Buffer. The order counts: the cells are laid out before anything reads
// them, and the font is applied before CalcLabelWidth, which measures with the painter's font.
void TMdrMediaAlbumsShowEx::PaintBlock(const TUltraRect &rect, const QImage &cover, const QString *artist,
                                       const QString &album, int year)
{
    QPainter painter(Buffer);
    DetailLayout.SetBounds(Unscrolled(rect));
    PaintCover(painter, cover);
    DetailFont.ApplyTo(painter);
    CalcLabelWidth(painter);
    if (artist)
        PaintDetail(painter, 1, QStringLiteral("AlbumArtistTitle"), *artist);
    PaintDetail(painter, 2, QStringLiteral("AlbumAlbumTitle"), album);
    // 1900 is the library's empty date.
    PaintDetail(painter, 3, QStringLiteral("AlbumReleaseDate"),
                year == 1900 ? LibraryText(QStringLiteral("NullReleaseDate")) : QString::number(year));
}

// Uses the album's own cover, else one of the skin's default pictures unless CoverDrawSmarted is
// set, else an empty frame. The default is picked at random on each call, so it can change from
// one paint to the next.
void TMdrMediaAlbumsShowEx::PaintCover(QPainter &painter, const QImage &cover)
{
    const TUltraRect cell = DetailLayout.GetCellRect(0);
    TMdrSkinBitmap picture{cover, true};
    if (picture.IsEmpty() && !CoverDrawSmarted && Res && !Res->Artist()->DefAlbums.empty()) {
        const auto &defaults = Res->Artist()->DefAlbums;
        picture = defaults[QRandomGenerator::global()->bounded(int(defaults.size()))];
    }
    if (picture.IsEmpty()) {
        // Filling with grey and then with white one pixel further in leaves a thin grey frame.
        FillRect(painter, cell, 0xFF7F7F7F);
        FillRect(painter, {cell.Left + 1, cell.Top + 1, cell.Right - 1, cell.Bottom - 1}, 0xFFFFFFFF);
        return;
    }
    const TMdrSkinBitmap *border = Res && !Res->Artist()->AlbumBorder.IsEmpty() ? &Res->Artist()->AlbumBorder : nullptr;
    // The picture is centred in the border, not in the cell: a border 120 wide and a picture 50
    // wide give dx = 35. The border starts at the cell's corner and is drawn last, so it covers
    // the picture's edges.
    const int dx = border ? (border->Image.width() - picture.Image.width()) / 2 : 0;
    const int dy = border ? (border->Image.height() - picture.Image.height()) / 2 : 0;
    DrawPicture(painter, cell.Left + dx, cell.Top + dy, picture);
    if (border)
        DrawPicture(painter, cell.Left, cell.Top, *border);
}

// A negative LabelWidth means not measured yet; the first paint sets it for good. All three labels
// are measured in bold, as PaintDetail draws them, so the values line up with or without the
// artist line. A widest label of 80 gives a width of 100.
void TMdrMediaAlbumsShowEx::CalcLabelWidth(QPainter &painter)
{
    if (LabelWidth >= 0)
        return;
    QFont bold = painter.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (const char *key : {"AlbumArtistTitle", "AlbumAlbumTitle", "AlbumReleaseDate"})
        widest = qMax(widest, metrics.horizontalAdvance(LibraryText(QLatin1String(key))));
    LabelWidth = widest + 20;
}

void TMdrMediaAlbumsShowEx::PaintDetail(QPainter &painter, int cell, const QString &labelKey, const QString &value)
{
    const TUltraRect line = DetailLayout.GetCellRect(cell);
    const QFont regular = painter.font();
    QFont bold = regular;
    bold.setBold(true);
    painter.setFont(bold);
    DrawLabel(painter, line, LibraryText(labelKey));
    // The regular font is put back for the value, and also for the next call, which derives its
    // fonts from the painter's current one.
    painter.setFont(regular);
    DrawCellText(painter, {line.Left + LabelWidth, line.Top, line.Right, line.Bottom}, value,
                 TMdrTextPlacement::CentredLine);
}
