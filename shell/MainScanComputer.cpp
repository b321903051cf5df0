// The main window's part of the play centre's "Scan Computer": the scan
// window hands what it found to the now-playing list and to the finished
// downloads.
#include "shell/DownMain.h"

#include "nowplaying/PlayCenterWnd.h"
#include "nowplaying/ScanComputerWnd.h"
#include "shell/DownloadCenterWnd.h"

TfmScanComputer *TfmZa3DerIrav::ScanComputerWindow()
{
    if (FScanComputer)
        return FScanComputer.get();
    FScanComputer = std::make_unique<TfmScanComputer>();
    TfmScanComputer &window = *FScanComputer;
    window.OnAddToNowPlaying = [this](const TMdrScanSongItem &item) {
        return FPlayCenter ? FPlayCenter->AddLocalSongWithInfo(item.FileName, item.SongType, false, -1, false,
                                                               item.FileSize, item.Album, item.Artist, item.Title)
                           : -1;
    };
    window.OnAddToDownloaded = [this](const TMdrScanSongItem &item) {
        if (FDownloadCenter)
            FDownloadCenter->AddDownloadedFile(item.FileName, item.SongType, false, -1, item.FileSize, item.Album,
                                               item.Artist, item.Title);
    };
    window.OnRefreshNowPlaying = [this](bool forced) {
        if (!FPlayCenter)
            return;
        if (forced)
            FPlayCenter->ForceRefreshPlaylistTree();
        else
            FPlayCenter->RefreshPlaylistTree();
    };
    window.OnRefreshDownloaded = [this] {
        if (FDownloadCenter)
            FDownloadCenter->RefreshDownloadedView();
    };
    return FScanComputer.get();
}

void TfmZa3DerIrav::ShowScanComputer()
{
    ScanComputerWindow()->Execute();
}
