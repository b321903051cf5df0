/*
 * Checks how a folder's sub-folders are searched for .melv files and turned into a list of loaded
 * sets while the event loop runs. The tests save albums to temporary folders, call StartLoad and
 * turn the loop with waitFor until OnLoadDone has counted up or Loading has gone false. They then
 * compare the list for order, content and file names. A new StartLoad replaces what the list held,
 * whereas an album added by AddAlbum during a load is kept after the sets found.
 */
#include "artistsets/MelvaneManager.h"
#include "artistsets/MelvaneItems.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::writeFile;

namespace {

// Saves an album titled title into folder/sub as the download does.
void saveAlbum(const QString &folder, const QString &sub, const QString &title, int songs = 1)
{
    // The file is named after the title, so "Delta" becomes Delta.melv; two titles in one
    // sub-folder give two files.
    TMdrMelvaneAlbumDataItem album;
    album.AlbumTitle = title;
    for (int i = 0; i < songs; ++i)
        album.SongItems()->NewSong()->Keyword = title + QString::number(i);
    // A failed assertion leaves this helper only, and the calling test goes on.
    ASSERT_TRUE(album.SaveToFolder(folder, sub));
}

// Serves the event loop until done() or a generous limit.
template <typename F> bool waitFor(F done, int limitMs = 60000)
{
    QDeadlineTimer deadline(limitMs);
    // Each pass is limited to 20 ms, so a steady flow of events cannot keep the deadline from
    // being looked at.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the last pass still counts.
    return done();
}

// For a file with a single album the set's name is the album's title, which is why the tests can
// look for the titles they saved.
QString titleOf(const TMdrActiveMelvaneAlbumItem *set)
{
    return set->VaneModule()->ModuleName;
}

QStringList titles(const TMyMelvaneManager &manager)
{
    QStringList list;
    for (int i = 0; i < manager.AlbumItems()->Count(); ++i)
        list << titleOf(manager.AlbumItems()->GetItem(i));
    return list;
}

} // namespace

// Seven places to look and three sets to find. The folder with a text file, the damaged file, the
// empty file and the file outside a sub-folder give no entry and do not stop the search.
TEST(MelvaneManager, FindsOneSetPerSubFolderInNameOrder)
{
    QTemporaryDir dir;
    // The closing slash lets the expected file names below be made by joining strings.
    const QString root = dir.path() + u'/';
    QDir(root).mkpath(QStringLiteral("a-none"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("a-none/readme.txt"), "no set"));
    saveAlbum(root, QStringLiteral("b-one"), QStringLiteral("Beta"));
    saveAlbum(root, QStringLiteral("c-two"), QStringLiteral("Gamma"));
    saveAlbum(root, QStringLiteral("c-two"), QStringLiteral("Delta")); // "Delta.melv" comes first
    QDir(root).mkpath(QStringLiteral("d-upper"));
    {
        TMdrMelvaneAlbumDataItem album;
        album.AlbumTitle = QStringLiteral("Upper");
        // Saved under the normal name and then renamed, to show that the ending is matched without
        // regard to case and that FileName keeps the spelling on disk.
        ASSERT_TRUE(album.SaveToFolder(root, QStringLiteral("d-upper")));
        ASSERT_TRUE(
            QFile::rename(root + QStringLiteral("d-upper/Upper.melv"), root + QStringLiteral("d-upper/Upper.MELV")));
    }
    QDir(root).mkpath(QStringLiteral("e-corrupt"));
    // The tag is right but the record breaks off after it, so the file is recognised as a set and
    // fails while being read.
    ASSERT_TRUE(writeFile(root + QStringLiteral("e-corrupt/bad.melv"), "MLVN\x01\x02"));
    QDir(root).mkpath(QStringLiteral("f-empty"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("f-empty/empty.melv"), ""));
    ASSERT_TRUE(writeFile(root + QStringLiteral("top.melv"), "not in a sub-folder"));

    TMyMelvaneManager manager;
    int done = 0;
    manager.OnLoadDone = [&](TMyMelvaneManager *sender) {
        EXPECT_EQ(sender, &manager);
        ++done;
    };
    manager.StartLoad(root);
    // Loading is true as soon as StartLoad returns, before any event is served.
    EXPECT_TRUE(manager.Loading());
    ASSERT_TRUE(waitFor([&] { return done > 0; }));
    EXPECT_FALSE(manager.Loading());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(titles(manager), QStringList({QStringLiteral("Beta"), QStringLiteral("Delta"), QStringLiteral("Upper")}));
    EXPECT_EQ(manager.AlbumItems()->GetItem(1)->FileName, root + QStringLiteral("c-two/Delta.melv"));
    EXPECT_EQ(manager.AlbumItems()->GetItem(2)->FileName, root + QStringLiteral("d-upper/Upper.MELV"));

    // Loading again gives the same list, not twice as many.
    manager.StartLoad(root);
    ASSERT_TRUE(waitFor([&] { return done > 1; }));
    EXPECT_EQ(manager.AlbumItems()->Count(), 3);
}

