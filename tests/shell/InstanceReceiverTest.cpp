// The running instance's side of the hand-off: every message is answered as
// soon as it arrived, and what it asks runs afterwards on the receiver's
// thread, so that a dialog it opens never holds the sender.

#include "shell/CommandForwarding.h"
#include "shell/HandOverStore.h"

#include "foundation/UltraGlobalRes.h"
#include "platform/LocalMessaging.h"

#include "QtApp.h"
#include "ShellTestHome.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

// What is handed over is kept before the sender hears that it arrived: a
// kill of the receiver after the answer cannot lose it.
TEST(InstanceReceiver, KeepsATextBeforeItAnswers)
{
    ShellHome home;
    TMdrInstanceReceiver receiver;
    ASSERT_TRUE(receiver.Listen(Name));
    TMdrHandOverStore store(QDir(AppPath).filePath(QLatin1String(TMdrHandOverStore::DefaultFileName)));
    std::atomic<bool> answered{false};
    receiver.OnKeep = [&](const QString &text, bool whole) { store.Keep(text, whole); };
    platform::LocalSendResult result;
    std::vector<TMdrHandOverStore::TText> onDisk;
    std::thread sender([&] {
        result = platform::sendLocalMessage(Name, {ForwardArgumentCode, EncodeText("kavo://ZMSD/?一首/")}, 30000);
        // What is on disk as the sender goes on.
        onDisk = TMdrHandOverStore(store.FileName()).Load();
        answered = true;
    });
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return answered.load(); }, 30000));
    sender.join();
    EXPECT_TRUE(result.delivered);
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk[0].Text, QStringLiteral("kavo://ZMSD/?一首/"));
    EXPECT_FALSE(onDisk[0].Whole);

    // No longer received: a sender finds nobody.
    receiver.StopListening();
    EXPECT_FALSE(platform::sendLocalMessage(Name, {ForwardArgumentCode, EncodeText("late")}, 2000).delivered);
    EXPECT_EQ(store.Texts().size(), 1u);
}

TEST(HandOverStore, KeepsTextsInOrderUntilReleasedAndSetsADamagedFileAside)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("HandedOver.json"));
    {
        TMdrHandOverStore store(file);
        EXPECT_TRUE(store.Load().empty());
        bool written = false;
        const auto first = store.Keep(QStringLiteral("-SearchKey@@@@ 晴天"), true, &written);
        EXPECT_TRUE(written);
        const auto second = store.Keep(QStringLiteral("kavo://ZMSD/?b/"), false);
        store.Keep(QStringLiteral("third"), false);
        EXPECT_LT(first.Serial, second.Serial);
        EXPECT_FALSE(first.Earlier);
        // The first two ran and their list is saved.
        EXPECT_TRUE(store.Release(second.Serial));
        EXPECT_EQ(store.Texts().size(), 1u);
    }
    {
        // A run after a kill finds what was not released, marked as kept
        // by an earlier run; new texts follow it.
        TMdrHandOverStore store(file);
        const auto texts = store.Load();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].Text, QStringLiteral("third"));
        EXPECT_TRUE(texts[0].Earlier);
        const auto next = store.Keep(QStringLiteral("fourth"), false);
        EXPECT_GT(next.Serial, texts[0].Serial);
        // All released: no file is left.
        EXPECT_TRUE(store.Release(next.Serial));
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_TRUE(store.Release(next.Serial));
    }
    for (const QByteArray &damaged :
         {QByteArray("{\"texts\": [ {\"text\": \"cut"), QByteArray("[1, 2]"), QByteArray("\x00\xff garbage")}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
        out.close();
        TMdrHandOverStore store(file);
        EXPECT_TRUE(store.Load().empty()) << damaged.constData();
        EXPECT_FALSE(QFileInfo::exists(file));
        QFile aside(file + QStringLiteral(".damaged"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damaged);
        // Written afresh beside it.
        store.Keep(QStringLiteral("after"), false);
        EXPECT_EQ(TMdrHandOverStore(file).Load().size(), 1u);
        QFile::remove(file);
    }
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
