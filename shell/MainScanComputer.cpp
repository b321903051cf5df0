// The main window's part of the play centre's "Scan Computer": the scan
// window hands what it found to the now-playing list and to the finished
// downloads.
#include "shell/DownMain.h"

#include "libraryui/ScanComputerWnd.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "platform/Paths.h"
#include "shell/DownloadCenterWnd.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <memory>
#include <optional>

namespace {

// What the two lists hold while scanned songs are handed over: looked up
// once, a slice at a time, then kept up to date with what the hand-over
// adds, so that each song costs the same however long the lists are. A song
// either list holds already is not added to it again.
struct TScanHandOverLookup
{
    QSet<QString> Playing;        // the now-playing entries' files
    QHash<QString, int> Finished; // a finished download's file: its index
    int NextEntry = 0;
    int NextRecord = 0;

    // Looks further for about ms; true once both lists are looked up.
    bool Prepare(const TMdrSimplePlaylistManager *engine, const TMdrLocalDownItemObject *catalog, int ms)
    {
        QElapsedTimer slice;
        slice.start();
        const int entries = engine ? engine->EntryCount() : 0;
        const int records = catalog ? catalog->Count() : 0;
        while (slice.elapsed() < ms) {
            if (NextEntry < entries) {
                Playing.insert(platform::comparablePath(engine->GetPlayItem(NextEntry++)->FileName));
            } else if (NextRecord < records) {
                const int index = NextRecord++;
                if (const TMdrLocalDownItemObject *record = catalog->GetItem(index))
                    Finished.insert(platform::comparablePath(record->Task().TargetPath()), index);
            } else {
                return true;
            }
        }
        return false;
    }

    // The finished download of the file, checked: the list may have changed
    // between two slices of the hand-over.
    const TMdrLocalDownItemObject *FinishedRecord(const TMdrLocalDownItemObject *catalog, const QString &key)
    {
        const auto found = Finished.constFind(key);
        if (found == Finished.cend())
            return nullptr;
        const TMdrLocalDownItemObject *record = catalog ? catalog->GetItem(found.value()) : nullptr;
        if (record && platform::comparablePath(record->Task().TargetPath()) == key)
            return record;
        for (int i = 0; catalog && i < catalog->Count(); ++i)
            if (platform::comparablePath(catalog->GetItem(i)->Task().TargetPath()) == key) {
                Finished.insert(key, i);
                return catalog->GetItem(i);
            }
        Finished.remove(key);
        return nullptr;
    }
};

} // namespace

TfmScanComputer *TfmZa3DerIrav::ScanComputerWindow()
{
    if (FScanComputer)
        return FScanComputer.get();
    FScanComputer = std::make_unique<TfmScanComputer>();
    TfmScanComputer &window = *FScanComputer;
    auto lookup = std::make_shared<std::optional<TScanHandOverLookup>>();
    const auto finishedCatalog = [this]() -> TMdrLocalDownItemObject * {
        return FDownloadCenter ? FDownloadCenter->LocalDownloads().FinishedCatalog() : nullptr;
    };
    window.OnHandOverPrepare = [this, lookup, finishedCatalog](int ms) {
        if (!lookup->has_value())
            lookup->emplace();
        return (*lookup)->Prepare(FPlayCenter ? FPlayCenter->Playlist() : nullptr, finishedCatalog(), ms);
    };
    window.OnHandOverEnd = [this, lookup] {
        lookup->reset();
        if (FPlayCenter) {
            FPlayCenter->SaveSongLinks();
            FPlayCenter->SavePlaylistSoon();
        }
    };
    window.OnAddToNowPlaying = [this, lookup, finishedCatalog](const TMdrScanSongItem &item) {
        if (!FPlayCenter || !lookup->has_value())
            return -1;
        const QString key = platform::comparablePath(item.FileName);
        if ((*lookup)->Playing.contains(key))
            return -1;
        const int index = FPlayCenter->AddScannedSong(item, (*lookup)->FinishedRecord(finishedCatalog(), key));
        if (index >= 0)
            (*lookup)->Playing.insert(key);
        return index;
    };
    window.OnAddToDownloaded = [this, lookup](const TMdrScanSongItem &item) {
        if (!FDownloadCenter || !lookup->has_value())
            return;
        const QString key = platform::comparablePath(item.FileName);
        if ((*lookup)->Finished.contains(key))
            return;
        const int index = FDownloadCenter->AppendDownloadedFile(item.FileName, item.SongType, false, -1, item.FileSize,
                                                                item.Album, item.Artist, item.Title);
        if (index >= 0)
            (*lookup)->Finished.insert(key, index);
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
