/*
 * Exercises messages between programs on one machine: framed requests and replies over a local
 * socket, numbers for message names, and a lock that one holder at a time can claim. Endpoints
 * answer from the Qt event loop, so the tests send from a second thread while the test thread
 * keeps processing events. Sockets and locks are found through XDG_RUNTIME_DIR, which the fixture
 * points at a temporary folder before each test and sets back afterwards.
 */
#include "platform/InstanceLock.h"
#include "platform/LocalMessaging.h"
#include "platform/LocalRuntime.h"

#include "support/QtApp.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;
using testsupport::ensureQtApp;
using testsupport::processEventsUntil;

namespace {

// Each test gets a runtime folder of its own.
class LocalMessagingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApp();
        ASSERT_TRUE(m_runtime.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_oldRuntime); }

    // Sends from a worker thread while this thread keeps the event loop
    // running for the endpoint.
    static LocalSendResult sendFromWorker(const QString &name, const LocalMessage &message, int timeoutMs)
    {
        LocalSendResult result;
        std::atomic<bool> done { false };
        // The worker fills result before it sets done, and the caller reads it after join, so the
        // plain struct needs no lock.
        std::thread worker([&] {
            result = sendLocalMessage(name, message, timeoutMs);
            done = true;
        });
        // Events have to be processed before join, as the endpoint may live in this thread and
        // could not answer while it is blocked. The extra 5 seconds let the sender's own timeout
        // run out first.
        processEventsUntil([&] { return done.load(); }, timeoutMs + 5000);
        worker.join();
        return result;
    }

    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
};

// Builds the 8 bytes ahead of the data by hand: the code, then the data's length, both
// little-endian. frameHeader(9, 3) gives 09 00 00 00 03 00 00 00.
QByteArray frameHeader(quint32 code, quint32 length)
{
    QByteArray header(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(code, header.data());
    qToLittleEndian<quint32>(length, header.data() + 4);
    return header;
}

} // namespace

TEST_F(LocalMessagingTest, MessagesArriveWholeAndAreAnswered)
{
    LocalEndpoint endpoint;
    QList<LocalMessage> received;
    endpoint.OnMessage = [&](const LocalMessage &message) {
        received.append(message);
        // The reply names the number of bytes received, so the sender can check that the UTF-8
        // text was not cut or counted in characters.
        return LocalReply { 7, QByteArray("ok:") + QByteArray::number(message.data.size()) };
    };
    const QString caption = QStringLiteral("{507BD219-8B5A-454f-BDAC-A7A53349502E}");
    ASSERT_TRUE(endpoint.listen(caption));
    EXPECT_TRUE(isLocalEndpointPresent(caption));

    const QByteArray line = QStringLiteral("-SearchKey@@@@周杰伦 晴天@@@@/home/u/a b.melv").toUtf8();
    LocalSendResult sent = sendFromWorker(caption, { 1234568, line }, 5000);
    ASSERT_TRUE(sent.delivered);
    EXPECT_EQ(sent.reply.result, 7);
    EXPECT_EQ(sent.reply.data, QByteArray("ok:") + QByteArray::number(line.size()));

    // Exactly the largest size allowed, which must still pass. The marked first and last bytes
    // make a shifted or truncated copy differ.
    QByteArray big(MaxLocalFrameBytes, 'x');
    big[0] = 'a';
    big[big.size() - 1] = 'z';
    sent = sendFromWorker(caption, { 1234567, big }, 10000);
    ASSERT_TRUE(sent.delivered);

    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].code, 1234568u);
    EXPECT_EQ(received[0].data, line);
    EXPECT_EQ(received[1].data, big);

    // Too large to send at all: refused before anything goes out.
    EXPECT_FALSE(sendFromWorker(caption, { 1, QByteArray(MaxLocalFrameBytes + 1, 'x') }, 2000).delivered);
    EXPECT_EQ(received.size(), 2);
}

