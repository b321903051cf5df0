// A portal song-list page in GBK handed to kavo: its search links carry the
// keywords as GBK escapes, read through the hidden browser page the main
// window lends, and every keyword reaches the now-playing list as the page
// meant it.
#include "MainWindowFixture.h"

#include "artistsets/BatchSongListMan.h"
#include "artistsets/widgets/SongListBatchDownloadWnd.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/CodePage.h"
#include "shell/CommandDispatcher.h"
#include "shell/DownMain.h"
#include "shell/ShellCommands.h"
#include "support/LoopbackHttpServer.h"
#include "web/WebContentGetter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Serves the portal page from a loopback server and lends a browser page owned by the fixture, so
// the whole path from address to playlist runs without the network.
class PortalSongList : public shell_test::MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(server.start());
        getter = std::make_unique<TfmWebContentGetter>();
        // Only the name "GetSongList", in any letter case, gets the page; other names get null.
        // The pointer is borrowed and the fixture keeps ownership.
        SetWebContentGetterFactory([this](const QString &Name) {
            return Name.compare(QStringLiteral("GetSongList"), Qt::CaseInsensitive) == 0 ? getter.get() : nullptr;
        });
        // Drops the last character of the server's base address, since the paths joined to it
        // bring their own slash.
        const QString root = server.url(QString()).chopped(1);
        window->SongListMan()->SetRoots(root + QStringLiteral("/index.html"), QString(), root);
    }
    void TearDown() override
    {
        // The factory goes first, as it captures this fixture. The page is freed last, so it
        // outlives the base class's teardown.
        SetWebContentGetterFactory({});
        MainWindowFixture::TearDown();
        getter.reset();
    }

    LoopbackHttpServer server;
    std::unique_ptr<TfmWebContentGetter> getter;
};

} // namespace

TEST_F(PortalSongList, GbkEscapedKeywordsReachTheNowPlayingListAsThePageMeantThem)
{
    LoopbackHttpServer::Reply page;
    // The title is raw code-page bytes, the keywords percent escapes of two bytes per character:
    // %D6%DC%BD%DC%C2%D7 is the three characters of 周杰伦. The second link's extra lm parameter must
    // not end up in its keyword.
    page.body = "<html><head><title>" + platform::toAnsi(QStringLiteral("歌曲列表"))
                + "</title></head><body>"
                  "<nobr><a href=\"/m?word=%D6%DC%BD%DC%C2%D7\">1</a></nobr>"
                  "<nobr><a href=\"/m?word=%B8%E8%C7%FA&amp;lm=1\">2</a></nobr>"
                  "</body></html>";
    page.headers = {{"Content-Type", "text/html; charset=gbk"}};
    server.setReply("/pubsongs.jsp", page);
    QStringList shown;
    // Returning false passes over any other window; the batch dialog has its title noted and is
    // accepted.
    answerModal([&](QWidget *shownWidget) {
        auto *dialog = qobject_cast<TfmSongListBatchDownloader *>(shownWidget);
        if (!dialog)
            return false;
        shown << dialog->edSongListTitle->text();
        dialog->btnOk->click();
        return true;
    });
    window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMAD?")
                                                            + server.url(QStringLiteral("/pubsongs.jsp")));
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 2; }, 180000));
    EXPECT_EQ(shown, QStringList{QStringLiteral("歌曲列表")});
    // Compared in sorted order, so the order in which the two keywords arrive does not matter.
    EXPECT_EQ(sortedEntries(), QStringList({QStringLiteral("周杰伦@"), QStringLiteral("歌曲@")}));
    engine().StopSearches();
}
