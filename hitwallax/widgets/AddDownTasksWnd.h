#pragma once

#include "controls/UltraMaskedImageList.h"
#include "foundation/UltraTranslation.h"
#include "platform/HttpFetch.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class TMdrBatchDownEngineItem;
class TMdrBatchDownEngineSongList;
class TMdrBatchDownEngineSongObject;
class TMdrBatchDownEnginesManager;
class TMdrBatchDownSpecialItem;
class TMdrKeywordHandOff;
class TUltraStringTree;
class TUltraTreeNode;

enum TMdrBillboardSongsMode { bsmBillboardSongList, bsmSearch };

// What a catalogue node stands for: an engine, one of its lists, a
// special, or none of them (the "Specials" and "Search" roots).
struct TMdrCatalogNodeData
{
    TMdrBatchDownEngineItem *EngineItem = nullptr;
    TMdrBatchDownEngineSongList *SongList = nullptr;
    TMdrBatchDownSpecialItem *SpecialItem = nullptr;
};

// The chart browser: the engines with their chart lists, the specials and
// "Search" on the left, the songs of the chosen one with check boxes on the
// right. Checked songs are handed to the owner one keyword at a time
// (OnAddSong); HandOffKeyword passes the keyword on to kavo. The manager's
// collections are read on this window's thread only, from its notices.
class TfmAddDownTasks : public QWidget
{
public:
    using TNotifyEvent = std::function<void(TfmAddDownTasks *Sender)>;

    // Song list columns.
    enum { colId, colTitle, colDownload, colRing, colSend, colArtist, colKeyword, colCount };
    // Pictures of ilMediaFormats, in their slots.
    enum {
        imgMp3,
        imgWma,
        imgRm,
        imgOgg,
        imgSwf,
        imgSearchLyric,
        imgSendSong,
        imgSongRing,
        imgTryPlay,
        imgPlayNext,
        imgDownload,
        imgCount
    };
    static constexpr int QuickSearchDelayMs = 1000;
    // The catalogue's first width, and the window's height when it opens.
    static constexpr int CatalogWidth = 160;
    static constexpr int DefaultHeight = 480;

    explicit TfmAddDownTasks(QWidget *Parent = nullptr);
    ~TfmAddDownTasks() override;

    // Every column of the song list whole beside the catalogue, and the
    // tool bar whole.
    QSize sizeHint() const override;

    // A new window for the caller, with the specials loaded.
    static std::unique_ptr<TfmAddDownTasks> CreateAddDownTasks(QWidget *Parent = nullptr);

    TMdrBatchDownEnginesManager *BatchDownMan() const { return FBatchDownMan.get(); }
    // Refreshes the lists on the manager's worker; a full refresh of the
    // window follows.
    void LoadEngines(bool Force);

    TMdrBillboardSongsMode SongsMode() const { return FSongsMode; }
    void SetSongsMode(TMdrBillboardSongsMode Value);

    // Hands AddSongKeyword to kavo (OnAddSong's handler in the program).
    void HandOffKeyword();
    // Where kavo is looked for when it must be started; this program's
    // folder unless set.
    void SetProgramsFolder(const QString &Folder);
    TMdrKeywordHandOff &KeywordHandOff() const { return *FHandOff; }

    QString AddSongKeyword;
    QString Catalog;
    QString SendingSongTitle, SendingArtistTitle;
    TNotifyEvent OnAddSong, OnSendSong, OnSearchRing, OnRefreshDownloadTask;

    TUltraStringTree *treeCatalog = nullptr;
    TUltraStringTree *treeSongList = nullptr;
    QToolBar *tbMain = nullptr;
    QLineEdit *edQuickSearch = nullptr;
    QLabel *pnlSongListInfo = nullptr;
    QTimer *tmStartSearch = nullptr;
    QMenu *pmSongList = nullptr;
    QAction *actSelectAll = nullptr, *actSelectNone = nullptr, *actSelectInvert = nullptr,
            *actSetSelectedChecked = nullptr, *actSelectHighlight = nullptr, *actAddSelectedSongs = nullptr,
            *actSetSongRing = nullptr, *actSendSong = nullptr, *actPlay = nullptr, *actClose = nullptr;
    TUltraMaskedImageList ilMediaFormats;
    // The window's texts: English by default, other languages from the
    // language file.
    TUltraTranslator Translator;

    TUltraTreeNode *FirstEngineRoot() const { return FEngineRoot; }
    TUltraTreeNode *SpecialsRoot() const { return FSpecialsRoot; }
    TUltraTreeNode *SearchRoot() const { return FSearchRoot; }
    // The song of a song-list row, in either mode.
    const TMdrBatchDownEngineSongObject *SongOf(TUltraTreeNode *Node) const;
    // Shows what a catalogue node stands for (as a click on it does).
    void ShowCatalogNode(TUltraTreeNode *Node);
    // True while a special's keywords are being loaded.
    bool LoadingSpecial() const { return !FSpecialsLoading.empty(); }

    void FullRefresh();
    void PartialRefresh();

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    // What pnlSongListInfo says, if anything.
    enum TListInfo { liNone, liDownloading, liNoSongFound, liListNotFetched, liListsNotFetched };

    void CreateControls();
    // What the song list needs to show each column whole.
    int SongListWidth() const;
    QAction *NewAction(const char *Name, const char *Text);
    void SetListInfo(TListInfo Info, const QString &Detail = QString());
    void ShowListInfo();
    // With no list shown: why, when the refresh could not fetch the lists.
    void ShowNoListInfo();
    void SearchDone();
    // Shows the texts of the active language.
    void TranslateTexts();
    void LoadImages();
    void BuildCatalog();
    // Chooses the first list of the first engine; not a special, whose
    // page only a choice of the user fetches.
    void ChooseFirstSongList();
    void FocusNode(TUltraStringTree *Tree, TUltraTreeNode *Node);
    void ShowSongRows(int Count);
    void ShowSpecialRows(TMdrBatchDownSpecialItem *Special);
    void LoadSpecialKeywords(TMdrBatchDownSpecialItem *Special);
    void StartSearch();
    void SearchRefresh();
    void AddSelectedSongs();
    void HandOffRow(TUltraTreeNode *Node);
    void SongClicked(const QModelIndex &Index);
    void SendingRequest(const TNotifyEvent &Event);
    enum TCheckChange { ccNone, ccAll, ccInvert };
    void SetAllChecks(TCheckChange How);
    TMdrCatalogNodeData *DataOf(TUltraTreeNode *Node) const;

    std::unique_ptr<TMdrBatchDownEnginesManager> FBatchDownMan;
    std::unique_ptr<TMdrKeywordHandOff> FHandOff;
    QSplitter *FSplitter = nullptr;
    QLabel *FSearchLabel = nullptr;
    TMdrBillboardSongsMode FSongsMode = bsmBillboardSongList;
    TListInfo FListInfo = liNone;
    QString FListInfoDetail;
    bool FSearchEnded = false;
    std::vector<std::unique_ptr<TMdrCatalogNodeData>> FCatalogData;
    TUltraTreeNode *FEngineRoot = nullptr, *FSpecialsRoot = nullptr, *FSearchRoot = nullptr;
    TUltraTreeNode *FShownNode = nullptr;
    bool FFocusing = false;
    // Specials whose page is being loaded: one load each at a time.
    std::vector<const TMdrBatchDownSpecialItem *> FSpecialsLoading;
    std::vector<std::thread> FSpecialLoaders;
    std::atomic<bool> FClosing{false}; // cuts the special loaders' fetches off
    platform::HttpCutter FCutter;      // at once, while they wait for the page
};
