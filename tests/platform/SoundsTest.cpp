/*
 * Checks how sound requests and exception reports reach replaceable callbacks. Beeps, files and
 * named events go to one sound player, which the tests swap for a recorder, for one that refuses
 * or for none, and the result tells the caller whether something was played. Another group runs
 * the theme player against an address without a server. The player, the mute flag and the
 * presenter are process-wide, so a test that changes one sets it back before the next test runs.
 */
#include "platform/ExceptionDialog.h"
#include "platform/Sounds.h"
#include "platform/ThemeSounds.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

namespace {

// One call of the player with its arguments, kept for checking after the fact.
struct Played
{
    platform::SoundKind kind;
    unsigned int code;
    QString fileName;
};

TEST(SoundsTest, SoundsReachThePlayerUnlessMuted)
{
    std::vector<Played> played;
    // The lambda holds a reference to the local vector, so the player has to be replaced before
    // this test returns.
    platform::setSoundPlayer([&](platform::SoundKind kind, unsigned int code, const QString &file) {
        played.push_back({kind, code, file});
        return true;
    });
    EXPECT_EQ(platform_message_beep(0x30), 1);
    EXPECT_EQ(platform_play_sound("/tmp/ding 声.wav", 1), 1);
    EXPECT_EQ(platform_play_sound("", 1), 0);
    EXPECT_EQ(platform_play_sound(nullptr, 1), 0);
    // Two, not four: the empty and the null file name were refused before they reached the player.
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].kind, platform::SoundKind::Beep);
    EXPECT_EQ(played[0].code, 0x30u);
    EXPECT_EQ(played[1].kind, platform::SoundKind::File);
    EXPECT_EQ(played[1].fileName, QString::fromUtf8("/tmp/ding 声.wav"));

    // Muting stops the calls ahead of the player, so the recorder's count stays at 2 and the
    // callers get 0.
    platform::setSoundsMuted(true);
    EXPECT_TRUE(platform::soundsMuted());
    EXPECT_EQ(platform_message_beep(0), 0);
    EXPECT_EQ(platform_play_sound("/tmp/a.wav", 0), 0);
    EXPECT_EQ(played.size(), 2u);
    platform::setSoundsMuted(false);

    // A player's own refusal reaches the caller as 0, the same answer as with no player at all.
    platform::setSoundPlayer([](platform::SoundKind, unsigned int, const QString &) { return false; });
    EXPECT_EQ(platform_message_beep(0), 0); // not played
    platform::setSoundPlayer({});
    EXPECT_EQ(platform_message_beep(0), 0);
}

TEST(SoundsTest, EventSoundsReachThePlayerByNameUnlessMuted)
{
    std::vector<Played> played;
    platform::setSoundPlayer([&](platform::SoundKind kind, unsigned int code, const QString &file) {
        played.push_back({kind, code, file});
        return true;
    });
    EXPECT_TRUE(platform::playEventSound(QStringLiteral("dialog-information")));
    EXPECT_FALSE(platform::playEventSound(QString()));
    platform::setSoundsMuted(true);
    EXPECT_FALSE(platform::playEventSound(QStringLiteral("dialog-error")));
    platform::setSoundsMuted(false);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].kind, platform::SoundKind::Event);
    // An event has no file; its name travels in the argument that holds the path for a file sound.
    EXPECT_EQ(played[0].fileName, QStringLiteral("dialog-information"));
    platform::setSoundPlayer({});
    EXPECT_FALSE(platform::playEventSound(QStringLiteral("dialog-information")));
}

TEST(ThemeSoundsTest, BeepTypesMapToThemeEvents)
{
    // Types without an event of their own, such as 0x50 and 0xFFFFFFFF, fall back to "bell".
    const struct {
        unsigned int type;
        const char *event;
    } cases[] = {
        {0x00, "bell"},          {0xFFFFFFFF, "bell"},      {0x10, "dialog-error"}, {0x20, "dialog-question"},
        {0x30, "dialog-warning"}, {0x40, "dialog-information"}, {0x50, "bell"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::beepEventId(c.type), QLatin1String(c.event)) << std::hex << c.type;
}

TEST(ThemeSoundsTest, PlayingWithoutASoundServerFailsQuietly)
{
    // A server address where nothing listens, whatever this machine runs.
    qputenv("CANBERRA_DRIVER", "pulse");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kavo-test/native");
    EXPECT_FALSE(platform::playThemeSound(platform::SoundKind::Event, 0, QStringLiteral("dialog-information")));
    EXPECT_FALSE(platform::playThemeSound(platform::SoundKind::Beep, 0x30, QString()));
    EXPECT_FALSE(platform::playThemeSound(platform::SoundKind::File, 0,
                                          QStringLiteral("/usr/share/sounds/freedesktop/stereo/bell.oga")));
    EXPECT_FALSE(platform::playThemeSound(platform::SoundKind::Event, 0, QString()));

    // Through the platform's functions, as the programs play.
    platform::useThemeSounds();
    // The theme player's false comes back through the C function as 0 and through playEventSound
    // as false, so nothing is reported as played.
    EXPECT_EQ(platform_message_beep(0x10), 0);
    EXPECT_FALSE(platform::playEventSound(QStringLiteral("dialog-warning")));
    platform::setSoundPlayer({});
}

TEST(SoundsTest, TheFunctionsAreFoundByName)
{
    // A null name opens the running program itself along with the libraries loaded with it. dlsym
    // finds only symbols exported under their plain names, so a mangled or hidden function would
    // give null here.
    void *self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(dlsym(self, "platform_message_beep"), reinterpret_cast<void *>(&platform_message_beep));
    EXPECT_EQ(dlsym(self, "platform_play_sound"), reinterpret_cast<void *>(&platform_play_sound));
    EXPECT_EQ(dlsym(self, "platform_show_exception_dialog"),
              reinterpret_cast<void *>(&platform_show_exception_dialog));
    dlclose(self);
}

// The presenter is a plain function pointer and can't capture, so the message goes through this
// global. Only the pointer is kept, which serves here because the texts are literals.
const char *g_presented = nullptr;
void recordPresenter(const char *message)
{
    g_presented = message;
}

TEST(ExceptionDialogTest, ReportsAreOnlyLoggedUnlessAPresenterIsSet)
{
    EXPECT_EQ(platform_show_exception_dialog("boom"), 0);
    platform::setExceptionPresenter(&recordPresenter);
    EXPECT_EQ(platform_show_exception_dialog("boom"), 1);
    EXPECT_STREQ(g_presented, "boom");
    // A null message still counts as presented and arrives as empty text, so a presenter needn't
    // test for null.
    EXPECT_EQ(platform_show_exception_dialog(nullptr), 1);
    EXPECT_STREQ(g_presented, "");
    platform::setExceptionPresenter(nullptr);
}

} // namespace
