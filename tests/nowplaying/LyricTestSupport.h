#pragma once

#include "LyricSite.h"
#include "NowPlayingFixtures.h"
#include "QtApp.h"
#include "TestFiles.h"

#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QObject>
#include <QTemporaryDir>

#include <string>
#include <vector>

class TMdrSimplePlaylistManager;
class TLyricQuickGetter;

namespace lyrictest {

using nowplayingtest::waitFor;

// The engine's lyric events as words, in order: start, find, notfound,
// done, failed, exist, display.
class EngineLyricEvents
{
public:
    explicit EngineLyricEvents(TMdrSimplePlaylistManager &man);
    std::vector<std::string> events;
    bool has(const std::string &event) const;
};

// A getter's four events as words: find, notfound, done, failed.
class GetterEvents
{
public:
    explicit GetterEvents(TLyricQuickGetter &getter);
    std::vector<std::string> events;
};

// Counts the dialogs that were shown while it lived.
class DialogWatch : public QObject
{
public:
    DialogWatch();
    ~DialogWatch() override;
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// A file that stands for a song: it exists and is not empty.
QString musicFile(const QTemporaryDir &dir, const QString &name);

// The names of the files in folder.
QStringList fileNamesIn(const QString &folder);

} // namespace lyrictest
