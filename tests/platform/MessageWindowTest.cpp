/*
 * Checks message windows, whose handlers are chosen by message id and run in the thread that owns
 * the window. A post queues its message and returns at once; a send waits for the handler's result
 * and meanwhile serves sends that arrive for its own thread. A handle can be kept after its window
 * or thread has ended, and using it then has to fail instead of hanging. Tests with a second
 * window run it in a WindowThread and wait until its handle is no longer zero before using it.
 */
#include "platform/MessageWindow.h"

#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace platform;

namespace {

// Returns the one application object that Qt allows, taking over an existing one if there is one.
// argc and argv are static because QCoreApplication keeps referring to them for as long as it
// lives, and the object is never deleted.
QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "test_platform";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *instance = QCoreApplication::instance()
                                            ? QCoreApplication::instance()
                                            : new QCoreApplication(argc, argv);
    return *instance;
}

// Runs the calling thread's events until done() or the time is up.
template <typename Done>
bool pumpUntil(Done done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Without the flag to wait for more events, this comes back when nothing is pending, so
        // done() is asked again soon. The 10 ms bound the time spent on a steady stream of events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class MessageWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { app(); }
};

// A thread that owns a message window and runs an event loop.
class WindowThread : public QThread
{
public:
    // Runs in the new thread before the handle is published, so whoever sees a non-zero handle can
    // count on the handlers being in place. Set it before start().
    std::function<void(MessageWindow &)> setup;
    // Atomic because the test's thread polls it while run() sets it. It keeps its value after the
    // window is gone, which one test uses as a stale handle.
    std::atomic<WindowHandle> handle{0};

protected:
    void run() override
    {
        // Created inside run() so that it belongs to this thread and not to the one that made the
        // WindowThread. It is destroyed when exec() returns after quit().
        MessageWindow window;
        if (setup)
            setup(window);
        handle = window.handle();
        exec();
    }
};

} // namespace

TEST_F(MessageWindowTest, NamesRegisterOnceAndIgnoreCase)
{
    const MessageId a = registerMessage(u"PlayCore_PlayDone");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(registerMessage(u"playcore_playdone"), a);
    EXPECT_NE(registerMessage(u"PlayCore_Other"), a);
}

TEST_F(MessageWindowTest, PostAndSendInTheWindowsThread)
{
    const MessageId add = registerMessage(u"Test_Add");
    const MessageId note = registerMessage(u"Test_Note");
    MessageWindow window;
    QStringList seen;
    window.setHandler(add, [](const Message &m) { return m.wParam + m.lParam; });
    window.setHandler(note, [&](const Message &m) {
        seen.append(std::any_cast<QString>(m.data));
        return 0;
    });

    qintptr result = 0;
    // Within the window's own thread a send runs the handler directly and needs no event loop; 2
    // and 3 come back as 5.
    ASSERT_TRUE(window.send(Message{add, 2, 3, {}}, &result));
    EXPECT_EQ(result, 5);

    ASSERT_TRUE(window.post(Message{note, 0, 0, u"first"_qs}));
    ASSERT_TRUE(MessageWindow::post(window.handle(), Message{note, 0, 0, u"second"_qs}));
    EXPECT_TRUE(seen.isEmpty()); // posted: handled later, in order
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, QStringList({u"first"_qs, u"second"_qs}));

    // Unhandled message ids and throwing handlers give 0 and nothing escapes
    // but the log.
    testsupport::LogCapture log;
    window.setHandler(add, [](const Message &) -> qintptr { throw std::runtime_error("boom"); });
    // result still holds 5 from the first send, so the 0 shows that a throwing handler's answer
    // was really written. The send itself counts as delivered.
    ASSERT_TRUE(window.send(Message{add, 1, 1, {}}, &result));
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(window.send(Message{registerMessage(u"Test_Unknown"), 0, 0, {}}, &result));
    EXPECT_EQ(result, 0);
    window.setHandler(note, [](const Message &) -> qintptr { throw 42; });
    ASSERT_TRUE(window.post(Message{note, 0, 0, {}}));
    // Two lines are expected for two throwing handlers; the message without a handler adds none.
    // The second handler throws an int, so the log has to cope with things that are no
    // std::exception.
    ASSERT_TRUE(pumpUntil([&] { return log.lines().size() == 2; }));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "error Exception std::runtime_error: boom (in a message window's handler)\n",
                               "error Exception int (in a message window's handler)\n"}));
}

