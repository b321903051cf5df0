// The library's files saved as one set: what a save cut short at each of
// its steps leaves is finished or undone before anything is read, and a
// save that cannot write a file changes no file.
#include "LibraryTestSupport.h"
#include "library/StoreSet.h"

using testing_support::readFile;
using testing_support::writeFile;

namespace {

class StoreSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        folder = m_dir.path() + "/";
    }

    void put(const QString &name, const QByteArray &bytes) { ASSERT_TRUE(writeFile(folder + name, bytes)); }
    QByteArray get(const QString &name) const
    {
        return QFile::exists(folder + name) ? readFile(folder + name) : QByteArray("<none>");
    }

    QString folder;

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(StoreSetTest, ASaveCutShortIsFinishedOrUndone)
{
    // What a save of a.dat and b.dat left when it was cut: its mark, its
    // pending files, its list, the files it had put in place already.
    const struct
    {
        const char *what;
        bool mark;
        const char *pending; // names with a pending file
        const char *list;    // the list's lines, nullptr: none
        const char *placed;  // names already put in place
        TMdrStoreSet::TRecovery recovery;
        const char *a;
        const char *b;
    } cases[] = {
        {"nothing", false, "", nullptr, "", TMdrStoreSet::srNone, "old a", "old b"},
        {"only the mark", true, "", nullptr, "", TMdrStoreSet::srRolledBack, "old a", "old b"},
        {"files written, no list", true, "ab", nullptr, "", TMdrStoreSet::srRolledBack, "old a", "old b"},
        {"pending without mark", false, "a", nullptr, "", TMdrStoreSet::srRolledBack, "old a", "old b"},
        {"list in place", true, "ab", "a.dat\r\nb.dat\r\n", "", TMdrStoreSet::srCompleted, "new a", "new b"},
        {"one renamed", true, "b", "a.dat\r\nb.dat\r\n", "a", TMdrStoreSet::srCompleted, "new a", "new b"},
        {"all renamed", true, "", "a.dat\r\nb.dat\r\n", "ab", TMdrStoreSet::srCompleted, "new a", "new b"},
        {"a list naming another folder", true, "ab", "../a.dat\r\n", "", TMdrStoreSet::srRolledBack, "old a", "old b"},
        {"an empty list", true, "ab", "", "", TMdrStoreSet::srRolledBack, "old a", "old b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + name);
        put("a.dat", QByteArray(QByteArray(c.placed).contains('a') ? "new a" : "old a"));
        put("b.dat", QByteArray(QByteArray(c.placed).contains('b') ? "new b" : "old b"));
        put("other.dat", "kept");
        if (c.mark)
            put(TMdrStoreSet::StartName, "");
        for (const char name : QByteArray(c.pending))
            put(QString("%1.dat.saving").arg(name), "new " + QByteArray(1, name));
        if (c.list)
            put(TMdrStoreSet::ListName, c.list);
        // Temporary files of writes that were cut.
        put("a.dat.saving.Xy12Zq", "half");
        put(QString(TMdrStoreSet::ListName) + ".Ab34Cd", "half");

        EXPECT_EQ(TMdrStoreSet::Recover(folder), c.recovery);
        EXPECT_EQ(get("a.dat"), QByteArray(c.a));
        EXPECT_EQ(get("b.dat"), QByteArray(c.b));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"a.dat", "b.dat", "other.dat"}));
        EXPECT_EQ(TMdrStoreSet::Recover(folder), TMdrStoreSet::srNone);
    }
}

TEST_F(StoreSetTest, ACommitNamesItsStepsAndLeavesOnlyTheFiles)
{
    put("a.dat", "old a");
    QStringList steps;
    {
        TMdrStoreSet set(folder);
        set.OnStep = [&](const QString &step) { steps << step; };
        EXPECT_TRUE(QFile::exists(folder + TMdrStoreSet::StartName));
        for (const char *name : {"a.dat", "b.dat"}) {
            ASSERT_TRUE(writeFile(set.PendingPath(name), QByteArray("new ") + name[0]));
            set.Add(name);
        }
        set.Add("../escape.dat"); // no file of the folder
        EXPECT_EQ(set.Names(), (QStringList{"a.dat", "b.dat"}));
        ASSERT_TRUE(set.Commit());
    }
    EXPECT_EQ(steps, (QStringList{"list", "rename a.dat", "rename b.dat", "unlist"}));
    EXPECT_EQ(get("a.dat"), "new a");
    EXPECT_EQ(get("b.dat"), "new b");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"a.dat", "b.dat"}));

    // A set given up before its commit removes what it wrote, but leaves
    // its mark: the next start knows the files are older than the library.
    {
        TMdrStoreSet set(folder);
        ASSERT_TRUE(writeFile(set.PendingPath("a.dat"), "newer a"));
        set.Add("a.dat");
    }
    EXPECT_EQ(get("a.dat"), "new a");
    EXPECT_EQ(TMdrStoreSet::Recover(folder), TMdrStoreSet::srRolledBack);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"a.dat", "b.dat"}));
}

class LibraryStoreSetTest : public LibraryTest
{};

TEST_F(LibraryStoreSetTest, ASaveThatCannotWriteAFileChangesNone)
{
    manager->LoadAllGroups();
    addSong("first", addAlbum("Album", addArtist("Artist")));
    ASSERT_TRUE(manager->SaveAllGroups(false));
    const QString library = folder() + "Librarys/";
    std::map<QString, QByteArray> before;
    for (const QString &name : QDir(library).entryList(QDir::Files))
        before[name] = readFile(library + name);
    ASSERT_EQ(before.size(), 10u); // nine groups and the counters

    addSong("second", addAlbum("Other", addArtist("Someone")));
    // A folder where the songs' new content would go: that write fails.
    ASSERT_TRUE(QDir().mkpath(library + "AllSongLinks.dat.saving"));
    EXPECT_FALSE(manager->SaveAllGroups(true));
    for (const auto &[name, bytes] : before)
        EXPECT_EQ(readFile(library + name), bytes) << name.toStdString();

    // The next start keeps that library and knows a save was lost.
    auto next = newManager();
    next->LoadAllGroups();
    EXPECT_EQ(next->StoreRecovery(), TMdrStoreSet::srRolledBack);
    EXPECT_EQ(next->GetSongs()->GetSongCount(), 1);

    ASSERT_TRUE(QDir(library + "AllSongLinks.dat.saving").removeRecursively());
    ASSERT_TRUE(manager->SaveAllGroups(false));
    auto again = newManager();
    again->LoadAllGroups();
    EXPECT_EQ(again->StoreRecovery(), TMdrStoreSet::srNone);
    EXPECT_EQ(again->GetSongs()->GetSongCount(), 2);
    EXPECT_EQ(again->MaxSongId, 2u);
}
