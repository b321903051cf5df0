#pragma once

#include "foundation/UltraTranslation.h"
#include "platform/MessageWindow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class TMdrDownloadedSongData;
class TMdrLocalDownloadLists;
class TMdrLocalDownloadManager;
class TMdrMediaSettings;
class TMdrQuickMediaLibrary;
class TMdrTargetFolderHistoryItem;
class TfmPlayCenter;
class TUltraMultiDownloadItem;
class TUltraMultiDownloadMan;
class TUltraRegIniFile;

// The download centre: the record of the songs that arrived in the download
// folder (LocalDownMan.dat), where a song is stored there, the download
// folders chosen so far, and the list of segmented download tasks
// (DownloadingItems.dat). The main window makes it once, hidden; its own
// window, lists and commands come later.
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
    // Every task from the last to the first, then the speed timer.
    void StopAllDownloads();
    // Removes a task that is still in the task list (anything else is left
    // alone) with its song data, and saves DownloadingItems.dat.
    void RemoveFinishedTask(TUltraMultiDownloadItem *task);

    // Copies the song into the download folder and records it at the front
    // of the finished list; the stored path, or empty when there is no file
    // or the copy failed (an older file of that name then stays whole).
    QString SendSongToDownloadFolder(const TMdrDownloadedSongData &song);
    // Where SendSongToDownloadFolder would store the song; empty without a
    // file.
    QString GetTargetPathOfSong(const TMdrDownloadedSongData &song);

    // The first task or finished song searched with keyword (any case); -1.
    int IndexOfDownloadingKeyword(const QString &keyword) const;
    int IndexOfDownloadedKeyword(const QString &keyword) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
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
    std::unique_ptr<TUltraMultiDownloadMan> FTaskList;
    std::unique_ptr<TMdrLocalDownloadLists> FLocalDownloads;
    std::unique_ptr<TMdrTargetFolderHistoryItem> FFolderHistory;
    std::unique_ptr<TMdrQuickMediaLibrary> FQuickIndex;
    std::unique_ptr<TUltraRegIniFile> FIniFile;
    bool FTaskListUnreadable = false;
    bool FLocalDownloadsUnreadable = false;
};
