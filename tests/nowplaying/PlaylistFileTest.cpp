/*
 * Checks the byte layout of playlist entries and of the whole playlist file in both directions.
 * For reading, an EntryFields value goes through entryRecord into a hand-built record, which is
 * loaded into an entry or written to disk and opened by a manager. For writing, the bytes an
 * object saves are compared with a record built the same way. The later tests run whole save and
 * load cycles over the playlist file, the links file beside it and an ini file, where search
 * results sit in a store keyed by keyword instead of inside the entries.
 */
#include "NowPlayingFixtures.h"
#include "RecordBytes.h"

#include "LogCapture.h"
#include "StreamRecords.h"
#include "TestFiles.h"

#include "foundation/AppPaths.h"
#include "foundation/TextEngine.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraText.h"
#include "media/SongLinkItems.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/CodePage.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace nowplayingtest;
using testing_support::loaded;
using testing_support::saved;

namespace {

// Stands before each child entry in a list record. The container's own record and an entry saved
// alone go without it.
const QString kClassName = QStringLiteral("TMdrSimplePlaylistItem");

// Serves both sides of the tests: it gives the output being checked, and it makes the group
// records that are embedded in hand-built input.
QByteArray recordOf(const TUltraComponent &object)
{
    return saved(object);
}

// The fields of one entry record as the tests write them by hand.
struct EntryFields
{
    // The values from here on differ from what a fresh entry holds (local file, length 0, link
    // index -1, bitrate 0, lock volume 100), so a field the reader skips shows up as a mismatch.
    qint32 itemType = 1;
    QString fileName = QStringLiteral("http://127.0.0.1/blue.mp3");
    qint32 fileLength = 4321;
    QString title = QStringLiteral("蓝色天空");
    QString artist = QStringLiteral("Nobody");
    QString album = QStringLiteral("Album");
    qint32 songLength = 215000;
    qint32 songType = 1; // WMA
    // Two texts, so a reader that does not step over the count and both strings takes them for the
    // fields that follow.
    QStringList oldList = {QStringLiteral("old"), QStringLiteral("list")}; // read and dropped
    // Appended raw, with no length before it. Records of version 3 and up need it filled, at least
    // with emptyGroup(), or the reader would take the following fields for the group.
    QByteArray group;    // the inline results group record
    qint32 songLinkIndex = 1;
    QString keyword = QStringLiteral("blue sky");
    QString lyricFileName = QStringLiteral("/lyrics/blue.lrc");
    qint32 renameMode = 2;
    QString addDate = QStringLiteral("2007年5月3日");
    QString subFolder = QStringLiteral("Pop");
    bool songDataReaded = true;
    qint32 bitrate = 192;
    bool volumeLocked = true;
    qint32 lockVolume = 40;
};

// An entry record of the given version, up to its own fields (no base
// record): each version adds the fields the record layout gives it.
RecordBytes &entryRecord(RecordBytes &r, int version, const EntryFields &f)
{
    // The number is written even for versions outside 1 to 10. For 0 and 11 it is the whole
    // record, and the base record follows straight after it.
    r.i32(version);
    if (version < 1 || version > 10)
        return r;
    r.i32(f.itemType).str(f.fileName).i32(f.fileLength).str(f.title).str(f.artist).str(f.album);
    r.i32(f.songLength).i32(f.songType);
    // The blocks add up in order: a version 5 record has the common fields, the old list, the
    // group with its link index, the keyword and the lyric file name, and stops there.
    if (version >= 2) {
        r.i32(qint32(f.oldList.size()));
        for (const QString &text : f.oldList)
            r.str(text);
    }
    if (version >= 3)
        r.raw(f.group).i32(f.songLinkIndex);
    if (version >= 4)
        r.str(f.keyword);
    if (version >= 5)
        r.str(f.lyricFileName);
    if (version >= 6)
        r.i32(f.renameMode);
    if (version >= 7)
        r.str(f.addDate);
    if (version >= 8)
        r.str(f.subFolder);
    if (version >= 9)
        r.boolean(f.songDataReaded).i32(f.bitrate);
    if (version >= 10)
        r.boolean(f.volumeLocked).i32(f.lockVolume);
    // The same object comes back so that the caller can chain the base record, as in
    // entryRecord(r, 10, f).emptyItem(1, 0).
    return r;
}

// Record of a group without results. Versions 3 and up have a group in this place even when there
// is nothing to keep.
QByteArray emptyGroup()
{
    return recordOf(TMdrSongSearchSongLinksGroupItem());
}

// Each test gets its own instance and so its own temporary directory, which is removed with it.
// Files of the same name in different tests never meet.
class PlaylistFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureNullAudio();
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // directory to write to.
        ASSERT_TRUE(m_dir.isValid());
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace

// Every record version the reader knows, and two it does not: the fields a
// version has are read, the rest keep their defaults, and the record is read
// to its last byte.
TEST_F(PlaylistFile, ReadsEveryEntryRecordVersion)
{
    // The group must be set here, as versions 3 to 10 embed it. Being without results, it must
    // also leave the manager's store empty, which the last check of the loop confirms.
    const EntryFields f{.group = emptyGroup()};
    const EntryFields none{};
    for (int version : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
        SCOPED_TRACE(version);
        RecordBytes r;
        // The ID 7 comes after the entry's own fields. Reading one field too many or too few would
        // shift the base record and give another ID.
        entryRecord(r, version, f).emptyItem(7, 0);
        TMdrSimplePlaylistManager man;
        TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
        ASSERT_TRUE(loaded(*entry, r.bytes()));

        const bool known = version >= 1 && version <= 10;
        // Tells whether this record holds the fields that came with version first. For version 5,
        // since(5) is true and since(6) is false, so the lyric name is expected and the rename
        // mode stays at its default. For 11 it is false throughout, although 11 is above each
        // first version.
        const auto since = [&](int first) { return known && version >= first; };
        EXPECT_EQ(entry->ItemType, since(1) ? spitOnlineFile : spitLocalFile);
        EXPECT_EQ(entry->FileName, since(1) ? f.fileName : QString());
        EXPECT_EQ(entry->FileLength, since(1) ? f.fileLength : 0);
        EXPECT_EQ(entry->Title, since(1) ? f.title : QString());
        EXPECT_EQ(entry->Artist, since(1) ? f.artist : QString());
        EXPECT_EQ(entry->Album, since(1) ? f.album : QString());
        // The record holds a signed number and the entry an unsigned one, hence the cast.
        EXPECT_EQ(entry->SongLength, since(1) ? quint32(f.songLength) : 0u);
        EXPECT_EQ(entry->SongType, since(1) ? mafWMA : mafMP3);
        EXPECT_EQ(entry->SongLinkIndex, since(3) ? f.songLinkIndex : -1);
        EXPECT_EQ(entry->Keyword(), since(4) ? f.keyword : QString());
        EXPECT_EQ(entry->LyricFileName, since(5) ? f.lyricFileName : QString());
        EXPECT_EQ(entry->RenameMode, since(6) ? pirmKeyArtistSong : pirmKeySongArtist);
        // A stored date gives an exact time, midnight of that day. Without one the clock is used,
        // so just the date can be compared.
        if (since(7))
            EXPECT_EQ(entry->AddTime(), QDateTime(QDate(2007, 5, 3), QTime(0, 0)));
        else
            EXPECT_EQ(entry->AddTime().date(), QDate::currentDate()) << "no stored time reads as now";
        EXPECT_EQ(entry->SubTargetFolder, since(8) ? f.subFolder : QString());
        EXPECT_EQ(entry->SongDataReaded, since(9));
        EXPECT_EQ(entry->Bitrate, since(9) ? f.bitrate : 0);
        EXPECT_EQ(entry->VolumeLocked, since(10));
        EXPECT_EQ(entry->LockVolume, since(10) ? f.lockVolume : 100);
        EXPECT_EQ(entry->ID, 7) << "the base record follows";
        EXPECT_EQ(entry->SongLinkCount(), 0);
        EXPECT_EQ(man.SongLinksEngine()->Count(), 0);
    }
}

// Records of versions 3 to 9 carried the results inline: they move into the
// store under the keyword, which a record without one takes from the first
// result before the results are stored.
TEST_F(PlaylistFile, InlineResultsMoveIntoTheStore)
{
    // The third argument becomes the search key of the results. The keyword is taken from that key
    // and not from a title, and it is normalised: "Blue-Sky" becomes "Blue Sky".
    TMdrSongSearchSongLinksGroupItem results;
    addResults(results, {QStringLiteral("Blue Sky"), QStringLiteral("Blue Sky (live)")},
               QStringLiteral("Blue-Sky"));
    // Version 3 has no keyword field and the first version 4 case stores an empty one, so both
    // fall back to the first result. A keyword that is stored wins over the one in the results.
    const struct
    {
        int version;
        QString storedKeyword;
        QString expectedKeyword;
    } cases[] = {
        {3, QString(), QStringLiteral("Blue Sky")},
        {4, QString(), QStringLiteral("Blue Sky")},
        {4, QStringLiteral("sky blue"), QStringLiteral("sky blue")},
        {9, QStringLiteral("sky blue"), QStringLiteral("sky blue")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        EntryFields f{.group = recordOf(results)};
        f.keyword = c.storedKeyword;
        RecordBytes r;
        entryRecord(r, c.version, f).emptyItem();
        TMdrSimplePlaylistManager man;
        int saves = 0;
        // Counts how often the manager asks for its store to be saved. Moving two results out of
        // one record must ask once, not once per result.
        man.OnLinksEngineSave = [&](TMdrSimplePlaylistManager *) { ++saves; };
        TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
        ASSERT_TRUE(loaded(*entry, r.bytes()));
        EXPECT_EQ(entry->Keyword(), c.expectedKeyword);
        EXPECT_EQ(entry->SongLinkCount(), 2);
        EXPECT_EQ(saves, 1);
        QByteArray stored;
        // The store is searched with the keyword in code page bytes, and an index of 0 or more
        // means found.
        EXPECT_GE(man.SongLinksEngine()->FindValue(platform::toAnsi(c.expectedKeyword), &stored), 0);
        const TMdrSongSearchSongLinksGroupItem *links = entry->GetSongLinks();
        ASSERT_NE(links, nullptr);
        ASSERT_EQ(links->Count(), 2);
        EXPECT_EQ(links->GetItem(1)->LinkItem()->SongTitle, QStringLiteral("Blue Sky (live)"));
    }

    // Without an engine nothing can keep them; the record still reads whole.
    EntryFields f{.group = recordOf(results)};
    f.keyword.clear();
    RecordBytes r;
    entryRecord(r, 3, f).emptyItem();
    // An entry made outside a list has no manager and therefore no store. The keyword is still
    // worked out from the results, but the results themselves are dropped.
    TMdrSimplePlaylistItem alone;
    EXPECT_TRUE(loaded(alone, r.bytes()));
    EXPECT_EQ(alone.Keyword(), QStringLiteral("Blue Sky"));
    EXPECT_EQ(alone.SongLinkCount(), 0);
}

// Sets the fields of an entry one by one and compares its bytes with a version 10 record built by
// hand from the same values.
TEST_F(PlaylistFile, WritesTheEntryRecordAsVersion10)
{
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
    // The date alone, in the long date format, whatever time of day the
    // entry holds.
    const EntryFields f{.oldList = {}, .group = emptyGroup(), .addDate = QStringLiteral("2007年5月3日")};
    entry->ItemType = spitOnlineFile;
    entry->FileName = f.fileName;
    entry->FileLength = f.fileLength;
    entry->Title = f.title;
    entry->Artist = f.artist;
    entry->Album = f.album;
    entry->SongLength = quint32(f.songLength);
    entry->SongType = mafWMA;
    entry->SongLinkIndex = f.songLinkIndex;
    entry->SetKeyword(f.keyword);
    entry->LyricFileName = f.lyricFileName;
    entry->RenameMode = pirmKeyArtistSong;
    // The 21:30 is there to be lost: the expected record holds the date text without a time.
    entry->SetAddTime(QDateTime(QDate(2007, 5, 3), QTime(21, 30)));
    entry->SubTargetFolder = f.subFolder;
    entry->SongDataReaded = true;
    entry->Bitrate = f.bitrate;
    entry->VolumeLocked = true;
    entry->LockVolume = f.lockVolume;
    // Results never go into the record, only into the store.
    TMdrSongSearchSongLinksGroupItem results;
    addResults(results, {QStringLiteral("one")}, f.keyword);
    // Gives the entry a result before it is saved. The expected record still has the empty group,
    // so any result leaking into the entry would break the comparison.
    ASSERT_TRUE(man.AddSongLinksToEngines(entry, &results));

    RecordBytes r;
    // A new manager numbers its entries from 1, so the base record of this first entry carries ID
    // 1.
    entryRecord(r, 10, f).emptyItem(1, 0);
    const QByteArray written = recordOf(*entry);
    // Compared as hex text, so a failure prints the differing bytes in readable form.
    EXPECT_EQ(written.toHex().toStdString(), r.bytes().toHex().toStdString());
    // Field 16 as the code page gives "2007年5月3日": a length, then 12 bytes.
    const QByteArray date = platform::toAnsi(f.addDate);
    // Six digits take one byte each and the three date characters two each: 6 + 6 = 12.
    ASSERT_EQ(date.size(), 12);
    // Looks for the length, the text and the next field in one piece, so no time or other byte can
    // stand between them.
    EXPECT_TRUE(written.contains(RecordBytes().i32(12).bytes() + date + RecordBytes().str(f.subFolder).bytes()))
        << "the sub-folder follows the date";
}

// Add Time as each writer left it: the date text alone, and the date text
// with the time after it that the previous version wrote.
TEST_F(PlaylistFile, ReadsTheAddTimeOfEveryWriter)
{
    // A text without a time reads as midnight. The third case has a one-digit hour and just five
    // seconds, so a time close to midnight must still be read and not taken as absent.
    const struct
    {
        const char *stored;
        QDateTime expected;
    } cases[] = {
        {"2007年5月3日", QDateTime(QDate(2007, 5, 3), QTime(0, 0))},
        {"2007年5月3日 21:30:00", QDateTime(QDate(2007, 5, 3), QTime(21, 30))},
        {"2009年3月4日 0:00:05", QDateTime(QDate(2009, 3, 4), QTime(0, 0, 5))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        EntryFields f{.group = emptyGroup()};
        f.addDate = QString::fromUtf8(c.stored);
        RecordBytes r;
        // The sub-folder and ID 3 come after the date, so they show whether the reader consumed
        // the whole date text, including the longer form with a time.
        entryRecord(r, 10, f).emptyItem(3, 0);
        TMdrSimplePlaylistManager man;
        TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
        ASSERT_TRUE(loaded(*entry, r.bytes()));
        EXPECT_EQ(entry->AddTime(), c.expected);
        EXPECT_EQ(entry->SubTargetFolder, f.subFolder) << "the fields after it are read in place";
        EXPECT_EQ(entry->ID, 3);
    }
}

// A whole list, byte for byte: the manager record, the container's own
// entry record, its children, and the manager's base record.
TEST_F(PlaylistFile, WritesTheWholeListByteForByte)
{
    // The list holds one local and one online entry, so both item types and both ways of adding an
    // entry appear in the bytes.
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *local = man.Items()->AddNew();
    local->FileName = QStringLiteral("/music/a.mp3");
    local->Title = QStringLiteral("a");
    local->SetAddTime(QDateTime(QDate(2008, 1, 2), QTime(10, 0)));
    local->SongDataReaded = true;
    local->Bitrate = 128;
    // AddKeyword makes an online entry and uses the text as title and as keyword, which is why
    // "Blue Sky" appears twice in the expected child record.
    TMdrSimplePlaylistItem *online = man.AddKeyword(QStringLiteral("Blue Sky"));
    online->SetAddTime(QDateTime(QDate(2009, 3, 4), QTime(0, 0)));
    man.SetPlayingIndex(1);

    // Takes just the fields that differ between the container and the two children. The rest are
    // fixed at what a fresh entry writes: no old list, an empty group, link index -1, rename mode
    // 1 and lock volume 100.
    const auto entry = [](RecordBytes &r, qint32 type, const QString &file, const QString &title,
                          const QString &keyword, const QString &date, bool readed, qint32 bitrate) {
        r.i32(10).i32(type).str(file).i32(0).str(title).str({}).str({}).i32(0).i32(0);
        r.i32(0).raw(emptyGroup()).i32(-1).str(keyword).str({}).i32(1).str(date).str({});
        r.boolean(readed).i32(bitrate).boolean(false).i32(100);
    };
    const QByteArray written = recordOf(man);
    RecordBytes r;
    // The second number is the playing index set above. Together the two take 8 bytes, after which
    // the container's record starts.
    r.i32(1).i32(1);
    // The container's own fields are empty; its time reads as now.
    const QDateTime now = man.Items()->AddTime();
    entry(r, 0, {}, {}, {}, TUltraText::DateToText(now.date(), false), false, 0);
    // The head stands between the container's own fields and its children. Its last two numbers
    // match the number of children: 2 here, 1 and 3 in the lists built further down.
    r.itemHead(0, 2, 2);
    // A child is its class name, then its fields, then its own base record with its ID. The
    // children follow each other with nothing between them.
    r.str(kClassName);
    entry(r, 0, QStringLiteral("/music/a.mp3"), QStringLiteral("a"), {}, QStringLiteral("2008年1月2日"), true,
          128);
    r.emptyItem(1, 0);
    r.str(kClassName);
    entry(r, 1, {}, QStringLiteral("Blue Sky"), QStringLiteral("Blue Sky"), QStringLiteral("2009年3月4日"),
          false, 0);
    r.emptyItem(2, 0);
    // The container ends with the second child. The tail and one more base record belong to the
    // manager.
    r.moduleTail();
    r.emptyItem();
    EXPECT_EQ(written.toHex().toStdString(), r.bytes().toHex().toStdString());
}

// Playlist.dat, Playlist.slnks and the ini key together survive a save and a
// load; entries whose keywords differ in case share their results.
TEST_F(PlaylistFile, ListSurvivesSaveAndLoad)
{
    // A real sound file is needed, because loading the playlist reads the song data from it and
    // the bitrate is checked afterwards.
    const QString song = makeSong(m_dir.path(), QStringLiteral("local.mp3"), 0.5);
    ASSERT_FALSE(song.isEmpty());
    const QString dat = path(QStringLiteral("Playlist.dat"));
    const QString ini = path(QStringLiteral("kavo.ini"));
    {
        // This manager is gone before the second one loads, so what the second one knows can come
        // from the files alone.
        TMdrSimplePlaylistManager man;
        TMdrSimplePlaylistItem *local = man.Items()->AddNew();
        local->FileName = song;
        local->Title = QStringLiteral("本地歌曲");
        local->SetAddTime(QDateTime(QDate(2010, 6, 7), QTime(8, 9, 10)));
        local->VolumeLocked = true;
        local->LockVolume = 35;
        TMdrSimplePlaylistItem *online = man.AddKeyword(QStringLiteral("blue sky"));
        online->SubTargetFolder = QStringLiteral("Pop/Old");
        online->SongLinkIndex = 1;
        TMdrSongSearchSongLinksGroupItem results;
        addResults(results, {QStringLiteral("Blue Sky"), QStringLiteral("Blue Skies")}, QStringLiteral("blue sky"));
        ASSERT_TRUE(man.AddSongLinksToEngines(online, &results));
        // This entry gets no results of its own. It finds those stored for "blue sky", since
        // keywords match without regard to case, while "red sun" stays without any.
        man.AddKeyword(QStringLiteral("BLUE SKY"));
        man.AddKeyword(QStringLiteral("red sun"));
        man.SetPlayingIndex(1);
        ASSERT_TRUE(man.SavePlaylist(dat, ini));
        // Takes the path of the playlist file and writes Playlist.slnks beside it. SavePlaylist
        // does not cover the results, so both calls are needed for a full save.
        ASSERT_TRUE(man.SaveSongLinks(dat));
    }
    ASSERT_TRUE(QFileInfo(path(QStringLiteral("Playlist.slnks"))).isFile());
    // The four are the song, Playlist.dat, Playlist.slnks and kavo.ini. Hidden files are counted
    // too, so a leftover under a dotted name would be noticed.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4) << "no temporary file is left";

    TMdrSimplePlaylistManager man;
    ASSERT_TRUE(man.LoadPlaylist(dat, ini));
    ASSERT_EQ(man.EntryCount(), 4);
    EXPECT_EQ(man.GetPlayingIndex(), 1);
    const TMdrSimplePlaylistItem *local = man.GetPlayItem(0);
    EXPECT_EQ(local->ItemType, spitLocalFile);
    EXPECT_EQ(local->FileName, song);
    EXPECT_EQ(local->Title, QStringLiteral("本地歌曲"));
    EXPECT_EQ(local->AddTime(), QDateTime(QDate(2010, 6, 7), QTime(0, 0))) << "the file keeps the day";
    EXPECT_TRUE(local->VolumeLocked);
    EXPECT_EQ(local->LockVolume, 35);
    EXPECT_TRUE(local->SongDataReaded) << "read from the file while loading";
    EXPECT_NEAR(local->Bitrate, 128, 16);

    TMdrSimplePlaylistItem *online = man.GetPlayItem(1);
    EXPECT_EQ(online->ItemType, spitOnlineFile);
    EXPECT_EQ(online->Keyword(), QStringLiteral("blue sky"));
    EXPECT_EQ(online->SubTargetFolder, QStringLiteral("Pop/Old"));
    EXPECT_EQ(online->SongLinkIndex, 1);
    EXPECT_EQ(online->SongLinkCount(), 2);
    EXPECT_EQ(man.GetPlayItem(2)->Keyword(), QStringLiteral("BLUE SKY"));
    EXPECT_EQ(man.GetPlayItem(2)->SongLinkCount(), 2) << "keywords differing in case share results";
    EXPECT_EQ(man.GetPlayItem(3)->SongLinkCount(), 0);
    // Online entries without results wait for a search.
    EXPECT_EQ(man.SearchQueue(), (std::vector<TMdrSimplePlaylistItem *>{man.GetPlayItem(3)}));

    // Opens the links file without a manager to see what is on disk: one value, as the two
    // spellings of "blue sky" share a key and "red sun" has nothing stored.
    TTextEngine store;
    ASSERT_TRUE(store.Open(path(QStringLiteral("Playlist.slnks")), 4));
    EXPECT_EQ(store.Count(), 1);
}

// Names the code page cannot hold (in paths, titles, keywords and the
// results stored under them) come back from Playlist.dat and its links file
// as they were, after a restart; a record written before, in the code page
// alone, still reads as it did.
TEST_F(PlaylistFile, NamesOutsideTheCodePageSurviveARestart)
{
    const QString dat = path(QStringLiteral("Playlist.dat"));
    const QString ini = path(QStringLiteral("kavo.ini"));
    // Two literals are split because a \x escape takes in all hex digits that follow, and the "e"
    // after \x87 and \x9F is one. The last name holds "&#246;" as plain text, which must come back
    // as those six characters and not as a single letter.
    const QStringList names = {
        QString::fromUtf8("\xC3\x87"
                          "elik M\xC3\xBCller"), // Ç, and ü that GBK has
        QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                          "e"),                                      // ß
        QString::fromUtf8("S\xC3\xB8ren \xE2\x82\xAC 5"),            // ø, €
        QString::fromUtf8("\xF0\x9F\x8E\xB5 Song \xF0\x9F\x98\x80"), // emoji
        QString::fromUtf8("AT&T &#246; \xE6\x99\xB4\xE5\xA4\xA9"),   // a reference of the text, 晴天
    };
    QStringList keywords; // as the entries keep them, normalised
    {
        TMdrSimplePlaylistManager man;
        // Each name gives a local entry and then an online one, so name i is found again at 2 * i
        // and 2 * i + 1.
        for (const QString &name : names) {
            TMdrSimplePlaylistItem *local = man.Items()->AddNew();
            local->ItemType = spitLocalFile;
            local->FileName = QStringLiteral("/music/") + name + QStringLiteral("/") + name + QStringLiteral(".mp3");
            local->Title = name;
            local->Artist = name;
            TMdrSimplePlaylistItem *online = man.AddKeyword(name + QStringLiteral(" live"));
            TMdrSongSearchSongLinksGroupItem results;
            addResults(results, {name}, name + QStringLiteral(" live"));
            ASSERT_TRUE(man.AddSongLinksToEngines(online, &results));
            // Taken back from the entry, because AddKeyword may change the text while normalising
            // it, and the loaded keyword must equal the kept form.
            keywords << online->Keyword();
        }
        ASSERT_TRUE(man.SavePlaylist(dat, ini));
        ASSERT_TRUE(man.SaveSongLinks(dat));
    }
    TMdrSimplePlaylistManager man;
    ASSERT_TRUE(man.LoadPlaylist(dat, ini));
    ASSERT_EQ(man.EntryCount(), 2 * names.size());
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        SCOPED_TRACE(name.toStdString());
        const TMdrSimplePlaylistItem *local = man.GetPlayItem(2 * i);
        EXPECT_EQ(local->FileName,
                  QStringLiteral("/music/") + name + QStringLiteral("/") + name + QStringLiteral(".mp3"));
        EXPECT_EQ(local->Title, name);
        EXPECT_EQ(local->Artist, name);
        const TMdrSimplePlaylistItem *online = man.GetPlayItem(2 * i + 1);
        EXPECT_EQ(online->Keyword(), keywords[i]);
        // A key whose foreign characters had been replaced could match another name's key, and the
        // results would then be mixed up or lost.
        ASSERT_EQ(online->SongLinkCount(), 1) << "its results, under its own key";
        EXPECT_EQ(online->GetSongLinks()->GetItem(0)->LinkItem()->SongTitle, name);
    }

    // A record of before, in the code page alone: read as it was.
    EntryFields old{.group = emptyGroup()};
    // In an older record these characters are plain text: "&#38;" must not turn into "&", and the
    // "?" in the file name stays a question mark.
    old.title = QStringLiteral("晴天 &#38; more");
    old.fileName = QStringLiteral("/music/Gr?e.mp3");
    RecordBytes r;
    // The -1 stands where the playing index goes, so this list has no playing entry of its own.
    r.i32(1).i32(-1);
    entryRecord(r, 10, EntryFields{.oldList = {}, .group = emptyGroup(), .keyword = {}});
    r.itemHead(0, 1, 1);
    entryRecord(r.str(kClassName), 10, old).emptyItem(1, 0);
    r.moduleTail().emptyItem();
    ASSERT_TRUE(testing_support::writeFile(dat, r.bytes()));
    TMdrSimplePlaylistManager before;
    ASSERT_TRUE(before.LoadPlaylist(dat, ini));
    ASSERT_EQ(before.EntryCount(), 1);
    EXPECT_EQ(before.GetPlayItem(0)->Title, QStringLiteral("晴天 &#38; more"));
    EXPECT_EQ(before.GetPlayItem(0)->FileName, QStringLiteral("/music/Gr?e.mp3"));
}

// A Playlist.dat of older entry records, with no links file beside it: the
// inline results move into the store, and the next save writes both files
// in today's form.
TEST_F(PlaylistFile, OlderPlaylistFileIsCarriedOver)
{
    const QString dat = path(QStringLiteral("Playlist.dat"));
    const QString ini = path(QStringLiteral("kavo.ini"));
    TMdrSongSearchSongLinksGroupItem results;
    addResults(results, {QStringLiteral("Red"), QStringLiteral("Red 2"), QStringLiteral("Red 3")},
               QStringLiteral("Red Sun"));
    // The first two entries carry the same three results. This one takes its keyword "Red Sun"
    // from their search key and the next one stores "red sun", so both lead to one value in the
    // store.
    EntryFields v3{.group = recordOf(results)};
    v3.keyword.clear();
    EntryFields v4{.group = recordOf(results)};
    v4.keyword = QStringLiteral("red sun");
    v4.title = QStringLiteral("second");
    // Version 1 has neither group nor keyword, so the group may stay empty here. Type 0 makes it a
    // local entry, which is not queued for a search although it has no results.
    EntryFields v1{};
    v1.itemType = 0;
    v1.fileName = QStringLiteral("/music/old.mp3");
    RecordBytes r;
    // The list itself names 2 as playing index. LoadPlaylist still gives -1, because the ini file
    // does not exist yet.
    r.i32(1).i32(2);
    entryRecord(r, 4, EntryFields{.oldList = {}, .group = emptyGroup(), .keyword = {}});
    r.itemHead(0, 3, 3);
    // Versions are mixed on purpose: the container has 4 and the children 3, 4 and 1. Each record
    // is read by its own version number, not by that of the list.
    entryRecord(r.str(kClassName), 3, v3).emptyItem(1, 0);
    entryRecord(r.str(kClassName), 4, v4).emptyItem(2, 0);
    entryRecord(r.str(kClassName), 1, v1).emptyItem(3, 0);
    r.moduleTail().emptyItem();
    ASSERT_TRUE(testing_support::writeFile(dat, r.bytes()));

    {
        TMdrSimplePlaylistManager man;
        ASSERT_TRUE(man.LoadPlaylist(dat, ini));
        ASSERT_EQ(man.EntryCount(), 3);
        EXPECT_EQ(man.GetPlayingIndex(), -1) << "no index in the settings file";
        EXPECT_EQ(man.GetPlayItem(0)->Keyword(), QStringLiteral("Red Sun"));
        EXPECT_EQ(man.GetPlayItem(0)->SongLinkCount(), 3);
        EXPECT_EQ(man.GetPlayItem(1)->SongLinkCount(), 3) << "stored once under the shared keyword";
        EXPECT_EQ(man.GetPlayItem(2)->FileName, QStringLiteral("/music/old.mp3"));
        EXPECT_EQ(man.SongLinksEngine()->Count(), 1);
        // Loading moves the results in memory and writes no links file. It appears with the
        // explicit save below.
        EXPECT_FALSE(QFileInfo(path(QStringLiteral("Playlist.slnks"))).exists());
        man.SetPlayingIndex(1);
        ASSERT_TRUE(man.SavePlaylist(dat, ini));
        ASSERT_TRUE(man.SaveSongLinks(dat));
    }
    const QByteArray written = testing_support::readFile(dat);
    EXPECT_NE(written, r.bytes());
    // The first 8 bytes are the manager's two numbers, so the next 4 are the version of the
    // container's record.
    EXPECT_EQ(written.mid(8, 4), RecordBytes().i32(10).bytes()) << "the container record is version 10";

    TMdrSimplePlaylistManager man;
    ASSERT_TRUE(man.LoadPlaylist(dat, ini));
    ASSERT_EQ(man.EntryCount(), 3);
    EXPECT_EQ(man.GetPlayingIndex(), 1);
    EXPECT_EQ(man.GetPlayItem(0)->SongLinkCount(), 3);
    EXPECT_EQ(man.GetPlayItem(1)->Title, QStringLiteral("second"));
    // Both older records had link index 1, the default of EntryFields, and it must survive the
    // rewrite as version 10.
    EXPECT_EQ(man.GetPlayItem(1)->SongLinkIndex, 1);
    const TMdrSongSearchSongLinksGroupItem *links = man.GetPlayItem(1)->GetSongLinks();
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->GetItem(2)->LinkItem()->SongTitle, QStringLiteral("Red 3"));
    EXPECT_TRUE(man.SearchQueue().empty()) << "online entries with results need no search";
}

