// The main window on the road of a keyword handed over: texts other starts
// hand over before the list is loaded.

#include "MainWindowFixture.h"

#include "foundation/MediaSettings.h"
#include "foundation/UltraRegIniFile.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/PlayCenterWnd.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/LocalMessaging.h"
#include "shell/CommandForwarding.h"
#include "shell/DownMain.h"
#include "shell/ShellCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using nowplayingtest::runEvents;
using nowplayingtest::waitFor;

class MainRoad : public shell_test::MainWindowFixture
{
protected:
    // Sends a frame to the main window as another start does, from a thread
    // of its own while this one serves the window.
    bool handOver(quint32 code, const QString &text)
    {
        bool delivered = false;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            delivered = platform::sendLocalMessage(CommandForwarding::EndpointName(),
                                                   {code, CommandForwarding::EncodeText(text)}, 30000)
                            .delivered;
            done = true;
        });
        waitFor([&] { return done.load(); }, 40000);
        sender.join();
        return delivered;
    }
};

} // namespace

TEST_F(MainRoad, TextsHandedOverBeforeTheListIsLoadedWaitForIt)
{
    ASSERT_TRUE(handOver(CommandForwarding::ForwardCommandLineCode, QStringLiteral("-SearchKey@@@@ early@@@@ bird")));
    ASSERT_TRUE(handOver(CommandForwarding::ForwardArgumentCode, QStringLiteral("kavo://ZMSD/?late owl/")));
    runEvents(300);
    EXPECT_EQ(engine().EntryCount(), 0) << "nothing lands in a list that is not loaded yet";
    EXPECT_FALSE(window->Commands().CommandLineRun());

    window->RunStartup();
    runEvents(300);
    ASSERT_EQ(engine().EntryCount(), 2);
    EXPECT_EQ(engine().GetPlayItem(0)->Keyword(), QStringLiteral("early bird"));
    EXPECT_EQ(engine().GetPlayItem(1)->Keyword(), QStringLiteral("late owl"));
    engine().StopSearches();
}
