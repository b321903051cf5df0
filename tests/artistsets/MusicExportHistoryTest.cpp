/*
 * Tests how the history of exported albums is merged with the preset albums and kept in an ini
 * file. A test typically writes a rules file with presets into a temporary directory, loads the
 * history, adds albums and saves. It then checks the bytes written, or loads the same two paths
 * into a second history object. In the list the presets come first and the stored albums follow,
 * newest first. In the settings file only the stored albums get sections, numbered by their place
 * in that list, so the preset count decides where the numbering starts.
 */
#include "artistsets/MusicExporter.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Names the presets p0, p1 and so on in the first section, then gives each name a section of its
// own: presets(2) lists Item0=p0 and Item1=p1, followed by [PresetAlbum_p0] and [PresetAlbum_p1].
QByteArray presets(int Count)
{
    QByteArray text = "[PresetAlbums]\r\nCount=" + QByteArray::number(Count) + "\r\n";
    for (int i = 0; i < Count; ++i)
        text += "Item" + QByteArray::number(i) + "=p" + QByteArray::number(i) + "\r\n";
    for (int i = 0; i < Count; ++i)
        text += "[PresetAlbum_p" + QByteArray::number(i) + "]\r\nUrl=http://portal/preset/" + QByteArray::number(i)
                + "\r\nTitle=Preset " + QByteArray::number(i) + "\r\n";
    return text;
}

// Sets both paths but creates neither file, so each test decides which of them exist. The
// directory is declared before the history and therefore outlives it.
struct Files
{
    Files()
    {
        history.RulesFile = dir.filePath(QStringLiteral("ZhangMen.ini"));
        history.SettingsFile = dir.filePath(QStringLiteral("kavo.ini"));
    }
    QStringList urls() const
    {
        QStringList list;
        for (int i = 0; i < history.HistoryItems()->Count(); ++i)
            list << history.HistoryItems()->GetItem(i)->AlbumUrl;
        return list;
    }
    QTemporaryDir dir;
    TMdrMusicExportAlbumsHistory history;
};

} // namespace

TEST(MusicExportHistory, NewAlbumsGoBehindThePresetsAndAreWrittenFromTheirCount)
{
    Files f;
    ASSERT_TRUE(writeFile(f.history.RulesFile, presets(2)));
    EXPECT_FALSE(f.history.LoadHistory()); // no settings file yet
    // The false above concerns the settings file alone; the presets have still reached the list.
    EXPECT_EQ(f.urls(),
              (QStringList{QStringLiteral("http://portal/preset/0"), QStringLiteral("http://portal/preset/1")}));
    EXPECT_EQ(f.history.HistoryItems()->GetItem(1)->AlbumTitle, QStringLiteral("Preset 1"));
    // Each album goes in at index 2, right behind the two presets, so adding a/0, a/1, a/2 leaves
    // them as a/2, a/1, a/0.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(f.history.AddAlbum(QStringLiteral("http://portal/a/%1").arg(i), QStringLiteral("A%1").arg(i)));
    // An album without an address is refused and leaves the list as it was; Count=4 in the saved
    // file confirms it.
    EXPECT_FALSE(f.history.AddAlbum(QString(), QStringLiteral("none")));
    ASSERT_TRUE(f.history.AddAlbum(QStringLiteral("http://portal/new"), QStringLiteral("New")));
    // The lookup ignores case. Index 2 is the first place after the presets.
    EXPECT_EQ(f.history.HistoryItems()->IndexOfUrl(QStringLiteral("HTTP://PORTAL/NEW")), 2);
    EXPECT_EQ(f.history.HistoryItems()->IndexOfUrl(QStringLiteral("http://portal/preset/1")), 1);
    EXPECT_EQ(f.history.HistoryItems()->IndexOfUrl(QString()), -1);
    ASSERT_TRUE(f.history.SaveHistory());

    // Count covers the four stored albums without the presets, while the section numbers 2 to 5
    // are list positions.
    const QByteArray expected = "[ZhangMenAlbumHistorys]\r\nCount=4\r\nPresetCount=2\r\n\r\n"
                                "[ZhangMenAlbumHistoryItem2]\r\nUrl=http://portal/new\r\nTitle=New\r\n\r\n"
                                "[ZhangMenAlbumHistoryItem3]\r\nUrl=http://portal/a/2\r\nTitle=A2\r\n\r\n"
                                "[ZhangMenAlbumHistoryItem4]\r\nUrl=http://portal/a/1\r\nTitle=A1\r\n\r\n"
                                "[ZhangMenAlbumHistoryItem5]\r\nUrl=http://portal/a/0\r\nTitle=A0";
    EXPECT_EQ(readFile(f.history.SettingsFile).trimmed(), expected);

    TMdrMusicExportAlbumsHistory again;
    again.RulesFile = f.history.RulesFile;
    again.SettingsFile = f.history.SettingsFile;
    ASSERT_TRUE(again.LoadHistory());
    ASSERT_EQ(again.HistoryItems()->Count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(again.HistoryItems()->GetItem(i)->AlbumUrl, f.history.HistoryItems()->GetItem(i)->AlbumUrl);
        EXPECT_EQ(again.HistoryItems()->GetItem(i)->AlbumTitle, f.history.HistoryItems()->GetItem(i)->AlbumTitle);
    }
}

