// The download centre's core: storing songs in the download folder, the
// record of finished downloads, the folder history, the keyword lookups and
// the lists across a restart.

#include "shell/DownloadCenterWnd.h"

#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "media/DownloadExchange.h"
#include "media/SongLinkItems.h"
#include "shell/TargetFolderHistory.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include "ShellTestHome.h"
#include "TestFiles.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using shell_test::ShellHome;
using testing_support::FileSizeLimit;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// The cast is unchecked, so it holds only for a task whose data really is a song record. A null
// data pointer stays null through it, which lets a caller test the result before reading from it.
TMdrSongDownloadItemExData *dataOf(const TUltraMultiDownloadItem &task)
{
    return static_cast<TMdrSongDownloadItemExData *>(task.Data());
}

// A song as the now-playing list hands it over.
void fillSong(TMdrDownloadedSongData &song, const QString &file)
{
    // Overwrites these six fields on every call, so a song changed by a test is put back by
    // filling it again. SubTargetFolder is left alone and keeps whatever the caller gave it.
    song.FileName = file;
    song.Title = QStringLiteral("River");
    song.Artist = QStringLiteral("Moon");
    song.Album = QStringLiteral("Blue");
    song.Keyword = QStringLiteral("moon river");
    // The second address sorts before the first. A test that compares sorted lists therefore has
    // to name them as Urls[1], Urls[0].
    song.Urls = {QStringLiteral("http://127.0.0.1:1/b.mp3"), QStringLiteral("http://127.0.0.1:1/a.mp3")};
}

// Gives each test a home of its own, a download folder inside it and one centre that uses that
// folder. Members are built in the order they are declared, so home must stay above music, whose
// initialiser calls it. The centre is made last, in the constructor body, once the folder setting
// is in place.
class DownloadCenterTest : public ::testing::Test
{
protected:
    DownloadCenterTest()
    {
        // The setting is written first and handed over by ApplyDownloadSettings afterwards. A test
        // that changes a download setting later has to call ApplyDownloadSettings again.
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(music);
        centre = std::make_unique<TfmDownloadCenter>();
        centre->ApplyDownloadSettings();
    }

    // Makes the source file of a song, in a folder apart from the download folder, so listings of
    // the latter show just what a test put or stored there. A failed write is reported with EXPECT
    // because GoogleTest's ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    QString songFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = home.folder(QStringLiteral("cache")) + u'/' + name;
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    ShellHome home;
    const QString music = home.folder(QStringLiteral("Music"));
    // Held by pointer so that a test can end this centre with reset() and build another one on the
    // same files, as a restart would.
    std::unique_ptr<TfmDownloadCenter> centre;
};

} // namespace