// The ini file's index wins over the one inside Playlist.dat; anything out
// of range leaves no playing entry.
TEST_F(PlaylistFile, PlayingIndexFromTheSettingsFile)
{
    const QString dat = path(QStringLiteral("Playlist.dat"));
    {
        TMdrSimplePlaylistManager man;
        for (const char *keyword : {"one", "two", "three"})
            man.AddKeyword(QString::fromLatin1(keyword));
        man.SetPlayingIndex(1);
        // Writes the list without an ini file, so the index 1 exists in Playlist.dat alone.
        ASSERT_TRUE(man.SaveToFile(dat));
    }
    {
        TMdrSimplePlaylistManager man;
        ASSERT_TRUE(man.LoadFromFile(dat));
        EXPECT_EQ(man.GetPlayingIndex(), 1) << "the file's own index";
    }
    // With three entries the valid indexes are 0 to 2, so 3 is the first one too high. A missing
    // key gives -1 and not the 1 inside the list.
    const struct
    {
        std::optional<int> stored;
        int expected;
    } cases[] = {{std::nullopt, -1}, {-2, -1}, {-1, -1}, {0, 0}, {2, 2}, {3, -1}, {7, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.value_or(-100));
        // Each case has its own ini file, so no case sees the key of an earlier one. The -100
        // labels the case without a key, for which no file is written.
        const QString ini = path(QStringLiteral("settings%1.ini").arg(c.stored.value_or(-100)));
        if (c.stored) {
            TUltraRegIniFile file;
            file.SetPath(ini);
            ASSERT_TRUE(file.WriteIntegerTo(QStringLiteral("Playlist"), QStringLiteral("PlayingIndex"), *c.stored));
        }
        TMdrSimplePlaylistManager man;
        ASSERT_TRUE(man.LoadPlaylist(dat, ini));
        EXPECT_EQ(man.GetPlayingIndex(), c.expected);
    }

    // Saving writes the index after the list.
    TMdrSimplePlaylistManager man;
    // Loading without an ini file leaves the index at -1, so the 2 read at the end must come from
    // the save.
    ASSERT_TRUE(man.LoadPlaylist(dat, path(QStringLiteral("none.ini"))));
    man.SetPlayingIndex(2);
    const QString ini = path(QStringLiteral("saved.ini"));
    ASSERT_TRUE(man.SavePlaylist(dat, ini));
    TUltraRegIniFile file;
    file.SetPath(ini);
    // The default -9 is not an index any save here writes, so a missing key could not pass as a
    // result.
    EXPECT_EQ(file.ReadIntegerFrom(QStringLiteral("Playlist"), QStringLiteral("PlayingIndex"), -9), 2);
}

