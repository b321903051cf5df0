/*
 * Checks two process-wide switches, one that silences system sounds and one that stops exception
 * dialogs. Each test first installs a counting callback and proves that calls reach it, so an
 * unchanged count after the switch means suppression and not a callback that was never wired up.
 * Both tests take their callback out again at the end.
 */
#include "server/SystemEnhanceModule.h"

#include "platform/ExceptionDialog.h"
#include "platform/Sounds.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemEnhanceModuleTest, SilencedSoundsReturnMinusOneAndPlayNothing)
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
    EXPECT_EQ(platform_message_beep(0), -1);
    EXPECT_EQ(platform_message_beep(0x10), -1);
    EXPECT_EQ(platform_play_sound("/tmp/ding.wav", 0), -1);
    EXPECT_EQ(played, 3);

    EXPECT_FALSE(SilenceSystemSounds()); // a second call changes nothing
    EXPECT_EQ(platform_message_beep(0), -1);
    EXPECT_EQ(platform_play_sound("/tmp/ding.wav", 0), -1);
    EXPECT_EQ(played, 3);
    // The player holds a reference to the local counter, so it is replaced before this function
    // returns.
    platform::setSoundPlayer({});
}

// The presenter is a plain function without captures, so its count lives outside it.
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
    // Even a presenter set later is never reached.
    platform::setExceptionPresenter(&countingPresenter);
    EXPECT_EQ(platform_show_exception_dialog("second"), 0);
    // Unlike SilenceSystemSounds(), a repeated call here returns true again.
    EXPECT_TRUE(DisableExceptionDialogs());
    EXPECT_EQ(platform_show_exception_dialog("third"), 0);
    EXPECT_EQ(g_shown, 1);
    platform::setExceptionPresenter(nullptr);
}

} // namespace
