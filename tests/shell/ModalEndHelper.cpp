// kavo as its main makes it, with one of its modal windows open, waiting for
// an end request from the test that started it (EndSavedTest.cpp).
//
//   kavo <case> <markers folder>   (built as kavo_modal_end)
//
// Once the case's window shows, "ready" appears in the markers folder. The
// program's own end then runs; just before the process ends, the digests of
// every file in KAVO_HOME are written to "ended" there, so the test can tell
// that nothing was written after the end.

#include "artistsets/MusicExporter.h"
#include "artistsets/widgets/ZhangMenAlbumViewWnd.h"
#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricSelectorWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SongPropertiesWnd.h"
#include "shell/DownMain.h"
#include "shell/ProgramEnd.h"
#include "shell/QuietWebPage.h"
#include "shell/ShellCommands.h"
#include "web/WebContentGetter.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <map>

namespace {

void writeMarker(const QString &file, const QByteArray &bytes)
{
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
}

// Every file below folder but the log with its SHA-256, one per line,
// sorted.
QByteArray digests(const QString &folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The log is written out as the process ends.
        if (path.contains(QLatin1String(".log")))
            continue;
        QFile file(path);
        QByteArray digest = "unreadable";
        if (file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        files.emplace(path, digest);
    }
    QByteArray text;
    for (const auto &[path, digest] : files)
        text += path.toUtf8() + ' ' + digest + '\n';
    return text;
}

// Clicks a button once the handler that found it has returned: the button's
// own loop (the next page) must be served by the watch that found it.
void clickLater(QWidget *window, const char *button)
{
    if (auto *found = window->findChild<QPushButton *>(QLatin1String(button)))
        QTimer::singleShot(0, found, [found] { found->click(); });
}

// A command of the play centre on the entry of row, the settings set first.
std::function<void(TfmZa3DerIrav &)> rowCommand(int row, QAction *TfmPlayCenter::*command,
                                                std::function<void()> before = {})
{
    return [row, command, before](TfmZa3DerIrav &window) {
        if (before)
            before();
        TfmPlayCenter *center = window.PlayCenter();
        center->ShowEntryRow(center->Playlist()->GetPlayItem(row), false);
        QAction *action = center->*command;
        action->setEnabled(true);
        action->trigger();
    };
}

struct TCase
{
    std::function<void(TfmZa3DerIrav &)> open;
    const char *shows;    // class of the modal window the case waits for
    QString chosenFolder; // typed into a target-folder page
};

} // namespace

