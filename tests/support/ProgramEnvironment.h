#pragma once

#include "TemporaryHome.h"

#include <QDir>
#include <QProcessEnvironment>

namespace testsupport {

// The environment of one of our programs started by a test: the test's
// program folder, the user's folders under userFolder (apart from the program
// folder, as they would be), no screen, and the browser engine without its
// sandbox. Leaks of our own code still count; those the browser engine and
// fontconfig keep until the process ends are not ours to fix.
inline QProcessEnvironment programEnvironment(const TemporaryHome &home, const QString &userFolder,
                                              const QString &asanOptions = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVO_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.runtimeFolder());
    const QDir user(userFolder);
    env.insert(QStringLiteral("XDG_DATA_HOME"), user.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), user.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), user.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --no-sandbox"));
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    asan += QStringLiteral("%1new_delete_type_mismatch=0").arg(asan.isEmpty() ? QString() : QStringLiteral(":"));
    if (!asanOptions.isEmpty())
        asan += QLatin1Char(':') + asanOptions;
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    const QString suppressions = home.file(QStringLiteral("lsan.supp"));
    home.write(QStringLiteral("lsan.supp"), "leak:libQt6WebEngineCore\nleak:libfontconfig\n");
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=%1:print_suppressions=0").arg(suppressions));
    return env;
}

} // namespace testsupport