TEST_F(DownloadCenterTest, StoresASongAndRecordsItAtTheFrontOfTheFinishedList)
{
    const QByteArray bytes(70000, 'm');
    TMdrDownloadedSongData song;
    fillSong(song, songFile(QStringLiteral("cache1.tmp"), bytes));
    song.SubTargetFolder = QStringLiteral("Set");
    // The catalogue is fetched once and read again after the song is stored, so storing has to add
    // to this same object and not swap it for another.
    TMdrLocalDownItemObject *finished = centre->LocalDownloads().FinishedCatalog();
    ASSERT_NE(finished, nullptr);
    // Counts are compared with this starting value, so the test does not depend on the list being
    // empty at the start.
    const int before = finished->Count();

    // Asked before anything is written: the path can be worked out ahead of the copy, and the
    // store below has to land on exactly that path. SubTargetFolder becomes a folder level, and
    // artist and title are joined by a dash.
    EXPECT_EQ(centre->GetTargetPathOfSong(song), music + QStringLiteral("/Set/Moon-River.MP3"))
        << "a file no handler reads is taken as an MP3";
    // One second is taken off, so an AddTime that carries no milliseconds would still not fall
    // before the start.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    const QString stored = centre->SendSongToDownloadFolder(song);
    ASSERT_EQ(stored, music + QStringLiteral("/Set/Moon-River.MP3"));
    EXPECT_EQ(readFile(stored), bytes);
    EXPECT_EQ(readFile(song.FileName), bytes) << "the source stays";

    // A fatal check, since the lines after it read entry 0 and would have nothing to look at if
    // the song had not been recorded.
    ASSERT_EQ(finished->Count(), before + 1);
    const TMdrLocalDownItemObject *entry = finished->GetItem(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Kind, 2);
    const TUltraMultiDownloadItem &task = entry->Task();
    EXPECT_EQ(task.TargetPath(), stored);
    // The task's title is the file name without its extension, while the plain song title is kept
    // in the link item, checked as "River" below.
    EXPECT_EQ(task.Title, QStringLiteral("Moon-River"));
    EXPECT_EQ(task.TargetFileSize, bytes.size());
    EXPECT_GE(task.AddTime, start);
    EXPECT_LE(task.AddTime, QDateTime::currentDateTime());
    const TMdrSongDownloadItemExData *data = dataOf(task);
    ASSERT_NE(data, nullptr);
    // The song data points back at the task that holds it. After an entry is made or moved, this
    // must be the address of the entry's own task, not that of a task it was copied from.
    EXPECT_EQ(data->Task, &task);
    // The keyword is kept twice, here and as SearchKeyText in the link item, and both have to be
    // filled.
    EXPECT_EQ(data->Keyword, QStringLiteral("moon river"));
    const TMdrOnlineSongLinkDataItem &link = data->LinkItem();
    EXPECT_EQ(link.SongTitle, QStringLiteral("River"));
    EXPECT_EQ(link.ArtistTitle, QStringLiteral("Moon"));
    EXPECT_EQ(link.AlbumTitle, QStringLiteral("Blue"));
    EXPECT_EQ(link.SearchKeyText, QStringLiteral("moon river"));
    // Fatal, because the loop below reads items 0 and 1 without asking for the count again.
    ASSERT_EQ(link.SongUrls()->Count(), 2);
    QStringList urls;
    for (int i = 0; i < 2; ++i) {
        const TMdrOnlineSongMultiUrlItem *url = link.SongUrls()->GetItem(i);
        EXPECT_EQ(url->Url, url->DirectUrl);
        urls << url->Url;
    }
    // Sorting takes the order of the addresses out of the comparison: both must be there, in
    // whichever order they were stored.
    urls.sort();
    EXPECT_EQ(urls, (QStringList{song.Urls[1], song.Urls[0]}));
    EXPECT_FALSE(QFileInfo::exists(TfmDownloadCenter::LocalDownManFile())) << "the list is saved later";

    // Nothing is stored or recorded without a file.
    TMdrDownloadedSongData none;
    // With an empty FileName both calls answer with an empty string, which is how a caller learns
    // that there is no target.
    EXPECT_TRUE(centre->SendSongToDownloadFolder(none).isEmpty());
    EXPECT_TRUE(centre->GetTargetPathOfSong(none).isEmpty());
    TMdrDownloadedSongData missing;
    // Here a name is given but no file stands behind it. The title is changed so that a wrongly
    // made target would be Moon-Gone.MP3 in the music folder itself, which the last check looks
    // for; no SubTargetFolder is set.
    fillSong(missing, home.path(QStringLiteral("gone.tmp")));
    missing.Title = QStringLiteral("Gone");
    EXPECT_TRUE(centre->SendSongToDownloadFolder(missing).isEmpty());
    EXPECT_EQ(finished->Count(), before + 1);
    EXPECT_FALSE(QFileInfo::exists(music + QStringLiteral("/Moon-Gone.MP3")));
}

