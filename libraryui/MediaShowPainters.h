#pragma once

#include "controls/UltraColor.h"
#include "controls/UltraFont.h"
#include "controls/UltraRect.h"
#include "libraryui/DrawItemsLayout.h"

#include <QImage>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>

class QPainter;
class TMdrAlbumCover;
class TMdrAlbumItem;
class TMdrCombineAlbumItem;
class TMdrFileItem;
class TMdrMediaShowPlusObject;
class TMdrMediaShowResource;
class TMdrSongItem;
class TUltraCellTexts;
class TUltraListShowItemData;
class TUltraScrollButtonsBar;
struct TMdrSkinBitmap;

using TMdrMediaShowSongItemEvent = std::function<void(QObject *sender, TMdrSongItem *song)>;

// The cover the check found, read once into the album and fitted into the
// 100-pixel cover cell; null when none was found.
QImage MediaShowCover(TMdrAlbumCover &cover, bool found);

// How a text is placed in its cell.
enum class TMdrTextPlacement {
    Top,         // from the cell's top, clipped to it
    CentredLine, // one line centred vertically
};

// The paint context every painter shares: where it draws (the list's buffer,
// at content position less ShowX, ShowY), with which pictures, and whether
// the entry painted is selected. A renderer fills it before each call.
class TMdrMediaShowExObject
{
public:
    explicit TMdrMediaShowExObject(TMdrMediaShowPlusObject *showItem = nullptr);
    virtual ~TMdrMediaShowExObject();

    TMdrMediaShowPlusObject *ShowItem;
    QImage *Buffer = nullptr;
    int ShowX = 0;
    int ShowY = 0;
    TMdrMediaShowResource *Res = nullptr;
    bool Selected = false;

    // Every text drawn, with its cell (buffer coordinates, read exclusively)
    // after shortening: what the views show, apart from glyphs.
    std::function<void(const TUltraRect &cell, const QString &text)> OnTextOut;

protected:
    TUltraRect Unscrolled(const TUltraRect &rect) const { return rect.Translated(-ShowX, -ShowY); }
    // The right column and the bottom row of rect are left out.
    void FillRect(QPainter &painter, const TUltraRect &rect, TColor32 color) const;
    // text shortened to the cell with a trailing "...".
    void DrawCellText(QPainter &painter, const TUltraRect &cell, const QString &text, TMdrTextPlacement placement);
    // The whole text from the cell's left, not shortened.
    void DrawLabel(QPainter &painter, const TUltraRect &cell, const QString &text);
    // The picture's top third (thirds > 1) or whole at the cell's left,
    // centred vertically (a half rounded to even).
    static void DrawCentred(QPainter &painter, const TUltraRect &cell, const TMdrSkinBitmap &bitmap, int thirds = 1);
    static void DrawPicture(QPainter &painter, int x, int y, const TMdrSkinBitmap &bitmap,
                            const QRect &source = QRect());

private:
    // The texts the rows drew, shortened and laid out, shared by the painters.
    std::shared_ptr<TUltraCellTexts> FCellTexts;
};

// Paints a group's title band, the song column header and the song rows;
// tests a row's action buttons.
class TMdrMediaSongShowEx : public TMdrMediaShowExObject
{
public:
    enum TRowCell { rcStars, rcArtist, rcTime, rcPlay, rcRing, rcLyric, rcTitle, rcFlag, rcCount };
    static constexpr int HeaderCellCount = 7;

    explicit TMdrMediaSongShowEx(TMdrMediaShowPlusObject *showItem = nullptr, const QString &formatsFile = QString());

    TUltraFont SongTitleFont;
    TUltraFont SongHeaderFont;
    TColor32 ItemFocusBkColor = 0xFF8F8FEF;
    TColor32 ItemFocusFontColor = 0xFF000000;
    TColor32 SongHeaderBkColor = 0xFFCFCFCF;
    int SongItemHeight = 26;
    int SongHeaderHeight = 24;
    TUltraScrollButtonsBar *CatalogButtons = nullptr;
    bool CatalogButtonsUsed = false;
    TMdrMediaShowSongItemEvent OnSearchLyric;
    TMdrMediaShowSongItemEvent OnSetRing;
    TMdrMediaShowSongItemEvent OnPlaySong;

