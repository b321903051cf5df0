/*
 * Tests the playlist engine, mostly against a real play core on null audio output. A test builds a
 * list from a letter string, drives the manager by index, next, previous or posted messages, and
 * compares the playing index, the callbacks and the search queue with what it expects. Results due
 * at once are checked straight after the call; those that come through the event loop are awaited
 * with a time limit. The Watchdog fixture replaces the stall checker's clock, so that time moves
 * only when a test says so. A manager that has played is shut down before the locals its handlers
 * refer to go out of scope.
 */
#include "NowPlayingFixtures.h"

#include "TestFiles.h"
#include "audio/AudioFixtures.h"

#include "media/SongLinkItems.h"
#include "web/MultiSearchClientList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/MessageWindow.h"
#include "playback/PlayCore.h"
#include "web/SpeedUpReloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

using namespace nowplayingtest;

namespace {

// Songs made once per test program when a test first needs them; only read.
QString shortSong(int index)
{
    // 0.6 seconds keeps tests that play to the end quick, and SongsPlayToTheirEnd checks the
    // length reported for it.
    return sharedSong(QStringLiteral("short%1.mp3").arg(index), 0.6);
}

// Long enough, at eight seconds, for the watchdog tests to pause, seek and check positions beyond
// 1500 ms before the song ends by itself.
QString longSong()
{
    return sharedSong(QStringLiteral("long.mp3"), 8.0);
}

// The engine's events as short tokens, entries by their index at the time.
class Recorder
{
public:
    // Takes over six of the manager's callbacks, replacing handlers set before. The lambdas keep
    // this object's address, so it must live as long as the manager can still report anything, and
    // a copy of it would receive nothing.
    explicit Recorder(TMdrSimplePlaylistManager &man) : m_man(man)
    {
        // The index is looked up when the event fires, so it reflects the list at that moment. No
        // entry gives "-", and an entry no longer in the list gives "-1".
        const auto index = [this](const TMdrSimplePlaylistItem *entry) {
            return entry ? std::to_string(m_man.Items()->IndexOf(entry)) : std::string("-");
        };
        man.OnPlayingChanged = [this, index](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry,
                                             bool playing) {
            events.push_back("changed " + index(entry) + (playing ? " 1" : " 0"));
        };
        man.OnPlayDone = [this](TMdrSimplePlaylistManager *) { events.push_back("done"); };
        man.OnPlayStop = [this](TMdrSimplePlaylistManager *) { events.push_back("stop"); };
        man.OnRefreshView = [this](TMdrSimplePlaylistManager *) { events.push_back("refresh"); };
        man.OnNotifyCacheSongPlayUnAllow = [this, index](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
            events.push_back("unallow " + index(entry));
        };
        // Starts go into a list of their own because they arrive later than the other events:
        // PlayModes compares events right after the call but has to wait for the start.
        man.OnAfterPlay = [this](TMdrSimplePlaylistManager *) { started.push_back(m_man.GetPlayingIndex()); };
    }

    std::vector<std::string> events;
    std::vector<int> started; // playing index at each reported start of play

private:
    TMdrSimplePlaylistManager &m_man;
};

// Base fixture with null audio, a fresh temporary directory for each test and a builder for short
// playlists.
class Engine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before a test creates a manager and plays something, so that no sound device
        // is needed.
        ensureNullAudio();
        // A fatal failure here keeps the test body from running without a usable directory.
        ASSERT_TRUE(m_dir.isValid());
    }

    // One entry per letter: L a local song, M a local file that is missing,
    // O an online entry without results, R one with stored results.
    static void build(TMdrSimplePlaylistManager &man, const std::string &list)
    {
        // Entries are appended, and titles count letters rather than list positions. When
        // something was added before, the two differ: after the long song of Watchdog::start,
        // "entry 0" sits at index 1.
        for (size_t i = 0; i < list.size(); ++i) {
            TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
            entry->Title = QStringLiteral("entry %1").arg(i);
            switch (list[i]) {
            case 'L':
                // Three files are shared in turn, so the letters at positions 0 and 3 of a list
                // name the same song.
                entry->FileName = shortSong(int(i % 3));
                break;
            case 'M':
                entry->FileName = QStringLiteral("/nonexistent/missing%1.mp3").arg(i);
                break;
            case 'R': {
                // The keyword has to be set first, because the stored results are filed under it
                // two lines further on.
                entry->SetKeyword(QStringLiteral("found %1").arg(i));
                TMdrSongSearchSongLinksGroupItem results;
                addResults(results, {QStringLiteral("Found")}, entry->Keyword());
                man.AddSongLinksToEngines(entry, &results);
                // Selects the first stored result; the list given to addResults above holds just
                // one title.
                entry->SongLinkIndex = 0;
            }
                // An entry with results is an online entry as well, so it takes its type from the
                // next case.
                [[fallthrough]];
            case 'O':
                entry->ItemType = spitOnlineFile;
                // Keeps the "found" keyword of an R entry, which its results belong to; a plain O
                // entry arrives here without one.
                if (entry->Keyword().isEmpty())
                    entry->SetKeyword(QStringLiteral("online %1").arg(i));
                break;
            }
        }
    }

    // Playback is the subject: queued entries stay queued, no search starts.
    static void withoutSearches(TMdrSimplePlaylistManager &man) { man.SetMultiSearchClientCount(0); }

    // Turns the queue into list indexes, in queue order, so that a table row can state the
    // expected queue as plain numbers.
    static std::vector<int> queueIndexes(const TMdrSimplePlaylistManager &man)
    {
        std::vector<int> indexes;
        for (const TMdrSimplePlaylistItem *entry : man.SearchQueue())
            indexes.push_back(man.Items()->IndexOf(entry));
        return indexes;
    }

    // Returns false when the condition has not come true within ms milliseconds. Callers wrap it
    // in an assertion, so a timeout shows up as a failed test and not as a hang.
    static bool waitFor(const std::function<bool()> &done, int ms = 15000)
    {
        return audiotest::waitUntil(done, ms);
    }

    QTemporaryDir m_dir;
};

