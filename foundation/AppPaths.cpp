#include "foundation/AppPaths.h"

#include "platform/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <spdlog/spdlog.h>

QString AppPath;
QString AppImagesPath;
QString AppName;
QString SettingsIniName;
QString AppIniName;
QString LanguageIniName;
QString UserDataPath;
QString ShippedDataPath;

namespace {

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Melvane keeps its files apart from the suite's, wherever they lie.
bool isOwnFolderProgram()
{
    return AppName == QLatin1String("Melvane");
}

// The folder under the user's data folder that stands in for the program
// folder: one for the programs installed together, Melvane its own.
QString programFolderName()
{
    return isOwnFolderProgram() ? AppName : QStringLiteral("kavo");
}

// A new per-user program folder gets the files an installation starts with:
// the first-run marker (one greeting per user) and the preset artist set.
void seedProgramFolder(const QString &folder, const QString &shipped)
{
    if (shipped.isEmpty())
        return;
    for (const char *name : {"FirstRun.txt", "Preset.melv"}) {
        const QString from = shipped + QLatin1String(name);
        if (QFileInfo(from).isFile())
            QFile::copy(from, folder + QLatin1String(name));
    }
}

// The name of Melvane's folder beside its program file, which already takes
// the program's own name there.
QString besideProgramFolderName()
{
    return AppName + QStringLiteral("Data");
}

// Copies the files and folders of from into to, which does not exist yet.
bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString target = platform::joinPath(to, source.relativeFilePath(entry.filePath()));
        const bool copied =
            entry.isDir() && !entry.isSymLink() ? QDir().mkpath(target) : QFile::copy(entry.filePath(), target);
        if (!copied)
            return false;
    }
    return true;
}

// Melvane's folder beside its program. Made on the first start; when Melvane
// kept its files in its per-user folder before, that folder is copied there
// (aside, then renamed into place) and stays as it was for an installed
// Melvane. Empty when the folder cannot be had.
QString besideProgramFolder(const QString &exeFolder, const QString &perUserFolder)
{
    const QString own = QDir(exeFolder).absoluteFilePath(besideProgramFolderName());
    if (QFileInfo(own).isDir())
        return platform::withTrailingSlash(own);
    if (perUserFolder.isEmpty() || !QFileInfo::exists(perUserFolder + AppName + QStringLiteral(".ini")))
        return QDir().mkpath(own) ? platform::withTrailingSlash(own) : QString();
    const QString aside = own + QStringLiteral(".part");
    QDir(aside).removeRecursively();
    if (copyFolder(perUserFolder, aside) && QDir().rename(aside, own))
        return platform::withTrailingSlash(own);
    QDir(aside).removeRecursively();
    spdlog::warn("Could not copy {} to {}: the files stay there", perUserFolder.toStdString(), own.toStdString());
    return QString();
}

QString perUserProgramFolder()
{
    const QString data = userDataFolder();
    return data.isEmpty() ? QString() : platform::withTrailingSlash(QDir(data).absoluteFilePath(programFolderName()));
}

QString chooseAppPath(const QString &exeFolder, const QString &shipped)
{
    const QString home = qEnvironmentVariable("KAVO_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        return platform::withTrailingSlash(QDir(home).absolutePath());
    }
    const QString folder = perUserProgramFolder();
    // Melvane's own folder beside it holds its library whenever it is there,
    // also in a program folder it may no longer write to: another folder
    // would split the library in two. A save that cannot be written there
    // is told.
    if (!exeFolder.isEmpty() && isOwnFolderProgram()) {
        const QString own = QDir(exeFolder).absoluteFilePath(besideProgramFolderName());
        if (QFileInfo(own).isDir())
            return platform::withTrailingSlash(own);
    }
    if (!exeFolder.isEmpty() && QFileInfo(exeFolder).isWritable()) {
        // kavo and Melvane share one program folder: Melvane keeps its
        // library apart in a folder of its own there.
        if (!isOwnFolderProgram())
            return platform::withTrailingSlash(exeFolder);
        const QString own = besideProgramFolder(exeFolder, folder);
        if (!own.isEmpty())
            return own;
    }
    if (folder.isEmpty())
        return platform::withTrailingSlash(exeFolder);
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        seedProgramFolder(folder, shipped);
    return folder;
}

QString chooseShippedDataPath(const QString &exeFolder)
{
    const QString overridden = qEnvironmentVariable("KAVO_DATA_DIR");
    if (!overridden.isEmpty())
        return platform::withTrailingSlash(QDir(overridden).absolutePath());
    // Installed: <prefix>/bin/<program> with <prefix>/share/kavo/.
    const QString installed = QDir(exeFolder).absoluteFilePath(QStringLiteral("../share/kavo"));
    if (QFileInfo(installed).isDir())
        return platform::withTrailingSlash(QDir::cleanPath(installed));
#ifdef KAVO_DATA_DIR
    // A build tree uses the data folder of its sources.
    if (QFileInfo(QStringLiteral(KAVO_DATA_DIR)).isDir())
        return platform::withTrailingSlash(QStringLiteral(KAVO_DATA_DIR));
#endif
    return QString();
}

QString relativeName(const QString &name)
{
    QString path = platform::fromStoredPath(name);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

template <class Exists> QString resolve(const QString &name, bool withUser, Exists exists)
{
    const QString relative = relativeName(name);
    if (withUser && !UserDataPath.isEmpty() && exists(UserDataPath + relative))
        return UserDataPath + relative;
    if (exists(AppPath + relative))
        return AppPath + relative;
    if (!ShippedDataPath.isEmpty() && exists(ShippedDataPath + relative))
        return ShippedDataPath + relative;
    return AppPath + relative;
}

bool fileExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool folderExists(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace

void InitAppPaths()
{
    if (!AppName.isEmpty())
        return;
    InitAppPathsFor(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

void InitAppPathsFor(const QString &ExecutableFile)
{
    const QFileInfo exe(ExecutableFile);
    AppName = exe.completeBaseName();
    if (AppName.isEmpty())
        AppName = QStringLiteral("kavo");
    const QString exeFolder = exe.absolutePath();
    ShippedDataPath = chooseShippedDataPath(exeFolder);
    AppPath = chooseAppPath(exeFolder, ShippedDataPath);
    AppImagesPath = AppPath + QStringLiteral("Images/");
    SettingsIniName = QStringLiteral("Settings.ini");
    AppIniName = AppName + QStringLiteral(".ini");
    LanguageIniName = QStringLiteral("Languages/Language.ini");
    InitUserDataPath();
}

void InitUserDataPath()
{
    // One folder for the programs installed together, whichever of them
    // reads it; only read: a user who wants a resource of their own makes it.
    UserDataPath = perUserProgramFolder();
}

void ClearAppPaths()
{
    for (QString *path : {&AppPath, &AppImagesPath, &AppName, &SettingsIniName, &AppIniName, &LanguageIniName,
                          &UserDataPath, &ShippedDataPath})
        path->clear();
}

QString GetResourceFile(const QString &Name)
{
    InitAppPaths();
    return resolve(Name, true, fileExists);
}

QString GetResourceFolder(const QString &Name)
{
    InitAppPaths();
    return resolve(Name, true, folderExists);
}

QString GetProgramFile(const QString &Name)
{
    InitAppPaths();
    return resolve(Name, false, fileExists);
}
