/*
 * Stores the bound port in an ini file and splits comma-separated text.
 */
#include "server/EnginesUtils.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraSysUtils.h"

bool WriteEngineBindPort(int Port)
{
    // Comes first because the file's path is built from AppPath.
    InitAppPaths();
    TUltraRegIniFile file;
    file.SetPath(AppPath + QStringLiteral("EngineParams.ini"));
    return file.WriteIntegerTo(QStringLiteral("Socket"), QStringLiteral("BindPort"), Port);
}

void SplitCommaList(const QString &Text, QStringList &List)
{
    List.clear();
    QString rest = Text;
    while (!rest.isEmpty()) {
        const QString part = TUltraSysUtils::FetchToken(u",", rest);
        // Empty parts are dropped: "a,,b" gives "a" and "b".
        if (!part.isEmpty())
            List.append(part);
    }
}
