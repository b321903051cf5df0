#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/TestFiles.h"

#include <ostream>

// Media files for the tests, made at test time by ffmpeg and tagged or read
// back by mutagen (the independent reader) through tests/media/mutagen_tool.py.
// Readable failure messages for Qt strings.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace fixtures {

bool haveFfmpeg();
bool haveMutagen();

// Runs program with args; false unless it exits with 0. stdout goes to out.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr);

// ffmpeg encodes a sine tone into path; extra are output options
// ("-c:a", "libmp3lame", "-b:a", "128k", ...).
bool encodeTone(const QString &path, double seconds, int sampleRate, int channels,
                const QStringList &extra);

// Runs a mutagen_tool.py command; the JSON answer, empty on failure.
QJsonObject mutagen(const QString &command, const QString &path,
                    const QJsonObject &arg = QJsonObject());

// A copy of tone at path (its folders made) with these ID3v2.3 names, and
// picture as an attached picture when given; false when the copy failed.
bool taggedMp3(const QString &tone, const QString &path, const QString &artist, const QString &album,
               const QString &title, const QByteArray &picture = QByteArray());

// ffprobe's format section (duration, bit_rate as texts).
QJsonObject ffprobeFormat(const QString &path);
// ffprobe's first audio stream (sample_rate as text, channels, codec_name).
QJsonObject ffprobeAudioStream(const QString &path);

using testing_support::readFile;
using testing_support::writeFile;

// Little-endian integers as a file holds them.
QByteArray le16(quint16 v);
QByteArray le32(quint32 v);
// text in the ANSI code page (GBK here); text with "\n" made "\r\n".
QByteArray gbk(const QString &text);
QByteArray crlf(QByteArray text);

// A Monkey's Audio header in the descriptor layout (version 3990).
QByteArray monkeyHeader(quint16 bits, quint16 channels, quint32 rate, quint32 blocksPerFrame,
                        quint32 frames, quint32 finalSamples);

// Deterministic bytes of a given length (a stand-in for a cover picture).
QByteArray pattern(int length, int seed);

// Files in a folder, to show that no temporary file was left behind.
QStringList folderEntries(const QString &folder);

// Makes writes beyond limit bytes fail with EFBIG, as a full disk would.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    unsigned long long m_oldCur = 0;
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace fixtures