using Events = std::vector<std::string>;
// What PlayNext reports, in this order, when the mode offers nothing more to play. PlayPrevious
// reports only "done" in the rows where it finds nothing.
const Events kNothingFound{"done", "stop", "refresh"};
// Moving by next or previous reports the new entry twice, while a plain PlayIndex reports it once.
// moved(2) is therefore "changed 2 1" two times.
Events moved(int index)
{
    const std::string changed = "changed " + std::to_string(index) + " 1";
    return {changed, changed};
}

// One row of the PlayModes table. The last three members have defaults, so rows without a queue,
// state or later change leave them out.
struct ModeCase
{
    const char *name;
    TMdrPlaylistPlayMode mode;
    bool onlinePlay;
    std::string list;
    int playing; // -1: no playing entry
    char action; // n next, p previous, i PlayIndex(-1), 0..9 PlayIndex of that digit
    // Scripted results for the shuffle draws, in order. The test fails both when a draw finds none
    // left and when one remains unused.
    std::deque<int> random;
    // Playing index straight after the call, before posted work has run; -1 means that nothing is
    // playing.
    int expected;
    Events events;
    // Indexes expected in the search queue straight after the call, in queue order.
    std::vector<int> queued = {};
    std::optional<TMdrSimplePlayItemState> state = std::nullopt;
    // Set only where posted work changes the outcome. For "OL" with PlayIndex(0), expected is 0
    // and settled is 1, because the online entry first becomes current and then gives way.
    std::optional<int> settled = std::nullopt; // index once posted work ran
};

} // namespace