TEST(MelvaneManager, AFolderWithoutSubFoldersGivesAnEmptyListAndNoNotice)
{
    QTemporaryDir dir;
    TMyMelvaneManager manager;
    manager.AddAlbum(nullptr);
    TMdrMelvaneAlbumDataItem album;
    album.AuthorTitle = QStringLiteral("before");
    // Fills the list first, so the empty list below is the work of StartLoad and not its starting
    // state.
    ASSERT_TRUE(manager.AddAlbum(&album));
    int done = 0;
    manager.OnLoadDone = [&](TMyMelvaneManager *) { ++done; };
    // An empty folder, a missing one and an empty name behave alike: the list is cleared and
    // OnLoadDone stays silent. The wait must therefore go by Loading, as done would not change.
    for (const QString &folder : {dir.path(), dir.filePath(QStringLiteral("missing")), QString()}) {
        manager.StartLoad(folder);
        ASSERT_TRUE(waitFor([&] { return !manager.Loading(); }));
        EXPECT_EQ(manager.AlbumItems()->Count(), 0) << folder.toStdString();
    }
    EXPECT_EQ(done, 0);

    // Sub-folders without sets: an empty list, and the notice.
    QDir(dir.path()).mkpath(QStringLiteral("nothing"));
    // One sub-folder is enough to bring the notice, even when it holds no set.
    manager.StartLoad(dir.path());
    ASSERT_TRUE(waitFor([&] { return done > 0; }));
    EXPECT_EQ(manager.AlbumItems()->Count(), 0);
}

TEST(MelvaneManager, RestartedMidLoadEndsWithTheSecondFolder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    // The number is padded to two digits, f00 to f39, so the order by name is also the order of
    // creation.
    for (int i = 0; i < 40; ++i)
        saveAlbum(first.path(), QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("First"));
    saveAlbum(second.path(), QStringLiteral("s"), QStringLiteral("Second"));

    TMyMelvaneManager manager;
    int done = 0;
    manager.OnLoadDone = [&](TMyMelvaneManager *) { ++done; };
    manager.StartLoad(first.path());
    // Part of the way in (40 folders take at least 1.2 s).
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The second start drops the first load along with whatever it had found: one notice comes in
    // all, and no "First" is left in the list.
    manager.StartLoad(second.path());
    ASSERT_TRUE(waitFor([&] { return done > 0; }));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(titles(manager), QStringList(QStringLiteral("Second")));

    // Freed in the middle of a load: stopped first.
    auto freed = std::make_unique<TMyMelvaneManager>();
    freed->OnLoadDone = [&](TMyMelvaneManager *) { ++done; };
    freed->StartLoad(first.path());
    // No events are served after this, so the unchanged count shows that destroying the manager
    // does not itself send the notice.
    freed.reset();
    EXPECT_EQ(done, 1);
}

TEST(MelvaneManager, AlbumsAddedDuringALoadStay)
{
    QTemporaryDir dir;
    for (int i = 0; i < 20; ++i)
        saveAlbum(dir.path(), QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Found"));

    TMyMelvaneManager manager;
    TMdrMelvaneAlbumDataItem old;
    old.AuthorTitle = QStringLiteral("Old");
    manager.AddAlbum(&old); // before the load: replaced by what it finds
    int done = 0;
    manager.OnLoadDone = [&](TMyMelvaneManager *) { ++done; };
    manager.StartLoad(dir.path());

    TMdrMelvaneAlbumDataItem album;
    album.AlbumTitle = QStringLiteral("Fresh album");
    album.AuthorTitle = QStringLiteral("周杰伦");
    album.SongItems()->NewSong()->Keyword = QStringLiteral("晴天");
    album.SongItems()->NewSong()->Keyword = QStringLiteral("稻香");
    // Added before any event has been served since StartLoad, so the found sets reach the list
    // later than this album does.
    ASSERT_TRUE(manager.AddAlbum(&album));
    ASSERT_TRUE(waitFor([&] { return done > 0; }));

    // Twenty found and one added; the album from before the load is gone. The added one stands at
    // index 20, behind the found sets.
    ASSERT_EQ(manager.AlbumItems()->Count(), 21);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(titleOf(manager.AlbumItems()->GetItem(i)), QStringLiteral("Found")) << i;
    const TMdrActiveMelvaneAlbumItem *added = manager.AlbumItems()->GetItem(20);
    // An added album was not read from a file, so it has no name of one.
    EXPECT_TRUE(added->FileName.isEmpty());
    const TMdrMelvaneItem *item = added->VaneModule()->Items()->GetMelvaneItem(0);
    // The vane is named after the album's author here, not after its title.
    EXPECT_EQ(item->VaneCenter()->VaneName, QStringLiteral("周杰伦"));
    const TMdrMelvaneAlbumDataItem *copy = item->FirstAlbum();
    ASSERT_NE(copy, nullptr);
    // The list holds a copy, so the caller's album may go away; the copied songs must point to the
    // copied album, as the last check asks.
    EXPECT_NE(copy, &album);
    EXPECT_EQ(copy->AlbumTitle, QStringLiteral("Fresh album"));
    ASSERT_EQ(copy->SongItems()->Count(), 2);
    EXPECT_EQ(copy->SongItems()->GetSongItem(1)->Keyword, QStringLiteral("稻香"));
    EXPECT_EQ(copy->SongItems()->GetSongItem(1)->AlbumItem, copy);
}
