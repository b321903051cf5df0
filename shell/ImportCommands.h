#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class TBatchSongListMan;
class TfmMelvane;
class TfmPlayCenter;
class TfmSongListBatchDownloader;
class TfmViewZhangMenAlbum;
class TfmZa3DerIrav;
class TMdrMusicExportAlbum;
class TMdrMusicExportAlbumsHistory;
class TMdrZhangMenExpert;

// The play centre's imports: portal album pages, song lists (linked pages,
// portal pages and ";" lists) and artist-set files, checked by the user
// and queued as silent searches. One import at a time: one asked for
// meanwhile waits and runs after it ends. Page scans report their end on
// the GUI thread and the import goes on from there.
class TMdrImportCommands : public QObject
{
public:
    // Made by the window with its play centre; binds the centre's import
    // actions to itself. The window's import hooks reach it too.
    TMdrImportCommands(TfmZa3DerIrav &Window, TfmPlayCenter &Center);
    ~TMdrImportCommands() override;
    // The set window's albums, keywords and picture go to the main window.
    void BindSetWindow(TfmMelvane &Form);

    // An album page is scanned and shown; another page is read as a song
    // list. False for an empty Url or a page that could not be asked for.
    bool ImportWebUrl(const QString &Url);
    // The album's keywords queued into the view's sub-folder and the album
    // kept there as a set album.
    void DownloadAlbum(TMdrMusicExportAlbum &Album);
    // Every keyword of List queued silently, then downloads started.
    void DownloadSongList(TBatchSongListMan &List);
    // Searches and downloads the entries just added, starting downloads
    // stopped since the list last ran empty.
    void SearchAndDownload();
    // Shows the set of FileName; on "Download" its albums are saved and
    // its songs queued. False for a missing or unreadable file (the user is
    // told about one that cannot be read), when the user cancels, and when
    // it waits behind another import. Retires the preset set once a set was
    // shown.
    bool ImportMelvaneFile(const QString &FileName);
    // A ";" list handed over by a link: the dialog, then the checked songs.
    bool RunSongListBatchDownloader(const QString &KeywordsText);
    // The preset set, once offered, lies as "ReadyMelvane.melv". Always
    // false.
    static bool RetirePresetMelvane();
    // Preset.melv of the program folder.
    static QString PresetMelvaneFile();

    // True from an import's start until it ended.
    bool Busy() const { return FBusy; }
    int Waiting() const { return int(FWaiting.size()); }

    TMdrZhangMenExpert *ZhangMenExpert() const { return FZhangMenExpert.get(); }
    TMdrMusicExportAlbumsHistory *AlbumsHistory() const { return FAlbumsHistory.get(); }
    TBatchSongListMan *SongListMan() const { return FSongListMan.get(); }
    // The portal's home page of the rules file; empty when none is set.
    QString PortalHomeUrl() const;

private:
    void Finished();
    void StartWebUrl(const QString &Url);
    void StartSongListDialog(const QString &KeywordsText);
    bool ShowMelvaneFile(const QString &FileName);
    // A set file that could not be read: the user is told which and why.
    void TellSetNotOpened(const QString &FileName);
    void AlbumScanned(bool Ok);
    void SongListLoaded(bool Ok);
    bool ExecuteSongListDialog();
    void BindPlayCenter();
    // The hourglass while a page is read, restored however it ends.
    void SetHourglass(bool On);

    TfmZa3DerIrav &FWindow;
    TfmPlayCenter &FCenter;
    std::unique_ptr<TMdrZhangMenExpert> FZhangMenExpert;
    std::unique_ptr<TMdrMusicExportAlbumsHistory> FAlbumsHistory;
    std::unique_ptr<TBatchSongListMan> FSongListMan;
    QPointer<TfmViewZhangMenAlbum> FAlbumView;
    QPointer<TfmSongListBatchDownloader> FSongListDialog;
    std::deque<std::function<void()>> FWaiting;
    bool FBusy = false;
    bool FHourglass = false;
};
