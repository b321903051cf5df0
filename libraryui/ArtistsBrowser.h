#pragma once

#include "controls/UltraControl.h"
#include "controls/UltraFont.h"
#include "controls/UltraRect.h"
#include "libraryui/ArtistsBrowserLayout.h"

#include <QPointer>
#include <QScrollBar>

#include <functional>
#include <memory>

class TMdrAlbumItem;
class TMdrArtistItem;
class TMdrArtistsBrowserActionBars;
class TMdrMediaManager;
class TMdrMediaShowResource;
class TMdrMediaSongShowEx;
class TMdrSelectedSongItem;
class TMdrSongItem;
class TUltraListShowItemData;

// The artists view: one scrolling column of artist blocks, each with its
// albums (cover, details, song header) and their song rows. It keeps no copy
// of the library: every paint and hit test walks the media manager's
// artists from the first one shown and recomputes the geometry, writing
// each item's BrowserRect on the way.
class TMdrArtistsBrowser : public TUltraControl
{
    Q_OBJECT

public:
    // What the last hit test found.
    enum THitPart {
        hpNone = 0,
        hpNothing = 1,
        hpArtist = 2,
        hpArtistTitle = 3,
        hpAlbum = 4,
        hpAlbumTitle = 5,
        hpAlbumPicture = 7,
        hpSong = 8,
    };

    // One item a walk hands over: an artist alone, an album with its artist,
    // or a song with both. Rectangles are inclusive view coordinates.
    struct TShownItem
    {
        TMdrArtistItem *Artist = nullptr;
        const TMdrArtistBlockLayout *ArtistLayout = nullptr;
        TMdrAlbumItem *Album = nullptr;
        const TMdrAlbumBlockLayout *AlbumLayout = nullptr;
        TMdrSongItem *Song = nullptr;
        TUltraRect SongRect;
    };
    using TWalkCallback = std::function<bool(const TShownItem &item)>;
    using TNotify = std::function<void(QObject *sender)>;

    explicit TMdrArtistsBrowser(QWidget *parent = nullptr);
    ~TMdrArtistsBrowser() override;

    void SetMediaManager(TMdrMediaManager *manager) { FMediaManager = manager; }
    TMdrMediaManager *MediaManager() const { return FMediaManager; }
    void SetResource(TMdrMediaShowResource *res);
    TMdrMediaShowResource *Resource() const { return FRes; }
    // The bar's valueChanged scrolls the view.
    void SetScrollBar(QScrollBar *bar);
    QScrollBar *ScrollBar() const { return FScrollBar; }
    // The songs manager's selection list; not owned.
    void SetSelectionList(TMdrSelectedSongItem *list) { FSelectionList = list; }
    TMdrSelectedSongItem *SelectionList() const { return FSelectionList; }
    TMdrMediaSongShowEx *SongPainter() const { return FSongPainter.get(); }
    // The "> Action" bars of the title bands and the items under the mouse.
    TMdrArtistsBrowserActionBars *ActionBars() const { return FActionBars.get(); }
    // Also rebuilds the action bars.
    void SetWorkPath(const QString &value) override;

    TColor32 BackgroundColor = 0xFFFFFFFF;
    TColor32 BandColor = 0xFFBFBFBF;
    TColor32 ArtistBkColor = 0xFFEFEFEF;
    TColor32 ArtistFocusBkColor = 0xFFFFFFFF;
    TColor32 AlbumBkColor = 0xFFDFDFDF;
    TColor32 AlbumFocusBkColor = 0xFFC8C0FF;
    TColor32 AlbumTitleBkColor = 0xFFADB3E0;
    TUltraFont ArtistTitleFont;
    int ArtistInfoFontSize = 9;
    TUltraFont AlbumTitleFont;
    TUltraFont YearFont;
    int SongRowHeight = 26;
    bool PaintEnabled = true;
    bool DragEnabled = true;

    int VertOffset() const { return FVertOffset; }
    // The page step of keys: four fifths of the view.
    int LargeChange() const { return FLargeChange; }
    int HorzOffset() const { return 0; }
    int ContentHeight() const { return FContentHeight; }
    int StartIndex() const { return FStartIndex; }
    int EndIndex() const { return FEndIndex; }
    int ShowTop() const { return FShowTop; }
    int ShowBottom() const { return FShowBottom; }

    // The cover box: the skin's AlbumBorder when it has a width, else 100.
    int CoverWidth() const;
    int CoverHeight() const;
    int GetAlbumHeight(TMdrAlbumItem *album) const;
    int GetArtistHeight(TMdrArtistItem *artist) const;
    int GetContentHeight() const;
    // The content top of artist index (the heights of those before it).
    int GetArtistsTop(int index) const;

    void RecalcLayout() override;
    void CalcShownRange();
    // Clamped into the content; sets the bar's position, which repaints.
    void ScrollTo(int offset);
    void WheelScroll(int wheelDelta) override;
    void ForEachShown(const TWalkCallback &callback);
    bool IsRectShown(const TUltraRect &rect) const;
    void PaintLayer(QImage &buffer) override;
    // Every text painted, with its cell, after shortening.
    std::function<void(const TUltraRect &cell, const QString &text)> OnTextOut;

