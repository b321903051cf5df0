#include "platform/ThemeSounds.h"

#include <QCoreApplication>

#include <canberra.h>

#include <mutex>

namespace platform {

namespace {

// One context for the process, made on first use. libcanberra locks it
// itself; the mutex only guards its creation.
class ThemeContext
{
public:
    ~ThemeContext()
    {
        if (FContext)
            ca_context_destroy(FContext);
    }

    ca_context *get()
    {
        std::lock_guard lock(FMutex);
        if (!FContext && !FFailed) {
            if (ca_context_create(&FContext) != CA_SUCCESS) {
                FContext = nullptr;
                FFailed = true;
            } else {
                const QByteArray name = QCoreApplication::applicationName().toUtf8();
                if (!name.isEmpty())
                    ca_context_change_props(FContext, CA_PROP_APPLICATION_NAME, name.constData(), nullptr);
            }
        }
        return FContext;
    }

private:
    std::mutex FMutex;
    ca_context *FContext = nullptr;
    bool FFailed = false;
};

ThemeContext &themeContext()
{
    static ThemeContext context;
    return context;
}

} // namespace

QString beepEventId(unsigned int type)
{
    switch (type) {
    case 0x10:
        return QString::fromLatin1(SoundEvents::Error);
    case 0x20:
        return QString::fromLatin1(SoundEvents::Question);
    case 0x30:
        return QString::fromLatin1(SoundEvents::Warning);
    case 0x40:
        return QString::fromLatin1(SoundEvents::Information);
    default:
        return QString::fromLatin1(SoundEvents::Bell);
    }
}

bool playThemeSound(SoundKind kind, unsigned int code, const QString &name)
{
    const QByteArray value = (kind == SoundKind::Beep ? beepEventId(code) : name).toUtf8();
    if (value.isEmpty())
        return false;
    ca_context *context = themeContext().get();
    if (!context)
        return false;
    // Opens the sound server on first use; without one this fails at once.
    const char *property = kind == SoundKind::File ? CA_PROP_MEDIA_FILENAME : CA_PROP_EVENT_ID;
    return ca_context_play(context, 0, property, value.constData(), CA_PROP_MEDIA_ROLE, "event", nullptr)
           == CA_SUCCESS;
}

void useThemeSounds()
{
    setSoundPlayer(&playThemeSound);
}

} // namespace platform