// Stores a song over a name already in use while files may not grow to the song's size. A failure
// part way must leave the folder and the finished list as they were.
TEST_F(DownloadCenterTest, ACopyCutShortKeepsTheOldFileWhole)
{
    TMdrDownloadedSongData song;
    fillSong(song, songFile(QStringLiteral("cache2.tmp"), QByteArray(300000, 'n')));
    const QString target = centre->GetTargetPathOfSong(song);
    ASSERT_FALSE(target.isEmpty());
    // The target is occupied before the copy starts, so the test can tell whether a failed copy
    // touches a file that was there first.
    ASSERT_TRUE(writeFile(target, "the song downloaded last week"));
    const int before = centre->LocalDownloads().FinishedCatalog()->Count();
    QString stored;
    {
        // The song has 300000 bytes and the limit is 100000, so the copy cannot be completed. The
        // inner block ends the limit before the checks run, and stored is declared outside it to
        // outlive it.
        FileSizeLimit limit(100000);
        stored = centre->SendSongToDownloadFolder(song);
    }
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(readFile(target), QByteArray("the song downloaded last week"));
    // The listing must hold the old file's name and nothing else, so neither a partial target nor
    // a numbered second name such as Moon-River(1).MP3 may show up in it.
    EXPECT_EQ(QDir(music).entryList(QDir::Files), QStringList{QFileInfo(target).fileName()})
        << "no piece of the copy is left";
    EXPECT_EQ(centre->LocalDownloads().FinishedCatalog()->Count(), before) << "nothing is recorded";
}

// A song landing where a file of its name exists: a file of other bytes
// stays as it was and the song takes the next free name; a file of the same
// bytes is the song.
TEST_F(DownloadCenterTest, ALandedSongNeverReplacesAFileOfOtherBytes)
{
    const QByteArray mine(120000, 'm');
    // Same length as the song but other content, so comparing sizes alone would wrongly take the
    // two files for the same song.
    const QByteArray other(120000, 'o');
    TMdrDownloadedSongData song;
    fillSong(song, songFile(QStringLiteral("cache-same-name.tmp"), mine));
    const QString target = centre->GetTargetPathOfSong(song);
    ASSERT_EQ(target, music + QStringLiteral("/Moon-River.MP3"));
    // The names tried when the plain one is taken: the number goes between the base name and the
    // extension, counting from 1.
    const QString first = music + QStringLiteral("/Moon-River(1).MP3");
    const QString second = music + QStringLiteral("/Moon-River(2).MP3");
    const struct
    {
        const char *what;
        QByteArray there; // at the target before the song lands
        QString stored;
        QStringList files; // in the folder afterwards
    } cases[] = {
        {"other bytes of the same size", other, first, {QStringLiteral("Moon-River(1).MP3"), QStringLiteral("Moon-River.MP3")}},
        {"a head of the song", mine.left(4096), first, {QStringLiteral("Moon-River(1).MP3"), QStringLiteral("Moon-River.MP3")}},
        {"the same bytes", mine, target, {QStringLiteral("Moon-River.MP3")}},
    };
    TMdrLocalDownItemObject *finished = centre->LocalDownloads().FinishedCatalog();
    // Each case puts a file at the target and stores the song again. The 4096-byte head matters
    // because a comparison that stops at the end of the shorter file would call it equal to the
    // 120000-byte song.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is emptied for each case. Otherwise the (1) file left by one case would still
        // hold that name in the next, and the expected names and listings would no longer fit.
        for (const QString &file : QDir(music).entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(music + u'/' + file));
        ASSERT_TRUE(writeFile(target, c.there));
        const int before = finished->Count();
        const QString stored = centre->SendSongToDownloadFolder(song);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(readFile(target), c.there) << "the file there keeps its bytes";
        EXPECT_EQ(readFile(stored), mine);
        // Sorted by name, the numbered file comes first, because "(" has a lower character code
        // than ".".
        EXPECT_EQ(QDir(music).entryList(QDir::Files, QDir::Name), c.files);
        // An entry is added in every case, also when the bytes are already there and no second
        // file appears. The record then points at the existing file.
        ASSERT_EQ(finished->Count(), before + 1);
        EXPECT_EQ(finished->GetItem(0)->Task().TargetPath(), stored);
    }

    // Two other songs of that name: each keeps a name of its own.
    ASSERT_TRUE(writeFile(target, other));
    // Now both the plain name and (1) are held by files of other bytes, so the search has to go on
    // to (2) and leave the first two untouched.
    ASSERT_TRUE(writeFile(first, QByteArray(5000, '1')));
    EXPECT_EQ(centre->SendSongToDownloadFolder(song), second);
    EXPECT_EQ(readFile(target), other);
    EXPECT_EQ(readFile(first), QByteArray(5000, '1'));
    EXPECT_EQ(readFile(second), mine);
}

