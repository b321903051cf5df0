#pragma once

#include "foundation/AppPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A fresh program folder for one test: KAVO_HOME points at a temporary
// folder while the object lives.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        qputenv("KAVO_HOME", QFile::encodeName(m_dir.path()));
        ClearAppPaths();
        InitAppPaths();
    }
    ~TemporaryHome()
    {
        qunsetenv("KAVO_HOME");
        ClearAppPaths();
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

private:
    QTemporaryDir m_dir;
};
