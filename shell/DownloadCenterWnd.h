#pragma once

#include "foundation/UltraTranslation.h"
#include "media/SongData.h"
#include "platform/MessageWindow.h"
#include "web/MultiDownloadItem.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStackedLayout;
class QTimer;
class TMdrBackgroundFileWriter;
class TMdrDownloadedSongData;
class TMdrLocalDownItemObject;
class TMdrLocalDownloadLists;
class TMdrLocalDownloadManager;
class TMdrMediaSettings;
class TMdrQuickMediaLibrary;
class TMdrTargetFolderHistoryItem;
class TfmPlayCenter;
class TUltraMultiDownloadMan;
class TUltraRegIniFile;
class TUltraSkinTreeAdapter;
class TUltraStringTree;
class TUltraTreeNode;

// The download centre: the record of the songs that arrived in the download
// folder (LocalDownMan.dat), where a song is stored there, the download
// folders chosen so far, and the list of segmented download tasks
// (DownloadingItems.dat). The main window makes it once, hidden; the play
// centre shows it as a window of its own: the catalogue, the finished list
// and, while there are tasks, the task list.
class TfmDownloadCenter : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 792;
    static constexpr int ClientHeight = 491;

    // Settings: the catalogue whose download group the centre follows (the
    // program's when none is given).
    explicit TfmDownloadCenter(TMdrMediaSettings *settings = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmDownloadCenter() override;

    TUltraTranslator Translator;

    TUltraMultiDownloadMan &TaskList() const { return *FTaskList; }
    TMdrLocalDownloadManager &LocalDownloads() const;
    TMdrTargetFolderHistoryItem &FolderHistory() const { return *FFolderHistory; }
    // The songs, artists, albums, genres and years of the downloads finished
    // in this run.
    TMdrQuickMediaLibrary &QuickIndex() const { return *FQuickIndex; }

    // Where the centre's notices go, and the play centre that plays a task
    // when it finishes; set by the main window.
    platform::WindowHandle MainWindowHandle = 0;
    QPointer<TfmPlayCenter> PlayCenter;
    // "RendoDownloader_DeleteDownloadingItem": a finished task (its id in
    // wParam) is to be removed from the task list.
    static platform::MessageId DeleteDownloadingItemMessage();
    // Whether the centre shows its catalogue (read before an artist set may
    // refresh it).
    bool ShowCatalog = true;
    // The naming modes of the download folder (see TMdrDownloadPathBuilder).
    int TargetFolderMode = 2;
    int TargetFileNameMode = 2;

    // The downloads changed: a task finished, failed, changed its state or
    // reported its speed (the main window sums the speeds).
    std::function<void(TfmDownloadCenter *sender)> OnDownloadChanged;
    // LocalDownMan.dat could not be saved after a change: the last good
    // file stays.
    std::function<void(TfmDownloadCenter *sender)> OnSaveFailed;

    // The window's parts.
    TUltraStringTree *treeCatalog = nullptr;
    QSplitter *splCatalog = nullptr;
    QLabel *lblCount = nullptr;
    TUltraStringTree *treeDownloaded = nullptr;
    TUltraStringTree *treeMediaLib = nullptr;
    QWidget *pnlDownloading = nullptr;
    TUltraStringTree *treeDownloading = nullptr;
    QMenu *pmDownloaded = nullptr;
    QMenu *pmDownloading = nullptr;

    QAction *actPlayDownloadSongs = nullptr;
    QAction *actDeleteDownloadedFromList = nullptr;
    QAction *actDeleteDownloadedItemToRecycleBin = nullptr;
    QAction *actLocateDownloadedDisk = nullptr;
    QAction *actSelectAllDownloaded = nullptr;
    QAction *actCreateMySong = nullptr;
    QAction *actOpenTargetFolder = nullptr;
    QAction *actShowCatalog = nullptr;
    QAction *actSwitchToDownloading = nullptr;
    QAction *actSwitchToDownloaded = nullptr;
    QAction *actSwitchToTrash = nullptr;
    QAction *actResumeDownloadingSong = nullptr;
    QAction *actPauseDownloadingSong = nullptr;
    QAction *actDeleteDownloadingSong = nullptr;
    QAction *actSelectAllDownloading = nullptr;

    // Columns of the finished (and media-library) list and of the task list.
    enum TFinishedColumn { fcTitle, fcArtist, fcAlbum, fcMediaType, fcKeyword, fcFolder, fcFileName, fcDownloadedTime };
    enum TTaskColumn {
        tcTitle,
        tcProgress,
        tcFileSize,
        tcSpeed,
        tcThread,
        tcStatus,
        tcRemainTime,
        tcMediaType,
        tcKeyword,
        tcFileName,
        tcFolder
    };
    // Catalogue nodes: the finished list, the media library.
    enum TCatalogKind : quint8 { ckDownloaded = 0, ckMediaLib = 1 };

    // The task list repaints for progress at most this often (ms), by
    // Clock: milliseconds of a monotonic clock, compared by unsigned
    // difference. Tests put in their own.
    static constexpr quint32 TaskRepaintInterval = 500;
    std::function<quint32()> Clock;
    // The Yes/No questions of the commands: true for Yes. A message box
    // when not set.
    std::function<bool(const QString &text)> OnConfirm;
    // The MIME type of a drag out of the finished list; the side it is
    // dropped on asks SelectedDownloaded for the songs.
    static QString DragMimeType();

    // Shows the window in front; true.
    bool ShowCenter();
    // Removes the finished entry of path (the file system's comparison) and
    // moves the file to the trash when it can be read; false.
    bool DeleteDownloadedFile(const QString &path);
    // Records a file found elsewhere: -1 for a missing file or a new entry
    // (at position, appended when negative), else the index of the entry
    // that already holds the path.
    int AddDownloadedFile(const QString &path, TMdrSongType songType, bool refresh, int position, qint32 size,
                          const QString &album, const QString &artist, const QString &title);
    // The same for a path the caller knows the list does not hold: no
    // lookup. The new entry's index.
    int AppendDownloadedFile(const QString &path, TMdrSongType songType, bool refresh, int position, qint32 size,
                             const QString &album, const QString &artist, const QString &title);
    // Fills the finished list again when it shows the finished catalogue.
    void RefreshDownloadedView();
    // The task as a now-playing entry: its index, or -1.
    int PlayDownloadedTask(TUltraMultiDownloadItem *task);
    // Reserved: gathers nothing.
    bool CollectSelectedSongs(QList<TMdrLocalDownItemObject *> &list) const;
    // The two catalogue roots; the first focused when none is.
    void RefreshCatalog();
    // The selected rows as now-playing entries, the first of them played.
    void PlaySelectedDownloaded();
    // The entries of the selected finished rows, in list order.
    QList<TMdrLocalDownItemObject *> SelectedDownloaded() const;
    // The catalogue the finished list shows.
    TMdrLocalDownItemObject *ShownCatalog() const { return FShownCatalog; }
    void ShowDownloadedCatalog(TMdrLocalDownItemObject *catalog);
    // The task list again from TaskList; its panel shows while there are
    // tasks.
    void RecountTasks();
    static constexpr int TaskPanelHeight = 160;

    // Row texts of the lists.
    QString FinishedText(const TMdrLocalDownItemObject *entry, int column) const;
    QString TaskText(const TUltraMultiDownloadItem *task, int column) const;
    // The same as if the task were in state.
    QString TaskText(const TUltraMultiDownloadItem *task, int column, TUltraMultiDownloadState state) const;

    static QString DownloadingItemsFile();
    static QString LocalDownManFile();

    // Reads DownloadingItems.dat when it exists. A file that cannot be read
    // whole is left as it is and never saved over in this run.
    void LoadLists();
    // The download group's job, connection and retry limits into the task
    // list, and its naming modes into the centre.
    void ApplyDownloadSettings();
    void LoadTargetFolderHistory();
    bool SaveTargetFolderHistory();
    // DownloadingItems.dat, then LocalDownMan.dat; false when one was not
    // written.
    bool SaveLists();
    // LocalDownMan.dat a moment after a change of the finished list, as the
    // now-playing list is saved: a kill loses no song that landed before
    // it, and many changes in a row make one save.
    void SaveLocalDownloadsSoon();
    static constexpr int SaveLocalDownloadsDelayMs = 250;
    QTimer *tmSaveLocalDownloads;
    // Every task from the last to the first, then the speed timer.
    void StopAllDownloads();
    // Removes a task that is still in the task list (anything else is left
    // alone) with its song data, and saves DownloadingItems.dat.
    void RemoveFinishedTask(TUltraMultiDownloadItem *task);

    // Copies the song into the download folder and records it at the front
    // of the finished list; the stored path, or empty when there is no file
    // or the copy failed. Never over a file of other bytes: the song then
    // takes a free name by the downloads' rule ("name(1).ext"); a file of
    // its name with the same bytes is the song, and nothing is copied.
    QString SendSongToDownloadFolder(const TMdrDownloadedSongData &song);
    // The name SendSongToDownloadFolder gives the song when no other file
    // holds it; empty without a file.
    QString GetTargetPathOfSong(const TMdrDownloadedSongData &song);

    // The first task or finished song searched with keyword (any case); -1.
    int IndexOfDownloadingKeyword(const QString &keyword) const;
    int IndexOfDownloadedKeyword(const QString &keyword) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateActions();
    void CreateLayout();
    void CreateMenus();
    void BindLists();
    void TranslateLists();
    quint32 Now() const;
    bool Confirm(const QString &key, const QString &text);
    void FillDownloadedView();
    void UpdateCount();
    TMdrLocalDownItemObject *EntryOf(const TUltraTreeNode *node) const;
    TUltraMultiDownloadItem *TaskOf(const TUltraTreeNode *node) const;
    TUltraTreeNode *NodeOfTask(const TUltraMultiDownloadItem *task) const;
    QList<TUltraMultiDownloadItem *> ChosenTasks() const;
    void CatalogFocusChanged();
    // The catalogue only wider, when its names need it whole.
    void FitCatalogToNames();
    void ShowTaskPanel(bool shown);
    // Task events: a row or, for progress, the whole list.
    void RepaintTask(TUltraMultiDownloadItem *task);
    void TaskProgressed();
    // Commands.
    void DeleteDownloadedFromList();
    void DeleteDownloadedToTrash();
    void LocateDownloaded();
    void OpenTargetFolder();
    void ResumeDownloading();
    void PauseDownloading();
    void DeleteDownloading();
    void DownloadingDoubleClicked();
    void Translate();
    void BindTaskEvents();
    // A task of the list finished: its file named after its type, played
    // when the settings say so, recorded, indexed and announced; then the
    // task is handed to the main window to be removed.
    void TaskFinished(TUltraMultiDownloadItem *task);
    void RenameAsfFile(TUltraMultiDownloadItem &task);
    void PlayFinishedTask(TUltraMultiDownloadItem *task);
    void RecordFinishedTask(const TUltraMultiDownloadItem &task);
    void IndexFinishedFile(const TUltraMultiDownloadItem &task);
    void ShowFinishedBalloon(const TUltraMultiDownloadItem &task);
    void ShowFailedBalloon(const TUltraMultiDownloadItem &task);
    void PostRemoveTask(const TUltraMultiDownloadItem &task);
    void FireDownloadChanged();
    bool SaveLocalDownloads();
    TMdrMediaSettings *Settings() const;
    QString BuildTargetPath(const TMdrDownloadedSongData &song) const;
    void RecordFinished(const TMdrDownloadedSongData &song, const QString &target);

    TMdrMediaSettings *FSettings;
    QStackedLayout *FListStack = nullptr;
    QLabel *FCountTitle = nullptr;
    QLabel *FTaskTitle = nullptr;
    // What the catalogue's nodes point at.
    quint8 FCatalogKinds[2] = {ckDownloaded, ckMediaLib};
    QSplitter *FTaskSplitter = nullptr;
    // The header sorts of the lists, freed with the window.
    std::vector<QPointer<TUltraSkinTreeAdapter>> FSortAdapters;
    TMdrLocalDownItemObject *FShownCatalog = nullptr;
    quint32 FLastTaskRepaint = 0;
    bool FTaskRepainted = false;
    std::unique_ptr<TUltraMultiDownloadMan> FTaskList;
    std::unique_ptr<TMdrLocalDownloadLists> FLocalDownloads;
    // Writes LocalDownMan.dat: after a change on its own thread, a long list
    // would hold up the window; at the end on this one.
    std::unique_ptr<TMdrBackgroundFileWriter> FLocalDownloadsWriter;
    std::unique_ptr<TMdrTargetFolderHistoryItem> FFolderHistory;
    std::unique_ptr<TMdrQuickMediaLibrary> FQuickIndex;
    std::unique_ptr<TUltraRegIniFile> FIniFile;
    bool FTaskListUnreadable = false;
    bool FLocalDownloadsUnreadable = false;
};
