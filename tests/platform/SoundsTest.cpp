#include "platform/ExceptionDialog.h"
#include "platform/Sounds.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

namespace {

struct Played
{
    platform::SoundKind kind;
    unsigned int code;
    QString fileName;
};

TEST(SoundsTest, SoundsReachThePlayerUnlessMuted)
{
    std::vector<Played> played;
    platform::setSoundPlayer([&](platform::SoundKind kind, unsigned int code, const QString &file) {
        played.push_back({kind, code, file});
        return true;
    });
    EXPECT_EQ(platform_message_beep(0x30), 1);
    EXPECT_EQ(platform_play_sound("/tmp/ding 声.wav", 1), 1);
    EXPECT_EQ(platform_play_sound("", 1), 0);
    EXPECT_EQ(platform_play_sound(nullptr, 1), 0);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].kind, platform::SoundKind::Beep);
    EXPECT_EQ(played[0].code, 0x30u);
    EXPECT_EQ(played[1].kind, platform::SoundKind::File);
    EXPECT_EQ(played[1].fileName, QString::fromUtf8("/tmp/ding 声.wav"));

    platform::setSoundsMuted(true);
    EXPECT_TRUE(platform::soundsMuted());
    EXPECT_EQ(platform_message_beep(0), 0);
    EXPECT_EQ(platform_play_sound("/tmp/a.wav", 0), 0);
    EXPECT_EQ(played.size(), 2u);
    platform::setSoundsMuted(false);

    platform::setSoundPlayer([](platform::SoundKind, unsigned int, const QString &) { return false; });
    EXPECT_EQ(platform_message_beep(0), 0); // not played
    platform::setSoundPlayer({});
    EXPECT_EQ(platform_message_beep(0), 0);
}

TEST(SoundsTest, TheFunctionsAreFoundByName)
{
    void *self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(dlsym(self, "platform_message_beep"), reinterpret_cast<void *>(&platform_message_beep));
    EXPECT_EQ(dlsym(self, "platform_play_sound"), reinterpret_cast<void *>(&platform_play_sound));
    EXPECT_EQ(dlsym(self, "platform_show_exception_dialog"),
              reinterpret_cast<void *>(&platform_show_exception_dialog));
    dlclose(self);
}

const char *g_presented = nullptr;
void recordPresenter(const char *message)
{
    g_presented = message;
}

TEST(ExceptionDialogTest, ReportsAreLoggedAndShownOnlyWithAPresenter)
{
    testsupport::LogCapture log;
    EXPECT_EQ(platform::reportException("boom"), 0);
    EXPECT_EQ(platform_show_exception_dialog("boom"), 0);
    platform::setExceptionPresenter(&recordPresenter);
    EXPECT_EQ(platform::reportException("bang"), 1);
    EXPECT_STREQ(g_presented, "bang");
    EXPECT_EQ(platform_show_exception_dialog(nullptr), 1);
    EXPECT_STREQ(g_presented, "");
    platform::setExceptionPresenter(nullptr);
    // The report logs, whether shown or not; showing alone does not.
    const std::vector<std::string> expected{"error Exception: boom\n", "error Exception: bang\n"};
    EXPECT_EQ(log.lines(), expected);
}

} // namespace
