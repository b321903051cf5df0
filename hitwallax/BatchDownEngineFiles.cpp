#include "hitwallax/BatchDownEngineFiles.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace BatchDownEngineFiles {

namespace {

const QString EnginesName = QStringLiteral("Engines/");
const QString DateSection = QStringLiteral("Batch Download");
const QString DateKey = QStringLiteral("LastUpdateTime");

// The language's folder relative to the program's folder ("Languages/English/").
QString languageFolderName()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    const QString name = res ? platform::fromStoredPath(res->Translate(QStringLiteral("LanguagePath"))) : QString();
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    return platform::withTrailingSlash(name);
}

} // namespace

QString EnginesFolder()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    const QString language = res ? res->GetLanguagePath() : GetResourceFolder(QString());
    return platform::withTrailingSlash(language) + EnginesName;
}

QString WritableEnginesFolder()
{
    InitAppPaths();
    const QString folder = AppPath + languageFolderName() + EnginesName;
    return QDir().mkpath(folder) ? folder : QString();
}

QString FileInside(const QString &Folder, const QString &Name)
{
    if (Folder.isEmpty() || !platform::isSafeFileName(Name))
        return QString();
    return Folder + Name;
}

QString KeywordFileToRead(const QString &Name)
{
    InitAppPaths();
    const QString own = FileInside(AppPath + languageFolderName() + EnginesName, Name);
    if (own.isEmpty() || QFileInfo(own).isFile())
        return own;
    return FileInside(EnginesFolder(), Name);
}

QString KeywordFileToWrite(const QString &Name)
{
    if (!platform::isSafeFileName(Name))
        return QString();
    return FileInside(WritableEnginesFolder(), Name);
}

QString ParamsFileName()
{
    return EnginesFolder() + QStringLiteral("BatchDownEngineParams.ini");
}

QString SpecialsFileName()
{
    return EnginesFolder() + QStringLiteral("Specials.ini");
}

QString CacheFileName()
{
    InitAppPaths();
    return AppPath + QStringLiteral("BatchDownEngines.dat");
}

QString DateFileName()
{
    InitAppPaths();
    return AppPath + AppIniName;
}

double DateTimeNumber(const QDateTime &Time)
{
    static const QDate dayZero(1899, 12, 30);
    return double(dayZero.daysTo(Time.date())) + Time.time().msecsSinceStartOfDay() / 86400000.0;
}

double ReadLastUpdateTime()
{
    const QString file = DateFileName();
    if (!QFileInfo(file).isFile())
        return 0;
    TUltraRegIniFile ini;
    ini.SetPath(file);
    return ini.ReadFloatFrom(DateSection, DateKey, 0);
}

bool WriteLastUpdateTime(double Time)
{
    TUltraRegIniFile ini;
    ini.SetPath(DateFileName());
    return ini.WriteFloatTo(DateSection, DateKey, Time);
}

} // namespace BatchDownEngineFiles
