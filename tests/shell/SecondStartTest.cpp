// The real kavo started while another instance runs: the test holds the
// instance lock and receives under the main window's class name, as the
// running kavo does, and records what the second start sends.

#include "shell/CommandForwarding.h"

#include "foundation/UltraCommandLine.h"
#include "platform/CodePage.h"
#include "platform/InstanceLock.h"
#include "platform/LocalMessaging.h"

#include "KavoProgram.h"
#include "QtApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <signal.h>
#include <unistd.h>

using shell_test::KavoFolders;
using shell_test::KavoProcess;
using shell_test::ScopedEnv;

namespace {

const quint32 ReShow = platform::registerLocalMessage(u"ProgramReShowWindow");

QByteArray kavoExecutable()
{
    return QFile::encodeName(QFileInfo(QStringLiteral(KAVO_PROGRAM)).canonicalFilePath());
}

class SecondStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(m_lock.claim());
        m_endpoint.OnMessage = [this](const platform::LocalMessage &message) {
            frames.push_back(message);
            return platform::LocalReply{1, message.code == ReShow ? answer : QByteArray()};
        };
        ASSERT_TRUE(m_endpoint.listen(CommandForwarding::EndpointName()));
    }

    // Runs kavo with arguments to its end; its exit code. What it wrote on
    // its standard error goes to said.
    int start(const QStringList &arguments, const QString &program = QStringLiteral(KAVO_PROGRAM))
    {
        frames.clear();
        QProcess kavo;
        kavo.setProcessEnvironment(folders.environment());
        kavo.start(program, arguments);
        kavo.waitForStarted(30000);
        testsupport::processEventsUntil([&] { return kavo.state() == QProcess::NotRunning; }, 120000);
        if (kavo.state() != QProcess::NotRunning && !kavo.waitForFinished(1000)) {
            kavo.kill();
            kavo.waitForFinished(30000);
            return -1;
        }
        said = QString::fromLocal8Bit(kavo.readAllStandardError());
        return kavo.exitStatus() == QProcess::NormalExit ? kavo.exitCode() : -2;
    }

    // The frames that followed the re-show message.
    std::vector<platform::LocalMessage> forwarded() const
    {
        if (frames.empty() || frames.front().code != ReShow)
            return {};
        return {frames.begin() + 1, frames.end()};
    }

    KavoFolders folders;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", folders.folder("run")};
    platform::InstanceLock m_lock{QStringLiteral("kavo")};
    platform::LocalEndpoint m_endpoint;
    QByteArray answer = kavoExecutable();
    std::vector<platform::LocalMessage> frames;
    QString said;
};

} // namespace

TEST_F(SecondStart, WithoutParametersItOnlyBringsTheFirstBack)
{
    const auto before = KavoFolders::snapshot(folders.home());
    EXPECT_EQ(start({}), 0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, ReShow);
    EXPECT_EQ(KavoFolders::snapshot(folders.home()), before);
}

TEST_F(SecondStart, ALinkIsHandedOverAsOneArgumentUnchanged)
{
    const QString link = QStringLiteral("kavo://ZMSD/?周杰伦 晴天/");
    EXPECT_EQ(start({link}), 0);
    const auto sent = forwarded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, CommandForwarding::ForwardArgumentCode);
    EXPECT_EQ(sent[0].data, platform::toAnsi(link) + '\0');
    EXPECT_EQ(CommandForwarding::DecodeText(sent[0].data), link);
}

TEST_F(SecondStart, ASearchKeyIsHandedOverAsOneJoinedCommandLine)
{
    const auto before = KavoFolders::snapshot(folders.home());
    EXPECT_EQ(start({QStringLiteral("-SearchKey"), QStringLiteral("a"), QStringLiteral("b")}), 0);
    const auto sent = forwarded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, CommandForwarding::ForwardCommandLineCode);
    EXPECT_TRUE(sent[0].data.endsWith('\0'));
    EXPECT_EQ(TUltraCommandLine::SplitText(CommandForwarding::DecodeText(sent[0].data)),
              (QStringList{"-SearchKey", " a", " b"}));

    // Characters the code page lacks arrive as "?".
    EXPECT_EQ(start({QStringLiteral("-SearchKey"), QStringLiteral("晴天"), QStringLiteral("\U0001F3B5")}), 0);
    ASSERT_EQ(forwarded().size(), 1u);
    EXPECT_EQ(CommandForwarding::DecodeText(forwarded()[0].data), QStringLiteral("-SearchKey@@@@ 晴天@@@@ ?"));
    EXPECT_EQ(KavoFolders::snapshot(folders.home()), before);
}

