#include "server/SystemEnhanceModule.h"

#include "foundation/ExceptWatcher.h"
#include "platform/ExceptionDialog.h"
#include "platform/Sounds.h"
#include "support/LogCapture.h"
#include "support/QtApp.h"

#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The replacement functions answer -1; where they are not built the mute
// answers as a sound that did not play.
#if KAVO_CODE_HOOKS
constexpr int kSilenced = -1;
#else
constexpr int kSilenced = 0;
#endif

TEST(SystemEnhanceModuleTest, SilencedSoundsPlayNothing)
{
    int played = 0;
    platform::setSoundPlayer([&](platform::SoundKind, unsigned int, const QString &) {
        ++played;
        return true;
    });
    ASSERT_EQ(platform_message_beep(0), 1);
    ASSERT_EQ(platform_play_sound("/tmp/ding.wav", 0), 1);
    ASSERT_EQ(played, 2);

    ASSERT_TRUE(platform::playEventSound(QStringLiteral("dialog-warning")));
    ASSERT_EQ(played, 3);

    EXPECT_TRUE(SilenceSystemSounds());
    EXPECT_TRUE(platform::soundsMuted());
    EXPECT_FALSE(platform::playEventSound(QStringLiteral("dialog-warning")));
    EXPECT_EQ(platform_message_beep(0), kSilenced);
    EXPECT_EQ(platform_message_beep(0x10), kSilenced);
    EXPECT_EQ(platform_play_sound("/tmp/ding.wav", 0), kSilenced);
    EXPECT_EQ(played, 3);

    EXPECT_FALSE(SilenceSystemSounds()); // a second call changes nothing
    EXPECT_EQ(platform_message_beep(0), kSilenced);
    EXPECT_EQ(platform_play_sound("/tmp/ding.wav", 0), kSilenced);
    EXPECT_EQ(played, 3);
    platform::setSoundPlayer({});
}

int g_shown = 0;
void countingPresenter(const char *)
{
    ++g_shown;
}

TEST(SystemEnhanceModuleTest, NoExceptionReachesAPresenterAfterDisablingDialogs)
{
    platform::setExceptionPresenter(&countingPresenter);
    ASSERT_EQ(platform_show_exception_dialog("first"), 1);
    ASSERT_EQ(g_shown, 1);

    EXPECT_TRUE(DisableExceptionDialogs());
    EXPECT_EQ(platform::exceptionPresenter(), nullptr);
    EXPECT_EQ(platform_show_exception_dialog("second"), 0);
#if KAVO_CODE_HOOKS
    // Even a presenter set later is never reached.
    platform::setExceptionPresenter(&countingPresenter);
    EXPECT_EQ(platform_show_exception_dialog("third"), 0);
#endif
    EXPECT_TRUE(DisableExceptionDialogs());
    EXPECT_EQ(platform_show_exception_dialog("fourth"), 0);
    EXPECT_EQ(g_shown, 1);
    platform::setExceptionPresenter(nullptr);
}

class ThrowingReceiver : public QObject
{
protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("engine file 12 is broken");
        return QObject::event(e);
    }
};

TEST(SystemEnhanceModuleTest, ExceptionsAreStillLoggedAfterDisablingDialogs)
{
    testsupport::ensureQtApp<TUltraWatchedApplication<QCoreApplication>>();
    StartExceptWatcher();
    testsupport::LogCapture log;
    int shown = 0;
    ASSERT_TRUE(DisableExceptionDialogs());
#if KAVO_CODE_HOOKS
    // The hook keeps even a presenter set later from being reached.
    static int *shownCounter = &shown;
    platform::setExceptionPresenter([](const char *) { ++*shownCounter; });
#endif

    // A worker thread with an event loop has no watcher of its own: its
    // exception goes the platform's way.
    QThread worker;
    worker.start();
    auto *receiver = new ThrowingReceiver;
    receiver->moveToThread(&worker);
    QCoreApplication::postEvent(receiver, new QEvent(QEvent::User));
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] { return log.contains("engine file 12 is broken"); }, 10000));
    receiver->deleteLater();
    worker.quit();
    ASSERT_TRUE(worker.wait(10000));

    // In the GUI thread the watcher logs it.
    ThrowingReceiver inGui;
    QCoreApplication::postEvent(&inGui, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&inGui, QEvent::User);
    EXPECT_EQ(log.lines().size(), 2u);
    for (const std::string &line : log.lines())
        EXPECT_EQ(line.rfind("error ", 0), 0u) << line;
    EXPECT_EQ(shown, 0);
    platform::setExceptionPresenter(nullptr);
}

} // namespace