// File systems commonly limit a name to 255 bytes, not characters. This test stores a song whose
// full name would be longer and checks that it is shortened without losing the extension.
TEST_F(DownloadCenterTest, ASongWithAHundredChineseCharactersLandsUnderACutName)
{
    const QByteArray bytes(50000, 'c');
    TMdrDownloadedSongData song;
    fillSong(song, songFile(QStringLiteral("cache-long.tmp"), bytes));
    // This character takes three bytes in UTF-8, so the title alone needs 300. With "Moon-" and
    // ".MP3" the whole name would come to 309 bytes.
    song.Title = QString(100, QChar(0x6674));
    song.Artist = QStringLiteral("Moon");
    const QString stored = centre->SendSongToDownloadFolder(song);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(readFile(stored), bytes);
    const QFileInfo file(stored);
    EXPECT_EQ(file.absolutePath(), QDir(music).absolutePath());
    EXPECT_EQ(file.suffix(), QStringLiteral("MP3"));
    // Measured after encoding, since the limit counts bytes. The nine bytes of "Moon-" and ".MP3"
    // leave 246, room for 82 of these characters at most, and the next check asks for at least 60
    // of them.
    EXPECT_LE(QFile::encodeName(file.fileName()).size(), 255);
    EXPECT_TRUE(file.completeBaseName().startsWith(QStringLiteral("Moon-") + QString(60, QChar(0x6674))));
    // Cutting has to be repeatable: asked again, the same song gives the same shortened path, even
    // though the file now exists.
    EXPECT_EQ(centre->GetTargetPathOfSong(song), stored);
    // The record holds the shortened path, so looking up the file by its real name finds the new
    // entry at the front.
    EXPECT_EQ(centre->LocalDownloads().IndexOfCompletedFile(stored), 0);
}

TEST_F(DownloadCenterTest, TakesTheSongTypeFromTheFile)
{
    // The formats core names the type by the file's extension.
    TMdrDownloadedSongData song;
    fillSong(song, songFile(QStringLiteral("clip.wma"), QByteArray(4096, 'w')));
    // Without an artist the dash goes as well: the name is River.WMA, not -River.WMA.
    song.Artist.clear();
    EXPECT_EQ(QFileInfo(centre->GetTargetPathOfSong(song)).fileName(), QStringLiteral("River.WMA"));
    // Filling the song again also brings back the artist cleared above, hence the Moon- in the
    // next name.
    fillSong(song, songFile(QStringLiteral("clip.mp3"), QByteArray(4096, 'p')));
    EXPECT_EQ(QFileInfo(centre->GetTargetPathOfSong(song)).fileName(), QStringLiteral("Moon-River.MP3"));

    // The modes come from the download settings.
    MediaSettings->DownloadSetting->TargetFolderMode = 0;
    // With both modes at 0 the artist becomes a folder and the file carries the title alone, so
    // Moon-River.MP3 turns into Moon/River.MP3.
    MediaSettings->DownloadSetting->TargetFileNameMode = 0;
    // The three limits get different values, 2, 7 and 4, so that one handed to the wrong field
    // would be noticed.
    MediaSettings->DownloadSetting->MaxDownloadJobCount = 2;
    MediaSettings->DownloadSetting->MaxDownloadThreadCount = 7;
    MediaSettings->DownloadSetting->MaxDownloadRetryCount = 4;
    // Needed because the fixture applied the settings before these changes were made.
    centre->ApplyDownloadSettings();
    EXPECT_EQ(centre->GetTargetPathOfSong(song), music + QStringLiteral("/Moon/River.MP3"));
    EXPECT_EQ(centre->TaskList().MaxDownloadJobCount(), 2);
    EXPECT_EQ(centre->TaskList().MaxDownloadThreadCount, 7);
    EXPECT_EQ(centre->TaskList().MaxRetryCount, 4);
}

