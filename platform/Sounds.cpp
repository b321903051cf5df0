#include "platform/Sounds.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::mutex &playerMutex()
{
    static std::mutex mutex;
    return mutex;
}

SoundPlayer &player()
{
    static SoundPlayer instance;
    return instance;
}

std::atomic<bool> g_muted{false};

int play(SoundKind kind, unsigned int code, const QString &fileName)
{
    if (g_muted.load())
        return 0;
    SoundPlayer current;
    {
        std::lock_guard lock(playerMutex());
        current = player();
    }
    return current && current(kind, code, fileName) ? 1 : 0;
}

} // namespace

void setSoundPlayer(SoundPlayer newPlayer)
{
    std::lock_guard lock(playerMutex());
    player() = std::move(newPlayer);
}

void setSoundsMuted(bool muted)
{
    g_muted.store(muted);
}

bool soundsMuted()
{
    return g_muted.load();
}

bool playEventSound(const QString &eventId)
{
    return !eventId.isEmpty() && play(SoundKind::Event, 0, eventId) == 1;
}

} // namespace platform

extern "C" int platform_message_beep(unsigned int type)
{
    return platform::play(platform::SoundKind::Beep, type, QString());
}

extern "C" int platform_play_sound(const char *fileName, unsigned int flags)
{
    if (!fileName || !*fileName)
        return 0;
    return platform::play(platform::SoundKind::File, flags, QString::fromUtf8(fileName));
}
