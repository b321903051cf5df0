#include "QtApp.h"
#include "RawHttp.h"
#include "TemporaryHome.h"

#include "foundation/SearchServerIds.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTrayIcon.h"
#include "platform/LocalMessaging.h"
#include "server/AboutWnd.h"
#include "server/SeekwellMainWnd.h"
#include "server/ServerRequest.h"
#include "web/WebContentGetter.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The browser engine wants its settings made before the application exists.
void ensureBrowserApp()
{
    if (!QCoreApplication::instance())
        PrepareWebEngine();
    testsupport::ensureQtApp<QApplication>();
}

class NoCentre : public TMdrServerCenter
{
public:
    int HandleRequest(const TMdrServerRequest &, TMdrServerResponse &) override { return 504; }
    void StopSearch() override {}
};

struct MainWindowFixture : ::testing::Test
{
    void SetUp() override
    {
        ensureBrowserApp();
        CreateUltraGlobalRes();
        UltraGlobalRes()->SetExiting(false);
    }
    void TearDown() override { FreeUltraGlobalRes(); }

    TemporaryHome home;
};

TEST_F(MainWindowFixture, ListensAndShowsItsTitleInTheTray)
{
    TfmSeekwell window([] { return std::make_unique<NoCentre>(); });
    EXPECT_TRUE(window.HttpServer()->Listening());
    EXPECT_TRUE(window.ReceivesMessages());
    EXPECT_TRUE(platform::isLocalEndpointPresent(SearchServer::WindowCaption()));
    EXPECT_EQ(rawhttp::get(quint16(window.HttpServer()->Port()), "/search?Key=a").status, 504);

    EXPECT_TRUE(window.TrayHint().startsWith(window.ProgramName() + QStringLiteral(" v")));
    EXPECT_FALSE(window.TrayHint().contains(QStringLiteral(" - ")));
    // No icon file in the program folder: no tray icon.
    EXPECT_FALSE(window.TrayIcon()->Enabled());
    ASSERT_EQ(window.pmTray->actions().size(), 3);
    EXPECT_EQ(window.pmTray->actions().at(0), window.actAbout);
    EXPECT_TRUE(window.pmTray->actions().at(1)->isSeparator());
    EXPECT_EQ(window.pmTray->actions().at(2), window.actClose);

    // Its two browser pages are lent by name; other names get a page of
    // their own from the page getter.
    ASSERT_NE(window.Page(QStringLiteral("NewPage")), nullptr);
    EXPECT_EQ(GetWebContentGetter(QStringLiteral("newpage")), window.Page(QStringLiteral("NewPage")));
    EXPECT_EQ(GetWebContentGetter(QStringLiteral("GETHTML")), window.Page(QStringLiteral("GetHtml")));
    EXPECT_NE(window.Page(QStringLiteral("NewPage")), window.Page(QStringLiteral("GetHtml")));
    EXPECT_EQ(window.Page(QStringLiteral("GetLyric")), nullptr);
}

TEST_F(MainWindowFixture, TheStopMessageLetsTheCloseCommandEndItWithoutAQuestion)
{
    TfmSeekwell window([] { return std::make_unique<NoCentre>(); });
    int asked = 0;
    window.OnAskClose = [&](const QString &, const QString &) {
        ++asked;
        return false;
    };
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });

    // A close command alone asks, and "No" keeps the server.
    platform::LocalSendResult sent;
    std::atomic<bool> answered{false};
    std::thread sender([&] {
        sent = platform::sendLocalMessage(SearchServer::WindowCaption(),
                                          SearchServer::SysCommand(SearchServer::CloseCommand), 10000);
        answered = true;
    });
    // The sender is answered at once; the question comes from the event loop.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return asked == 1 && answered; }));
    sender.join();
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(sent.reply.result, 1);
    EXPECT_FALSE(IsExiting());

    std::thread client([&] {
        platform::sendLocalMessage(SearchServer::WindowCaption(), {SearchServer::StopMessage, {}}, 10000);
        platform::sendLocalMessage(SearchServer::WindowCaption(), SearchServer::SysCommand(SearchServer::CloseCommand),
                                   10000);
    });
    // QCoreApplication::quit only takes effect inside exec: run one.
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(1); });
    const int code = QApplication::exec();
    client.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(IsExiting());
    EXPECT_EQ(asked, 1);

    // Unknown messages are not taken.
    EXPECT_EQ(window.HandleMessage({12345, {}}).result, 0);
}

TEST(AboutBoxTest, ShowsNameVersionAndALinkThatOpensOnClick)
{
    ensureBrowserApp();
    TfmAbout about;
    QStringList opened;
    about.OnOpenUrl = [&](const QString &url) { opened << url; };
    about.Fill(QStringLiteral("Seekwell"), QStringLiteral("http://seekwell.example/"));
    EXPECT_EQ(about.lbProgramName->text(), QStringLiteral("Seekwell"));
    EXPECT_TRUE(about.lbVersion->text().contains(QStringLiteral(" Build ")));
    EXPECT_EQ(about.lbVersion->text(), TfmAbout::RunningVersionTitle());
    EXPECT_EQ(about.size(), QSize(388, 263));
    EXPECT_TRUE(about.btnOk->isDefault());

    const QPointF centre(about.lbUrl->width() / 2.0, about.lbUrl->height() / 2.0);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, about.lbUrl->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(about.lbUrl, &release);
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://seekwell.example/")});

    // An empty address opens nothing; the box closes with Ok.
    about.Fill(QStringLiteral("Seekwell"), QString());
    QApplication::sendEvent(about.lbUrl, &release);
    EXPECT_EQ(opened.size(), 1);
    QTimer::singleShot(0, about.btnOk, &QPushButton::click);
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

} // namespace