TEST_F(DownloadCenterTest, FindsKeywordsAmongTasksAndFinishedSongs)
{
    // Adds a task to the running list. A null keyword makes a task with no song data at all, which
    // still takes up an index, so the two keywords that follow sit at 1 and 2.
    auto addTask = [&](const QString &keyword) {
        TUltraMultiDownloadItem *task = centre->TaskList().AddItem();
        if (!keyword.isNull()) {
            auto *data = new TMdrSongDownloadItemExData;
            data->LinkItem().SearchKeyText = keyword;
            data->Task = task;
            task->SetData(data);
        }
    };
    addTask(QString());
    addTask(QStringLiteral("Blue Moon"));
    addTask(QStringLiteral("moon river"));
    // The match ignores letter case but needs the whole keyword: "river" alone is not found in
    // "moon river". The result is the task's index in the list, or -1.
    EXPECT_EQ(centre->IndexOfDownloadingKeyword(QStringLiteral("MOON RIVER")), 2);
    EXPECT_EQ(centre->IndexOfDownloadingKeyword(QStringLiteral("blue moon")), 1);
    EXPECT_EQ(centre->IndexOfDownloadingKeyword(QStringLiteral("river")), -1);
    EXPECT_EQ(centre->IndexOfDownloadingKeyword(QString()), -1) << "a task without data is skipped";

    TMdrDownloadedSongData song;
    fillSong(song, songFile(QStringLiteral("one.tmp"), "1"));
    ASSERT_FALSE(centre->SendSongToDownloadFolder(song).isEmpty());
    fillSong(song, songFile(QStringLiteral("two.tmp"), "2"));
    // Another title gives this song a file of its own, Moon-Fly.MP3, and another keyword lets the
    // two finished entries be told apart.
    song.Title = QStringLiteral("Fly");
    song.Keyword = QStringLiteral("fly me");
    ASSERT_FALSE(centre->SendSongToDownloadFolder(song).isEmpty());
    // New entries go to the front, so recording the second song moved the first from index 0 to 1.
    EXPECT_EQ(centre->IndexOfDownloadedKeyword(QStringLiteral("Fly Me")), 0) << "the newest comes first";
    EXPECT_EQ(centre->IndexOfDownloadedKeyword(QStringLiteral("moon river")), 1);
    EXPECT_EQ(centre->IndexOfDownloadedKeyword(QStringLiteral("other")), -1);
}