TEST_F(LocalMessagingTest, NoReceiverMeansNotDelivered)
{
    EXPECT_FALSE(isLocalEndpointPresent(QStringLiteral("TfmNobody")));
    EXPECT_FALSE(sendLocalMessage(QStringLiteral("TfmNobody"), { 1, "x" }, 1000).delivered);

    // A receiver that takes longer than the sender waits: not delivered.
    LocalEndpoint slow;
    slow.OnMessage = [](const LocalMessage &) {
        // The sleep holds up the test thread for 800 ms against the sender's 300, so the reply
        // comes too late.
        QThread::msleep(800);
        return LocalReply { 1, {} };
    };
    ASSERT_TRUE(slow.listen(QStringLiteral("Slow")));
    EXPECT_FALSE(sendFromWorker(QStringLiteral("Slow"), { 1, "x" }, 300).delivered);
}

TEST_F(LocalMessagingTest, MalformedFramesAreIgnored)
{
    LocalEndpoint endpoint;
    int calls = 0;
    endpoint.OnMessage = [&](const LocalMessage &) {
        ++calls;
        return LocalReply { 1, {} };
    };
    ASSERT_TRUE(endpoint.listen(QStringLiteral("Receiver")));
    const QString path = localRuntimePath(u"Receiver", u".sock");

    // A length beyond the limit: the connection is dropped without an answer.
    {
        QLocalSocket raw;
        raw.connectToServer(path);
        ASSERT_TRUE(raw.waitForConnected(2000));
        // Taken as a signed number this length would be -1 and would pass a simple upper limit, so
        // the check has to treat it as unsigned.
        raw.write(frameHeader(5, 0xFFFFFFFFu) + QByteArray(64, 'y'));
        raw.flush();
        EXPECT_TRUE(processEventsUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 5000));
        EXPECT_EQ(raw.bytesAvailable(), 0);
    }
    // A frame cut short by the sender going away is never dispatched.
    {
        QLocalSocket raw;
        raw.connectToServer(path);
        ASSERT_TRUE(raw.waitForConnected(2000));
        // The header promises 100 bytes and 10 follow, so the endpoint is left waiting for the
        // rest.
        raw.write(frameHeader(5, 100) + QByteArray(10, 'y'));
        raw.flush();
        // A condition that is never true just runs the event loop for the given time, here so that
        // the endpoint takes in the partial frame before the connection goes.
        processEventsUntil([] { return false; }, 200);
        raw.abort();
    }
    // A frame split over several writes is put together.
    {
        QLocalSocket raw;
        raw.connectToServer(path);
        ASSERT_TRUE(raw.waitForConnected(2000));
        const QByteArray frame = frameHeader(9, 3) + "abc";
        // Eleven bytes in eleven writes: the header itself arrives in pieces, and the length must
        // not be read before all 8 bytes are there.
        for (char c : frame) {
            raw.write(&c, 1);
            raw.flush();
            processEventsUntil([] { return false; }, 5);
        }
        EXPECT_TRUE(processEventsUntil([&] { return raw.bytesAvailable() >= 8; }, 5000));
    }
    processEventsUntil([] { return false; }, 100);
    // Of the three connections only the split frame may reach the handler. The pause before this
    // gives a late call time to be counted.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sendFromWorker(QStringLiteral("Receiver"), { 1, "still there" }, 3000).delivered);
}

TEST_F(LocalMessagingTest, OneReceiverPerNameAndLeftoverSocketsAreReplaced)
{
    LocalEndpoint first;
    ASSERT_TRUE(first.listen(QStringLiteral("TfmZa3DerIrav")));
    LocalEndpoint second;
    EXPECT_FALSE(second.listen(QStringLiteral("TfmZa3DerIrav")));
    first.close();
    EXPECT_FALSE(isLocalEndpointPresent(QStringLiteral("TfmZa3DerIrav")));

    // A socket file nobody holds, as a killed process leaves it.
    const QString path = localRuntimePath(u"TfmZa3DerIrav", u".sock");
    // An ordinary file is enough here: it occupies the socket's path and nobody answers behind it,
    // so listen has to clear it away.
    QFile leftover(path);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    EXPECT_TRUE(second.listen(QStringLiteral("TfmZa3DerIrav")));
    EXPECT_TRUE(isLocalEndpointPresent(QStringLiteral("TfmZa3DerIrav")));
}