// Points the program folder at the temporary directory and saves and loads without naming files,
// so that the default names are used.
TEST_F(PlaylistFile, DefaultFilesLieInTheProgramFolder)
{
    // A null value means the variable was not set, which differs from set but empty. The end of
    // the test needs that to choose between unsetting it and putting the old value back.
    const QByteArray old = qgetenv("KAVO_HOME");
    qputenv("KAVO_HOME", QFile::encodeName(m_dir.path()));
    // Drops the remembered paths, so that the file names asked for next follow the new folder. It
    // is called again once the variable is restored, for the sake of later tests.
    ClearAppPaths();
    const QString dat = TMdrSimplePlaylistManager::PlaylistFileName();
    const QString ini = TMdrSimplePlaylistManager::SettingsFileName();
    {
        TMdrSimplePlaylistManager man;
        man.AddKeyword(QStringLiteral("blue"));
        TMdrSongSearchSongLinksGroupItem results;
        addResults(results, {QStringLiteral("Blue")}, QStringLiteral("blue"));
        man.AddSongLinksToEngines(man.GetPlayItem(0), &results);
        man.SetPlayingIndex(0);
        // These checks are EXPECT and not ASSERT: an ASSERT would leave the test at once and skip
        // the code that restores the environment.
        EXPECT_TRUE(man.SavePlaylist());
        EXPECT_TRUE(man.SaveSongLinks());
    }
    TMdrSimplePlaylistManager man;
    EXPECT_TRUE(man.LoadPlaylist());
    EXPECT_EQ(man.GetPlayingIndex(), 0);
    EXPECT_EQ(man.GetPlayItem(0)->SongLinkCount(), 1);
    if (old.isNull())
        qunsetenv("KAVO_HOME");
    else
        qputenv("KAVO_HOME", old);
    ClearAppPaths();

    // By now the environment is back to what it was, so the checks use the names fetched earlier
    // and the directory itself.
    EXPECT_EQ(QFileInfo(dat).dir(), QDir(m_dir.path()));
    EXPECT_TRUE(QFileInfo(dat).fileName() == QLatin1String("Playlist.dat"));
    EXPECT_TRUE(ini.endsWith(QLatin1String(".ini")));
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("Playlist.slnks"))).isFile());
    EXPECT_TRUE(QFileInfo(ini).isFile());
}

