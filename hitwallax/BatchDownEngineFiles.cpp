/*
 * Turns the names of chart list files into full paths and keeps the time of the last refresh in
 * the program's ini file. A name passed in goes through isSafeFileName before it is joined to a
 * folder, and a refused one comes back as an empty string, which callers have to test for. Reading
 * a keyword file falls back to the engines folder, while writing one stays in the program's own
 * folder.
 */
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
const QString KeywordsName = QStringLiteral("Specials/");
const QString DateSection = QStringLiteral("Batch Download");
const QString DateKey = QStringLiteral("LastUpdateTime");

// AppPath + "Specials/" + the language's name, the last folder of its data
// folder ("English").
QString keywordFolderPath()
{
    InitAppPaths();
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    // The folder name is expected to end in a slash, so its last section is empty and the language
    // is the one before: "Languages/English/" gives "English".
    const QString language = res ? res->GetLanguageFolderName().section(u'/', -2, -2) : QString();
    return AppPath + KeywordsName + (language.isEmpty() ? QString() : language + u'/');
}

} // namespace

QString EngineFile(const QString &Name)
{
    if (!platform::isSafeFileName(Name))
        return QString();
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    return res ? res->GetLanguageFile(EnginesName + Name) : GetResourceFile(EnginesName + Name);
}

QString KeywordFolder()
{
    const QString folder = keywordFolderPath();
    return QDir().mkpath(folder) ? folder : QString();
}

QString KeywordFileToRead(const QString &Name)
{
    if (!platform::isSafeFileName(Name))
        return QString();
    // Uses the bare path and not KeywordFolder, so that looking for a file does not create the
    // folder.
    const QString own = keywordFolderPath() + Name;
    return QFileInfo(own).isFile() ? own : EngineFile(Name);
}

QString KeywordFileToWrite(const QString &Name)
{
    if (!platform::isSafeFileName(Name))
        return QString();
    const QString folder = KeywordFolder();
    return folder.isEmpty() ? QString() : folder + Name;
}

QString ParamsFileName()
{
    return EngineFile(QStringLiteral("BatchDownEngineParams.ini"));
}

QString SpecialsFileName()
{
    return EngineFile(QStringLiteral("Specials.ini"));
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
    // Example: 1 January 1900 at 18:00 is two days after day zero and three quarters of a day, so
    // 2.75. An invalid time gives 0, the value ReadLastUpdateTime returns when nothing is stored.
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