// Saves one finished song and one unfinished task, ends the centre, and reads both lists into a
// new one.
TEST_F(DownloadCenterTest, ListsComeBackAfterARestart)
{
    TMdrDownloadedSongData song;
    fillSong(song, songFile(QStringLiteral("cache3.tmp"), QByteArray(5000, 'r')));
    const QString stored = centre->SendSongToDownloadFolder(song);
    ASSERT_FALSE(stored.isEmpty());
    TUltraMultiDownloadItem *task = centre->TaskList().AddItem();
    task->SetTargetPath(music + QStringLiteral("/Later.mp3"));
    task->AddUrl(QStringLiteral("http://127.0.0.1:1/later.mp3"));
    auto *data = new TMdrSongDownloadItemExData;
    data->Task = task;
    data->Keyword = QStringLiteral("later song");
    data->LinkItem().SearchKeyText = QStringLiteral("later song");
    data->LinkItem().SongTitle = QStringLiteral("Later");
    // The catalogue belongs to this centre and goes away with it, so the pointer itself cannot be
    // what is restored. After loading, the task has to point at the new centre's finished
    // catalogue.
    data->SetCatalog(centre->LocalDownloads().FinishedCatalog());
    task->SetData(data);
    ASSERT_TRUE(centre->SaveLists());
    // The first centre ends before the second is made, so what the second one shows has come from
    // the saved files.
    centre.reset();

    TfmDownloadCenter again;
    again.LoadLists();
    ASSERT_EQ(again.TaskList().JobCount(), 1);
    const TUltraMultiDownloadItem *back = again.TaskList().Job(0);
    EXPECT_EQ(back->GetFinalFileName(), music + QStringLiteral("/Later.mp3"));
    const TMdrSongDownloadItemExData *backData = dataOf(*back);
    ASSERT_NE(backData, nullptr);
    EXPECT_EQ(backData->Keyword, QStringLiteral("later song"));
    EXPECT_EQ(backData->LinkItem().SongTitle, QStringLiteral("Later"));
    EXPECT_EQ(backData->Catalog(), again.LocalDownloads().FinishedCatalog()) << "the task finds its catalog again";
    EXPECT_EQ(again.IndexOfDownloadingKeyword(QStringLiteral("Later Song")), 0);

    EXPECT_EQ(again.IndexOfDownloadedKeyword(QStringLiteral("moon river")), 0);
    const TMdrLocalDownItemObject *entry = again.LocalDownloads().FinishedCatalog()->GetItem(0);
    EXPECT_EQ(entry->Task().TargetPath(), stored);
    // Both addresses of the song must survive saving and loading, not just its titles.
    EXPECT_EQ(dataOf(entry->Task())->LinkItem().SongUrls()->Count(), 2);
    EXPECT_EQ(again.LocalDownloads().FinishedCatalog()->Title, QStringLiteral("Downloaded"));
    ASSERT_NE(again.LocalDownloads().DeletedCatalog(), nullptr);

    // A finished task is removed and the list saved; a task that is not in
    // the list is left alone.
    TUltraMultiDownloadItem stranger;
    // The stranger is a real task object that was never added and the other argument is null.
    // Neither call may remove the one task in the list.
    again.RemoveFinishedTask(&stranger);
    again.RemoveFinishedTask(nullptr);
    EXPECT_EQ(again.TaskList().JobCount(), 1);
    // Nothing here calls SaveLists, so the empty list found by the third centre shows that
    // removing a task writes the file by itself.
    again.RemoveFinishedTask(again.TaskList().Job(0));
    EXPECT_EQ(again.TaskList().JobCount(), 0);
    TfmDownloadCenter third;
    third.LoadLists();
    EXPECT_EQ(third.TaskList().JobCount(), 0);
}

// When loading fails, the lists in memory lack what the files still hold, and saving them would
// destroy the rest. So SaveLists has to refuse and leave both files byte for byte.
TEST_F(DownloadCenterTest, ListsThatCannotBeReadAreNeverSavedOver)
{
    // A finished song and an open task are made so that both list files have something in them to
    // be cut.
    TMdrDownloadedSongData song;
    fillSong(song, songFile(QStringLiteral("cache4.tmp"), "4"));
    ASSERT_FALSE(centre->SendSongToDownloadFolder(song).isEmpty());
    auto *data = new TMdrSongDownloadItemExData;
    data->Keyword = QStringLiteral("a keyword long enough to be cut");
    TUltraMultiDownloadItem *task = centre->TaskList().AddItem();
    task->SetTargetPath(music + QStringLiteral("/Cut.mp3"));
    data->Task = task;
    task->SetData(data);
    ASSERT_TRUE(centre->SaveLists());
    centre.reset();

    // Both files cut in half, as by a disk that filled up under another
    // program.
    QByteArray files[2];
    // The two arrays run in step: files[i] keeps the shortened bytes of names[i] for the
    // comparison at the end.
    const QString names[2] = {TfmDownloadCenter::DownloadingItemsFile(), TfmDownloadCenter::LocalDownManFile()};
    for (int i = 0; i < 2; ++i) {
        files[i] = readFile(names[i]);
        files[i].truncate(files[i].size() / 2);
        ASSERT_TRUE(writeFile(names[i], files[i]));
    }
    TfmDownloadCenter damaged;
    damaged.LoadLists();
    // False tells the caller that nothing was stored; the loop below then checks the files
    // themselves.
    EXPECT_FALSE(damaged.SaveLists());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(readFile(names[i]), files[i]) << names[i].toStdString() << " is kept as it was";
}