// A results text over the store's 65535 bytes keeps as many whole results
// from its front as fit: the XML stays whole and readable.
TEST_F(PlaylistFile, OversizedResultsDropWholeResultsFromTheEnd)
{
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *entry = man.AddKeyword(QStringLiteral("long"));
    TMdrSongSearchSongLinksGroupItem results;
    QStringList titles;
    // Even at one byte per character, 80 titles of 1000 characters make over 80000 bytes, well
    // past the limit. The number in front makes each title different, so the order of the kept
    // ones can be checked.
    for (int i = 0; i < 80; ++i)
        titles << QStringLiteral("%1 %2").arg(i).arg(QString(1000, QChar(u'长')));
    addResults(results, titles, QStringLiteral("long"));
    // Without this the test could pass with nothing dropped at all.
    ASSERT_GT(results.DataAsString().size(), TMdrSimplePlaylistManager::MaxSongLinksBytes);

    ASSERT_TRUE(man.AddSongLinksToEngines(entry, &results));
    const int kept = entry->SongLinkCount();
    // Rough bounds that show something was dropped and a fair part kept. The exact limit is
    // checked with sizeWith below.
    EXPECT_GT(kept, 10);
    EXPECT_LT(kept, 80);
    const TMdrSongSearchSongLinksGroupItem *links = entry->GetSongLinks();
    ASSERT_NE(links, nullptr);
    for (int i = 0; i < kept; ++i)
        EXPECT_EQ(links->GetItem(i)->LinkItem()->SongTitle, titles[i]);

    // As many as fit: one more would not.
    const auto sizeWith = [&results](int count) {
        TMdrSongSearchSongLinksGroupItem part;
        part.Assign(results);
        while (part.Count() > count)
            part.Delete(part.Count() - 1);
        return part.DataAsString().size();
    };
    EXPECT_LE(sizeWith(kept), TMdrSimplePlaylistManager::MaxSongLinksBytes);
    // Together with the check before it this fixes kept exactly: that many results fit, and a
    // single one more goes over the limit.
    EXPECT_GT(sizeWith(kept + 1), TMdrSimplePlaylistManager::MaxSongLinksBytes);

    // A save and a load keep what was stored.
    const QString dat = path(QStringLiteral("Playlist.dat"));
    ASSERT_TRUE(man.SaveToFile(dat));
    ASSERT_TRUE(man.SaveSongLinks(dat));
    TMdrSimplePlaylistManager again;
    ASSERT_TRUE(again.LoadFromFile(dat));
    // The count is read through the links file, so it shows that the shortened text is readable
    // after a restart and is not cut a second time.
    EXPECT_EQ(again.GetPlayItem(0)->SongLinkCount(), kept);
}

