#pragma once

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"

#include "KavoGlobals.h"
#include "ScopedEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

// What kavo's windows find at start, in folders of their own: AppPath
// (KAVO_HOME), the user's data and runtime folders, and, when asked, a
// folder of shipped data. While alive the program-wide objects exist: the
// global resource form in English, the settings catalogue and the
// application's resource form.
namespace shell_test {

class ShellHome
{
public:
    // shippedData: the folder to read shipped resources from; the source
    // tree's data when empty.
    explicit ShellHome(const QString &shippedData = QString())
    {
        set("KAVO_HOME", folder("home"));
        set("XDG_DATA_HOME", folder("data"));
        set("XDG_CONFIG_HOME", folder("config"));
        set("XDG_RUNTIME_DIR", folder("run"));
        if (!shippedData.isEmpty())
            set("KAVO_DATA_DIR", shippedData);
        testsupport::createKavoGlobals();
    }

    ~ShellHome()
    {
        testsupport::freeKavoGlobals();
        SetProgramDisplayName(QString());
        m_environment.restore();
        ClearAppPaths();
    }

    ShellHome(const ShellHome &) = delete;
    ShellHome &operator=(const ShellHome &) = delete;

    // HOME and TMPDIR in folders of this home too, until it ends: a scan of
    // the user's folders walks the test's own, and the temporary folder,
    // which the scan leaves out, is another one.
    void setUserFolders()
    {
        set("HOME", folder("user"));
        set("TMPDIR", folder("systemp"));
    }

    // AppPath + name.
    QString path(const QString &name) const { return AppPath + name; }
    // A folder of this home's own, made when missing.
    QString folder(const QString &name) const
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

private:
    void set(const char *name, const QString &value) { m_environment.set(name, value); }

    QTemporaryDir m_dir;
    testsupport::ScopedEnvironment m_environment;
};

} // namespace shell_test
