// Size and speed of the library model: a library of 100,000 songs (files
// in 5,000 folders, 10,000 albums of 2,000 artists, genres, combined
// albums, playlists and habits) is built through the model and saved; a
// fresh process then loads it with LoadAllGroups. Reported: build, save
// and load times, and the resident memory of the loading process.
//
// Beside the load stands what touching as much fresh memory costs on the
// machine (page faults, which virtual machines make dear), and the load
// again with the heap on transparent huge pages (one fault per 2 MB).
//
//   bench_library              builds, then loads five times in fresh processes
//   bench_library build DIR    builds and saves a library in DIR
//   bench_library load DIR     loads the library of DIR
//   bench_library groups DIR   loads it group by group, each timed
//   bench_library saving DIR   loads it, then saves it on this thread and
//                              on the writer's thread while an event loop
//                              turns: the longest stall of that loop beside
//                              the save's own time
//   bench_library storm DIR    loads it through the songs manager and, as a
//                              user who keeps editing, rates a song every
//                              50 ms and marks a favourite and plays a song
//                              every 250 ms for 45 s, with the shipped save
//                              timers: the saves begun and the longest
//                              stall of the event loop
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongManager.h"

#include "EventLoopGaps.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kSongs = 100000;
constexpr int kFolders = 5000;
constexpr int kAlbums = 10000;
constexpr int kArtists = 2000;
constexpr int kGenres = 20;

// Resident memory of this process in MB: now and at its peak.
std::pair<double, double> residentMb()
{
    QFile status("/proc/self/status");
    double now = 0;
    double peak = 0;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                now = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
            else if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        }
    return {now, peak};
}

// Titles as a scan finds them: Chinese and Latin words, in no order.
QString songTitle(QRandomGenerator &random, int n)
{
    static const char *const words[] = {"晴天", "稻香", "夜曲", "Love", "Rain", "青花瓷", "Blue",
                                        "Road", "告白气球", "Night", "星晴", "Home"};
    return QString::fromUtf8(words[random.bounded(12)]) + QLatin1Char(' ') +
           QString::fromUtf8(words[random.bounded(12)]) + QLatin1Char(' ') + QString::number(n);
}