// Next, previous and play by index in every mode, on lists of local,
// missing and online entries: the entry that plays, the events, and what
// the real play core then plays.
TEST_F(Engine, PlayModes)
{
    // Shuffle rows show the search from the drawn entry. In "LMOL" a draw of 1 hits a missing
    // file, passes the online entry at 2 and lands on 3. In "LOM" a draw of 2 hits a missing file
    // at the end and wraps to 0. Going back works the other way: "LML" with a draw of 1 lands on
    // 0.
    const ModeCase cases[] = {
        {"single once stops", ppmSingleOnce, false, "LLL", 0, 'n', {}, -1, kNothingFound},
        {"single repeat plays the entry again", ppmSingleRepeat, false, "LLL", 1, 'n', {}, 1, moved(1)},
        {"single repeat leaves an online entry for a local one", ppmSingleRepeat, false, "LOL", 1, 'n', {}, 2,
         moved(2), {1}},
        {"all once goes on", ppmAllOnce, false, "LLL", 0, 'n', {}, 1, moved(1)},
        {"all once ends after the last", ppmAllOnce, false, "LLL", 2, 'n', {}, -1, kNothingFound},
        {"all once skips missing files", ppmAllOnce, false, "LML", 0, 'n', {}, 2, moved(2)},
        {"all once skips online entries", ppmAllOnce, false, "LOL", 0, 'n', {}, 2, moved(2)},
        {"all once ends before online entries", ppmAllOnce, false, "LOO", 0, 'n', {}, -1, kNothingFound},
        {"online play lands on an online entry", ppmAllOnce, true, "LOO", 0, 'n', {}, 1, moved(1), {}, pisSearchCacheDoing},
        {"online play starts a missing file", ppmAllOnce, true, "LM", 0, 'n', {}, 1, moved(1), {1}, pisFileNotFound},
        {"without a playing entry the first playable one", ppmAllOnce, false, "MOL", -1, 'n', {}, 2, moved(2)},
        {"all repeat wraps", ppmAllRepeat, false, "LLM", 1, 'n', {}, 0, moved(0)},
        {"all repeat with online play wraps past the end", ppmAllRepeat, true, "LLO", 2, 'n', {}, 0, moved(0)},
        {"shuffle plays the drawn entry", ppmShuffle, false, "LLL", 0, 'n', {2}, 2, moved(2)},
        {"shuffle moves on to a local entry", ppmShuffle, false, "LMOL", 0, 'n', {1}, 3, moved(3)},
        {"shuffle wraps to the front", ppmShuffle, false, "LOM", 0, 'n', {2}, 0, moved(0)},
        {"shuffle with online play takes any entry", ppmShuffle, true, "LOL", 0, 'n', {1}, 1, moved(1)},
        {"empty list", ppmAllOnce, false, "", -1, 'n', {}, -1, kNothingFound},
        {"empty list in shuffle", ppmShuffle, false, "", -1, 'n', {0}, -1, kNothingFound},
        {"previous goes back", ppmAllOnce, false, "LLL", 2, 'p', {}, 1, moved(1)},
        {"previous from the first goes to the last playable", ppmAllOnce, false, "LLM", 0, 'p', {}, 1, moved(1)},
        {"previous skips missing files", ppmAllOnce, false, "LMLL", 2, 'p', {}, 0, moved(0)},
        {"previous in all repeat wraps to the end", ppmAllRepeat, false, "MLL", 1, 'p', {}, 2, moved(2)},
        {"previous without a playing entry finds nothing", ppmAllOnce, false, "LL", -1, 'p', {}, -1, {"done"}},
        {"previous in shuffle", ppmShuffle, false, "LML", 2, 'p', {1}, 0, moved(0)},
        {"previous on an empty list", ppmAllOnce, false, "", -1, 'p', {}, -1, {"done"}},
        {"play index -1 starts the first entry", ppmAllOnce, false, "LL", -1, 'i', {}, 0, {"changed 0 1"}},
        {"play index on an empty list", ppmAllOnce, false, "", -1, 'i', {}, -1, {"changed - 0"}},
        {"play index of a missing file", ppmAllOnce, false, "LM", -1, '1', {}, 1, {"changed 1 1"}, {1},
         pisFileNotFound},
        {"an online entry gives way to local ones", ppmAllOnce, false, "OL", -1, '0', {}, 0,
         {"changed 0 1", "unallow 0"}, {}, std::nullopt, 1},
        {"results without cached play move on", ppmAllOnce, true, "LR", 0, 'n', {}, 1,
         {"changed 1 1", "changed 1 1", "unallow 1"}, {}, std::nullopt, -1},
        {"an online entry alone waits for its search", ppmAllOnce, false, "O", -1, '0', {}, 0, {"changed 0 1"}, {0},
         pisReady},
    };
    // A new manager for each row, so that neither queue nor playing entry carries over to the next
    // one.
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TMdrSimplePlaylistManager man;
        withoutSearches(man);
        build(man, c.list);
        man.PlayMode = c.mode;
        man.OnlinePlayAllowed = c.onlinePlay;
        // Draws are taken from a copy, since the table is const and each draw removes its value.
        std::deque<int> random = c.random;
        man.RandomIndex = [&random](int count) {
            EXPECT_FALSE(random.empty()) << "an unexpected draw";
            // Falls back to 0 after reporting the failure, so that an unexpected draw doesn't read
            // from an empty queue.
            const int drawn = random.empty() ? 0 : random.front();
            if (!random.empty())
                random.pop_front();
            // The empty list in shuffle still makes one draw. With a count of 0 the bound becomes
            // 1, which lets the scripted 0 pass.
            EXPECT_LT(drawn, std::max(count, 1));
            return drawn;
        };
        // Done before the Recorder is attached, so that nothing this call may report gets into the
        // compared events.
        man.SetPlayingIndex(c.playing);
        Recorder recorder(man);

        switch (c.action) {
        case 'n':
            man.PlayNext();
            break;
        case 'p':
            man.PlayPrevious();
            break;
        case 'i':
            man.PlayIndex(-1);
            break;
        default:
            // The digit is the index itself: '1' minus '0' is 1. The index -1 has no digit and
            // therefore has its own letter above.
            man.PlayIndex(c.action - '0');
            break;
        }

        // These checks run without waiting, so they see the state the call itself left behind.
        // Moving them below a waitFor would let posted work change the index, events and queue
        // first.
        EXPECT_EQ(man.GetPlayingIndex(), c.expected);
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(queueIndexes(man), c.queued);
        // Nothing may be left over, which proves that the engine drew as often as the row says.
        EXPECT_TRUE(random.empty());
        if (c.state) {
            ASSERT_NE(man.PlayingItem(), nullptr);
            EXPECT_EQ(man.PlayingItem()->State(), *c.state);
        }
        // Rows without a settled value must stay where the call put them, so the checks below use
        // expected for them.
        const int settled = c.settled.value_or(c.expected);
        if (c.settled) {
            EXPECT_TRUE(waitFor([&] { return man.GetPlayingIndex() == settled; }, 5000));
        }
        // A local song that was found plays through the real play core.
        const bool local = settled >= 0 && c.list[size_t(settled)] == 'L';
        // Checked in both directions: a missing file, an online entry or an index of -1 must leave
        // the play core silent. In the row "LR" the index settles at -1, so nothing may be
        // playing.
        EXPECT_EQ(man.PlayCore()->IsPlaying(), local);
        if (local) {
            EXPECT_EQ(man.PlayCore()->GetFileName(), man.GetPlayItem(settled)->FileName);
            EXPECT_EQ(man.PlayingItem()->State(), pisPlaying);
            // The start is reported some time after the core begins playing, hence the wait before
            // reading the last recorded index.
            EXPECT_TRUE(waitFor([&] { return !recorder.started.empty(); })) << "play started";
            EXPECT_EQ(recorder.started.back(), settled);
        }
        // Shuts down while recorder and random still exist, as the manager's handlers refer to
        // both.
        man.Shutdown();
    }
}

