#include "foundation/ExceptWatcher.h"

#include "FoundationTestApp.h"
#include "support/LogCapture.h"
#include "support/QtApp.h"
#include "support/ScopedHandler.h"

#include <QEvent>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using testsupport::LogCapture;
using testsupport::processEventsUntil;

namespace {

class Thrower : public QObject
{
public:
    int handled = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            ++handled;
            throw std::runtime_error("bad tag in song 7");
        }
        if (e->type() == QEvent::User + 1) {
            ++handled;
            throw 42;
        }
        return QObject::event(e);
    }
};

struct Watched : ::testing::Test
{
    void SetUp() override
    {
        testApp();
        StartExceptWatcher();
    }
};

} // namespace

TEST_F(Watched, ExceptionsFromHandlersAreLoggedAndTheLoopGoesOn)
{
    LogCapture log;
    QList<TclExceptionInformation> seen;
    testsupport::ScopedHandler watching(
        ExceptWatcher()->OnRuntimeException,
        [&](TclExceptWatcher *, const TclExceptionInformation &info) { seen.append(info); });

    Thrower thrower;
    thrower.setObjectName(QStringLiteral("tagReader"));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(QEvent::User + 1)));
    bool timerRan = false;
    QTimer::singleShot(0, [] { throw std::logic_error("slot failed"); });
    QTimer::singleShot(10, [&] { timerRan = true; });

    EXPECT_TRUE(processEventsUntil([&] { return timerRan; }, 5000));
    watching.restore();

    EXPECT_EQ(thrower.handled, 2);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].ExceptionClass, QStringLiteral("std::runtime_error"));
    EXPECT_EQ(seen[0].Message, QStringLiteral("bad tag in song 7"));
    EXPECT_TRUE(seen[0].Receiver.contains(QStringLiteral("tagReader")));
    EXPECT_EQ(seen[0].EventType, int(QEvent::User));
    EXPECT_EQ(seen[1].ExceptionClass, QStringLiteral("int"));
    EXPECT_EQ(seen[2].Message, QStringLiteral("slot failed"));
    EXPECT_EQ(ExceptWatcher()->LastException().Message, QStringLiteral("slot failed"));

    EXPECT_TRUE(log.contains("error Exception std::runtime_error: bad tag in song 7 (receiver"));
    EXPECT_TRUE(log.contains("Exception int"));
    EXPECT_TRUE(log.contains("slot failed"));
}

TEST_F(Watched, ThreadsWithoutAWatcherAreStillLogged)
{
    LogCapture log;
    QThread worker;
    worker.start();
    Thrower thrower;
    thrower.moveToThread(&worker);
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    bool done = false;
    QTimer::singleShot(0, &thrower, [&] { done = true; }); // runs after the throwing event
    EXPECT_TRUE(processEventsUntil([&] { return done; }, 5000));
    QMetaObject::invokeMethod(&thrower, [&] { thrower.moveToThread(QCoreApplication::instance()->thread()); },
                              Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    EXPECT_EQ(thrower.handled, 1);
    EXPECT_TRUE(log.contains("bad tag in song 7"));
    EXPECT_NE(ExceptWatcher()->LastException().Message, QStringLiteral("bad tag in song 7"));
}

TEST_F(Watched, StartingTwiceChangesNothing)
{
    TclExceptWatcher *first = ExceptWatcher();
    ASSERT_NE(first, nullptr);
    StartExceptWatcher();
    EXPECT_EQ(ExceptWatcher(), first);
    EXPECT_FALSE(InstallExceptionHooks());
    EXPECT_EQ(TclExceptWatcher::Current(), first);

    // A watcher made active elsewhere takes the thread's slot only while active.
    {
        TclExceptWatcher local;
        EXPECT_EQ(TclExceptWatcher::Current(), &local);
        local.SetActive(false);
        EXPECT_EQ(TclExceptWatcher::Current(), nullptr);
    }
    first->SetActive(false);
    first->SetActive(true);
    EXPECT_EQ(TclExceptWatcher::Current(), first);
}