int build(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    QRandomGenerator random(20240601);
    TMdrMediaManager library(nullptr, folder);
    library.LoadAllGroups();

    std::vector<TMdrArtistItem *> artists;
    for (int i = 0; i < kArtists; ++i) {
        TMdrArtistItem *artist = library.NewArtist();
        artist->SetArtistName(QStringLiteral("歌手 %1").arg(random.bounded(1000000)));
        library.GetArtists()->AddArtist(artist);
        artists.push_back(artist);
    }
    std::vector<TMdrAlbumItem *> albums;
    for (int i = 0; i < kAlbums; ++i) {
        TMdrArtistItem *artist = artists[size_t(i % kArtists)];
        TMdrAlbumItem *album = library.GetAlbums()->NewAlbum();
        album->SetAlbumName(QStringLiteral("专辑 %1").arg(i));
        album->SetArtistId(artist->ArtistId);
        album->Genres = QStringLiteral("Pop");
        library.GetAlbums()->AddAlbum(album);
        artist->Add(library.NewRefAlbum(artist, album->AlbumId));
        albums.push_back(album);
    }
    std::vector<TMdrDirectoryItem *> folders;
    for (int i = 0; i < kFolders; ++i) {
        TMdrDirectoryItem *directory = library.NewDirectory();
        directory->SetDirectory(QStringLiteral("/home/user/Music/歌手%1/专辑%2").arg(i / 10).arg(i));
        directory->SetDirTitle(QStringLiteral("专辑%1").arg(i));
        library.GetDirectories()->AddDirectory(directory);
        folders.push_back(directory);
    }
    std::vector<TMdrGenreItems *> genres;
    for (int i = 0; i < kGenres; ++i) {
        TMdrGenreItems *genre = library.GetGenres()->NewGenre();
        genre->SetCatalogTitle(QStringLiteral("Genre %1").arg(i));
        library.GetGenres()->AddGenre(genre);
        genres.push_back(genre);
    }

    std::vector<TMdrSongItem *> songs;
    for (int i = 0; i < kSongs; ++i) {
        TMdrDirectoryItem *directory = folders[size_t(i % kFolders)];
        TMdrFileItem *file = library.GetFiles()->NewFile();
        const QString title = songTitle(random, i);
        file->SetFileName(directory->Directory() + QLatin1Char('/') + title + QStringLiteral(".mp3"));
        file->DirId = directory->DirId;
        file->FileSize = 4000000 + i;
        file->SongLength = 240000;
        library.GetFiles()->AddFile(file);
        TMdrRefFileItem *fileRef = library.NewRefFile(directory);
        fileRef->SetFileId(file->FileId);
        directory->Add(fileRef);

        TMdrAlbumItem *album = albums[size_t(i % kAlbums)];
        TMdrSongItem *song = library.GetSongs()->NewSong();
        song->SetTitle(title);
        song->SetFileId(file->FileId);
        song->SetArtistId(album->ArtistId());
        song->SetAlbumId(album->AlbumId);
        song->Genres = QStringLiteral("Pop");
        song->SongLength = 240000;
        file->SongId = song->SongId;
        library.GetSongs()->AddSong(song);
        songs.push_back(song);
        for (TUltraLinkObject *list : {static_cast<TUltraLinkObject *>(album),
                                       static_cast<TUltraLinkObject *>(genres[size_t(i % kGenres)])}) {
            TMdrRefSongItem *ref = library.NewRefSong(list);
            ref->SetSongId(song->SongId);
            if (list->Items(list->Add(ref)) != ref)
                delete ref; // a song of that title is there already
        }
    }
    for (int i = 0; i < 100; ++i) {
        TMdrCombineAlbumItem *combined = library.NewCombineAlbum();
        combined->SetAlbumName(QStringLiteral("精选 %1").arg(i));
        library.GetCombineAlbums()->AddCombineAlbum(combined);
        for (int j = 0; j < 20; ++j) {
            TMdrRefSongItem *ref = library.NewRefSong(combined);
            ref->SetSongId(songs[size_t(random.bounded(kSongs))]->SongId);
            if (combined->Items(combined->Add(ref)) != ref)
                delete ref;
        }
    }
    for (int i = 0; i < 50; ++i) {
        TMdrPlaylistItems *playlist = library.NewPlaylist();
        playlist->SetCatalogTitle(QStringLiteral("播放列表 %1").arg(i));
        library.GetPlaylists()->AddPlaylist(playlist);
        QList<TMdrSongItem *> chosen;
        for (int j = 0; j < 100; ++j)
            chosen << songs[size_t(random.bounded(kSongs))];
        playlist->AddSongs(chosen);
    }
    TMdrAllMyHabitsLinks *habits = library.GetMyHabits();
    for (int i = 0; i < 66; ++i) {
        TMdrSongItem *song = songs[size_t(random.bounded(kSongs))];
        TMdrMyFavoriteSongItem *favorite = habits->MyFavoriteSongs()->NewFavoriteItem();
        favorite->SongItem()->SetSongId(song->SongId);
        if (habits->MyFavoriteSongs()->AddFavorite(favorite) < 0 ||
            habits->MyFavoriteSongs()->IndexOf(favorite) < 0)
            delete favorite;
        auto *played = new TMdrRecentlyPlayedSongItem(habits->RecentlyPlayedSongs());
        played->SongItem()->SetSongId(song->SongId);
        habits->RecentlyPlayedSongs()->Add(played);
        auto *hit = new TMdrTopHitsSongItem(habits->TopHitsSongs());
        hit->SongItem()->SetSongId(song->SongId);
        hit->HitCount = i;
        if (habits->TopHitsSongs()->Items(habits->TopHitsSongs()->Add(hit)) != hit)
            delete hit;
        auto *artistHit = new TMdrTopHitsArtistItem(habits->TopHitsArtists());
        artistHit->ArtistId = artists[size_t(i)]->ArtistId;
        artistHit->SetTitle(artists[size_t(i)]->ArtistName());
        artistHit->HitCount = i;
        habits->TopHitsArtists()->Add(artistHit);
    }
    const qint64 buildMs = timer.restart();
    if (!library.SaveAllGroups(false)) {
        std::fprintf(stderr, "saving failed\n");
        return 1;
    }
    const qint64 saveMs = timer.elapsed();
    std::printf("built %d songs, %d files, %d folders, %d albums, %d artists in %lld ms\n",
                library.GetSongs()->GetSongCount(), library.GetFiles()->GetFileCount(),
                library.GetDirectories()->GetDirectoryCount(), library.GetAlbums()->GetAlbumCount(),
                library.GetArtists()->GetArtistCount(), buildMs);
    std::printf("save: %lld ms\n", saveMs);
    return 0;
}