TEST_F(DownloadCenterTest, StopsItsTasksAndHidesWhenClosed)
{
    centre->TaskList().AddItem()->SetTargetPath(music + QStringLiteral("/a.mp3"));
    centre->TaskList().AddItem()->SetTargetPath(music + QStringLiteral("/b.mp3"));
    // Stopping ends the speed timer and leaves the tasks in the list, where the loop can still ask
    // each for its state.
    centre->StopAllDownloads();
    EXPECT_FALSE(centre->TaskList().SpeedTimerActive());
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(centre->TaskList().Job(i)->IsDownloading());

    // Closed while the program runs: hidden, and shown by the next toggle.
    MediaSettings->DownloadSetting->DownloadShowVisible = true;
    centre->show();
    // Closing hides the window and also clears the stored setting, which was set to true above so
    // that the change can be seen.
    centre->close();
    EXPECT_FALSE(centre->isVisible());
    EXPECT_FALSE(MediaSettings->DownloadSetting->DownloadShowVisible);
    EXPECT_EQ(centre->windowTitle(), QStringLiteral("Media Library - Rendo Player"));
}

TEST(TargetFolderHistory, SelectsAndAddsFolders)
{
    TMdrTargetFolderHistoryItem history;
    int changes = 0;
    // Counts the notifications, so the loop can check that a selection gives exactly one and an
    // ignored path none.
    history.OnChange = [&](TMdrTargetFolderHistoryItem *) { ++changes; };
    // One row per call: the path given, whether it is new, the selected index and count
    // afterwards, and whether a change is reported. The rows share one history, so their order
    // matters.
    const struct {
        const char *path;
        bool added;
        int index;
        int count;
        bool changed;
    } cases[] = {
        {"", false, 0, 0, false},
        {"/music/pop", true, 0, 1, true},
        {"/music/rock/", true, 1, 2, true},
        {"/music/pop/", false, 0, 2, true},
        {"/music/rock", false, 1, 2, true},
        {"\\music\\pop\\", false, 0, 2, true},
        // Folders differ in letter case as the file system tells them apart.
        {"/Music/Pop", true, 2, 3, true},
    };
    // Paths are compared in one form, with forward slashes and one at the end: "\music\pop\" finds
    // the "/music/pop/" added as the first folder and selects index 0 without adding.
    for (const auto &c : cases) {
        const int before = changes;
        EXPECT_EQ(history.SelectFolder(QString::fromUtf8(c.path)), c.added) << c.path;
        EXPECT_EQ(history.ItemIndex(), c.index) << c.path;
        EXPECT_EQ(history.Count(), c.count) << c.path;
        EXPECT_EQ(changes - before, c.changed ? 1 : 0) << c.path;
    }
    EXPECT_EQ(history.GetItem(0)->Folder(), QStringLiteral("/music/pop/"));
    EXPECT_EQ(history.GetItem(1)->Folder(), QStringLiteral("/music/rock/"));
    // An index past the end gives a null pointer, so callers must test the result.
    EXPECT_EQ(history.GetItem(9), nullptr);
    EXPECT_EQ(history.IndexOfFolder(QString()), -1);
    EXPECT_EQ(history.IndexOfFolder(QStringLiteral("/music/rock")), 1);

    QComboBox box;
    box.addItem(QStringLiteral("old"));
    // Filling replaces what the box held, so "old" goes and the three folders remain, with the
    // history's index taken over as the box's current row.
    history.SetItemIndex(1);
    ASSERT_TRUE(history.FillComboBox(&box));
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.itemText(2), QStringLiteral("/Music/Pop/"));
    // An index beyond the three folders does not stop the box from being filled.
    history.SetItemIndex(7);
    ASSERT_TRUE(history.FillComboBox(&box));
    EXPECT_FALSE(history.FillComboBox(nullptr));
    TMdrTargetFolderHistoryItem empty;
    // With an empty history the call answers false before touching the box, so its three rows from
    // the last fill are still there.
    box.setCurrentIndex(2);
    EXPECT_FALSE(empty.FillComboBox(&box));
    EXPECT_EQ(box.count(), 3) << "the box is left as it was";
}

