// The running instance's side of the hand-off: every message is answered as
// soon as it arrived, and what it asks runs afterwards on the receiver's
// thread, so that a dialog it opens never holds the sender.

#include "shell/CommandForwarding.h"

#include "foundation/UltraGlobalRes.h"
#include "platform/LocalMessaging.h"

#include "QtApp.h"
#include "ShellTestHome.h"

#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace CommandForwarding;
using shell_test::ShellHome;

namespace {

const QString Name = QStringLiteral("TestReceiver");

platform::LocalSendResult sendFromAnotherThread(quint32 code, const QByteArray &data)
{
    platform::LocalSendResult result;
    std::thread sender([&] { result = platform::sendLocalMessage(Name, {code, data}, 30000); });
    // The receiver answers on this thread's event loop.
    testsupport::processEventsUntil([&] { return result.delivered; }, 30000);
    sender.join();
    return result;
}

} // namespace

TEST(InstanceReceiver, AnswersFirstAndRunsTheCommandAfterwards)
{
    ShellHome home;
    TMdrInstanceReceiver receiver;
    ASSERT_TRUE(receiver.Listen(Name));

    std::atomic<bool> answered{false};
    QString ran;
    bool senderWasFree = false;
    receiver.OnCommandText = [&](const QString &text) {
        ran = text;
        // A modal dialog here: the sender has had its answer already.
        senderWasFree = testsupport::processEventsUntil([&] { return answered.load(); }, 30000);
    };
    platform::LocalSendResult result;
    std::thread sender([&] {
        result = platform::sendLocalMessage(Name, {ForwardCommandLineCode, EncodeText("-SearchKey@@@@ 晴天")}, 30000);
        answered = true;
    });
    // Not an ASSERT: the sender must be joined, and its wait has a limit.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !ran.isEmpty(); }, 30000));
    sender.join();
    EXPECT_TRUE(senderWasFree);
    EXPECT_TRUE(result.delivered);
    EXPECT_EQ(result.reply.result, 1);
    EXPECT_EQ(ran, QStringLiteral("-SearchKey@@@@ 晴天"));
}

TEST(InstanceReceiver, ReadsTheTextUpToItsNulAndKnowsItsMessages)
{
    ShellHome home;
    TMdrInstanceReceiver receiver;
    ASSERT_TRUE(receiver.Listen(Name));
    QStringList calls;
    receiver.OnReShow = [&] { calls.append(QStringLiteral("reshow")); };
    receiver.OnForwardedArgument = [&](const QString &text) { calls.append(QStringLiteral("arg:") + text); };
    receiver.OnCommandText = [&](const QString &text) { calls.append(QStringLiteral("text:") + text); };
    receiver.OnSaveAndQuit = [&] { calls.append(QStringLiteral("quit")); };

    const struct {
        quint32 code;
        QByteArray data;
        qint32 result;
        QString call; // empty: nothing runs
    } cases[] = {
        {ForwardArgumentCode, QByteArray("kavo://ZMSD/?a/\0tail", 20), 1, "arg:kavo://ZMSD/?a/"},
        {ForwardArgumentCode, "no nul", 1, "arg:no nul"},
        {ForwardArgumentCode, EncodeText(QStringLiteral("周杰伦")), 1, "arg:周杰伦"},
        {ForwardCommandLineCode, QByteArray("\0-SearchKey", 11), 1, ""},
        {ForwardCommandLineCode, QByteArray(), 1, ""},
        {SaveAndQuitCode, QByteArray(), 1, "quit"},
        {4711, "x", 0, ""},
    };
    for (const auto &c : cases) {
        calls.clear();
        const platform::LocalSendResult result = sendFromAnotherThread(c.code, c.data);
        ASSERT_TRUE(result.delivered) << c.code;
        EXPECT_EQ(result.reply.result, c.result) << c.code;
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, c.call.isEmpty() ? QStringList() : QStringList{c.call}) << c.data.constData();
    }

    // The re-show message is answered after the window came back, with the
    // path of the program.
    calls.clear();
    const platform::LocalSendResult shown = sendFromAnotherThread(ReShowWindowMessage, {});
    EXPECT_EQ(calls, QStringList{QStringLiteral("reshow")});
    EXPECT_EQ(shown.reply.result, 1);
    EXPECT_EQ(shown.reply.data, OwnExecutable());
    EXPECT_FALSE(OwnExecutable().isEmpty());
}
