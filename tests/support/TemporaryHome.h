#pragma once

#include "foundation/AppPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A fresh program folder for one test: KAVO_HOME points at a temporary
// folder while the object lives, and the named instances and message
// endpoints of the programs meet in a runtime folder of its own, so that
// tests running at the same time never find each other's servers.
class TemporaryHome
{
public:
    TemporaryHome() : m_oldRuntime(qgetenv("XDG_RUNTIME_DIR")), m_oldHome(qgetenv("KAVO_HOME"))
    {
        qputenv("KAVO_HOME", QFile::encodeName(m_dir.path()));
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        ClearAppPaths();
        InitAppPaths();
    }
    ~TemporaryHome()
    {
        if (m_oldRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        ClearAppPaths();
        // The program folder of whoever set one before (a test environment)
        // comes back.
        if (m_oldHome.isEmpty()) {
            qunsetenv("KAVO_HOME");
        } else {
            qputenv("KAVO_HOME", m_oldHome);
            InitAppPaths();
        }
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // A path below the folder; missing folders on the way are made.
    QString file(const QString &relative) const
    {
        const QString full = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(full).path());
        return full;
    }
    bool write(const QString &relative, const QByteArray &bytes) const
    {
        QFile out(file(relative));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }

    QString runtimeFolder() const { return m_dir.filePath(QStringLiteral("runtime")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRuntime;
    QByteArray m_oldHome;
};
