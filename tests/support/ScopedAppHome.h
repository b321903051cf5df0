#pragma once

#include "foundation/AppPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// While alive, AppPath is a fresh temporary folder (KAVO_HOME); the shipped
// data stay where the build found them.
namespace testing_support {

class ScopedAppHome
{
public:
    ScopedAppHome()
    {
        m_saved = qgetenv("KAVO_HOME");
        qputenv("KAVO_HOME", QFile::encodeName(m_home.path()));
        ClearAppPaths();
        InitAppPaths();
    }
    ~ScopedAppHome()
    {
        ClearAppPaths();
        // The home of whoever set one before (a test environment) comes back.
        if (m_saved.isNull()) {
            qunsetenv("KAVO_HOME");
        } else {
            qputenv("KAVO_HOME", m_saved);
            InitAppPaths();
        }
    }
    ScopedAppHome(const ScopedAppHome &) = delete;
    ScopedAppHome &operator=(const ScopedAppHome &) = delete;

    bool isValid() const { return m_home.isValid(); }
    // AppPath + name.
    QString path(const QString &name) const { return AppPath + name; }
    // The own English language settings, their [General] section holding
    // lines (CRLF-ended), as a user who configures a site writes them.
    bool writeLanguageGeneral(const QByteArray &lines) const
    {
        QDir().mkpath(path(QStringLiteral("Languages/English")));
        QFile settings(path(QStringLiteral("Languages/English/Settings.ini")));
        return settings.open(QIODevice::WriteOnly) && settings.write("[General]\r\n" + lines) > 0;
    }

private:
    QTemporaryDir m_home;
    QByteArray m_saved;
};

} // namespace testing_support