TEST(TargetFolderHistory, ComesFromAndGoesToTheOptionsFile)
{
    ShellHome home;
    TUltraRegIniFile ini;
    // The path is read after ShellHome has been built, and one ini object serves all the cases.
    ini.SetPath(AppPath + AppIniName);
    const QString section = QStringLiteral("TargetFolderHistories");
    // In the last case the literals are split after some hex escapes, because C++ would read a
    // following "e" as one more hex digit.
    const struct {
        const char *what;
        QStringList stored; // FolderItem0.. ; empty: no count
        int storedIndex;
        const char *defaultFolder;
        QStringList folders;
        int index;
    } cases[] = {
        {"nothing stored, no default", {}, 0, "", {}, 0},
        {"nothing stored, the download folder", {}, 3, "/music", {QStringLiteral("/music/")}, 0},
        {"stored folders",
         {QStringLiteral("c:\\mp3\\"), QStringLiteral("/songs")},
         1,
         "/music",
         {QStringLiteral("c:/mp3/"), QStringLiteral("/songs/")},
         1},
        {"names outside the code page",
         {QString::fromUtf8("/m/\xC3\x87"
                            "elik_M\xC3\xBCller/Gr\xC3\xBC\xC3\x9F"
                            "e"),
          QString::fromUtf8("/m/S\xC3\xB8ren \xE2\x82\xAC \xF0\x9F\x98\x80")},
         0,
         "/music",
         {QString::fromUtf8("/m/\xC3\x87"
                            "elik_M\xC3\xBCller/Gr\xC3\xBC\xC3\x9F"
                            "e/"),
          QString::fromUtf8("/m/S\xC3\xB8ren \xE2\x82\xAC \xF0\x9F\x98\x80/")},
         0},
    };
    for (const auto &c : cases) {
        // The section is cleared for each case, since the one before has saved its own folders
        // there. With no stored folders the count stays absent, and the 3 given as index in the
        // second case is never written.
        ini.EraseSection(section);
        if (!c.stored.isEmpty()) {
            ini.WriteIntegerTo(section, QStringLiteral("FolderItemCount"), int(c.stored.size()));
            for (int i = 0; i < c.stored.size(); ++i)
                ini.WriteStringTo(section, QStringLiteral("FolderItem%1").arg(i), c.stored[i]);
            ini.WriteIntegerTo(section, QStringLiteral("FolderItemIndex"), c.storedIndex);
        }
        TMdrTargetFolderHistoryItem history;
        int changes = 0;
        history.OnChange = [&](TMdrTargetFolderHistoryItem *) { ++changes; };
        // A folder already in the history shows that loading replaces the content and does not add
        // to it. The counter is running by now, yet the total must be 1, the load's own report.
        history.NewItem()->SetFolder(QStringLiteral("/left/over"));
        history.LoadFromIni(ini, QString::fromUtf8(c.defaultFolder));
        EXPECT_EQ(changes, 1) << c.what;
        QStringList folders;
        for (int i = 0; i < history.Count(); ++i)
            folders << history.GetItem(i)->Folder();
        EXPECT_EQ(folders, c.folders) << c.what;
        EXPECT_EQ(history.ItemIndex(), c.index) << c.what;

        // Saved and read again, nothing changes.
        ASSERT_TRUE(history.SaveToIni(ini));
        TMdrTargetFolderHistoryItem again;
        // This default must not show up where folders were saved. In the first case none were, so
        // it becomes the single entry, with the closing slash added.
        again.LoadFromIni(ini, QStringLiteral("/elsewhere"));
        QStringList back;
        for (int i = 0; i < again.Count(); ++i)
            back << again.GetItem(i)->Folder();
        EXPECT_EQ(back, c.folders.isEmpty() ? QStringList{QStringLiteral("/elsewhere/")} : c.folders) << c.what;
    }

    // A count far beyond any history reads a bounded number of entries.
    ini.WriteIntegerTo(section, QStringLiteral("FolderItemCount"), 2000000000);
    TMdrTargetFolderHistoryItem huge;
    huge.LoadFromIni(ini, QString());
    EXPECT_EQ(huge.Count(), 1024);
}
