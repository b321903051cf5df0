// The real kavo as the running instance: what other starts hand it, and the
// requests that end it saved (message 13028 and the ending signals).

#include "shell/CommandForwarding.h"

#include "platform/LocalMessaging.h"

#include "KavoProgram.h"
#include "QtApp.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using shell_test::KavoFolders;
using shell_test::KavoProcess;
using shell_test::ScopedEnv;
using shell_test::waitUntilListening;

namespace {

class RunningKavo : public ::testing::Test
{
protected:
    void SetUp() override { testsupport::ensureQtApp(); }

    std::unique_ptr<KavoProcess> start(const QStringList &arguments = {})
    {
        return std::make_unique<KavoProcess>(QStringLiteral(KAVO_PROGRAM), arguments, folders.environment());
    }
    QByteArray read(const QString &name) const
    {
        QFile file(folders.home(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    KavoFolders folders;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", folders.folder("run")};
};

} // namespace

TEST_F(RunningKavo, EndsSavedOnEachEndRequest)
{
    const struct {
        const char *name;
        int signal; // 0: message 13028
    } cases[] = {
        {"SIGTERM", SIGTERM},
        {"SIGINT", SIGINT},
        {"SIGHUP", SIGHUP},
        {"13028", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *file : {"kavo.ini", "DownloadingItems.dat", "LocalDownMan.dat"})
            QFile::remove(folders.home(QLatin1String(file)));
        auto kavo = start();
        ASSERT_TRUE(waitUntilListening(*kavo));
        EXPECT_FALSE(read(QStringLiteral("kavo.ini")).contains("[MainFormState]"));
        if (c.signal) {
            ASSERT_TRUE(kavo->signal(c.signal));
        } else {
            const platform::LocalSendResult sent = platform::sendLocalMessage(
                CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}}, 30000);
            EXPECT_TRUE(sent.delivered);
        }
        EXPECT_EQ(kavo->finish(), 0);
        // The placement, the settings and the download lists.
        const QByteArray options = read(QStringLiteral("kavo.ini"));
        EXPECT_TRUE(options.contains("[MainFormState]")) << options.constData();
        EXPECT_TRUE(options.contains("[GeneralSetting]"));
        EXPECT_TRUE(QFile::exists(folders.home(QStringLiteral("DownloadingItems.dat"))));
        EXPECT_TRUE(QFile::exists(folders.home(QStringLiteral("LocalDownMan.dat"))));
        EXPECT_TRUE(read(QStringLiteral("kavo.log")).contains("ending saved") || !c.signal);
    }
}

TEST_F(RunningKavo, KeywordsOfItsOwnAndOfOtherStartsReachTheHandOff)
{
    // No target-folder page before the first keyword: nobody would answer it.
    QFile options(folders.home(QStringLiteral("kavo.ini")));
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    options.write("[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n");
    options.close();
    auto kavo = start({QStringLiteral("-SearchKey"), QStringLiteral("周杰伦"), QStringLiteral("晴天")});
    ASSERT_TRUE(waitUntilListening(*kavo));
    for (const QStringList &other : {QStringList{QStringLiteral("-SearchKey"), QStringLiteral("a"), QStringLiteral("b")},
                                     QStringList{QStringLiteral("kavo://ZMSD/?one song/")}}) {
        KavoProcess second(QStringLiteral(KAVO_PROGRAM), other, folders.environment());
        EXPECT_EQ(second.finish(), 0);
    }
    // Each hand-off is in the log as soon as it ran.
    const char *const lines[] = {"Keyword handed over: \"周杰伦 晴天\" sub-folder \"\"",
                                 "Keyword handed over: \"a b\" sub-folder \"\"",
                                 "Keyword handed over: \"one song\" sub-folder \"Hot Alone Song\""};
    const auto logged = [&] {
        const QString log = QString::fromUtf8(read(QStringLiteral("kavo.log")));
        return std::all_of(std::begin(lines), std::end(lines),
                           [&](const char *line) { return log.count(QString::fromUtf8(line)) == 1; });
    };
    const QDeadlineTimer deadline(120000);
    while (!logged() && !deadline.hasExpired() && kavo->running())
        QThread::msleep(200);
    const platform::LocalSendResult sent = platform::sendLocalMessage(
        CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}}, 30000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(kavo->finish(), 0);
    EXPECT_TRUE(logged()) << "each keyword once:\n" << read(QStringLiteral("kavo.log")).constData();
}