// A fresh process's load of the library of folder: all groups as
// LoadAllGroups loads them, or (byGroup) one group after the other in its
// order, each timed.
int load(const QString &folder, bool byGroup)
{
    const auto before = residentMb();
    const auto cpuMs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return std::pair(ms(usage.ru_utime), ms(usage.ru_stime));
    };
    const auto cpuBefore = cpuMs();
    QElapsedTimer timer;
    timer.start();
    TMdrMediaManager library(nullptr, folder);
    library.LoadWhenUsed = byGroup;
    library.LoadAllGroups();
    static const char *const names[] = {"songs",   "files",  "albums", "combined", "artists",
                                        "folders", "habits", "genres", "playlists"};
    QByteArray groupTimes;
    for (int group = 0; byGroup && group < TMdrMediaManager::mgGroupCount; ++group) {
        QElapsedTimer each;
        each.start();
        library.GetGroup(TMdrMediaManager::TGroup(group));
        groupTimes += ' ' + QByteArray(names[group]) + ' ' + QByteArray::number(each.nsecsElapsed() / 1e6, 'f', 0);
    }
    const qint64 loadMs = timer.elapsed();
    const auto cpuAfter = cpuMs();
    const auto after = residentMb();
    int failed = 0;
    for (int group = 0; group < TMdrMediaManager::mgGroupCount; ++group)
        failed += library.GroupLoadFailed(TMdrMediaManager::TGroup(group)) ? 1 : 0;
    std::printf("%s: %lld ms for %d songs, %d files, %d albums (%d groups failed)\n",
                byGroup ? "load group by group" : "load", loadMs, library.GetSongs()->GetSongCount(),
                library.GetFiles()->GetFileCount(), library.GetAlbums()->GetAlbumCount(), failed);
    if (byGroup)
        std::printf("  by group, ms:%s\n", groupTimes.constData());
    std::printf("  CPU: %.0f ms user, %.0f ms system\n", cpuAfter.first - cpuBefore.first,
                cpuAfter.second - cpuBefore.second);
    std::printf("resident: %.0f MB after loading (%.0f MB before), peak %.0f MB\n", after.first,
                before.first, after.second);
    // The same amount of fresh memory, touched page by page.
    const size_t bytes = size_t((after.first - before.first) * 1024 * 1024);
    timer.restart();
    std::vector<char *> blocks;
    for (size_t done = 0; done < bytes; done += 1 << 20) {
        blocks.push_back(static_cast<char *>(std::malloc(1 << 20)));
        for (size_t page = 0; page < (1 << 20); page += 4096)
            blocks.back()[page] = 1;
    }
    std::printf("touching %zu MB of fresh memory: %lld ms\n", bytes >> 20, timer.elapsed());
    for (char *block : blocks)
        std::free(block);
    return failed == 0 && library.GetSongs()->GetSongCount() == kSongs ? 0 : 1;
}

// The save of the loaded library, five times each way: on this thread
// (SaveAllGroups), and as the songs manager saves in the background: its
// bytes taken a slice per turn of this thread's event loop, then written on
// the writer's thread. Reported: the save's time, the slices, and the
// longest gap between two turns of the loop (the tests' EventLoopGaps) from
// the take's start until the save was on disk.
int saving(const QString &folder)
{
    TMdrMediaManager library(nullptr, folder);
    library.LoadAllGroups();
    if (library.GetSongs()->GetSongCount() != kSongs)
        return 1;
    // Told by the writer's thread: asking the writer for its generation on
    // this thread would wait for the write in progress.
    std::atomic<quint64> writtenGeneration{0};
    library.OnPostedSave = [&writtenGeneration](quint64 generation, bool saved) {
        if (saved)
            writtenGeneration = generation;
    };
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!library.SaveAllGroups(false))
            return 1;
        const qint64 wholeMs = timer.elapsed();

        QEventLoop loop;
        QTimer slice;
        QTimer written;
        int slices = 0;
        qint64 takenNs = 0;
        quint64 generation = 0;
        QElapsedTimer clock;
        testsupport::EventLoopGaps gaps(0);
        std::unique_ptr<TMdrSaveTake> take = library.BeginSlicedSave();
        QObject::connect(&slice, &QTimer::timeout, [&] {
            ++slices;
            if (library.TakeSaveSlice(*take, TMdrSongsManager::DefaultSaveSliceBudget) != TMdrMediaManager::srTaken)
                return;
            slice.stop();
            takenNs = clock.nsecsElapsed();
            generation = library.PostSlicedSave(std::move(take));
        });
        QObject::connect(&written, &QTimer::timeout, [&] {
            if (generation > 0 && writtenGeneration >= generation)
                loop.quit();
        });
        written.start(0);
        slice.start(0);
        clock.start();
        gaps.start();
        loop.exec();
        gaps.stop();
        const qint64 backgroundNs = clock.nsecsElapsed();
        std::printf("save %d: on this thread %lld ms; in the background %.0f ms, of which the bytes taken in %d "
                    "slices over %.0f ms; longest stall of the event loop %lld ms (%.1f ms of this thread's CPU)\n",
                    i + 1, wholeMs, backgroundNs / 1e6, slices, takenNs / 1e6, gaps.longestWait(),
                    gaps.longestWork());
    }
    return 0;
}