int main(int argc, char **argv)
{
    PrepareWebEngine();
    RegisterKavoWebScheme();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (argc < 3)
        return 2;
    const QString name = QString::fromLocal8Bit(argv[1]);
    const QString markers = QString::fromLocal8Bit(argv[2]);

    InstanceMutexName = QStringLiteral("kavo");
    CreateUltraGlobalRes();
    InitGlobalSettings(TMdrSettingsProgram::Kavo);
    CreateGlobalResource();

    const QString chosen = markers + QStringLiteral("/chosen/");
    const auto wizardTo = [](TfmZa3DerIrav &window) { window.actRunWizard->trigger(); };
    const auto center = [](TfmZa3DerIrav &window) { return window.PlayCenter(); };
    const std::map<QString, TCase> cases = {
        {"wizard-first", {wizardTo, "TfmFirstWizard", {}}},
        {"wizard-path", {wizardTo, "TfmDownloadPathWizard", chosen}},
        {"wizard-mode", {wizardTo, "TfmDownloadModeWizard", {}}},
        {"wizard-end", {wizardTo, "TfmEndWizard", {}}},
        {"options", {[](TfmZa3DerIrav &window) { window.actShowOptions->trigger(); }, "TfmOptions", {}}},
        {"target-folder",
         {[center](TfmZa3DerIrav &window) {
              MediaSettings->DownloadSetting->SelectTargetBeforeDownload = true;
              center(window)->AddOnlineSong(QStringLiteral("blue sky"), false, QString(), pirmKeySongArtist, true,
                                            true);
          },
          "TfmDownloadPathWizard", chosen}},
        {"track-properties", {rowCommand(0, &TfmPlayCenter::actShowFileProperty), "TfmSongProperties", {}}},
        {"exit-question",
         {[](TfmZa3DerIrav &window) {
              MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram = true;
              window.actQuit->trigger();
          },
          "TfmAskProblem",
          {}}},
        {"delete-question",
         {rowCommand(1, &TfmPlayCenter::actDeleteSong,
                     [] { MediaSettings->GeneralSetting->MsgPromptGroup.DeletePlaylist = true; }),
          "TfmAskProblem",
          {}}},
        {"delete-file-question", {rowCommand(1, &TfmPlayCenter::actDeleteSongFile), "QMessageBox", {}}},
        {"re-search-keyword", {rowCommand(0, &TfmPlayCenter::actReSearchSong), "QDialog", {}}},
        {"keyword",
         {[center](TfmZa3DerIrav &window) { center(window)->actAddInputSong->trigger(); }, "TfmAddInputSong", {}}},
        {"keywords",
         {[center](TfmZa3DerIrav &window) { center(window)->actBatchDownloadKeywords->trigger(); },
          "TfmAddInputMultiSongs",
          {}}},
        {"lyric-chooser",
         {[](TfmZa3DerIrav &) {
              TLyricUrlItem links;
              links.AddLink(QStringLiteral("http://127.0.0.1:9/Blue-Sky.lrc"), QString());
              LyricSelector()->Execute(links);
          },
          "TfmLyricSelector",
          {}}},
        {"album",
         {[](TfmZa3DerIrav &window) {
              TMdrMusicExportAlbum album;
              album.AlbumTitle = QStringLiteral("Clouds");
              album.SongKeywords = {QStringLiteral("blue sky"), QStringLiteral("grey sky")};
              album.SongTitles = album.SongKeywords;
              TfmViewZhangMenAlbum view(&window);
              view.EditAlbum(&album);
          },
          "TfmViewZhangMenAlbum",
          {}}},
        {"song-list",
         {[](TfmZa3DerIrav &window) {
              window.Commands().RunSongListBatchDownloader(QStringLiteral("blue sky\r\ngrey sky"));
          },
          "TfmSongListBatchDownloader",
          {}}},
    };
    const auto found = cases.find(name);
    if (found == cases.end())
        return 2;
    const TCase &kase = found->second;

    int code = 0;
    {
        TfmZa3DerIrav window(QApplication::arguments().mid(0, 1));
        window.OnEnded = [markers](int exitCode) {
            writeMarker(markers + QStringLiteral("/ended"), digests(QDir(AppPath).absolutePath()));
            EndKavoProcess(exitCode);
        };
        // The start-up sequence first, then the case's window; the watch
        // walks the wizard to the case's page and reports it shown.
        QTimer watch;
        watch.setInterval(20);
        bool opened = false;
        bool ready = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!opened) {
                if (window.tmStartup->isActive() || !window.PlayCenter())
                    return;
                opened = true;
                QTimer::singleShot(0, &window, [&] { kase.open(window); });
                return;
            }
            QWidget *modal = QApplication::activeModalWidget();
            if (ready || !modal || !modal->isVisible())
                return;
            if (qstrcmp(modal->metaObject()->className(), kase.shows) != 0) {
                // A wizard page before the case's.
                if (QString::fromLatin1(modal->metaObject()->className()).endsWith(QLatin1String("Wizard")))
                    clickLater(modal, "btnNext");
                return;
            }
            if (!kase.chosenFolder.isEmpty())
                if (auto *folder = modal->findChild<QLineEdit *>(QStringLiteral("edTargetFolder")))
                    folder->setText(kase.chosenFolder);
            if (auto *dialog = qobject_cast<TfmSongProperties *>(modal))
                dialog->edSongName->setText(QStringLiteral("Edited, never saved"));
            ready = true;
            writeMarker(markers + QStringLiteral("/ready"), QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
        });
        watch.start();
        code = QApplication::exec();
    }
    return code;
}
