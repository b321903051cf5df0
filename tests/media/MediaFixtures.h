#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// ffprobe's format section (duration, bit_rate as texts).
QJsonObject ffprobeFormat(const QString &path);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &data);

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
