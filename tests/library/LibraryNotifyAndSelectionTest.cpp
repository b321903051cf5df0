// The scan's change handlers and the selection of songs.
#include "LibraryTestSupport.h"
#include "library/NotificationManager.h"
#include "library/SongSelectCenter.h"

#include <thread>

TEST(LibraryNotify, HandlersRunInOrderAsOftenAsRegistered)
{
    TMdrNotifyMan notify;
    notify.NotifyFileChanges(); // nobody to tell
    // Each call is kept as handler number and sender, so one comparison checks order, repeats and
    // the sender passed.
    std::vector<std::pair<int, void *>> calls;
    int a = 0;
    int b = 0;
    const auto handler = [&](int which) {
        return [&calls, which](void *sender) { calls.emplace_back(which, sender); };
    };
    notify.AddFileChangeHandler(&a, handler(1));
    notify.AddFileChangeHandler(&b, handler(2));
    notify.AddFileChangeHandler(&a, handler(1));
    notify.NotifyFileChanges();
    // Sender a was registered twice and is told twice: a repeated registration is neither merged
    // nor moved up beside the first.
    EXPECT_EQ(calls, (std::vector<std::pair<int, void *>>{{1, &a}, {2, &b}, {1, &a}}));

    // The scan thread notifies while the window thread registers.
    std::atomic<int> heard{0};
    // The three handlers from above run on this thread too and append to calls without a lock, so
    // the test must not touch calls again before the join.
    std::thread scan([&] {
        for (int i = 0; i < 200; ++i)
            notify.NotifyFileChanges();
    });
    for (int i = 0; i < 50; ++i)
        notify.AddFileChangeHandler(nullptr, [&](void *) { ++heard; });
    scan.join();
    // The 3 handlers from above and the 50 of the loop. How often these were heard depends on
    // timing, so heard is not checked.
    EXPECT_EQ(notify.HandlerCount(), 53);

    TMdrLocalEvent bare;
    EXPECT_EQ(bare.Sender, &bare);
    bare.Execute(); // no handler: nothing
}

TEST_F(LibraryTest, SelectionFollowsItsSongs)
{
    TMdrSongItem *one = addSong("one");
    TMdrSongItem *two = addSong("two");
    TMdrSelectedSongItem selection;
    EXPECT_EQ(selection.IndexOfSongId(one->SongId), -1);
    // Added in reverse, so "two" gets index 0 and "one" index 1.
    for (TMdrSongItem *song : {two, one}) {
        TMdrSelectedSongItem *entry = selection.NewItem();
        entry->SetSongItem(song);
        selection.AddItem(entry);
    }
    TMdrSelectedSongItem *empty = selection.NewItem();
    EXPECT_EQ(selection.AddItem(empty), 2);
    EXPECT_EQ(selection.IndexOfSongId(one->SongId), 1);
    EXPECT_LT(selection.GetItem(1)->Compare(selection.GetItem(0)), 0);
    // An entry with a song sorts before one without.
    EXPECT_EQ(selection.GetItem(0)->Compare(empty), -1);
    EXPECT_EQ(selection.GetItem(3), nullptr);

    // A song that leaves the library leaves no dangling entry behind.
    manager->GetSongs()->Delete(manager->GetSongs()->IndexOf(two));
    EXPECT_EQ(selection.GetItem(0)->SongItem(), nullptr);
    // The entry of the deleted song keeps its place, so "one" is still at 1 until RemoveGoneSongs,
    // which drops the never filled entry as well: 3 entries become 1.
    EXPECT_EQ(selection.IndexOfSongId(one->SongId), 1);
    selection.RemoveGoneSongs();
    ASSERT_EQ(selection.Count(), 1);
    EXPECT_EQ(selection.GetItem(0)->SongItem(), one);
    selection.Clear();
    EXPECT_EQ(selection.Count(), 0);
}
