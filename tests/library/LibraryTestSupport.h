#pragma once

#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/ListItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongItems.h"
#include "media/MediaFixtures.h"
#include "support/StreamRecords.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

// A one-second tone that ffmpeg encodes once per test program into a folder
// of its own (channels, ffmpeg's output options), for tests that copy and
// tag it; empty when ffmpeg or python3-mutagen is missing or ffmpeg failed.
inline QString sharedTone(const QString &name, int channels, const QStringList &codec)
{
    static QTemporaryDir folder;
    static std::map<QString, QString> made;
    if (const auto found = made.find(name); found != made.end())
        return found->second;
    QString path;
    if (fixtures::haveFfmpeg() && fixtures::haveMutagen() && folder.isValid()) {
        path = folder.path() + "/" + name;
        if (!fixtures::encodeTone(path, 1.0, 44100, channels, codec))
            path.clear();
    }
    return made[name] = path;
}

// A library in a folder of its own, with helpers that build items the way
// the library's callers do: through the groups' factories and sorted adds.
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        manager = newManager();
    }

    std::unique_ptr<TMdrMediaManager> newManager() const
    {
        return std::make_unique<TMdrMediaManager>(nullptr, FDir.path());
    }

    QString folder() const { return FDir.path() + QLatin1Char('/'); }
    QString libraryFile(TMdrMediaManager::TGroup group) const
    {
        return manager->GroupFilePath(group);
    }
    QString countersFile() const { return folder() + "Librarys/MediaLinksSetting.dat"; }

    TMdrArtistItem *addArtist(const QString &name, TMdrArtistItemType type = aitLocalFile)
    {
        TMdrArtistItem *artist = manager->NewArtist();
        artist->SetArtistName(name);
        artist->ArtistType = type;
        manager->GetArtists()->AddArtist(artist);
        return artist;
    }

    TMdrAlbumItem *addAlbum(const QString &name, TMdrArtistItem *artist = nullptr)
    {
        TMdrAlbumItem *album = manager->GetAlbums()->NewAlbum();
        album->SetAlbumName(name);
        if (artist)
            album->SetArtistId(artist->ArtistId);
        manager->GetAlbums()->AddAlbum(album);
        if (artist)
            artist->Add(manager->NewRefAlbum(artist, album->AlbumId));
        return album;
    }

    TMdrDirectoryItem *addFolder(const QString &path)
    {
        TMdrDirectoryItem *directory = manager->NewDirectory();
        directory->SetDirTitle(QDir(path).dirName());
        directory->SetDirectory(path);
        manager->GetDirectories()->AddDirectory(directory);
        return directory;
    }

    TMdrFileItem *addFile(const QString &path, TMdrDirectoryItem *directory = nullptr)
    {
        TMdrFileItem *file = manager->GetFiles()->NewFile();
        file->SetFileName(path);
        if (directory) {
            file->DirId = directory->DirId;
            TMdrRefFileItem *ref = manager->NewRefFile(directory);
            ref->SetFileId(file->FileId);
            directory->Add(ref);
        }
        manager->GetFiles()->AddFile(file);
        return file;
    }

    // A song of a file, in its album; ids 0 leave it without artist, album
    // or file.
    TMdrSongItem *addSong(const QString &title, TMdrAlbumItem *album = nullptr,
                          TMdrFileItem *file = nullptr)
    {
        TMdrSongItem *song = manager->GetSongs()->NewSong();
        song->SetTitle(title);
        if (file) {
            song->SetFileId(file->FileId);
            file->SongId = song->SongId;
        }
        if (album) {
            song->SetAlbumId(album->AlbumId);
            song->SetArtistId(album->ArtistId());
        }
        manager->GetSongs()->AddSong(song);
        if (album) {
            TMdrRefSongItem *ref = manager->NewRefSong(album);
            ref->SetSongId(song->SongId);
            album->Add(ref);
        }
        return song;
    }

    // A song reference added to a list (genre, combined album).
    static void addReference(TUltraLinkObject *list, TMdrMediaManager &library, TMdrSongItem *song)
    {
        TMdrRefSongItem *ref = library.NewRefSong(list);
        ref->SetSongId(song->SongId);
        list->Add(ref);
    }

    std::unique_ptr<TMdrMediaManager> manager;

private:
    QTemporaryDir FDir;
};

// A folder tree made by a test: files of a given size (sparse), their
// folders made on the way.
class TreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTree.isValid());
        root = FTree.path() + "/";
    }

    QString make(const QString &relative, qint64 size = 200000)
    {
        const QString path = root + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        return path;
    }

    QString root;

private:
    QTemporaryDir FTree;
};

// Sets environment variables for one test and puts them back.
class ScopedEnv
{
public:
    void set(const char *name, const QString &value)
    {
        if (!m_old.contains(name))
            m_old.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv()
    {
        for (auto it = m_old.cbegin(); it != m_old.cend(); ++it)
            it.value() ? qputenv(it.key().constData(), *it.value()) : qunsetenv(it.key().constData());
    }

private:
    QMap<QByteArray, std::optional<QByteArray>> m_old;
};

// Points HOME and the XDG folders into a test's tree: settings, cache and
// data below home, the system's temporary folder elsewhere (the scan never
// walks that one), and the user folders file with these lines.
inline void useTestHome(ScopedEnv &env, const QString &home, const QString &tempFolder, const QByteArray &userDirs)
{
    env.set("HOME", home);
    env.set("XDG_CONFIG_HOME", home + ".config");
    env.set("XDG_CACHE_HOME", home + ".cache");
    env.set("XDG_DATA_HOME", home + ".local/share");
    env.set("TMPDIR", tempFolder);
    QDir().mkpath(home + ".config");
    QDir().mkpath(tempFolder);
    fixtures::writeFile(home + ".config/user-dirs.dirs", userDirs);
}
