#pragma once

#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowObject.h"
#include "library/ItemLeaveWatch.h"
#include "libraryui/MediaShowPainters.h"

#include <array>
#include <memory>

class TMdrMediaManager;
class TMdrMediaShowPlusObject;
class TMdrMediaShowResource;
class TMdrSongItem;
class TUltraListShowSelectedItemObject;

// The library list: a two-level list that knows nothing of the library and
// asks the renderer of its show mode for everything that depends on the
// collection shown. It keeps the group that holds the focused entry, which
// its renderers draw in the focus colours.
class TMdrMediaBrowserPlusShow : public TUltraListShowObject
{
    Q_OBJECT

public:
    // Show modes: the index of the renderer.
    enum TShowMode : quint8 {
        smCombineAlbums,
        smAlbums,
        smFolders,
        smGenres,
        smPlaylists,
        smMyHabits,
        smStandard1,
        smStandard2,
        smStandard3,
        smSearch, // shows nothing until given a searcher
        smCount
    };

    // formatsFile: the look's ini (the resource rule's MediaShowFormats.ini
    // when empty).
    explicit TMdrMediaBrowserPlusShow(QWidget *parent = nullptr, const QString &formatsFile = QString());
    ~TMdrMediaBrowserPlusShow() override;

    TMdrMediaManager *MediaManager() const { return FMediaManager; }
    // Rows are named by their places: when an item leaves a list the rows
    // are taken from, the selection, the focused, hot and pressed rows and
    // the current group are dropped, so that no row stands for an entry the
    // user did not pick.
    void SetMediaManager(TMdrMediaManager *value);
    quint8 ShowMode() const { return FShowMode; }
    // A different mode clears the selection; the caller lays out and
    // repaints.
    void SetShowMode(quint8 mode);
    TMdrMediaShowResource *Resource() const { return FResource; }
    void SetResource(TMdrMediaShowResource *value);
    int CurrentGroupIndex() const { return FCurrentGroupIndex; }

    TMdrMediaShowPlusObject *GetShowPlus() const { return Renderer(FShowMode); }
    TMdrMediaShowPlusObject *Renderer(int mode) const;

    TMdrMediaShowSongItemEvent OnSearchLyric;
    TMdrMediaShowSongItemEvent OnSetRing;
    TMdrMediaShowSongItemEvent OnPlaySong;

    // The songs of a selected entry (null: the focused one); 0 or null for
    // none.
    int GetSelectedChildCount(TUltraListShowSelectedItemObject *item);
    TMdrSongItem *GetSelectedSong(TUltraListShowSelectedItemObject *item);
    TMdrSongItem *GetSelectedChildSong(TUltraListShowSelectedItemObject *item, int songIndex);

    // A click on a row's play, lyric or ring button.
    void DoPlaySong(TUltraListShowItemData *itemData);
    void DoSearchLyric(TUltraListShowItemData *itemData);
    void DoSetRing(TUltraListShowItemData *itemData);

    int GetLevelCount() override;
    int GetChildCount(int level, int parentIndex, int index) override;
    void PaintBackground() override;
    void RecalcLayout() override;
    void SelectItem(int level, int parentIndex, int index) override;

protected:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;

private:
    TUltraListShowItemData *AddressOf(TUltraListShowSelectedItemObject *item) const;
    void ItemLeaving(const TUltraLinkObject *list, const TUltraLinkObject *item);
    TMdrSongItem *SongOfButton(TUltraListShowItemData *itemData) const;

    TMdrMediaManager *FMediaManager = nullptr;
    quint8 FShowMode = smFolders;
    TMdrMediaShowResource *FResource = nullptr;
    int FCurrentGroupIndex = -1;
    std::array<std::unique_ptr<TMdrMediaShowPlusObject>, smCount> FRenderers;
    TMdrItemLeaveWatch FLeaveWatch;
};

// The host's row painter: every call goes to the current renderer, which
// sees itself called by this painter.
class TMdrMediaBrowserPlusShowItem : public TUltraListShowItemObject
{
    ULTRA_CLASS(TMdrMediaBrowserPlusShowItem)

public:
    explicit TMdrMediaBrowserPlusShowItem(TMdrMediaBrowserPlusShow *host);

    void CalcItemLayout(int level, int parentIndex, int index) override;
    void PaintItem() override;
    void ResetLayout() override;
    void GetItemRect(int level, int parentIndex, int index, TUltraRect &rect) override;
    void MeasureItem() override;
    void BeforeMeasureItem() override;

private:
    // The renderer with this painter and the address, or null.
    TMdrMediaShowPlusObject *Bind(int level, int parentIndex, int index);

    TMdrMediaBrowserPlusShow *FHost;
};