    // Selection.
    TMdrArtistItem *SelectedArtist() const { return FArtist; }
    TMdrAlbumItem *SelectedAlbum() const { return FAlbum; }
    TMdrSongItem *FocusedSong() const { return FFocusedSong; }
    bool IsSongSelected(const TMdrSongItem *song) const;
    void SelectArtist(TMdrArtistItem *artist);
    void SelectAlbum(TMdrArtistItem *artist, TMdrAlbumItem *album);
    // A press on these items: a song alone, with Ctrl toggled, with Shift
    // the songs from the last one pressed without Shift to it in place of
    // the selection (with Ctrl as well: added to it); without a song, Ctrl
    // or Shift keeps the selection.
    void SelectItems(TMdrArtistItem *artist, TMdrAlbumItem *album, TMdrSongItem *song);
    void ClearSelection();
    // Songs on screen whose rows meet rect join the selection, the others
    // on screen leave it; those scrolled away keep their state.
    void BandSelect(TUltraRect rect);
    // Empties the view and the selection (Melvane's library reset).
    void Reset();

    // Hit test of a view point; the items hit, HitPart when anything was.
    void HitTest(QPoint point, TMdrArtistItem **artist, TMdrAlbumItem **album, TMdrSongItem **song);
    THitPart HitPart() const { return FHitPart; }
    bool Pressed() const { return FPressed; }
    TMdrSongItem *PressedSong() const { return FPressedSong; }
    bool BandActive() const { return FBandActive; }
    TUltraRect BandRect() const { return FBandRect; }
    QPoint ClampToClient(QPoint point) const;
    // The cursor lies on the bound scroll bar (less its last column and row).
    bool CursorOverScrollBar() const;
    // The global cursor position; QCursor::pos() unless a test sets it.
    std::function<QPoint()> CursorPos;

    std::function<void(QObject *sender, TMdrArtistItem *artist, TMdrAlbumItem *album, TMdrSongItem *song)>
        OnArtistSelected;
    TNotify OnSelectionChanged;
    TNotify OnSongPressed;
    TNotify OnMouseReleased;
    TNotify OnSongPopup;
    TNotify OnArtistTitlePopup;
    TNotify OnAlbumPopup;
    TNotify OnAlbumPicturePopup;
    TNotify OnArtistAction;
    // After an entry joined the selection list (flag: its state byte, 0).
    std::function<void(QObject *sender, quint8 flag, TMdrSelectedSongItem *entry, int index)> OnSongAdded;
    // Before an entry leaves it.
    std::function<void(QObject *sender, int index, TMdrSelectedSongItem *entry)> OnSongRemoving;

protected:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void DblClick() override;
    // Starts the drag of the pressed song (the kit's list MIME type).
    virtual void BeginDrag();
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void ScrollBarChanged(int position);
    void PaintAll(QImage &buffer);
    void PaintArtist(QPainter &painter, const TShownItem &item);
    void PaintAlbum(QPainter &painter, const TShownItem &item);
    void PaintSong(const TShownItem &item);
    void PaintBand(QPainter &painter);
    void DrawText(QPainter &painter, const TUltraRect &cell, const QString &text, int flags, bool shorten);
    int LabelWidth(QPainter &painter) const;
    void AddSong(TMdrSongItem *song);
    void RemoveSongAt(int index);
    // The songs from the anchor to song selected; false, changing nothing,
    // when the anchor is no longer in the library.
    bool SelectSongRange(TMdrSongItem *song, bool keepOthers);
    void SongButtonsUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point);
    // The items of the last hit test become the ones under the mouse.
    void HoverHit(TMdrArtistItem *artist, TMdrAlbumItem *album, TMdrSongItem *song);
    // An "Action" button of a title band was pressed.
    void ActionPressed(int level);

    TMdrMediaManager *FMediaManager = nullptr;
    TMdrMediaShowResource *FRes = nullptr;
    QPointer<QScrollBar> FScrollBar;
    TMdrSelectedSongItem *FSelectionList = nullptr;
    std::unique_ptr<TMdrMediaSongShowEx> FSongPainter;
    std::unique_ptr<TUltraListShowItemData> FSongData;
    std::unique_ptr<TMdrArtistsBrowserActionBars> FActionBars;
    int FVertOffset = 0;
    int FContentHeight = 0;
    int FLargeChange = 0;
    int FStartIndex = -1;
    int FEndIndex = -1;
    int FShowTop = 0;
    int FShowBottom = 0;
    bool FInLayout = false;
    bool FPainting = false;

    TMdrArtistItem *FArtist = nullptr;
    TMdrAlbumItem *FAlbum = nullptr;
    TMdrSongItem *FFocusedSong = nullptr;
    // Where a Shift+press's range starts: the song last pressed without it.
    qint32 FAnchorSongId = 0;
    THitPart FHitPart = hpNone;
    bool FPressed = false;
    Qt::MouseButton FPressButton = Qt::LeftButton;
    Qt::KeyboardModifiers FShiftState;
    QPoint FPressPoint;
    TMdrSongItem *FPressedSong = nullptr;
    TMdrArtistBlockLayout FHitArtistLayout;
    TMdrAlbumBlockLayout FHitAlbumLayout;
    bool FBandActive = false;
    TUltraRect FBandRect;
    bool FBandChanged = false;
    bool FSkipNextDown = false;
    bool FDragging = false;
};
