#pragma once

#include "QtApp.h"
#include "QtPrinters.h"
#include "TemporaryHome.h"

#include "foundation/UltraGlobalRes.h"
#include "hitwallax/BatchDownEngineFiles.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A program folder of its own for a test, with the language's engines
// folder made in it: the files a test writes there are the ones the chart
// lists read.
class ChartHome
{
public:
    ChartHome()
    {
        testsupport::ensureQtApp();
        CreateUltraGlobalRes();
        UltraGlobalRes()->SetExiting(false);
        QDir().mkpath(enginesFolder());
    }
    ~ChartHome()
    {
        UltraGlobalRes()->SetExiting(false);
        if (m_noShippedData)
            m_savedDataDir.isNull() ? qunsetenv("KAVO_DATA_DIR") : qputenv("KAVO_DATA_DIR", m_savedDataDir);
    }

    // From now on the shipped data hold nothing: a file the test removes
    // from the program folder is gone.
    void leaveOutShippedData()
    {
        m_noShippedData = std::make_unique<QTemporaryDir>();
        m_savedDataDir = qgetenv("KAVO_DATA_DIR");
        qputenv("KAVO_DATA_DIR", QFile::encodeName(m_noShippedData->path()));
        ClearAppPaths();
        InitAppPaths();
    }

    const TemporaryHome &home() const { return m_home; }
    QString path(const QString &relative) const { return m_home.path() + QLatin1Char('/') + relative; }
    // The engines folder under the program folder.
    QString enginesFolder() const
    {
        const QString language = platform::fromStoredPath(UltraGlobalRes()->Translate(QStringLiteral("LanguagePath")));
        return m_home.path() + QLatin1Char('/') + language + QStringLiteral("Engines/");
    }
    // Where the program keeps the specials' keyword files.
    QString keywordFolder() const
    {
        const QString language = platform::fromStoredPath(UltraGlobalRes()->Translate(QStringLiteral("LanguagePath")));
        return m_home.path() + QStringLiteral("/Specials/") + language.section(u'/', -2, -2) + u'/';
    }
    bool writeEngineFile(const QString &name, const QByteArray &bytes) const
    {
        QFile out(enginesFolder() + name);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }
    static QByteArray read(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    static bool write(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }

private:
    TemporaryHome m_home;
    std::unique_ptr<QTemporaryDir> m_noShippedData;
    QByteArray m_savedDataDir;
};