// A keyword set anew takes the results along; the old key stays.
TEST_F(PlaylistFile, NewKeywordTakesTheResultsAlong)
{
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *entry = man.AddKeyword(QStringLiteral("old words"));
    TMdrSongSearchSongLinksGroupItem results;
    addResults(results, {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("old words"));
    ASSERT_TRUE(man.AddSongLinksToEngines(entry, &results));

    // The keyword is normalised when it is set: the colon goes and "New Words" remains. The
    // results are then stored under this new key.
    entry->SetKeyword(QStringLiteral("New: Words"));
    EXPECT_EQ(entry->Keyword(), QStringLiteral("New Words"));
    EXPECT_EQ(entry->SongLinkCount(), 2);
    const TMdrSongSearchSongLinksGroupItem *links = entry->GetSongLinks();
    ASSERT_NE(links, nullptr);
    // The first result takes the search text as it was typed, colon included. The others keep
    // theirs, so the second still says "old words".
    EXPECT_EQ(links->GetItem(0)->LinkItem()->SearchKeyText, QStringLiteral("New: Words"));
    EXPECT_EQ(links->GetItem(1)->LinkItem()->SearchKeyText, QStringLiteral("old words"));
    // One value under "old words" and one under "New Words", as the move is a copy.
    EXPECT_EQ(man.SongLinksEngine()->Count(), 2);
    EXPECT_EQ(man.IndexOfKeyword(QStringLiteral("new words")), 0);

    // Deleting them forgets the count of every entry of that keyword.
    TMdrSimplePlaylistItem *same = man.AddKeyword(QStringLiteral("NEW WORDS"));
    EXPECT_EQ(same->SongLinkCount(), 2);
    man.DeleteSongLinksFromEngines(entry);
    EXPECT_EQ(entry->SongLinkCount(), 0);
    EXPECT_EQ(same->SongLinkCount(), 0);
    // The keyword is the key of the store, so for an entry without one nothing is stored and the
    // call reports false.
    EXPECT_FALSE(man.AddSongLinksToEngines(man.Items()->AddNew(), &results)) << "no keyword";
}

// A links file that does not open is treated as missing: the list loads, the
// store starts empty and the next save writes a good file.
TEST_F(PlaylistFile, UnreadableLinksFileStartsEmpty)
{
    const QString dat = path(QStringLiteral("Playlist.dat"));
    const QString links = path(QStringLiteral("Playlist.slnks"));
    {
        TMdrSimplePlaylistManager man;
        man.AddKeyword(QStringLiteral("blue"));
        ASSERT_TRUE(man.SaveToFile(dat));
    }
    ASSERT_TRUE(testing_support::writeFile(links, QByteArray("not a dictionary at all, just some words")));

    // Must exist before the load, since the message it looks for is logged during LoadFromFile.
    testsupport::LogCapture log;
    TMdrSimplePlaylistManager man;
    ASSERT_TRUE(man.LoadFromFile(dat));
    EXPECT_TRUE(log.contains("Cannot open song links file"));
    // A bad links file does not count as a failed load, so saving stays allowed. A bad playlist
    // file does, as the next test shows.
    EXPECT_FALSE(man.LoadFailed());
    ASSERT_EQ(man.EntryCount(), 1);
    EXPECT_EQ(man.SongLinksEngine()->Count(), 0);

    TMdrSongSearchSongLinksGroupItem results;
    addResults(results, {QStringLiteral("Blue")}, QStringLiteral("blue"));
    ASSERT_TRUE(man.AddSongLinksToEngines(man.GetPlayItem(0), &results));
    ASSERT_TRUE(man.SaveSongLinks(dat));
    TTextEngine store;
    // Opened directly to prove that the junk was replaced by a readable store holding the one new
    // value.
    ASSERT_TRUE(store.Open(links, 4));
    EXPECT_EQ(store.Count(), 1);
}

// A playlist file that cannot be read whole is not saved over.
TEST_F(PlaylistFile, UnreadablePlaylistIsKept)
{
    const QString dat = path(QStringLiteral("Playlist.dat"));
    const QString ini = path(QStringLiteral("kavo.ini"));
    {
        TMdrSimplePlaylistManager man;
        for (const char *keyword : {"one", "two", "three"})
            man.AddKeyword(QString::fromLatin1(keyword));
        ASSERT_TRUE(man.SaveToFile(dat));
    }
    // The first match is the title of the first entry, which is written before its keyword.
    // Cutting there leaves the length of the text in place with no characters behind it.
    QByteArray bytes = testing_support::readFile(dat);
    // Cut inside the first entry.
    bytes.truncate(bytes.indexOf(QByteArrayLiteral("one")));
    ASSERT_TRUE(testing_support::writeFile(dat, bytes));

    testsupport::LogCapture log;
    TMdrSimplePlaylistManager man;
    EXPECT_FALSE(man.LoadPlaylist(dat, ini));
    EXPECT_TRUE(man.LoadFailed());
    EXPECT_TRUE(log.contains("Cannot read playlist file"));
    man.AddKeyword(QStringLiteral("four"));
    // The refusal holds even though the list now has an entry. Saving it would replace three
    // entries, perhaps recoverable, with the single new one.
    EXPECT_FALSE(man.SavePlaylist(dat, ini));
    EXPECT_EQ(testing_support::readFile(dat), bytes);
    // The ini file is not written either, so a refused save leaves no playing index for a list
    // that was never stored.
    EXPECT_FALSE(QFileInfo(ini).exists());
}

// Covers an entry's behaviour in memory: its link to the manager, add time, state, the text to
// share, and what a copy takes along.
TEST_F(PlaylistFile, EntryFieldsAndShareText)
{
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
    EXPECT_EQ(entry->Man(), &man);
    TMdrSimplePlaylistItem standalone;
    EXPECT_EQ(standalone.Man(), nullptr);
    EXPECT_EQ(standalone.AddTime().date(), QDate::currentDate());
    // The first read of an unset time fixes it. Without that, two reads could differ and the
    // entry's age would move with the clock.
    const QDateTime first = standalone.AddTime();
    EXPECT_EQ(standalone.AddTime(), first) << "the time read as now stays";
    EXPECT_NE(entry->Uid(), standalone.Uid());

    entry->SetState(pisSearchCacheDoing);
    entry->ImageDoingIndex = 5;
    // Setting the state it already has changes nothing, so the index 5 stays. Moving to another
    // state resets it to -1.
    entry->SetState(pisSearchCacheDoing);
    EXPECT_EQ(entry->ImageDoingIndex, 5);
    entry->SetState(pisReady);
    EXPECT_EQ(entry->ImageDoingIndex, -1);
    EXPECT_TRUE(entry->IsFileFound());
    entry->SetState(pisFileNotFound);
    EXPECT_FALSE(entry->IsFileFound());

    entry->Title = QStringLiteral("Song");
    // With no keyword set, the title is used for the search.
    EXPECT_EQ(entry->KeywordForSearch(), QStringLiteral("Song"));
    EXPECT_EQ(entry->GetShareText(QStringLiteral("%s at %s")), QString()) << "no results";
    entry->SetKeyword(QStringLiteral("song"));
    TMdrSongSearchSongLinksGroupItem results;
    addResults(results, {QStringLiteral("Song"), QStringLiteral("Song 2")}, QStringLiteral("song"));
    ASSERT_TRUE(man.AddSongLinksToEngines(entry, &results));

    // The first %s takes the title and artist, the second the address of the chosen result.
    // "Untitled Artist" counts as no artist. With two results, index -1 gives the first, 1 the
    // second, 2 an empty text, and 3 the first again.
    const struct
    {
        QString artist;
        qint32 linkIndex;
        QString expected;
    } cases[] = {
        {QString(), -1, QStringLiteral("Song at http://127.0.0.1/song0.mp3 100%")},
        {QStringLiteral("Band"), 1, QStringLiteral("Song Band at http://127.0.0.1/song1.mp3 100%")},
        {QStringLiteral("Untitled Artist"), 1, QStringLiteral("Song at http://127.0.0.1/song1.mp3 100%")},
        {QStringLiteral("Band"), 2, QString()}, // past the last result
        {QStringLiteral("Band"), 3, QStringLiteral("Song Band at http://127.0.0.1/song0.mp3 100%")},
    };
    for (const auto &c : cases) {
        entry->Artist = c.artist;
        entry->SongLinkIndex = c.linkIndex;
        // The doubled sign in the template comes out as one, which is why the expected texts end
        // in "100%".
        EXPECT_EQ(entry->GetShareText(QStringLiteral("%s at %s 100%%")), c.expected) << c.linkIndex;
    }
    EXPECT_EQ(entry->GetShareText(QString()), QString());

    TMdrSimplePlaylistItem copy;
    entry->AssignTo(copy);
    EXPECT_EQ(copy.Title, entry->Title);
    EXPECT_EQ(copy.Keyword(), entry->Keyword());
    EXPECT_EQ(copy.State(), pisFileNotFound);
    // The copy takes the entry's own fields and its state, but the ID comes from a place in a
    // list, and this copy is in none.
    EXPECT_EQ(copy.ID, 0) << "no list data";
}
