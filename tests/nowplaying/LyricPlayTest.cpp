// The lyric of the song that plays: the engine's operations on the playing
// entry, and the whole road from the lyric site to the lyric window while a
// song plays through the play core.

#include "LyricTestSupport.h"

#include "FileDialogs.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricSelectorWnd.h"
#include "nowplaying/widgets/LyricShow.h"
#include "playback/PlayCore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

using namespace lyrictest;

namespace {

// One song for every test, made once by ffmpeg.
QString song()
{
    // Static, so the folder outlives the single tests and is removed when the program ends. It
    // must be declared before the song, which is made inside it.
    static QTemporaryDir dir;
    static const QString made = nowplayingtest::makeSong(dir.path(), QStringLiteral("Lyric Song.mp3"), 8.0);
    return made;
}

// Holds one entry that plays a real song, with a site and a lyric folder of its own for each test.
class PlayingLyric : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.started());
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(song().isEmpty()) << "ffmpeg made no song";
        man.LyricGetSettings()->DefaultLyricAutoSelect = true;
        man.LyricDownloadFolder = folder();
        entry = man.Items()->AddNew();
        entry->FileName = song();
        entry->Title = QStringLiteral("Lyric Song");
    }

    // Shuts the manager down while the site, the folder and the test's entry still exist, before
    // any member is destroyed.
    void TearDown() override { man.Shutdown(); }

    QString folder() const { return dir.filePath(QStringLiteral("Lyrics")) + QLatin1Char('/'); }
    // Where the engine is expected to put the lyric: the name follows the music file, "Lyric
    // Song.mp3".
    QString lyric() const { return folder() + QStringLiteral("Lyric Song.lrc"); }

    bool play()
    {
        man.PlayIndex(0);
        // Starting is asynchronous, so both the manager and the play core must report playing.
        // False means that they did not get there in time.
        return waitFor([this] { return man.Playing() && man.PlayCore()->IsPlaying(); });
    }

    LyricSite site;
    QTemporaryDir dir;
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *entry = nullptr;
};

} // namespace

TEST_F(PlayingLyric, ReSearchDeletesTheLyricFirst)
{
    EXPECT_FALSE(man.SearchPlayingLyric()) << "nothing plays";
    ASSERT_TRUE(play());
    QDir().mkpath(folder());
    ASSERT_TRUE(testing_support::writeFile(lyric(), "[00:01]old"));
    // Tells the entry about the file, so that the new search has an earlier lyric to delete.
    entry->LyricFileName = lyric();
    EngineLyricEvents events(man);

    // A search the user asks for shows the dialog; its countdown chooses.
    LyricSelector()->CountDownMs = 300;
    ASSERT_TRUE(man.SearchPlayingLyric());
    // Checked right after the call: the old file and the entry's name for it go at once, before
    // the site has answered.
    EXPECT_FALSE(QFileInfo::exists(lyric()));
    EXPECT_TRUE(entry->LyricFileName.isEmpty());
    const bool arrived = waitFor([&] { return events.has("done") || events.has("failed"); });
    // Put back before the ASSERT, which would leave the test on failure and keep the short
    // countdown for later users of the same dialog.
    LyricSelector()->CountDownMs = TfmLyricSelector::DefaultCountDownMs;
    ASSERT_TRUE(arrived);
    EXPECT_EQ(events.events, (std::vector<std::string>{"start", "find", "display", "done"}));
    EXPECT_EQ(entry->LyricFileName, lyric());
    EXPECT_EQ(testing_support::readFile(lyric()), LyricSite::FirstLyric);
}

TEST_F(PlayingLyric, LocalLyricFileBecomesThePlayingLyric)
{
    const QString mine = dir.filePath(QStringLiteral("mine.lrc"));
    ASSERT_TRUE(testing_support::writeFile(mine, "[00:01]mine"));
    EXPECT_FALSE(man.SetPlayingLyricFile(mine)) << "nothing plays";
    ASSERT_TRUE(play());
    // A missing file is refused even while a song plays.
    EXPECT_FALSE(man.SetPlayingLyricFile(dir.filePath(QStringLiteral("missing.lrc"))));

    // Another file is copied over the lyric the song has, and shown.
    const QString older = dir.filePath(QStringLiteral("older.lrc"));
    ASSERT_TRUE(testing_support::writeFile(older, "[00:01]older"));
    entry->LyricFileName = older;
    EngineLyricEvents events(man);
    // False does not mean failure here: the file has been copied by the time the call returns, and
    // the events that follow report it. True is the answer further down, where the file already is
    // the song's own lyric.
    EXPECT_FALSE(man.SetPlayingLyricFile(mine));
    EXPECT_FALSE(QFileInfo::exists(older)) << "the entry's earlier lyric goes";
    EXPECT_EQ(entry->LyricFileName, lyric());
    EXPECT_EQ(testing_support::readFile(lyric()), QByteArray("[00:01]mine"));
    ASSERT_TRUE(waitFor([&] { return events.has("exist"); }));
    EXPECT_EQ(events.events, (std::vector<std::string>{"display", "exist"}));

    // The song's own lyric file is taken as it is.
    EXPECT_TRUE(man.SetPlayingLyricFile(lyric()));
    EXPECT_EQ(entry->LyricFileName, lyric());
    EXPECT_EQ(testing_support::readFile(lyric()), QByteArray("[00:01]mine"));
    // Gives a late request time to arrive before the count is checked; a local file must not lead
    // to a search.
    nowplayingtest::runEvents(200);
    EXPECT_EQ(site.server().requestCount(), 0);
}

