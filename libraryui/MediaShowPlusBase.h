#pragma once

#include "controls/UltraRect.h"
#include "libraryui/MediaShowMetrics.h"
#include "libraryui/MediaShowPainters.h"

#include <QPoint>
#include <Qt>

#include <memory>

class TMdrMediaBrowserPlusShow;
class TMdrMediaItemObject;
class TMdrMediaManager;
class TMdrMediaShowResource;
class TMdrSongItem;
class TUltraListShowItemData;
class TUltraListShowItemObject;
class TUltraLinkObject;
class TUltraListShowObject;
class TUltraScrollButtonItem;
class TUltraScrollButtonsBar;

// A renderer of the library list: everything that depends on the collection
// shown (how many entries, where each lies, how it is painted, what a click
// on it means). The host list picks one by its show mode and forwards its
// row painter's calls to it with the entry's address in ItemData:
//   (0, -1, -1) the top level, (0, -1, g) group g, (1, g, i) row i of g.
// Layout writes each entry's rectangles into its library item; hit tests and
// painting read them back.
class TMdrMediaShowPlusObject
{
public:
    // The owner list, and the host when the owner is one.
    explicit TMdrMediaShowPlusObject(TUltraListShowObject *owner, const QString &formatsFile = QString());
    virtual ~TMdrMediaShowPlusObject();

    TMdrMediaBrowserPlusShow *Host() const { return FHost; }
    TUltraListShowObject *ShowObject() const { return FShowObject; }
    TMdrMediaManager *MediaManager = nullptr;
    // The host's row painter sets itself here before every call.
    TUltraListShowItemObject *ShowItemObject = nullptr;
    TMdrMediaShowResource *Res() const { return FRes; }
    void SetRes(TMdrMediaShowResource *value);
    bool CatalogButtonsUsed() const { return FCatalogButtonsUsed; }
    void SetCatalogButtonsUsed(bool value);
    int CatalogButtonDownIndex = -1;

    TMdrMediaSongShowEx *SongShow() const { return FSongShow.get(); }
    TMdrMediaAlbumsShowEx *AlbumShow() const { return FAlbumShow.get(); }
    TUltraListShowItemData *ItemData() const { return FItemData.get(); }
    TUltraListShowItemData *MouseItemData() const { return FMouseItemData.get(); }
    TUltraScrollButtonsBar *CatalogButtons() const { return FCatalogButtons.get(); }
    TMdrItemsShowParams *ItemsParams() const { return FItemsParams.get(); }
    TMdrBaseItemShowParams *ItemParams() const { return FItemParams.get(); }

    virtual void PreparePainter(TMdrMediaShowExObject &painter);
    virtual int GetFocusedGroupIndex();
    virtual bool IsItemHighlighted();
    // Vertical overlap of the content rectangle with the list's client.
    virtual bool IsRectShown(const TUltraRect &rect);
    virtual void PaintBackground() {}
    virtual int GetLevelCount() { return 0; }
    virtual int GetChildCount(int, int, int) { return 0; }
    virtual void GetItemRect(int level, int parentIndex, int index, TUltraRect &rect);
    virtual void CalcItemLayout(int, int, int) {}
    virtual TMdrSongItem *GetSongItem(int, int, int) { return nullptr; }
    virtual int GetSongCount(int, int, int) { return 0; }
    virtual TMdrSongItem *GetGroupSongItem(int, int, int, int) { return nullptr; }
    virtual void BeforeMeasureItem(int, int, int) {}
    virtual bool MeasureItem();
    virtual bool PaintItem() { return false; }
    virtual bool ResetLayout() { return false; }
    virtual bool MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual bool MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    virtual bool MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // Whether list is one the rows are taken from: the list of the groups
    // or the list of one group's rows. An item that leaves it moves the
    // rows after it.
    virtual bool ShowsList(const TUltraLinkObject *) { return false; }

    // The rectangle nothing lies in: read inclusively it holds no pixel.
    static TUltraRect NoRect() { return TUltraRect::InclusiveFromSize(0, 0, 0, 0); }
    // The library item's rectangles, inclusive.
    static TUltraRect ShowRectOf(const TMdrMediaItemObject &item);
    static TUltraRect TitleRectOf(const TMdrMediaItemObject &item);
    static TUltraRect HeaderRectOf(const TMdrMediaItemObject &item);
    static TUltraRect AlbumRectOf(const TMdrMediaItemObject &item);

protected:
    void InitCatalogButtons();
    void CatalogButtonSelect(int index);
    void CatalogButtonClick(TUltraScrollButtonItem *button);
    // Puts the title bar on title cell 0 of the entry whose client top is
    // entryTop.
    void PlaceCatalogButtons(int entryTop);
    // The row painter's bounds.
    TUltraRect PainterBounds() const;
    void SetPainterBounds(const TUltraRect &rect);

private:
    TMdrMediaBrowserPlusShow *FHost = nullptr;
    TUltraListShowObject *FShowObject = nullptr;
    TMdrMediaShowResource *FRes = nullptr;
    bool FCatalogButtonsUsed = true;
    std::unique_ptr<TMdrMediaSongShowEx> FSongShow;
    std::unique_ptr<TMdrMediaAlbumsShowEx> FAlbumShow;
    std::unique_ptr<TUltraListShowItemData> FItemData;
    std::unique_ptr<TUltraListShowItemData> FMouseItemData;
    std::unique_ptr<TUltraScrollButtonsBar> FCatalogButtons;
    std::unique_ptr<TMdrItemsShowParams> FItemsParams;
    std::unique_ptr<TMdrBaseItemShowParams> FItemParams;
};