TEST_F(SecondStart, ACopyInAnotherFolderHandsNothingOver)
{
    const QString copy = folders.folder("data") + QStringLiteral("/elsewhere/kavo");
    QDir().mkpath(QFileInfo(copy).absolutePath());
    // A hard link runs under its own path (a symbolic one would not); a
    // copy where hard links cannot go.
    if (::link(KAVO_PROGRAM, QFile::encodeName(copy).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(KAVO_PROGRAM), copy));
    }
    // What it was to hand over is lost: the start fails and says why.
    EXPECT_EQ(start({QStringLiteral("-SearchKey"), QStringLiteral("a"), QStringLiteral("b")}, copy), 1);
    ASSERT_EQ(frames.size(), 1u) << "the re-show message finds the window by name alone";
    EXPECT_EQ(frames[0].code, ReShow);
    EXPECT_TRUE(said.contains(QStringLiteral("Another copy of kavo is running (%1)").arg(QString::fromUtf8(answer))))
        << said.toStdString();

    // The same when the running program answers with no path at all.
    answer.clear();
    EXPECT_EQ(start({QStringLiteral("kavo://ZMSD/?x/")}), 1);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_TRUE(said.contains(QStringLiteral("Another copy of kavo is running"))) << said.toStdString();
    // With nothing to hand over, bringing it to the front was all.
    EXPECT_EQ(start({}, copy), 0);
    EXPECT_TRUE(said.isEmpty()) << said.toStdString();
}

TEST_F(SecondStart, ACommandLineTheRunningInstanceDoesNotTakeFailsTheStart)
{
    // The running instance answers the re-show, then goes away as the
    // command line comes, without answering it.
    m_endpoint.OnMessage = [this](const platform::LocalMessage &message) {
        frames.push_back(message);
        if (message.code != ReShow)
            m_endpoint.close();
        return platform::LocalReply{1, message.code == ReShow ? answer : QByteArray()};
    };
    EXPECT_EQ(start({QStringLiteral("-SearchKey"), QStringLiteral("a"), QStringLiteral("b")}), 1);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].code, ReShow);
    EXPECT_EQ(frames[1].code, CommandForwarding::ForwardCommandLineCode);
    EXPECT_TRUE(said.contains(QStringLiteral("The running kavo did not take what this start handed over")))
        << said.toStdString();
}

namespace {

// A real first kavo in folders of the test's own.
class StoppedFirst : public ::testing::Test
{
protected:
    void SetUp() override { testsupport::ensureQtApp(); }

    KavoFolders folders;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", folders.folder("run")};
};

} // namespace

TEST_F(StoppedFirst, ASecondStartWhileTheFirstDoesNotAnswerEndsAndTellsWhy)
{
    KavoProcess first(QStringLiteral(KAVO_PROGRAM), {}, folders.environment());
    ASSERT_TRUE(shell_test::waitUntilListening(first));
    // A download of the first in its caches folder.
    const QString partial = folders.home(QStringLiteral("Caches/song.tmp"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(partial).absolutePath()));
    {
        QFile file(partial);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(65536, 'd'));
    }
    ASSERT_TRUE(first.signal(SIGSTOP));
    // Stopped for good before its files are looked at.
    const auto stopped = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(first.pid()));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") T ");
    };
    ASSERT_TRUE(testsupport::processEventsUntil(stopped, 10000));
    const auto before = KavoFolders::snapshot(folders.folder("home"));

    QProcess second;
    second.setProcessEnvironment(folders.environment());
    second.start(QStringLiteral(KAVO_PROGRAM),
                 {QStringLiteral("-SearchKey"), QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(second.waitForFinished(120000));
    const QByteArray said = second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(said.contains("kavo is running but not answering")) << said.constData();
    // No second window went to work on the first's files.
    EXPECT_EQ(KavoFolders::snapshot(folders.folder("home")), before);
    EXPECT_TRUE(QFileInfo::exists(partial));

    ASSERT_TRUE(first.signal(SIGCONT));
    const platform::LocalSendResult sent =
        platform::sendLocalMessage(CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}}, 30000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(first.finish(), 0);
}
