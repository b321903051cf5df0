#pragma once

#include "LoopbackHttpServer.h"
#include "QtApp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>
#include <utility>
#include <vector>

class TMdrMediaSettings;
class TMdrSimplePlaylistManager;
class TMdrSimplePlaylistItem;
class TMdrSongSearchSongLinksGroupItem;

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace nowplayingtest {

// Runs the event loop until done() or a generous time-out.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    return testsupport::processEventsUntil(done, timeoutMs);
}

// The application object and the null output that keeps time, so songs play
// at their real pace without a sound device.
void ensureNullAudio();

// A sine tone of that many seconds encoded by ffmpeg into folder/name (MP3 by
// the name's extension, WMA for ".wma" and ".asf", Ogg Vorbis for ".ogg");
// empty when ffmpeg failed.
QString makeSong(const QString &folder, const QString &name, double seconds);

// Runs a command of the media tests' mutagen tool (the independent tag
// reader and writer) on path, its JSON answer into answer when given; false,
// and a test failure, when it failed.
bool runMutagen(const QString &command, const QString &path, const QJsonObject &arg = {},
                QJsonObject *answer = nullptr);

// The answer of a reading command of that tool; empty when it failed.
QJsonObject readWithMutagen(const QString &command, const QString &path);

// An MP3 made as makeSong does with these ID3v2.3 frames (id, text) written
// by mutagen; empty when ffmpeg or mutagen failed.
QString taggedMp3Song(const QString &folder, const QString &name, double seconds,
                      const QList<std::pair<QString, QString>> &frames);

// The same, made once per test program under name in a folder of its own
// and only read afterwards; empty (and a test failure) when ffmpeg failed.
QString sharedSong(const QString &name, double seconds);

// A song made as makeSong does, padded with silence (which the decoder
// skips) to the size a site announces for it; empty when ffmpeg failed or
// the song is already that long.
QByteArray paddedSong(const QString &folder, const QString &name, double seconds, qint64 size);
// Files that are there but hold nothing to hear, each with its name: empty
// (an interrupted copy), letters or random bytes named .mp3, the head of a
// FLAC or an MP3, and a WAV header without its sound (which opens).
struct UnplayableFile
{
    QString name;
    QByteArray bytes;
};
std::vector<UnplayableFile> filesThatHoldNothingToHear();

// A mirror's reply that serves song as an MP3, at most bytesPerSecond.
LoopbackHttpServer::Reply mp3Reply(const QByteArray &song, int64_t bytesPerSecond);

// Search results as the search server gives them: one child per title, each
// with one URL.
void addResults(TMdrSongSearchSongLinksGroupItem &group, const QStringList &titles, const QString &keyText,
                const QString &urlPrefix = QStringLiteral("http://127.0.0.1/song"));

// Settings for a play centre under test: the options file and the download
// folder in folder (ending in "/"), no lyric search, caches kept at start.
void prepareSettings(TMdrMediaSettings &settings, const QString &folder);

// Runs the event loop for that long.
void runEvents(int ms);

// The download centre as the engine asks it, standing in until it lands:
// moves a finished song into folder (a copy and a rename when the folder lies
// on another file system) under the song's file name, never over another
// file, and answers the new path; empty when it could not.
QString placeInFolder(const QString &folder, const QString &fileName);

// The SHA-256 of a file's bytes, hex; empty when it cannot be read.
QByteArray sha256Of(const QString &fileName);
QByteArray sha256Of(const QByteArray &bytes);

// Files in a folder and below it.
QStringList filesIn(const QString &folder);

} // namespace nowplayingtest