// Songs play to their end and the engine moves on by itself.
TEST_F(Engine, SongsPlayToTheirEnd)
{
    // played lists the indexes in the order they start. In the repeating modes it is only the
    // beginning of an endless run: starting from 1, all repeat gives 1, 2, 0, 1 and would go on.
    const struct
    {
        TMdrPlaylistPlayMode mode;
        int first;
        std::vector<int> played;
        bool ends;
    } cases[] = {
        {ppmAllOnce, 0, {0, 1, 2}, true},
        {ppmAllRepeat, 1, {1, 2, 0, 1}, false},
        {ppmSingleRepeat, 2, {2, 2}, false},
        {ppmSingleOnce, 0, {0}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        TMdrSimplePlaylistManager man;
        build(man, "LLL");
        man.PlayMode = c.mode;
        Recorder recorder(man);
        int lengthChanges = 0;
        man.OnSongChanged = [&](TMdrSimplePlaylistManager *) { ++lengthChanges; };
        man.PlayIndex(c.first);
        // For modes that end, the number of starts isn't enough, because the last song is still
        // playing when its start is reported. The wait then also covers the end of play.
        ASSERT_TRUE(waitFor([&] {
            return recorder.started.size() >= c.played.size() &&
                   (!c.ends || (man.PlayingItem() == nullptr && !man.PlayCore()->IsPlaying()));
        }));
        // A repeating mode may have started another song before the wait returned; the surplus is
        // cut off before comparing.
        recorder.started.resize(c.played.size());
        EXPECT_EQ(recorder.started, c.played);
        EXPECT_GE(lengthChanges, 1);
        // The file is made with 0.6 seconds, so about 600 ms is expected; 60 ms either way allows
        // for encoding.
        EXPECT_NEAR(man.GetPlayItem(c.first)->SongLength, 600, 60) << "taken from the play core";
        if (c.ends) {
            EXPECT_EQ(man.GetPlayingIndex(), -1);
            // Only the last three events matter here, since the changes from song to song come
            // before them.
            const Events tail(recorder.events.end() - 3, recorder.events.end());
            EXPECT_EQ(tail, kNothingFound);
        }
        man.Shutdown();
    }
}

// An online entry that was only tried leaves the list when play moves on,
// and all of them at shut-down.
TEST_F(Engine, TriedOnlineEntriesAreRemoved)
{
    TMdrSimplePlaylistManager man;
    withoutSearches(man);
    man.TryPlayAutoDeleted = true;
    build(man, "OLLO");
    // Pointers are taken now because the indexes shift once the first entry is removed.
    TMdrSimplePlaylistItem *tried = man.GetPlayItem(0);
    TMdrSimplePlaylistItem *second = man.GetPlayItem(1);
    TMdrSimplePlaylistItem *last = man.GetPlayItem(3);
    // Queued by hand, as playing it without online play doesn't queue it when a local entry can
    // take over. The empty queue checked below then shows that removal cleared it.
    man.AddToSearchQueue(-1, tried);
    man.PlayIndex(0); // may not play: gives way to the local entries
    ASSERT_TRUE(waitFor([&] { return man.PlayCore()->IsPlaying(); }));
    EXPECT_EQ(man.EntryCount(), 3);
    EXPECT_EQ(man.Items()->IndexOf(tried), -1);
    EXPECT_EQ(man.PlayingItem(), second);
    // Same entry, new index: it was at 1 and moved to 0 when the tried entry left.
    EXPECT_EQ(man.GetPlayingIndex(), 0);
    EXPECT_TRUE(man.SearchQueue().empty()) << "the removed entry left the queue";

    // The playing online entry stays while it plays.
    man.OnlinePlayAllowed = true;
    // Index 2 is the online entry built at position 3. Play leaves a local entry this time, so
    // nothing is removed and the count stays at 3.
    man.PlayIndex(2);
    EXPECT_EQ(man.PlayingItem(), last);
    EXPECT_EQ(man.EntryCount(), 3);

    man.Shutdown();
    // Shut-down removes the online entry that was playing, which takes the count from 3 to 2 and
    // leaves the two local ones.
    EXPECT_EQ(man.EntryCount(), 2);
    EXPECT_EQ(man.GetPlayItem(0), second);
    EXPECT_FALSE(man.PlayCore()->IsPlaying());
}

// Drives the engine's play break checker by hand. arm() gives it a clock that stands still until
// tick() moves it, so stalls can be tested without waiting for real intervals. The helpers that
// use fatal assertions return void, as those assertions require.
class Watchdog : public Engine
{
protected:
    void arm(TMdrSimplePlaylistManager &man)
    {
        // The clock reads this fixture's m_now, and the fixture outlives the manager, which is
        // local to the test body.
        man.PlayBreakChecker()->SetClock([this] { return m_now; });
    }
    // Lets the song advance a little, then checks.
    void advanceAndTick(TMdrSimplePlaylistManager &man)
    {
        // Waits for real progress of more than 100 ms, so that the check that follows finds a
        // position further on than before.
        ASSERT_TRUE(positionPast(man, man.PlayCore()->GetPosition() + 100));
        tick(man);
    }
    // One check as the watchdog's timer makes it, five seconds on.
    void tick(TMdrSimplePlaylistManager &man)
    {
        // Time moves on even when the checker is inactive, but then no check is made, as with a
        // timer that has been stopped.
        m_now += 5000;
        if (man.PlayBreakChecker()->Active())
            man.PlayBreakChecker()->Tick();
    }
    static bool positionPast(TMdrSimplePlaylistManager &man, uint32_t ms)
    {
        return waitFor([&] { return man.PlayCore()->GetPosition() > ms; }, 10000);
    }
    // Plays the long song, then a short one, and waits until the long one
    // is under way with the watchdog's first check made.
    void start(TMdrSimplePlaylistManager &man)
    {
        // Added before build(), so the long song is entry 0 and the short ones are entries 1 and
        // 2.
        TMdrSimplePlaylistItem *first = man.Items()->AddNew();
        first->FileName = longSong();
        build(man, "LL");
        // The clock is replaced before play starts, so that the checker doesn't begin with real
        // time and then continue with m_now.
        arm(man);
        man.PlayIndex(0);
        ASSERT_TRUE(waitFor([&] { return man.PlayBreakChecker()->Active(); })) << "armed when play started";
        // Makes the first check at a position well above zero, which gives later checks something
        // to compare with.
        ASSERT_TRUE(positionPast(man, 200));
        tick(man);
    }

    // In milliseconds; changed only by tick().
    uint32_t m_now = 100000;
};

// Playback that stops advancing behind the engine's back moves on.
TEST_F(Watchdog, StalledPlaybackMovesOn)
{
    TMdrSimplePlaylistManager man;
    start(man);
    advanceAndTick(man);
    advanceAndTick(man);
    // Gives a move to the next entry, had a check wrongly posted one, time to arrive before the
    // index is compared.
    nowplayingtest::runEvents(100);
    EXPECT_EQ(man.GetPlayingIndex(), 0) << "it advances";
    // Goes to the play core directly, so the engine still takes the song as playing and the
    // checker stays active. man.Pause() would switch the checker off, as the next test shows.
    man.PlayCore()->Pause();
    nowplayingtest::runEvents(200);
    tick(man);
    ASSERT_TRUE(waitFor([&] { return man.GetPlayingIndex() == 1 && man.PlayCore()->IsPlaying(); }));
    man.Shutdown();
}

// A pause through the engine, and a seek followed by a restart, are no
// stall; a seek back without the restart looks like one.
TEST_F(Watchdog, PauseAndSeekAreNoStall)
{
    TMdrSimplePlaylistManager man;
    start(man);
    man.Pause();
    EXPECT_FALSE(man.PlayBreakChecker()->Active());
    // The checker is inactive, so these ticks only move the clock on by 15 seconds. A long pause
    // must not count as a stall.
    for (int i = 0; i < 3; ++i)
        tick(man);
    nowplayingtest::runEvents(100);
    EXPECT_EQ(man.GetPlayingIndex(), 0);
    EXPECT_TRUE(man.Paused());

    man.Resume();
    EXPECT_TRUE(man.PlayBreakChecker()->Active());
    advanceAndTick(man);
    // A check beyond 1500 ms makes the seek to 300 a clear step back. The next two checks, past
    // 400 and past 600, lie below that earlier position and pass only because of the restart.
    ASSERT_TRUE(positionPast(man, 1500));
    tick(man);
    man.PlayCore()->SetPosition(300);
    man.RestartPlayBreakChecker();
    ASSERT_TRUE(positionPast(man, 400));
    tick(man);
    ASSERT_TRUE(positionPast(man, 600));
    tick(man);
    nowplayingtest::runEvents(100);
    EXPECT_EQ(man.GetPlayingIndex(), 0) << "a seek with a restart";

    // The last check was made past 600 ms, so a position near 100 looks like a song that no longer
    // advances.
    man.PlayCore()->SetPosition(100);
    tick(man);
    ASSERT_TRUE(waitFor([&] { return man.GetPlayingIndex() == 1; })) << "a seek back without the restart";
    man.Shutdown();
}

// A local file that exists but holds nothing to hear (an interrupted copy,
// a damaged or truncated song) fails at once: the entry says its file
// cannot be read, the owner hears of it, and the next entry plays without
// the watchdog's help (its clock never moves here).
TEST_F(Watchdog, AFileThatHoldsNothingToHearFailsAtOnceAndTheNextPlays)
{
    // Each unplayable file gets its own manager and list, with the file at index 0 and two good
    // songs after it.
    for (const UnplayableFile &file : filesThatHoldNothingToHear()) {
        SCOPED_TRACE(file.name.toStdString());
        const QString path = m_dir.filePath(file.name);
        ASSERT_TRUE(testing_support::writeFile(path, file.bytes));

        TMdrSimplePlaylistManager man;
        // Since tick() isn't called in this test, the checker's clock stays at its starting value,
        // and a stall can't be what moves play on.
        arm(man);
        man.PlayMode = ppmAllRepeat;
        TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
        entry->FileName = path;
        build(man, "LL");
        std::vector<int> failed;
        man.OnPlayItemFailed = [&](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *which) {
            failed.push_back(man.Items()->IndexOf(which));
        };
        man.PlayIndex(0);
        // A position above zero shows that the next song is really being played and has not merely
        // become the current entry.
        ASSERT_TRUE(waitFor([&] { return man.GetPlayingIndex() == 1 && man.PlayCore()->GetPosition() > 0; }, 5000))
            << "still at " << man.GetPlayingIndex();
        EXPECT_EQ(failed, std::vector<int>{0});
        // The file does exist; this state also covers files that can't be played.
        EXPECT_EQ(entry->State(), pisFileNotFound);
        man.Shutdown();
    }
}

// Removing entries while notices that name them wait in the queue: the
// notices for removed entries are dropped, the others arrive.
TEST_F(Engine, RemovalWithNoticesQueued)
{
    TMdrSimplePlaylistManager man;
    withoutSearches(man);
    build(man, "LLOO");
    // Differs from the keyword of entry 2 only in case. AddKeyword still adds it, so the list has
    // a duplicate at index 4 for RemoveDuplicates to find.
    TMdrSimplePlaylistItem *twin = man.AddKeyword(QStringLiteral("ONLINE 2"));
    ASSERT_EQ(man.EntryCount(), 5);
    man.TryPlayAutoDeleted = true;
    std::vector<std::string> heard;
    // Makes a handler that records its label and the entry's title. Reading the title and looking
    // up the entry would both show a notice delivered for an entry that is no longer in the list.
    const auto hear = [&](const char *what) {
        return [&heard, &man, what](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
            heard.push_back(std::string(what) + " " + entry->Title.toStdString());
            EXPECT_GE(man.Items()->IndexOf(entry), 0);
        };
    };
    man.OnLyricExist = hear("exist");
    man.OnLyricNotFound = hear("not found");
    man.OnStartSearchLyric = hear("search");

    man.PlayIndex(0);
    ASSERT_TRUE(waitFor([&] { return man.PlayBreakChecker()->Active(); }));
    // Two notices for each of the five entries, posted before a single one is removed. Three of
    // these entries then go while their notices are still waiting.
    for (int i = 0; i < man.EntryCount(); ++i) {
        man.PostItemNotice(TMdrPlaylistMessage::LyricExist, man.GetPlayItem(i));
        man.PostItemNotice(TMdrPlaylistMessage::StartSearchLyric, man.GetPlayItem(i));
    }
    // Meant for an entry about to be removed, so "not found" must never be heard.
    man.PostItemNotice(TMdrPlaylistMessage::LyricNotFound, twin);
    // The play core's own notices for the playing song are queued as well.
    man.PlayCore()->PostNotice(media::TMdrPlayCoreMessage::SongSeekChange);
    man.PlayCore()->PostNotice(media::TMdrPlayCoreMessage::AfterSongPlay);

    // The playing entry, a duplicate and a tried entry go.
    EXPECT_TRUE(man.RemoveEntry(man.GetPlayItem(0)));
    // Removing the playing entry also stops playback and clears the playing item, though the play
    // core's notices for that song are still queued.
    EXPECT_EQ(man.PlayingItem(), nullptr);
    EXPECT_FALSE(man.Playing());
    EXPECT_FALSE(man.PlayCore()->IsPlaying());
    EXPECT_TRUE(man.RemoveDuplicates());
    // Four entries were left and the twin goes, being the later of the two. "entry 2" has moved
    // from index 2 to 1.
    EXPECT_EQ(man.EntryCount(), 3);
    EXPECT_EQ(man.IndexOfKeyword(QStringLiteral("online 2")), 1);
    // Index 2 is now "entry 3", the second online entry from build(). Entries 1 and 2 remain.
    man.RemoveTriedEntry(man.GetPlayItem(2));
    ASSERT_EQ(man.EntryCount(), 2);

    // Drops anything heard during the removals, so that only what the event loop delivers from
    // here on is compared.
    heard.clear();
    nowplayingtest::runEvents(200);
    // The remaining notices keep the order in which they were posted: both for entry 1, then both
    // for entry 2.
    const std::vector<std::string> expected{"exist entry 1", "search entry 1", "exist entry 2", "search entry 2"};
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(man.SearchQueue().empty());
    man.Shutdown();
}

// Clearing with false removes only local entries whose file exists and keeps online and missing
// ones; with true the list ends up empty. Either way the playing entry is dropped, the queue
// shrinks with the list and the songs stay on disk.
TEST_F(Engine, ClearItems)
{
    const struct
    {
        bool all;
        std::string list;
        std::vector<QString> kept; // titles
    } cases[] = {
        {false, "LOLM", {QStringLiteral("entry 1"), QStringLiteral("entry 3")}},
        {true, "LOLM", {}},
        {false, "LL", {}},
    };
    for (const auto &c : cases) {
        TMdrSimplePlaylistManager man;
        build(man, c.list);
        man.RebuildSearchQueue();
        // Comes before the Recorder for the same reason as in PlayModes: only what ClearItems
        // reports should be compared.
        man.SetPlayingIndex(0);
        Recorder recorder(man);
        man.ClearItems(c.all);
        std::vector<QString> kept;
        for (int i = 0; i < man.EntryCount(); ++i)
            kept.push_back(man.GetPlayItem(i)->Title);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(man.PlayingItem(), nullptr);
        // One event without an entry, even though several entries are removed.
        EXPECT_EQ(recorder.events, Events{"changed - 0"});
        // Of the two entries kept from "LOLM", one is waiting for a search; an empty list must
        // leave an empty queue.
        EXPECT_EQ(man.SearchQueue().size(), c.kept.empty() ? 0u : 1u);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(QFileInfo(shortSong(i)).isFile()) << "files stay";
    }
}

// Duplicates by keyword (any case), or without one by file: paths as the
// file system compares them, URLs without regard to case. The first stays,
// and neither files nor stored results go with the others.
TEST_F(Engine, RemoveDuplicates)
{
    TMdrSimplePlaylistManager man;
    const auto add = [&man](const QString &keyword, const QString &file) {
        TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
        entry->SetKeyword(keyword);
        entry->FileName = file;
        // Keyword and file together make a title that tells the entries apart after the removal.
        // Without a keyword it begins with the bar.
        entry->Title = keyword + QLatin1Char('|') + file;
        return entry;
    };
    const QString song = shortSong(0);
    TMdrSimplePlaylistItem *first = add(QStringLiteral("Blue Sky"), QString());
    add(QStringLiteral("blue sky"), QString());
    // Goes as a duplicate by keyword. Its file isn't considered, so the next entry, with the same
    // song and no keyword, is the first of its file and stays.
    add(QStringLiteral("BLUE SKY"), song);
    add(QString(), song);
    // Differs from the song in case only, and counts as another file where the file system tells
    // case apart.
    add(QString(), QString(song).replace(QStringLiteral("short0"), QStringLiteral("SHORT0")));
    add(QString(), QStringLiteral("http://127.0.0.1/A.mp3"));
    add(QString(), QStringLiteral("HTTP://127.0.0.1/a.mp3"));
    // Two entries with neither keyword nor file have nothing to be compared by, so both stay.
    add(QString(), QString());
    add(QString(), QString());
    TMdrSongSearchSongLinksGroupItem results;
    addResults(results, {QStringLiteral("Blue Sky")}, QStringLiteral("Blue Sky"));
    ASSERT_TRUE(man.AddSongLinksToEngines(first, &results));

    EXPECT_TRUE(man.RemoveDuplicates());
    std::vector<QString> titles;
    for (int i = 0; i < man.EntryCount(); ++i)
        titles.push_back(man.GetPlayItem(i)->Title);
    const std::vector<QString> expected{
        QStringLiteral("Blue Sky|"),
        QStringLiteral("|") + song,
        QStringLiteral("|") + QString(song).replace(QStringLiteral("short0"), QStringLiteral("SHORT0")),
        QStringLiteral("|http://127.0.0.1/A.mp3"),
        QStringLiteral("|"),
        QStringLiteral("|"),
    };
    EXPECT_EQ(titles, expected);
    // The removed entries shared the keyword under which the results are stored, so this shows
    // that the results outlived them.
    EXPECT_EQ(first->SongLinkCount(), 1);
    EXPECT_TRUE(QFileInfo(song).isFile());
    // The return value tells whether anything was removed; a second run finds nothing.
    EXPECT_FALSE(man.RemoveDuplicates());

    EXPECT_EQ(man.IndexOfFileName(song), 1);
    EXPECT_EQ(man.IndexOfFileName(QString(song).toUpper()), -1);
    // The URL rule holds for lookups too: the difference in case is ignored, and the index is that
    // of the first address added.
    EXPECT_EQ(man.IndexOfFileName(QStringLiteral("http://127.0.0.1/a.MP3")), 3);
    EXPECT_EQ(man.IndexOfKeyword(QStringLiteral("BLUE sky")), 0);
    EXPECT_EQ(man.IndexOfKeyword(QStringLiteral("blue  sky")), -1) << "the text is taken as it is";
    EXPECT_EQ(man.IndexOfKeyword(QStringLiteral("|") + song), 1) << "by title without a keyword";
}

// Covers adding by keyword and handing the entry to the search. The number of search clients stays
// at its default here, because the test needs a slot that can be taken and freed.
TEST_F(Engine, AddKeyword)
{
    TMdrSimplePlaylistManager man;
    EXPECT_EQ(man.AddKeyword(QString()), nullptr);
    // The title keeps the text as typed, while the keyword is tidied: slash and brackets go, and
    // the spaces around the text are dropped.
    TMdrSimplePlaylistItem *entry = man.AddKeyword(QStringLiteral("  Blue/Sky (Live) "));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ItemType, spitOnlineFile);
    EXPECT_EQ(entry->Title, QStringLiteral("  Blue/Sky (Live) "));
    EXPECT_EQ(entry->Keyword(), QStringLiteral("Blue Sky Live"));
    EXPECT_EQ(entry->State(), pisSearchCacheDoing);
    EXPECT_EQ(entry->AddTime().date(), QDate::currentDate());
    EXPECT_EQ(man.SearchQueue(), std::vector<TMdrSimplePlaylistItem *>{entry});
    EXPECT_FALSE(man.AddToSearchQueue(0, entry)) << "queued once";
    EXPECT_FALSE(man.AddToSearchQueue(0, nullptr));

    // With online play an entry without results is handed to the search.
    std::vector<TMdrSimplePlaylistItem *> searched;
    // Records requests in place of a search. The list is compared right after PlayIndex without
    // running events, so the request has to reach this handler during the call.
    man.SetItemNoticeHandler(TMdrPlaylistMessage::SearchSongItem,
                             [&](TMdrSimplePlaylistItem *item, const platform::Message &) { searched.push_back(item); });
    man.OnlinePlayAllowed = true;
    man.PlayIndex(0);
    EXPECT_EQ(searched, std::vector<TMdrSimplePlaylistItem *>{entry});
    // Despite its name this isn't a yes or no answer: it gives -1 while no slot is free and 0 once
    // StopSearches has freed the slot.
    EXPECT_EQ(man.MultiSearchClientList()->AllClientsBusy(), -1) << "the slot is taken";
    EXPECT_EQ(man.StartSearchFor(entry), -1) << "no free slot";
    man.StopSearches();
    EXPECT_EQ(man.MultiSearchClientList()->AllClientsBusy(), 0);
    // A slot is free at this point, so the refusal comes from the new entry having no text.
    EXPECT_EQ(man.StartSearchFor(man.Items()->AddNew()), -1) << "nothing to search for";
    man.Shutdown();
}