TEST(MusicExportHistory, KeepsTheNewestThirtyAndLeavesHigherSectionsInTheFile)
{
    Files f;
    ASSERT_TRUE(writeFile(f.history.RulesFile, presets(2)));
    f.history.LoadHistory();
    // One more than the limit of 30: a/0, the oldest, drops out. The rest fill sections 2 to 31,
    // from a/30 down to a/1.
    for (int i = 0; i < 31; ++i)
        f.history.AddAlbum(QStringLiteral("http://portal/a/%1").arg(i), QStringLiteral("A%1").arg(i));
    ASSERT_TRUE(f.history.SaveHistory());
    const QByteArray text = readFile(f.history.SettingsFile);
    EXPECT_TRUE(text.startsWith("[ZhangMenAlbumHistorys]\r\nCount=30\r\nPresetCount=2\r\n"));
    EXPECT_TRUE(text.contains("[ZhangMenAlbumHistoryItem2]\r\nUrl=http://portal/a/30\r\n"));
    EXPECT_TRUE(text.contains("[ZhangMenAlbumHistoryItem31]\r\nUrl=http://portal/a/1\r\n"));
    EXPECT_FALSE(text.contains("http://portal/a/0\r\n"));

    // A shorter history later: the old sections stay, Count bounds the read.
    Files g;
    // Both paths are pointed at the first history's files, so this object works on the settings
    // saved above.
    g.history.RulesFile = f.history.RulesFile;
    g.history.SettingsFile = f.history.SettingsFile;
    g.history.LoadHistory();
    // Deleting at index 3 until three items are left keeps the two presets and the newest stored
    // album, so the next save writes Count=1.
    while (g.history.HistoryItems()->Count() > 3)
        g.history.HistoryItems()->Delete(3);
    ASSERT_TRUE(g.history.SaveHistory());
    EXPECT_TRUE(readFile(g.history.SettingsFile).contains("[ZhangMenAlbumHistoryItem31]"));
    TMdrMusicExportAlbumsHistory back;
    back.RulesFile = f.history.RulesFile;
    back.SettingsFile = f.history.SettingsFile;
    back.LoadHistory();
    EXPECT_EQ(back.HistoryItems()->Count(), 3);
}

TEST(MusicExportHistory, StoredAlbumsSurviveAChangeInThePresetCount)
{
    Files f;
    ASSERT_TRUE(writeFile(f.history.RulesFile, presets(2)));
    f.history.LoadHistory();
    f.history.AddAlbum(QStringLiteral("http://portal/a/0"), QStringLiteral("A0"));
    f.history.AddAlbum(QStringLiteral("http://portal/a/1"), QStringLiteral("A1"));
    ASSERT_TRUE(f.history.SaveHistory());

    // The settings file still says PresetCount=2, with sections 2 and 3. The reader has to start
    // at that stored number and put the albums behind today's three presets, at indexes 3 and 4.
    ASSERT_TRUE(writeFile(f.history.RulesFile, presets(3)));
    TMdrMusicExportAlbumsHistory later;
    later.RulesFile = f.history.RulesFile;
    later.SettingsFile = f.history.SettingsFile;
    ASSERT_TRUE(later.LoadHistory());
    ASSERT_EQ(later.HistoryItems()->Count(), 5);
    EXPECT_EQ(later.HistoryItems()->GetItem(2)->AlbumUrl, QStringLiteral("http://portal/preset/2"));
    EXPECT_EQ(later.HistoryItems()->GetItem(3)->AlbumUrl, QStringLiteral("http://portal/a/1"));
    EXPECT_EQ(later.HistoryItems()->GetItem(4)->AlbumUrl, QStringLiteral("http://portal/a/0"));

    // A file written without the preset count reads from today's count.
    ASSERT_TRUE(writeFile(f.history.SettingsFile, "[ZhangMenAlbumHistorys]\r\nCount=1\r\n"
                                                  "[ZhangMenAlbumHistoryItem2]\r\nUrl=http://portal/two\r\n"
                                                  "[ZhangMenAlbumHistoryItem3]\r\nUrl=http://portal/three\r\n"));
    // With three presets and no stored count, reading starts at section 3 and Count=1 ends it
    // there, so section 2 is passed over. The reload also replaces the five earlier items: 3 + 1 =
    // 4.
    later.LoadHistory();
    ASSERT_EQ(later.HistoryItems()->Count(), 4);
    EXPECT_EQ(later.HistoryItems()->GetItem(3)->AlbumUrl, QStringLiteral("http://portal/three"));
}

TEST(MusicExportHistory, MissingFilesGiveNoPresetsAndNoHistory)
{
    Files f;
    EXPECT_FALSE(f.history.AlbumPresets()->LoadPresets(f.history.RulesFile));
    EXPECT_FALSE(f.history.LoadHistory());
    EXPECT_EQ(f.history.HistoryItems()->Count(), 0);
    // Saving an empty history returns false and does not create the file.
    EXPECT_FALSE(f.history.SaveHistory()); // nothing to write
    EXPECT_FALSE(QFile::exists(f.history.SettingsFile));
    ASSERT_TRUE(f.history.AddAlbum(QStringLiteral("http://portal/x"), QStringLiteral("X")));
    ASSERT_TRUE(f.history.SaveHistory());
    // Without presets the section numbers start at 0.
    EXPECT_EQ(readFile(f.history.SettingsFile).trimmed(),
              QByteArray("[ZhangMenAlbumHistorys]\r\nCount=1\r\nPresetCount=0\r\n\r\n"
                         "[ZhangMenAlbumHistoryItem0]\r\nUrl=http://portal/x\r\nTitle=X"));
}
