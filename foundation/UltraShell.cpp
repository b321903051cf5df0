/*
 * Carries out desktop requests (open, delete, show, start at log-in) through Qt's desktop
 * services, detached processes and small files, and keeps no state between calls. Local paths from
 * callers pass through platform::fromStoredPath before the disk is looked at. Each request is
 * checked first and refused with false, and whatever is opened as a URL goes through openUrl,
 * which holds the list of allowed schemes.
 */
#include "foundation/UltraShell.h"

#include "foundation/UltraDirectory.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/FileManager.h"
#include "platform/Paths.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

bool isOpenableScheme(const QString &scheme)
{
    return scheme == u"http" || scheme == u"https" || scheme == u"file";
}

bool openUrl(const QUrl &url)
{
    if (!url.isValid() || !isOpenableScheme(url.scheme()))
        return false;
    // True means the desktop took the request, not that a page or file was shown.
    return QDesktopServices::openUrl(url);
}

// A URL with a scheme of two or more letters; "C:/x" and plain paths are not.
bool looksLikeUrl(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 2)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar ch = text.at(i);
        if (!ch.isLetterOrNumber() && ch != u'+' && ch != u'-' && ch != u'.')
            return false;
    }
    return true;
}

} // namespace

bool ShellExecuteFile(const QString &FileName, const QStringList &Params)
{
    if (FileName.isEmpty())
        return false;
    if (looksLikeUrl(FileName))
        return Params.isEmpty() && openUrl(QUrl(FileName));
    const QFileInfo file(platform::fromStoredPath(FileName));
    if (!file.exists())
        return false;
    if (!Params.isEmpty()) {
        // The execute permission alone is not enough, since folders carry it as well.
        if (!file.isFile() || !file.isExecutable())
            return false;
        return QProcess::startDetached(file.absoluteFilePath(), Params);
    }
    // Without Params even a program goes to the desktop's handler instead of being started here.
    return openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

bool OpenWebPage(const QString &Url, bool)
{
    const QString text = Url.trimmed();
    if (text.isEmpty())
        return false;
    if (looksLikeUrl(text))
        return openUrl(QUrl(text));
    // A leading slash or backslash marks a local path. Unlike in ShellExecuteFile, its existence
    // is not tested first.
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\')))
        return openUrl(QUrl::fromLocalFile(platform::fromStoredPath(text)));
    return openUrl(QUrl(QStringLiteral("http://") + text));
}

unsigned TUltraShell::GetFileOpFlags(int Options)
{
    // The option bits add up independently: 3 gives 0x0614 for bit 1 plus 0x0040 for bit 2, so
    // 0x0654. DeletePath itself acts only on fofAllowUndo and fofFilesOnly.
    unsigned flags = 0;
    if (Options & 1)
        flags |= fofSilent | fofNoConfirmation | fofNoErrorUI | fofNoConfirmMkDir;
    if (Options & 2)
        flags |= fofAllowUndo;
    if (Options & 4)
        flags |= fofFilesOnly;
    return flags;
}

bool TUltraShell::DeletePath(const QString &Path, int Options)
{
    if (Path.isEmpty())
        return false;
    const QFileInfo entry(platform::fromStoredPath(Path));
    // exists() follows links, so a link whose target is gone needs the second test to be
    // deletable.
    if (!entry.exists() && !entry.isSymLink())
        return false;
    const unsigned flags = GetFileOpFlags(Options);
    // A link to a folder counts as a file: it passes the files-only test, and QFile::remove takes
    // away the link alone.
    const bool folder = entry.isDir() && !entry.isSymLink();
    if (folder && (flags & fofFilesOnly))
        return false;
    if (flags & fofAllowUndo) {
        // The home trash lives in the data folder, which a fresh account may lack.
        // Without it Qt's trash falls back to folders relative to the
        // current directory, so no trash is better than that one.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty() || !QDir().mkpath(data))
            return false;
        // When the trash refuses the path the call fails; it does not go on to a permanent delete.
        return QFile::moveToTrash(entry.absoluteFilePath());
    }
    if (folder)
        return TUltraDirectory::DeleteFolder(entry.absoluteFilePath());
    return QFile::remove(entry.absoluteFilePath());
}

bool TUltraShell::FolderExists(const QString &Path)
{
    return !Path.isEmpty() && QFileInfo(platform::fromStoredPath(Path)).isDir();
}

bool TUltraShell::ExploreFolder(const QString &Path)
{
    if (!FolderExists(Path))
        return false;
    return openUrl(QUrl::fromLocalFile(QFileInfo(platform::fromStoredPath(Path)).absoluteFilePath()));
}

bool TUltraShell::SelectInExplorer(const QString &FileName)
{
    if (FileName.isEmpty())
        return false;
    const QFileInfo file(platform::fromStoredPath(FileName));
    if (!file.exists() || file.isDir())
        return false;
    // The fallback opens the parent folder without a selection: for /data/a.txt that is /data.
    if (platform::showItemsInFileManager({file.absoluteFilePath()}))
        return true;
    return openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

QString TUltraShell::AutostartFile(const QString &ValueName)
{
    // The name becomes part of a path, so it is checked first. An empty result means refused, and
    // callers must test for it.
    if (!platform::isSafeFileName(ValueName))
        return {};
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return platform::joinPath(config, QString(QStringLiteral("autostart/") + ValueName + QStringLiteral(".desktop")));
}

bool TUltraShell::SetRunAtStartup(const QString &ValueName, const QString &ExePath,
                                  const QStringList &Params, bool Enable)
{
    const QString file = AutostartFile(ValueName);
    if (file.isEmpty())
        return false;
    if (!Enable) {
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
            QFile::remove(file);
        // The disk decides, not the result of remove: an entry that was never there counts as
        // success, and a dangling link left behind as failure.
        return !QFileInfo::exists(file) && !QFileInfo(file).isSymLink();
    }
    const QString exec = platform::desktopExecValue(platform::fromStoredPath(ExePath), Params);
    // Nothing has been written yet, so an entry made earlier stays as it was.
    if (exec.isEmpty())
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Version=1.0\n"
                                         "Name=%1\n"
                                         "Exec=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(platform::escapeDesktopValue(ValueName), exec);
    return platform::writeFileAtomically(file, entry.toUtf8()) && QFileInfo::exists(file);
}

bool TUltraShell::IsRunAtStartup(const QString &ValueName)
{
    const QString file = AutostartFile(ValueName);
    // Only the presence of the file counts; its contents, such as the program it starts, are not
    // read.
    return !file.isEmpty() && QFileInfo(file).isFile();
}