TEST_F(PlayingLyric, AddLocalLyricFromTheWindow)
{
    TfmLyricShow window;
    window.SetPlaylist(&man);
    window.show();
    ASSERT_TRUE(play());
    const QString mine = dir.filePath(QStringLiteral("picked.lrc"));
    ASSERT_TRUE(testing_support::writeFile(mine, "[00:01]picked"));

    // The answer is set before the window asks for a file. An empty name stands for a dialog
    // closed without a choice, and nothing may be written then.
    testsupport::answerNextFileDialog(QString());
    EXPECT_FALSE(window.AddLocalLyric());
    EXPECT_FALSE(QFileInfo::exists(lyric()));

    testsupport::answerNextFileDialog(mine);
    // The picked file keeps its own name elsewhere; its content ends up under the name that
    // belongs to the playing song.
    EXPECT_TRUE(window.AddLocalLyric());
    EXPECT_EQ(testing_support::readFile(lyric()), QByteArray("[00:01]picked"));
}

TEST_F(PlayingLyric, WindowFollowsThePlayPosition)
{
    // The page is stored under the entry's title, which serves as the search keyword.
    site.setPage("Lyric Song", LyricSite::linksPage({QStringLiteral("/e2e/Lyric-Song.lrc")}));
    site.server().setReply("/e2e/Lyric-Song.lrc",
                           LyricSite::reply(200, "[ar:Nobody]\r\n[00:00.50]one\r\n[00:01.50]two\r\n"
                                                 "[00:02.50]three\r\n[00:03.50]four\r\n[00:04.50]five\r\n"));
    TfmLyricShow window;
    window.SetPlaylist(&man);
    // The window does not know the play core; it asks for position and length through these two
    // callbacks.
    window.OnGetAudioPos = [this](TfmLyricShow *sender) {
        if (man.Playing())
            sender->AudioPosition = man.PlayCore()->GetPosition();
    };
    window.OnGetAudioLength = [this](TfmLyricShow *sender) { sender->AudioLength = man.PlayCore()->GetLength(); };
    // As the play centre does: look for the lyric when play starts, show it
    // when the engine says it is there.
    man.OnAfterPlay = [this](TMdrSimplePlaylistManager *) {
        if (TMdrSimplePlaylistItem *playing = man.PlayingItem())
            playing->SearchLyric(false);
    };
    man.OnDisplayPlayingLyric = [&window](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *playing, bool) {
        window.LoadLyric(playing->LyricFileName);
    };
    window.show();
    // All handlers are in place by now: OnAfterPlay starts the search, so setting it after this
    // call could miss the start.
    ASSERT_TRUE(play());
    // Drawing begins after the lyric has been found, fetched and loaded, so this waits for the
    // whole chain.
    ASSERT_TRUE(waitFor([&] { return window.Drawing(); }));
    EXPECT_EQ(window.LyricFileName(), lyric());

    // The focused line, sampled while the song plays, steps through the
    // lines in order.
    QStringList seen;
    // The condition also does the sampling: each time it is polled it notes the focused line, and
    // repeats in a row count once.
    ASSERT_TRUE(waitFor([&] {
        const int focused = window.FocusedLine();
        // The focused line is -1 before the first line, which would be no valid index.
        if (focused >= 0 && size_t(focused) < window.Lines().size()) {
            const QString text = window.Lines()[size_t(focused)].Text;
            if (seen.isEmpty() || seen.last() != text)
                seen << text;
        }
        // Half a second past the last time tag at 4500 ms, so the lines before it have had their
        // turn.
        return man.PlayCore()->GetPosition() >= 5000;
    }));
    // The first line is not demanded, since it may be over before the lyric has been downloaded.
    const QStringList expected{QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")};
    qsizetype from = 0;
    for (const QString &line : expected) {
        // Each search starts where the line before was found, so the order is checked along with
        // the presence.
        from = seen.indexOf(line, from);
        EXPECT_GE(from, 0) << line.toStdString() << " in " << seen.join(QLatin1Char(',')).toStdString();
    }
    // Never backwards.
    const QStringList order{QStringLiteral("Lyric Song"), QStringLiteral("one"), QStringLiteral("two"),
                            QStringLiteral("three"), QStringLiteral("four"), QStringLiteral("five")};
    // A text missing from the list has index -1, so it can pass just as the first one seen.
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_LT(order.indexOf(seen[i - 1]), order.indexOf(seen[i])) << seen.join(QLatin1Char(',')).toStdString();
    // The closing line lies 1 ms after the song's length. It is last just if the window knew the
    // length when it loaded the lyric; with a length of 0 it would sort near the front.
    EXPECT_EQ(window.Lines().back().Time, qint64(man.PlayCore()->GetLength()) + 1);
}
