/*
 * Turns callbacks and Qt events into plain records that a test can compare, and makes the small
 * files those tests need. The two recorders fill the handlers of a manager or getter in their
 * constructors and append a word per call.
 */
#include "LyricTestSupport.h"

#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistManager.h"

#include <QApplication>

#include <algorithm>

namespace lyrictest {

EngineLyricEvents::EngineLyricEvents(TMdrSimplePlaylistManager &man)
{
    // The handlers keep this and the bare text pointer: the recorder must stay alive and in place
    // while events can fire, and the text must be a string literal.
    const auto word = [this](const char *text) {
        return [this, text](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *) { events.emplace_back(text); };
    };
    man.OnStartSearchLyric = word("start");
    man.OnLyricNotifyStartDownload = word("find");
    man.OnLyricNotFound = word("notfound");
    man.OnLyricDownloadDone = word("done");
    man.OnLyricDownloadFailed = word("failed");
    man.OnLyricExist = word("exist");
    man.OnDisplayPlayingLyric = [this](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *, bool) {
        events.emplace_back("display");
    };
}

bool EngineLyricEvents::has(const std::string &event) const
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

GetterEvents::GetterEvents(TLyricQuickGetter &getter)
{
    const auto word = [this](const char *text) { return [this, text](TLyricQuickGetter *) { events.emplace_back(text); }; };
    getter.OnLyricNotifyStartDownload = word("find");
    getter.OnLyricNotFound = word("notfound");
    getter.OnLyricDownloadDone = word("done");
    getter.OnLyricDownloadFailed = word("failed");
}

DialogWatch::DialogWatch()
{
    qApp->installEventFilter(this);
}

DialogWatch::~DialogWatch()
{
    qApp->removeEventFilter(this);
}

// Installed on the application, so it sees events for other objects too. A dialog shown twice
// counts twice, and returning false lets each event go on to its receiver.
bool DialogWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && qobject_cast<QDialog *>(watched))
        ++shown;
    return false;
}

QString musicFile(const QTemporaryDir &dir, const QString &name)
{
    // The name may hold subfolders: "a/b.mp3" makes "a" first.
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    testing_support::writeFile(path, QByteArray("ID3 stands for a song"));
    return path;
}

QStringList fileNamesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace lyrictest