// A user who keeps editing the loaded library while the songs manager saves
// it as the program does: a song rated every 50 ms (as the library window
// rates), a favourite marked and a song played every 250 ms (written on
// their own at once), for 45 s with the shipped quiet spell and bound, so
// that saves begin at the bound while the edits go on. Reported: the saves
// begun and posted, the longest gap between two turns of the event loop
// (and of this thread's CPU), and the longest habits change: it waits for a
// save the writer is writing.
int storm(const QString &folder)
{
    TMdrMediaCenter center(nullptr, folder);
    TMdrSongsManager songs;
    songs.SetOptions(nullptr);
    songs.WorkPath = folder + QLatin1Char('/');
    songs.SetMediaCenter(&center);
    songs.LoadLibrary();
    TMdrMediaManager &library = *center.LocalMan()->MediaManager();
    if (library.GetSongs()->GetSongCount() != kSongs)
        return 1;
    TMdrAllMyHabitsLinks *habits = library.GetMyHabits();
    int changes = 0;
    double longestHabitsMs = 0;
    QTimer change;
    QObject::connect(&change, &QTimer::timeout, [&] {
        TMdrSongItem *song = library.GetSongs()->GetSong((changes * 7919) % kSongs);
        songs.SetSongRating(song, song->Rate == 10 ? 2 : 10);
        songs.SetFieldsModified();
        if (changes++ % 5 != 0)
            return;
        QElapsedTimer habitsTimer;
        habitsTimer.start();
        songs.AddToMyFavoriteSongs(song);
        songs.DoMyHabitsChanged();
        auto *played = new TMdrRecentlyPlayedSongItem(habits->RecentlyPlayedSongs());
        played->SongItem()->SetSongId(song->SongId);
        played->LastPlayTime = QDateTime::currentDateTime();
        habits->RecentlyPlayedSongs()->Add(played);
        songs.DoMyHabitsChanged();
        longestHabitsMs = std::max(longestHabitsMs, habitsTimer.nsecsElapsed() / 1e6);
    });
    int begun = 0;
    int posted = 0;
    bool taking = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (songs.SaveBeingTaken() != taking) {
            taking = !taking;
            (taking ? begun : posted) += 1;
        }
    });
    QEventLoop loop;
    QTimer::singleShot(45000, &loop, &QEventLoop::quit);
    testsupport::EventLoopGaps gaps(0);
    watch.start(0);
    change.start(50);
    gaps.start();
    loop.exec();
    gaps.stop();
    change.stop();
    std::printf("storm: %d changes in 45 s; saves begun %d, posted %d; longest stall of the event loop %lld ms "
                "(%.1f ms of this thread's CPU); longest habits change %.1f ms\n",
                changes, begun, posted, gaps.longestWait(), gaps.longestWork(), longestHabitsMs);
    songs.WaitForSave();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("build"))
        return build(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("load"))
        return load(args[2], false);
    if (args.size() == 3 && args[1] == QLatin1String("groups"))
        return load(args[2], true);
    if (args.size() == 3 && args[1] == QLatin1String("saving"))
        return saving(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("storm"))
        return storm(args[2]);

    QTemporaryDir folder;
    const auto run = [&](const char *step, bool hugePages) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (hugePages)
            environment.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.hugetlb=1"));
        child.setProcessEnvironment(environment);
        child.start(app.applicationFilePath(), {QString::fromLatin1(step), folder.path()});
        return child.waitForFinished(-1) && child.exitCode() == 0;
    };
    if (!run("build", false))
        return 1;
    double loadBefore[3] = {};
    getloadavg(loadBefore, 3);
    // Loads in fresh processes (the goal: under 0.5 s each, at the resident
    // memory of before), then one group by group.
    for (int i = 0; i < 5; ++i)
        if (!run("load", false))
            return 1;
    if (!run("groups", false) || !run("saving", false) || !run("storm", false))
        return 1;
    std::printf("machine load before the loads: %.2f %.2f %.2f\n", loadBefore[0], loadBefore[1], loadBefore[2]);
    std::printf("with the heap on transparent huge pages:\n");
    std::fflush(stdout);
    return run("load", true) ? 0 : 1;
}
