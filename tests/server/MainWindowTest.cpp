#include "QtApp.h"
#include "RawHttp.h"
#include "TemporaryHome.h"

#include "controls/AboutWnd.h"
#include "foundation/SearchServerIds.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraTrayIcon.h"
#include "platform/LocalMessaging.h"
#include "server/ServerRequest.h"
#include "server/widgets/SeekwellMainWnd.h"
#include "web/WebContentGetter.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
    // The shipped icon, found as the other resources are; it shows wherever
    // the desktop has a tray (the offscreen one has none).
    EXPECT_TRUE(TfmSeekwell::TrayIconFile().endsWith(QLatin1String("/Images/seekwell.ico")));
    ASSERT_EQ(window.TrayIcon()->Icons().size(), 1);
    const QIcon icon = window.TrayIcon()->Icons().first();
    for (const int side : {16, 32, 48})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;
    const QImage picture = icon.pixmap(QSize(48, 48)).toImage();
    ASSERT_EQ(picture.size(), QSize(48, 48));
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);     // a round lens: its corner is clear
    EXPECT_EQ(qAlpha(picture.pixel(14, 28)), 255); // inside the lens
    EXPECT_EQ(window.TrayIcon()->Enabled(), QSystemTrayIcon::isSystemTrayAvailable());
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
    // Its wait has a time limit: joined also when the test fails on the way.
    const auto joinSender = qScopeGuard([&] {
        if (sender.joinable())
            sender.join();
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

TEST_F(MainWindowFixture, TheAboutCommandShowsTheServersNameInOneBox)
{
    TfmSeekwell window([] { return std::make_unique<NoCentre>(); });
    struct Shown
    {
        TfmAbout *box = nullptr;
        QString name, version, url;
    };
    std::vector<Shown> shown;
    const auto readAndClose = [&] {
        auto *box = qobject_cast<TfmAbout *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown.push_back({box, box->lbProgramName->text(), box->lbVersion->text(), box->lbUrl->text()});
        box->btnOk->click();
    };
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(0, readAndClose);
        window.actAbout->trigger();
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].box, shown[1].box); // made on first use, kept
    EXPECT_EQ(shown[0].name, window.ProgramName());
    EXPECT_EQ(shown[0].version, TfmAbout::RunningVersionTitle());
    EXPECT_EQ(shown[0].url, shown[0].box->HomeUrl());
    EXPECT_FALSE(shown[0].url.isEmpty());
}

} // namespace
