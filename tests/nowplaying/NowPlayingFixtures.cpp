/*
 * Makes the inputs of the now-playing tests and the silent output they play through. Songs start
 * as a generated sine tone in makeSong; the other helpers then tag, pad, cache or cut that file,
 * or serve its bytes over loopback HTTP. Helpers that fail mostly hand back an empty path or byte
 * array, so callers check for emptiness before going on. The rest prepares settings and search
 * results, and moves, lists and hashes files.
 */
#include "NowPlayingFixtures.h"

#include "foundation/MediaSettings.h"

#include "QtApp.h"
#include "audio/AudioFixtures.h"

#include "media/SongLinkItems.h"
#include "platform/audio/AudioPlayer.h"
#include "playback/PlayCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace nowplayingtest {

void ensureNullAudio()
{
    testsupport::ensureQtApp();
    // A static initialiser runs once per process, so later calls leave the device alone.
    static const bool ready = [] {
        // The first play core opens the sound device once per process; the
        // tests swap it for the null output right away.
        { media::TMdrPlayCore first; }
        platform::audio::freeDevice();
        return platform::audio::initDevice(platform::audio::OutputKind::Null);
    }();
    (void)ready;
}

// The extension picks the encoder, whatever its case: "A.MP3" gives MP3 at 128k. A name with none
// of these endings, such as "whole.flac", passes no codec arguments on.
QString makeSong(const QString &folder, const QString &name, double seconds)
{
    QStringList args;
    if (name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
        args = {"-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"};
    else if (name.endsWith(QLatin1String(".wma"), Qt::CaseInsensitive) || name.endsWith(QLatin1String(".asf"), Qt::CaseInsensitive))
        args = {"-c:a", "wmav2", "-f", "asf"};
    else if (name.endsWith(QLatin1String(".ogg"), Qt::CaseInsensitive))
        args = {"-c:a", "libvorbis", "-f", "ogg"};
    return audiotest::makeSine(folder, name, args, seconds);
}

// Runs one command of the Python tool, with arg as compact JSON in a single argument. A failure is
// reported to the running test here, so callers need only pass on the false. The answer may be
// null, and is left untouched on failure.
bool runMutagen(const QString &command, const QString &path, const QJsonObject &arg, QJsonObject *answer)
{
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
    QProcess tool;
    tool.start(python, {QStringLiteral(KAVO_SOURCE_DIR "/tests/media/mutagen_tool.py"), command, path,
                        QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact))});
    // waitForFinished is also false when the program could not start or is still running after 60
    // seconds.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        ADD_FAILURE() << command.toStdString() << ": " << tool.readAllStandardError().toStdString();
        return false;
    }
    if (answer)
        *answer = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    return true;
}

// Gives an empty object when the tool fails; runMutagen has by then marked the test as failed.
QJsonObject readWithMutagen(const QString &command, const QString &path)
{
    QJsonObject answer;
    runMutagen(command, path, {}, &answer);
    return answer;
}

// The path comes back only when both the encoding and the tagging worked, so a path that is not
// empty always means a tagged file.
QString taggedMp3Song(const QString &folder, const QString &name, double seconds,
                      const QList<std::pair<QString, QString>> &frames)
{
    const QString path = makeSong(folder, name, seconds);
    if (path.isEmpty())
        return path;
    QJsonArray written;
    for (const auto &[id, text] : frames)
        written.append(QJsonObject{{"id", id}, {"text", text}});
    return runMutagen(QStringLiteral("id3-write"), path, {{"frames", written}, {"version", 3}}) ? path : QString();
}

// The cache goes by name alone: the first call fixes the length, and a later call with other
// seconds gets that same file. Tests share the file, so they must not change it.
QString sharedSong(const QString &name, double seconds)
{
    static QTemporaryDir dir;
    static std::map<QString, QString> made;
    if (const auto found = made.find(name); found != made.end())
        return found->second;
    const QString path = makeSong(dir.path(), name, seconds);
    if (path.isEmpty())
        ADD_FAILURE() << "ffmpeg made no " << name.toStdString();
    return made[name] = path;
}

namespace {

// A WAV header that promises ten seconds of sound, without a sample.
QByteArray waveHeaderOnly()
{
    const quint32 rate = 44100;
    const quint16 channels = 2;
    const quint16 bits = 16;
    // 44100 * 10 * 2 * 16 / 8 = 1764000 bytes, which fits well into the 32-bit size field.
    const quint32 dataBytes = rate * 10 * channels * bits / 8;
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while RIFF sizes are little-endian. writeRawData
    // puts the tags in without the length prefix that << would add.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
    // data chunk's head make 36.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << channels << rate << quint32(rate * channels * bits / 8)
        << quint16(channels * bits / 8) << bits;
    out.writeRawData("data", 4);
    out << dataBytes;
    return header;
}

} // namespace