// Times are rounded to whole seconds, with halves going to the even second: 1500 and 2500 both
// give 00:02, and 3500 gives 00:04. A result of zero or less gives no text, so 500 is empty. Hours
// appear from 3600 seconds on, which 3599500 reaches by rounding.
TEST(EngineText, FormatTime)
{
    const struct
    {
        qint64 ms;
        const char *text;
    } cases[] = {
        {-1000, ""},        {0, ""},           {499, ""},          {500, ""},        {1499, "00:01"},
        {1500, "00:02"},    {2500, "00:02"},   {3500, "00:04"},    {65000, "01:05"}, {3599499, "59:59"},
        {3725000, "01:02:05"}, {36000000, "10:00:00"}, {3599500, "01:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMdrSimplePlaylistManager::FormatTime(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

// A Windows Media file under another extension gets the WMA extension
// before it plays, unless a file of that name is there already.
TEST_F(Engine, AsfFileGetsItsExtension)
{
    // The test works on files in its own directory, because playing renames them and the shared
    // songs must not change.
    const QString made = makeSong(m_dir.path(), QStringLiteral("made.wma"), 0.5);
    ASSERT_FALSE(made.isEmpty());
    const QString song = m_dir.filePath(QStringLiteral("song.mp3"));
    const QString taken = m_dir.filePath(QStringLiteral("taken.mp3"));
    const QString takenWma = m_dir.filePath(QStringLiteral("taken.WMA"));
    ASSERT_TRUE(QFile::copy(made, song));
    ASSERT_TRUE(QFile::copy(made, taken));
    // An MP3 song takes the place of the target name, so its size shows whether the rename
    // replaced it.
    ASSERT_TRUE(QFile::copy(shortSong(0), takenWma));

    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *renamed = man.Items()->AddNew();
    renamed->FileName = song;
    TMdrSimplePlaylistItem *kept = man.Items()->AddNew();
    kept->FileName = taken;
    TMdrSimplePlaylistItem *plain = man.Items()->AddNew();
    plain->FileName = shortSong(1);

    man.PlayIndex(0);
    // Checked without waiting, as the entry and the file on disk have their new name by the time
    // PlayIndex returns.
    EXPECT_EQ(renamed->FileName, m_dir.filePath(QStringLiteral("song.WMA")));
    EXPECT_TRUE(QFileInfo(renamed->FileName).isFile());
    EXPECT_FALSE(QFileInfo(song).exists());
    EXPECT_EQ(man.PlayCore()->GetFileName(), renamed->FileName);

    man.PlayIndex(1);
    // The target name is taken, so the entry keeps its file with the old extension.
    EXPECT_EQ(kept->FileName, taken);
    EXPECT_EQ(QFileInfo(takenWma).size(), QFileInfo(shortSong(0)).size()) << "the other file is untouched";

    man.PlayIndex(2);
    // A real MP3 file keeps its name, so the extension is changed by content and not for each file
    // played.
    EXPECT_EQ(plain->FileName, shortSong(1));
    man.Shutdown();
}

// The messages are registered by name: another part of the program reaches
// the engine through them.
TEST_F(Engine, MessagesByName)
{
    TMdrSimplePlaylistManager man;
    build(man, "LLL");
    // Registering the same name again must give the id the manager holds; other code depends on
    // this to send it messages.
    for (int i = 0; i < MdrPlaylistMessageCount; ++i)
        EXPECT_EQ(man.MessageValue(TMdrPlaylistMessage(i)), platform::registerMessage(MdrPlaylistMessageNames[size_t(i)]));
    platform::Message play;
    play.id = platform::registerMessage(u"playlist_playsongmsgvalue");
    // wParam carries the index of the entry to play.
    play.wParam = 2;
    ASSERT_TRUE(platform::MessageWindow::post(man.PlaylistForm()->handle(), play));
    ASSERT_TRUE(waitFor([&] { return man.GetPlayingIndex() == 2 && man.PlayCore()->IsPlaying(); }));
    platform::Message next;
    next.id = platform::registerMessage(u"Playlist_PlayNextMsgValue");
    // Set before the next message is posted: from index 2, the last of three, only a repeating
    // list leads on to 0.
    man.PlayMode = ppmAllRepeat;
    ASSERT_TRUE(platform::MessageWindow::post(man.PlaylistForm()->handle(), next));
    ASSERT_TRUE(waitFor([&] { return man.GetPlayingIndex() == 0; }));
    man.Shutdown();
}