    TMdrLayout RowLayout;
    TMdrLayout HeaderLayout;

    // fmt empty: the language's song count format.
    void PaintGroupTitle(const TUltraRect &rect, const QString &title, const QString &fmt, int count);
    void PaintSongHeader(const TUltraRect &rect);
    void PaintSongRow(const TUltraRect &rect, TMdrSongItem *song, TMdrFileItem *file);
    void PaintRateStars(QPainter &painter, int stars, const TUltraRect &rect) const;

    // A header or a row of other columns (the my-habits lists), painted as
    // the song header and the song rows are, on the cells of layout. A
    // header cell shows the language text of its key (empty: nothing).
    void PaintHeaderCells(const TUltraRect &rect, TMdrLayout &layout, const QStringList &keys);
    // What one cell of such a row shows: a picture at its left, rating
    // stars (0 .. 5) or a text.
    struct TRowCellContent
    {
        int Cell = 0;
        QString Text;
        const TMdrSkinBitmap *Picture = nullptr;
        int Stars = -1;
    };
    void PaintRowCells(const TUltraRect &rect, TMdrLayout &layout, const QList<TRowCellContent> &cells);
    // Lyric, then ring, then play; the first button under the point fires,
    // whichever mouse button it was.
    void RowMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, TUltraListShowItemData *itemData, int x,
                    int y);

    void DoPlaySong(TUltraListShowItemData *itemData);
    void DoSearchLyric(TUltraListShowItemData *itemData);
    void DoSetRing(TUltraListShowItemData *itemData);

private:
    // Stars 16 pixels apart, the used ones first; each star picture drawn
    // alone, or all five from a strip made once for each rating.
    static constexpr int StarPitch = 16;
    // The five stars of each rating (0 .. 5), drawn once from the two star
    // pictures whose contents the keys name.
    struct TStarStrips
    {
        qint64 UsedKey = 0;
        qint64 UnusedKey = 0;
        QImage Strips[6];
    };

    void LoadShowFormats(const QString &formatsFile);
    void InitLayouts();
    // The strip of a rating; null when the pictures are not all blended and
    // at most one pitch wide (stars that overlap or are drawn opaquely are
    // drawn one by one, so that they look as they always did).
    const QImage &StarStrip(int stars) const;
    // Whether a strip drawn with painter gives the pixels of its stars drawn
    // one by one.
    static bool StripDrawsAsStars(const QPainter &painter);

    mutable TStarStrips FStarStrips;
};

// Paints an album block: the cover in its frame, then artist, album and
// release year.
class TMdrMediaAlbumsShowEx : public TMdrMediaShowExObject
{
public:
    explicit TMdrMediaAlbumsShowEx(TMdrMediaShowPlusObject *showItem = nullptr);

    // False: an album without cover shows a default picture.
    bool CoverDrawSmarted = false;
    TMdrLayout DetailLayout;
    int DetailMargin = 20;
    int DetailLineHeight = 20;
    TUltraFont DetailFont;
    int LabelWidth = -1;

    void PaintAlbum(const TUltraRect &rect, TMdrAlbumItem *album);
    void PaintCombineAlbum(const TUltraRect &rect, TMdrCombineAlbumItem *album);
    void CalcLabelWidth(QPainter &painter);

private:
    void InitDetailLayout();
    // No artist line without artist (a combined album).
    void PaintBlock(const TUltraRect &rect, const QImage &cover, const QString *artist, const QString &album, int year);
    void PaintCover(QPainter &painter, const QImage &cover);
    void PaintDetail(QPainter &painter, int cell, const QString &labelKey, const QString &value);
};
