// The songs manager's work between threads: what a reader read of a file,
// the batches and playlist files queued for the library thread, and the
// helpers the scan and the imports share. Internal to the songs manager.
#pragma once

#include "library/FileScanner.h"
#include "library/LocalManager.h"
#include "library/SongGetter.h"
#include "library/SongManager.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"
#include "media/PlaylistFormat.h"
#include "media/SongData.h"
#include "platform/MessageWindow.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace songs_manager_detail {

inline const QString kAlbumArtFile = QStringLiteral("ScanAlbumArtPictures.dat");
// Import results read ahead of the library thread.
constexpr int kImportReadAhead = 8;
// Batches of a playlist file's entries queued at a time.
constexpr int kPlaylistBatchesAhead = 8;
// Time one turn of the event loop may spend applying files: short enough
// for the window to keep up, long enough that a turn's own cost is small
// beside it (a file takes about a tenth of a millisecond).
constexpr qint64 kApplySliceMs = 20;

inline qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline QString extOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

inline bool isPictureExt(const QString &ext)
{
    static const QStringList pictures = {".JPG", ".JPEG", ".GIF", ".BMP", ".PNG"};
    return pictures.contains(ext);
}

inline platform::MessageId batchReadMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"SongsManBatchRead");
    return id;
}

// Media files whose tags the library reads: no pictures, playlists or CUE
// sheets.
inline bool hasTagsToRead(const QString &path)
{
    const QString ext = extOf(path);
    if (ext.isEmpty() || ext == QLatin1String(".CUE") || isPictureExt(ext))
        return false;
    TMdrMediaFileFormat format;
    format.LookupExt(ext);
    return format.Found && !format.IsPlaylist();
}

inline platform::MessageId playlistReadMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"SongsManPlaylistRead");
    return id;
}

// A save posted to the library's writer ended: (generation, saved).
inline platform::MessageId postedSaveMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"SongsManPostedSave");
    return id;
}

inline platform::MessageId importedFileMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"SongsManImportedFile");
    return id;
}

inline QString folderOf(const QString &path)
{
    return QFileInfo(platform::fromStoredPath(path)).path();
}

} // namespace songs_manager_detail

// What a reader off the library thread read of one file: its tags, and
// what adding it to the library needs, so that the library thread does not
// open it again.
struct TMdrSongsManager::TFileRead
{
    TMdrSongData Record;
    TMdrReadFileFacts Facts;

    // nullptr when the file cannot be read. knownSize: the size the walk
    // saw, -1 when not known.
    static std::shared_ptr<const TFileRead> Read(TMdrSongGetter &reader, const QString &path, qint64 knownSize = -1)
    {
        reader.SetFileName(path, knownSize);
        if (reader.FileName().isEmpty())
            return nullptr;
        auto read = std::make_shared<TFileRead>();
        read->Record.Assign(reader.Data());
        read->Facts.Size = reader.FileSize();
        read->Facts.SongType = reader.Data().SongType;
        return read;
    }
};

// The tags of a batch of found files, read by a reader of the pool; one
// read per file, nullptr where there was nothing to read.
struct TMdrSongsManager::TBatchReads
{
    QStringList Files;
    QList<qint64> Sizes; // as the walk saw them; empty when not known
    std::vector<std::shared_ptr<const TFileRead>> Reads;
    std::atomic<bool> Ready{false};
};

// The entries of a playlist file, read by the pool: a list of thousands
// of entries takes a while to read.
struct TMdrSongsManager::TPlaylistRead
{
    QString Path;
    QStringList Entries;
    qsizetype Next = 0; // the first entry not queued yet

    static std::shared_ptr<TPlaylistRead> Read(const QString &path)
    {
        auto read = std::make_shared<TPlaylistRead>();
        read->Path = path;
        const QString local = platform::fromStoredPath(path);
        if (!QFileInfo(local).isFile())
            return read;
        TMdrFormatsCore formats;
        formats.SetFileName(local);
        TMdrPlaylistFormat *list = formats.Playlist();
        if (list)
            list->SetFileName(local);
        if (!list || !list->ReadPlaylist())
            return read;
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (const TMdrPlaylistFormatItem *entry = list->GetItem(i))
                read->Entries.append(QDir::cleanPath(platform::fromStoredPath(entry->FileName)));
        return read;
    }
};

// The playlist a playlist file's entries go to, named so that it is found
// again only while it stands in its group: its address and its link id.
struct TMdrSongsManager::TPlaylistTarget
{
    TMdrPlaylistItems *Playlist = nullptr;
    qint32 LinkId = 0;
};

// One entry of the queue of files waiting for the library thread: a batch
// of found files (or of a playlist file's entries), or one imported file
// read by the import thread.
struct TMdrSongsManager::TPendingWork
{
    std::shared_ptr<TUltraScanBatch> Batch;
    std::shared_ptr<TBatchReads> Reads;
    std::shared_ptr<TPlaylistTarget> Playlist;
    std::shared_ptr<TPlaylistRead> PlaylistRead;
    int Next = 0;
    QString ImportPath;
    std::shared_ptr<const TFileRead> Read; // nullptr: the file could not be read
    quint64 Generation = 0;
    bool ImportDone = false;
    std::shared_ptr<std::atomic<int>> Outstanding;

    ~TPendingWork()
    {
        if (Outstanding)
            --*Outstanding;
    }
    TPendingWork() = default;
    TPendingWork(TPendingWork &&other) noexcept
        : Batch(std::move(other.Batch))
        , Reads(std::move(other.Reads))
        , Playlist(std::move(other.Playlist))
        , PlaylistRead(std::move(other.PlaylistRead))
        , Next(other.Next)
        , ImportPath(std::move(other.ImportPath))
        , Read(std::move(other.Read))
        , Generation(other.Generation)
        , ImportDone(other.ImportDone)
        , Outstanding(std::exchange(other.Outstanding, nullptr))
    {
    }
    TPendingWork &operator=(TPendingWork &&) = delete;
};
