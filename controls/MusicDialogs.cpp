/*
 * Opens the file and folder pickers for music and remembers where the user last picked something.
 * Each dialog starts in StartFolder() and, after a successful choice, passes its folder to
 * remember(), so the pickers share one static folder that lasts as long as the process.
 */
#include "controls/MusicDialogs.h"

#include "foundation/UltraDirectories.h"
#include "media/FormatsCore.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The GUI thread's only: dialogs open there.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

// An empty folder leaves the earlier one in place.
void remember(const QString &folder)
{
    if (!folder.isEmpty())
        lastFolder() = folder;
}

QString musicFilter()
{
    const TMdrFormatsCore formats;
    return TMdrFormatsCore::DialogFilter(formats.Filter());
}

} // namespace

QString TMdrMusicDialogs::StartFolder()
{
    // A folder that went away since is passed over.
    for (const QString &folder : {lastFolder(), TUltraDirectories::Music()})
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QDir::cleanPath(folder);
    return QDir::homePath();
}

QString TMdrMusicDialogs::GetFolder(QWidget *parent, const QString &caption)
{
    const QString folder = QFileDialog::getExistingDirectory(parent, caption, StartFolder(), QFileDialog::ShowDirsOnly);
    // Cancelling gives an empty path; like a path that is no folder, it returns before remember()
    // and keeps the last folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    remember(folder);
    return folder;
}

QStringList TMdrMusicDialogs::GetFiles(QWidget *parent, const QString &caption)
{
    const QStringList files =
        QFileDialog::getOpenFileNames(parent, caption, StartFolder(), musicFilter(), nullptr, QFileDialog::ReadOnly);
    // The first file is enough, since the dialog picks its files from one folder.
    if (!files.isEmpty())
        remember(QFileInfo(files.first()).absolutePath());
    return files;
}

QString TMdrMusicDialogs::GetFile(QWidget *parent, const QString &caption)
{
    const QString file =
        QFileDialog::getOpenFileName(parent, caption, StartFolder(), musicFilter(), nullptr, QFileDialog::ReadOnly);
    if (!file.isEmpty())
        remember(QFileInfo(file).absolutePath());
    return file;
}