TEST_F(MessageWindowTest, MessagesFromAnotherThreadRunInTheWindowsThread)
{
    const MessageId ask = registerMessage(u"Test_Ask");
    const MessageId tell = registerMessage(u"Test_Tell");
    MessageWindow window;
    QThread *handledIn = nullptr;
    std::atomic<int> told{0};
    window.setHandler(ask, [&](const Message &m) {
        handledIn = QThread::currentThread();
        return m.wParam * 10;
    });
    window.setHandler(tell, [&](const Message &) {
        ++told;
        return 0;
    });

    std::atomic<bool> finished{false};
    // answer and sent are written by the worker and read here after wait(), so they need no
    // atomics.
    qintptr answer = 0;
    bool sent = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 20; ++i)
            MessageWindow::post(window.handle(), Message{tell, i, 0, {}});
        sent = MessageWindow::send(window.handle(), Message{ask, 7, 0, {}}, &answer);
        finished = true;
    }));
    worker->start();
    // Served until the worker ends, also when the test fails on the way: a
    // QThread destroyed while it runs ends the program.
    const auto joinWorker = qScopeGuard([&] {
        pumpUntil([&] { return finished.load(); }, 60000);
        worker->wait();
    });
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    worker->wait();
    EXPECT_TRUE(sent);
    EXPECT_EQ(answer, 70);
    EXPECT_EQ(handledIn, QThread::currentThread());
    // The send may be answered while posted messages are still queued, so they get time of their
    // own. The test makes no claim about the order between the two kinds.
    ASSERT_TRUE(pumpUntil([&] { return told == 20; }));
}

TEST_F(MessageWindowTest, ReceiverThatIsGoneFailsCleanly)
{
    const MessageId ask = registerMessage(u"Test_Gone");
    // Kept past the window's life on purpose. Posting and sending to it have to report failure,
    // just as posting to the handle 0 does.
    WindowHandle stale;
    {
        MessageWindow window;
        stale = window.handle();
    }
    EXPECT_FALSE(MessageWindow::post(stale, Message{ask, 0, 0, {}}));
    EXPECT_FALSE(MessageWindow::send(stale, Message{ask, 0, 0, {}}));
    EXPECT_FALSE(MessageWindow::post(0, Message{ask, 0, 0, {}}));
    EXPECT_FALSE(MessageWindow::inCallingThread(stale));

    // Destroyed while a worker waits for its answer: the worker is released.
    auto window = std::make_unique<MessageWindow>();
    bool handled = false;
    window->setHandler(ask, [&](const Message &) {
        handled = true;
        return 1;
    });
    const WindowHandle handle = window->handle();
    EXPECT_TRUE(MessageWindow::inCallingThread(handle));
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // Both flags start as the opposite of what is expected, so the checks below show that the
    // worker has set them.
    bool sent = true;
    bool workersOwn = true;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        workersOwn = MessageWindow::inCallingThread(handle);
        started = true;
        sent = MessageWindow::send(handle, Message{ask, 0, 0, {}});
        finished = true;
    }));
    worker->start();
    while (!started)
        QThread::msleep(1);
    // started is set just before the send, so the worker needs a moment more to get its message
    // into the queue.
    QThread::msleep(50); // the message is queued, never served
    // The window goes without this thread having run any events, so the handler never sees the
    // message. The worker's send has to wake up and return false.
    window.reset();
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(sent);
    EXPECT_FALSE(handled);
    EXPECT_FALSE(workersOwn);

    // A window whose thread has ended takes no more messages.
    WindowThread ended;
    ended.start();
    // Waits until the window exists; otherwise quitting early would test the handle 0 and not one
    // whose thread has ended.
    while (ended.handle == 0)
        QThread::msleep(1);
    ended.quit();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(MessageWindow::post(ended.handle, Message{ask, 0, 0, {}}));
    EXPECT_FALSE(MessageWindow::send(ended.handle, Message{ask, 0, 0, {}}));
}