std::vector<UnplayableFile> filesThatHoldNothingToHear()
{
    QFile random(QStringLiteral("/dev/urandom"));
    // Unbuffered, so that no more is drawn from the endless device than asked for. If it can't be
    // opened, 200 KiB of one letter stand in.
    const QByteArray noise = random.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? random.read(200 * 1024)
                                                                                      : QByteArray(200 * 1024, 'r');
    QFile flac(sharedSong(QStringLiteral("whole.flac"), 3.0));
    QFile mp3(sharedSong(QStringLiteral("whole.mp3"), 3.0));
    const QByteArray flacHead = flac.open(QIODevice::ReadOnly) ? flac.read(3000) : QByteArray();
    const QByteArray mp3Head = mp3.open(QIODevice::ReadOnly) ? mp3.read(700) : QByteArray();
    // A short read would quietly turn a truncated case into another one, so the sizes are checked.
    EXPECT_EQ(flacHead.size(), 3000);
    EXPECT_EQ(mp3Head.size(), 700);
    return {
        {QStringLiteral("empty.mp3"), {}},     {QStringLiteral("letters.mp3"), QByteArray(8000, 'x')},
        {QStringLiteral("random.mp3"), noise}, {QStringLiteral("truncated.flac"), flacHead},
        {QStringLiteral("head.mp3"), mp3Head}, {QStringLiteral("header.wav"), waveHeaderOnly()},
    };
}

// Fills the song up with zero bytes to exactly size: 32000 bytes with a size of 100000 get 68000
// more. A song that already has size bytes or more gives an empty array, as does a failed
// encoding.
QByteArray paddedSong(const QString &folder, const QString &name, double seconds, qint64 size)
{
    QFile made(makeSong(folder, name, seconds));
    if (!made.open(QIODevice::ReadOnly))
        return {};
    QByteArray song = made.readAll();
    if (song.size() >= size)
        return {};
    song.append(QByteArray(size - song.size(), '\0'));
    return song;
}

LoopbackHttpServer::Reply mp3Reply(const QByteArray &song, int64_t bytesPerSecond)
{
    LoopbackHttpServer::Reply reply = LoopbackHttpServer::file(song, bytesPerSecond);
    // Assigning replaces the whole header list of the reply, not just one entry.
    reply.headers = {{"Content-Type", "audio/mpeg"}};
    return reply;
}

void addResults(TMdrSongSearchSongLinksGroupItem &group, const QStringList &titles, const QString &keyText,
                const QString &urlPrefix)
{
    for (int i = 0; i < titles.size(); ++i) {
        TMdrOnlineSongLinkDataItem *link = group.AddNewItem()->LinkItem();
        link->SongTitle = titles[i];
        link->ArtistTitle = QStringLiteral("Artist");
        link->SongFileSize = 1000 + i;
        link->SearchKeyText = keyText;
        link->AddUrl(QStringLiteral("%1%2.mp3").arg(urlPrefix).arg(i), QString(), 10, 0);
    }
}

void runEvents(int ms)
{
    // The condition never holds, so only the time limit ends the wait.
    audiotest::waitUntil([] { return false; }, ms);
}

// The folder must end in a slash, because names are appended directly: "/tmp/a" would give
// "/tmp/akavo.ini".
void prepareSettings(TMdrMediaSettings &settings, const QString &folder)
{
    settings.SetOptionsFileName(folder + QStringLiteral("kavo.ini"));
    settings.DownloadSetting->SetDownloadTargetFolder(folder + QStringLiteral("Downloads/"));
    settings.LyricSetting->LyricAutoSearch = false;
    settings.DirectPlaySetting->AfterStartupDownloadCachesCleared = false;
}

} // namespace nowplayingtest

namespace nowplayingtest {

// Moves a file into folder under its own name and returns the new path. An existing target is
// never overwritten: the result is then empty and the source stays.
QString placeInFolder(const QString &folder, const QString &fileName)
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(QFileInfo(fileName).fileName());
    if (QFileInfo::exists(target))
        return QString();
    if (QFile::rename(fileName, target))
        return target;
    // The copy grows under another name, so the target name appears only once the content is
    // complete. The source goes last, so a failed copy loses nothing.
    const QString part = target + QStringLiteral(".part");
    if (!QFile::copy(fileName, part) || !QFile::rename(part, target)) {
        QFile::remove(part);
        return QString();
    }
    QFile::remove(fileName);
    return target;
}

QByteArray sha256Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// An unreadable file gives an empty array, which differs from the 64 hex digits of an empty file's
// hash.
QByteArray sha256Of(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return sha256Of(file.readAll());
}

// Includes subfolders and hidden files. QDirIterator promises no order, so sort before comparing
// lists.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace nowplayingtest
