#pragma once

// The tray icon's header reads its menu type whole.
#include <QMenu>

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraTrayIcon.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"
#include "media/MediaFixtures.h"
#include "melvane/MelvaneStart.h"
#include "support/QtApp.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Melvane in this process over a home of its own: HOME, the XDG data,
// config and runtime folders and the program folder (KAVO_HOME) all in one
// temporary folder, the paths those of an executable named Melvane. A
// notification area is there or not, as the test says.
namespace melvane_test {

class MelvaneHome
{
public:
    explicit MelvaneHome(bool notificationArea = true)
    {
        testsupport::ensureQtApp();
        set("HOME", folder("user"));
        set("KAVO_HOME", folder("home"));
        set("XDG_DATA_HOME", folder("user/.local/share"));
        set("XDG_CONFIG_HOME", folder("user/.config"));
        set("XDG_RUNTIME_DIR", folder("run"));
        QFile::setPermissions(folder("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ClearAppPaths();
        InitAppPathsFor(folder("bin") + QStringLiteral("/Melvane"));
        TUltraTrayIcon::SetNotificationAreaQuery([notificationArea] { return notificationArea; });
    }
    ~MelvaneHome()
    {
        FStart.reset();
        TUltraTrayIcon::SetNotificationAreaQuery({});
        SetProgramDisplayName(QString());
        for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first);
            else
                qputenv(it->first, it->second);
        }
        ClearAppPaths();
    }
    MelvaneHome(const MelvaneHome &) = delete;
    MelvaneHome &operator=(const MelvaneHome &) = delete;

    // Starts Melvane with these arguments (the program first); its window.
    melvane::TfmMelvane *start(const QStringList &arguments = {QStringLiteral("Melvane")})
    {
        FStart = std::make_unique<melvane::TMelvaneStart>(arguments);
        if (FStart->Start() != melvane::TMelvaneStart::TStarted::First)
            return nullptr;
        return FStart->MainWindow();
    }
    // Ends the run: the window shut down, the program-wide objects freed.
    void finish()
    {
        if (FStart)
            FStart->Finish();
    }

    QString folder(const QString &name) const
    {
        const QString path = FDir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QString iniFile() const { return AppPath + AppIniName; }

private:
    void set(const char *name, const QString &value)
    {
        FSaved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, QFile::encodeName(value));
    }

    QTemporaryDir FDir;
    std::vector<std::pair<const char *, QByteArray>> FSaved;
    std::unique_ptr<melvane::TMelvaneStart> FStart;
};

// Copies of one tone tagged by mutagen as "Song 0", "Song 1"... of the
// artist "Ann" in the home's music folder; empty when ffmpeg is missing.
inline QStringList makeTaggedSongs(const MelvaneHome &home, int count)
{
    const QString tone = home.folder("tones") + QStringLiteral("/tone.mp3");
    if (!fixtures::encodeTone(tone, 1, 44100, 1, {"-c:a", "libmp3lame", "-b:a", "64k"}))
        return {};
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString file = home.folder("user/Music") + QStringLiteral("/song%1.mp3").arg(i);
        if (!fixtures::taggedMp3(tone, file, QStringLiteral("Ann"), QStringLiteral("First"),
                                 QStringLiteral("Song %1").arg(i)))
            return {};
        files << file;
    }
    return files;
}

inline int librarySongCount(const TMdrSongsManager *songs)
{
    return songs->MediaManager()->GetSongs()->GetSongCount();
}

// Imports files through the songs manager; true once all are in the library.
inline bool importSongs(TMdrSongsManager *songs, const QStringList &files)
{
    songs->ImportFiles(files);
    return testsupport::processEventsUntil(
        [&] {
            return songs->PendingFiles() == 0 && !songs->ImportRunning() && librarySongCount(songs) == files.size();
        },
        60000);
}

// The text of the active language: the English one or the Chinese one.
inline QString inActiveLanguage(const char *english, const char *chinese)
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    const bool isEnglish = !res || res->LangDispatcher.ActiveLanguage() <= 1;
    return QString::fromUtf8(isEnglish ? english : chinese);
}

// Answers the next modal window: answer gets it every 20 ms until it takes
// it (returns true) or ten seconds pass.
inline void answerModal(QObject *context, std::function<bool(QWidget *)> answer)
{
    auto *timer = new QTimer(context);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, answer = std::move(answer)] {
        QWidget *modal = QApplication::activeModalWidget();
        if ((modal && answer(modal)) || ++*tries > 500)
            timer->deleteLater();
    });
    timer->start(20);
}

// Presses the message box's button of that role.
inline bool pressMessageButton(QWidget *modal, QMessageBox::ButtonRole role)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (!box)
        return false;
    for (QAbstractButton *button : box->buttons())
        if (box->buttonRole(button) == role) {
            button->click();
            return true;
        }
    return false;
}

// The text a message box shows; empty for any other window.
inline QString messageText(QWidget *modal)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    return box ? box->text() : QString();
}

// Presses the modal's push button of that object name.
inline bool pressNamed(QWidget *modal, const char *name)
{
    auto *button = modal->findChild<QAbstractButton *>(QLatin1String(name));
    if (!button)
        return false;
    button->click();
    return true;
}

// Triggers quit, answers its question "No" and gives the question's text
// (empty when none was asked).
inline QString quitQuestionAnsweredNo(QWidget *window, QAction *quit)
{
    QString asked;
    answerModal(window, [&asked](QWidget *modal) {
        if (auto *prompt = modal->findChild<QLabel *>(QStringLiteral("lbPrompt")))
            asked = prompt->text();
        return pressNamed(modal, "btnNo");
    });
    quit->trigger();
    return asked;
}

} // namespace melvane_test