TEST_F(MessageWindowTest, TwoThreadsSendingToEachOtherDoNotDeadlock)
{
    const MessageId ping = registerMessage(u"Test_Ping");
    MessageWindow mainWindow;
    mainWindow.setHandler(ping, [](const Message &m) { return m.wParam + 1; });

    // The worker's window answers by sending to the main window first, while
    // the main thread is itself blocked sending to the worker.
    WindowThread worker;
    const WindowHandle mainHandle = mainWindow.handle();
    worker.setup = [mainHandle, ping](MessageWindow &window) {
        window.setHandler(ping, [mainHandle, ping](const Message &m) {
            qintptr fromMain = 0;
            // A failed inner send turns into -1, which cannot be mistaken for the expected answer.
            if (!MessageWindow::send(mainHandle, Message{ping, m.wParam * 100, 0, {}}, &fromMain))
                return qintptr(-1);
            return fromMain;
        });
    };
    worker.start();
    while (worker.handle == 0)
        QThread::msleep(1);

    qintptr result = 0;
    // The 3 goes to the worker, whose handler sends 300 back to this thread; the main window
    // answers 301, and the worker returns that. No event loop runs here, so the waiting send has
    // to serve the inner one itself, or both would sit until the timeout.
    ASSERT_TRUE(MessageWindow::send(worker.handle, Message{ping, 3, 0, {}}, &result, 5000));
    EXPECT_EQ(result, 301);
    worker.quit();
    ASSERT_TRUE(worker.wait(5000));
}

TEST_F(MessageWindowTest, SendGivesUpAfterItsTimeout)
{
    const MessageId ping = registerMessage(u"Test_Slow");
    WindowThread busy;
    const MessageId block = registerMessage(u"Test_Block");
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    // The handlers use calls and release by reference, so the thread has to end before the test
    // returns; quit and wait at the bottom see to that.
    busy.setup = [&](MessageWindow &window) {
        window.setHandler(ping, [&](const Message &) {
            ++calls;
            return 1;
        });
        window.setHandler(block, [&](const Message &) {
            // Blocks the thread without serving messages, so the ping sent meanwhile can only time
            // out.
            while (!release)
                QThread::msleep(1);
            return 0;
        });
    };
    busy.start();
    while (busy.handle == 0)
        QThread::msleep(1);
    // Keep the window's thread from serving for a while.
    ASSERT_TRUE(MessageWindow::post(busy.handle, Message{block, 0, 0, {}}));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(MessageWindow::send(busy.handle, Message{ping, 0, 0, {}}, nullptr, 100));
    // The limit lies 10 ms below the timeout to allow for timer rounding. What matters is that the
    // send waited and did not fail at once.
    EXPECT_GE(timer.elapsed(), 90);
    release = true;
    // The abandoned message is not run behind the sender's back.
    qintptr result = 0;
    // Had the first ping stayed in the queue, it would have run ahead of this one and calls would
    // be 2.
    ASSERT_TRUE(MessageWindow::send(busy.handle, Message{ping, 0, 0, {}}, &result, 5000));
    EXPECT_EQ(calls, 1);
    busy.quit();
    ASSERT_TRUE(busy.wait(5000));
}

TEST_F(MessageWindowTest, WaitServingHandlesSendsWithoutAnEventLoop)
{
    const MessageId add = registerMessage(u"Test_Add");
    const MessageId note = registerMessage(u"Test_Note");
    MessageWindow window;
    int sum = 0;
    bool noted = false;
    // Answers with the running sum. Adding 1 to 50 gives 50 * 51 / 2 = 1275, so the last answer
    // matches the final sum only if no send was lost or run twice.
    window.setHandler(add, [&](const Message &m) { return sum += int(m.wParam); });
    window.setHandler(note, [&](const Message &) {
        noted = true;
        return 0;
    });
    // Nothing here runs the event loop: the wait alone serves the sends, in
    // order, and the posted message too.
    std::atomic<bool> finished{false};
    std::atomic<qintptr> last{0};
    std::unique_ptr<QThread> sender(QThread::create([&, handle = window.handle()] {
        for (int i = 1; i <= 50; ++i) {
            qintptr answer = 0;
            // A failed send ends the worker without setting finished, so the wait below runs out
            // and fails the test.
            if (!MessageWindow::send(handle, Message{add, i, 0, {}}, &answer))
                return;
            last = answer;
        }
        MessageWindow::post(handle, Message{note, 0, 0, {}});
        finished = true;
    }));
    sender->start();
    // Both flags are needed: finished can be set while the posted note is still in the queue. sum
    // and noted are changed by handlers in this thread, so they need no atomics.
    EXPECT_TRUE(MessageWindow::waitServing([&] { return finished && noted; }, 20000));
    EXPECT_EQ(sum, 1275);
    EXPECT_EQ(last, 1275);
    ASSERT_TRUE(sender->wait(5000));

    // A wait whose condition never comes true gives up at its time-out.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(MessageWindow::waitServing([] { return false; }, 50));
    EXPECT_GE(timer.elapsed(), 50);
}