TEST_F(LocalMessagingTest, RegisteredCodesAreStableAndApartFromPlainCodes)
{
    // Sender and receiver register the name separately and must arrive at the same number,
    // whatever the case of its letters.
    const quint32 code = registerLocalMessage(u"ProgramReShowWindow");
    EXPECT_EQ(code, registerLocalMessage(u"programreshowwindow"));
    EXPECT_NE(code, registerLocalMessage(u"PlayCore_PlayEnd"));
    EXPECT_GE(code, FirstRegisteredLocalMessage);
    EXPECT_GE(registerLocalMessage(u""), FirstRegisteredLocalMessage);
}

TEST_F(LocalMessagingTest, InstanceLockIsOneAtomicClaim)
{
    InstanceLock first(QStringLiteral("kavo"));
    InstanceLock second(QStringLiteral("kavo"));
    // Looking must not take the lock itself, or the claim that follows would be refused.
    EXPECT_FALSE(InstanceLock::isClaimedElsewhere(QStringLiteral("kavo")));
    ASSERT_TRUE(first.claim());
    // Claiming again through the holder succeeds, while another object in the same process is
    // refused: the claim belongs to the object, not to the process.
    EXPECT_TRUE(first.claim());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(InstanceLock::isClaimedElsewhere(QStringLiteral("kavo")));
    // Another name is another lock; names of any text stay inside the folder.
    InstanceLock other(QStringLiteral("../Seek well/{x}"));
    EXPECT_TRUE(other.claim());
    EXPECT_TRUE(localRuntimePath(u"../Seek well/{x}", u".lock").startsWith(localRuntimeFolder() + "/"));
    // The path is cut after the folder and its separator. No slash may be left in the rest, so the
    // ../ in the name cannot lead out of the folder.
    EXPECT_FALSE(localRuntimePath(u"../Seek well/{x}", u".lock").mid(localRuntimeFolder().size() + 1).contains('/'));
    first.release();
    EXPECT_TRUE(second.claim());
}

// A program that looks whether a name is held (kavo waiting for its search
// server) must never make the holder's own claim fail: the server would take
// itself for a second start and end.
TEST_F(LocalMessagingTest, LookingAtAClaimNeverRefusesIt)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> lookers;
    // Three threads look without a pause while this one claims 5000 times, to hit the short
    // moments in which a look could get in the way of a claim.
    for (int i = 0; i < 3; ++i)
        lookers.emplace_back([&done] {
            while (!done.load())
                InstanceLock::isClaimedElsewhere(QStringLiteral("Seekwell"));
        });
    int refused = 0;
    for (int i = 0; i < 5000; ++i) {
        // The lock is destroyed at the end of each round, which has to free the name for the next
        // one.
        InstanceLock server(QStringLiteral("Seekwell"));
        if (!server.claim())
            ++refused;
    }
    // Has to be set before the joins, as the lookers run until they see it.
    done = true;
    for (std::thread &looker : lookers)
        looker.join();
    EXPECT_EQ(refused, 0);
}

TEST_F(LocalMessagingTest, RuntimeFolderOthersCanReachIsRefused)
{
    const QString folder = localRuntimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadOther | QFile::ExeOther);
    // The folder's mode is checked again on this later call, not just when the folder is made. An
    // empty path is the refusal, and claiming and listening fail along with it.
    EXPECT_TRUE(localRuntimeFolder().isEmpty());
    EXPECT_FALSE(InstanceLock(QStringLiteral("kavo")).claim());
    LocalEndpoint endpoint;
    EXPECT_FALSE(endpoint.listen(QStringLiteral("x")));
}
