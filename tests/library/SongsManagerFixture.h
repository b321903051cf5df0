#pragma once

#include "LibraryTestSupport.h"
#include "foundation/LocalSettings.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/SongManager.h"
#include "support/QtApp.h"

#include <QJsonArray>
#include <QMap>

#include <algorithm>
#include <functional>

// Starts the scan as the library window does and waits until what it found
// is in the library (a scanned computer starts none).
inline bool scanUntilApplied(TMdrSongsManager &songs, TMdrLocalManager &local)
{
    songs.StartScan();
    if (!testsupport::processEventsUntil([&] { return !local.Scanning.load(); }, 120000))
        return false;
    // The batches the scan queued before it ended.
    QCoreApplication::processEvents();
    return testsupport::processEventsUntil([&] { return songs.PendingFiles() == 0 && !songs.ImportRunning(); }, 120000);
}

// A songs manager over a library in a temporary program folder, with its
// own local settings (no size filter), a clock the test turns, and media
// files made by ffmpeg and tagged by mutagen.
class SongsManagerTest : public TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        FToneMp3 = sharedTone("tone.mp3", 1, {"-c:a", "libmp3lame", "-b:a", "64k"});
        FToneFlac = sharedTone("tone.flac", 1, {"-c:a", "flac"});
        FTones = new QTemporaryDir;
    }
    static void TearDownTestSuite()
    {
        delete FTones;
        FTones = nullptr;
        FTagged.clear();
    }

    void SetUp() override
    {
        testsupport::ensureQtApp();
        TreeTest::SetUp();
        if (FToneMp3.isEmpty() || FToneFlac.isEmpty())
            GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
        program = root + "program/";
        options = std::make_unique<TMdrLocalSettings>();
        options->LocalSet->FileSizeFilterUsed = false;
        openLibrary();
    }

    // A new media center and songs manager over the program folder, which
    // load the library found there; beforeLoad binds the manager first.
    void openLibrary(const std::function<void(TMdrSongsManager &)> &beforeLoad = nullptr)
    {
        center = std::make_unique<TMdrMediaCenter>(nullptr, program);
        center->LocalMan()->IniFileName = program + "kavo.ini";
        songs = std::make_unique<TMdrSongsManager>();
        songs->SetOptions(options.get());
        songs->WorkPath = program;
        songs->SetClock([this] { return now; });
        songs->SetMediaCenter(center.get());
        if (beforeLoad)
            beforeLoad(*songs);
        songs->LoadLibrary();
    }

    void TearDown() override
    {
        songs.reset();
        center.reset();
    }

    TMdrMediaManager *library() const { return center->LocalMan()->MediaManager(); }

    // An MP3 of the tone at root + relative with these names in its tags.
    QString mp3(const QString &relative, const QString &artist, const QString &album, const QString &title)
    {
        const QString key = artist + '\n' + album + '\n' + title;
        if (!FTagged.contains(key)) {
            const QString tagged = FTones->path() + QString("/t%1.mp3").arg(FTagged.size());
            EXPECT_TRUE(QFile::copy(FToneMp3, tagged));
            QJsonArray frames;
            for (const auto &[id, text] : {std::pair{"TPE1", artist}, {"TALB", album}, {"TIT2", title}})
                if (!text.isEmpty())
                    frames.append(QJsonObject{{"id", id}, {"text", text}});
            if (!frames.isEmpty())
                fixtures::mutagen("id3-write", tagged, {{"frames", frames}, {"version", 3}});
            FTagged.insert(key, tagged);
        }
        return place(FTagged.value(key), relative);
    }

    QString flac(const QString &relative, const QString &artist, const QString &album, const QString &title)
    {
        const QString path = place(FToneFlac, relative);
        fixtures::mutagen("flac-write", path,
                          {{"clear", true}, {"tags", QJsonObject{{"ARTIST", artist}, {"ALBUM", album}, {"TITLE", title}}}});
        return path;
    }

    QString text(const QString &relative, const QByteArray &bytes)
    {
        const QString path = root + relative;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(fixtures::writeFile(path, bytes));
        return path;
    }

    TMdrSongItem *songTitled(const QString &title) const
    {
        TMdrAllSongLinks *all = library()->GetSongs();
        for (int i = 0; i < all->GetSongCount(); ++i)
            if (TMdrSongItem *song = all->GetSong(i); song && song->Title() == title)
                return song;
        return nullptr;
    }

    TMdrArtistItem *artistNamed(const QString &name) const
    {
        TMdrAllArtistLinks *all = library()->GetArtists();
        return all->GetArtist(all->IndexOfArtist(name, aitNone));
    }

    TMdrAlbumItem *albumNamed(const QString &name) const
    {
        TMdrAllAlbumLinks *all = library()->GetAlbums();
        for (int i = 0; i < all->GetAlbumCount(); ++i)
            if (TMdrAlbumItem *album = all->GetAlbum(i); album && album->AlbumName() == name)
                return album;
        return nullptr;
    }

    // Every artist's albums and their songs ("Artist/Album/Title", an empty
    // album as "Artist/Album/-"), then the group sizes. A song that its
    // album does not list, or whose artist or album is gone, shows as
    // "stray:Title".
    QStringList describe() const
    {
        QStringList lines;
        TMdrAllArtistLinks *artists = library()->GetArtists();
        for (int a = 0; a < artists->GetArtistCount(); ++a) {
            const TMdrArtistItem *artist = artists->GetArtist(a);
            for (int b = 0; artist && b < artist->GetAlbumCount(); ++b) {
                const TMdrAlbumItem *album = artist->GetAlbum(b);
                if (!album)
                    continue;
                const QString prefix = artist->ArtistName() + '/' + album->AlbumName() + '/';
                if (album->GetSongCount() == 0)
                    lines.append(prefix + '-');
                for (int s = 0; s < album->GetSongCount(); ++s)
                    if (const TMdrSongItem *song = album->GetSong(s))
                        lines.append(prefix + song->Title());
            }
        }
        TMdrAllSongLinks *all = library()->GetSongs();
        for (int i = 0; i < all->GetSongCount(); ++i) {
            const TMdrSongItem *song = all->GetSong(i);
            const TMdrAlbumItem *album = song ? song->GetAlbumItem() : nullptr;
            if (song && (!album || !song->GetArtistItem() || album->IndexOfSongId(song->SongId) < 0))
                lines.append("stray:" + song->Title());
        }
        lines.sort();
        lines.append(QString("songs=%1 albums=%2 artists=%3 files=%4 folders=%5")
                         .arg(all->GetSongCount())
                         .arg(library()->GetAlbums()->GetAlbumCount())
                         .arg(artists->GetArtistCount())
                         .arg(library()->GetFiles()->GetFileCount())
                         .arg(library()->GetDirectories()->GetDirectoryCount()));
        return lines;
    }

    // Until every found and imported file is applied and no import runs.
    bool settle(int timeoutMs = 60000)
    {
        return testsupport::processEventsUntil([this] { return songs->PendingFiles() == 0 && !songs->ImportRunning(); },
                                               timeoutMs);
    }

    QString program;
    qint64 now = 1000000;
    std::unique_ptr<TMdrMediaCenter> center;
    std::unique_ptr<TMdrLocalSettings> options;
    std::unique_ptr<TMdrSongsManager> songs;

private:
    QString place(const QString &from, const QString &relative)
    {
        const QString path = root + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(from, path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    static inline QString FToneMp3;
    static inline QString FToneFlac;
    // Tagged copies of the tone, one per set of names.
    static inline QTemporaryDir *FTones = nullptr;
    static inline QMap<QString, QString> FTagged;
};
