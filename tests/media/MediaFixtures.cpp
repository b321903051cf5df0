/*
 * Makes and inspects media files for the tests by running ffmpeg, ffprobe and a Python script as
 * child processes, and builds small binary pieces by hand. The process helpers go through run,
 * which turns a failed start, a timeout, a crash or a non-zero exit code into false; the JSON
 * helpers turn that into an empty object. The rest are pure byte builders, a folder listing and a
 * guard that limits the file size for the whole process while it lives.
 */
#include "MediaFixtures.h"

#include "platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/resource.h>

namespace fixtures {
namespace {

// The Debian python3 carries python3-mutagen; a python3 earlier in PATH may not.
QString python()
{
    // The static is filled once, so the import check, up to 30 seconds for each candidate, is paid
    // for only on the first call. An empty result is kept as well and makes haveMutagen false.
    static const QString found = [] {
        for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            p.start(candidate, {"-c", "import mutagen"});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

QString toolPath()
{
    // The macro must expand to a string literal, since it is joined to the path at compile time.
    return QStringLiteral(KAVO_SOURCE_DIR "/tests/media/mutagen_tool.py");
}

} // namespace

bool haveFfmpeg()
{
    return !QStandardPaths::findExecutable("ffmpeg").isEmpty()
           && !QStandardPaths::findExecutable("ffprobe").isEmpty();
}

bool haveMutagen()
{
    return !python().isEmpty();
}

bool run(const QString &program, const QStringList &args, QByteArray *out)
{
    QProcess p;
    p.start(program, args);
    // On a timeout p goes out of scope with the child still running, and QProcess's destructor
    // kills it. out is left untouched on each failure.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

bool encodeTone(const QString &path, double seconds, int sampleRate, int channels,
                const QStringList &extra)
{
    QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                        QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                        "-ar", QString::number(sampleRate), "-ac", QString::number(channels)};
    // ffmpeg applies options to the next file named on the command line, so extra has to stand
    // after the input and before path.
    args += extra;
    args << path;
    return run("ffmpeg", args);
}

QJsonObject mutagen(const QString &command, const QString &path, const QJsonObject &arg)
{
    QStringList args = {toolPath(), command, path};
    if (!arg.isEmpty())
        args << QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact));
    QByteArray out;
    if (!run(python(), args, &out))
        return {};
    return QJsonDocument::fromJson(out).object();
}

bool taggedMp3(const QString &tone, const QString &path, const QString &artist, const QString &album,
               const QString &title, const QByteArray &picture)
{
    QDir().mkpath(QFileInfo(path).path());
    // QFile::copy does not overwrite, so a file already at path makes this return false.
    if (!QFile::copy(tone, path))
        return false;
    QJsonArray frames;
    for (const auto &[id, text] : {std::pair{"TPE1", artist}, {"TALB", album}, {"TIT2", title}})
        frames.append(QJsonObject{{"id", id}, {"text", text}});
    // JSON has no binary type, so the picture travels as hex text.
    if (!picture.isEmpty())
        frames.append(QJsonObject{{"id", "APIC"}, {"hex", QString::fromLatin1(picture.toHex())}});
    mutagen("id3-write", path, {{"frames", frames}, {"version", 3}});
    return true;
}

QJsonObject ffprobeFormat(const QString &path)
{
    QByteArray out;
    if (!run("ffprobe", {"-v", "error", "-show_entries", "format=duration,bit_rate", "-of",
                         "json", path},
             &out))
        return {};
    return QJsonDocument::fromJson(out).object().value("format").toObject();
}

QJsonObject ffprobeAudioStream(const QString &path)
{
    QByteArray out;
    if (!run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=codec_name,sample_rate,channels", "-of", "json", path},
             &out))
        return {};
    const QJsonArray streams = QJsonDocument::fromJson(out).object().value("streams").toArray();
    // A file without an audio stream gives an empty object, the same answer as a failed ffprobe
    // run.
    return streams.isEmpty() ? QJsonObject() : streams.first().toObject();
}

QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    // The low byte goes first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i, v >>= 8)
        b[i] = char(v & 0xFF);
    return b;
}

QByteArray gbk(const QString &text)
{
    return platform::toAnsi(text);
}

QByteArray crlf(QByteArray text)
{
    // Expects bare "\n" line ends; text that already has "\r\n" would come out as "\r\r\n".
    return text.replace("\n", "\r\n");
}

QByteArray monkeyHeader(quint16 bits, quint16 channels, quint32 rate, quint32 blocksPerFrame,
                        quint32 frames, quint32 finalSamples)
{
    const auto le = [](quint32 v, int n) {
        QByteArray b(n, '\0');
        for (int i = 0; i < n; ++i, v >>= 8)
            b[i] = char(v & 0xFF);
        return b;
    };
    // The 52 and 24 written here are the byte lengths of the two parts: this one is 4 + 2 + 2 + 7
    // * 4 + 16 = 52, the one returned after it 2 + 2 + 4 + 4 + 4 + 2 + 2 + 4 = 24. A field added
    // to either part must change its number.
    const QByteArray d = QByteArray("MAC ") + le(3990, 2) + le(0, 2) + le(52, 4) + le(24, 4)
                         + le(frames * 4, 4) + le(44, 4) + le(100000, 4) + le(0, 4) + le(0, 4)
                         + QByteArray(16, '\0');
    return d + le(2000, 2) + le(0, 2) + le(blocksPerFrame, 4) + le(finalSamples, 4) + le(frames, 4)
           + le(bits, 2) + le(channels, 2) + le(rate, 4);
}

QByteArray pattern(int length, int seed)
{
    QByteArray b(length, '\0');
    // A xorshift generator: the same seed repeats the same bytes, and a longer pattern starts with
    // the shorter one. The state must not be 0, which the shifts would never leave; the constant
    // keeps it away from 0 for small seeds.
    quint32 x = 2463534242u + quint32(seed);
    for (int i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<char>(x & 0xFF);
    }
    return b;
}

QStringList folderEntries(const QString &folder)
{
    // Hidden files are listed too, so a leftover whose name starts with a dot shows up. Sorting by
    // name gives the list a fixed order for comparison.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

FileSizeLimit::FileSizeLimit(qint64 limit)
{
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    m_oldCur = lim.rlim_cur;
    // By default SIGXFSZ ends the process when a write passes the limit. It is ignored before the
    // limit drops, so that the write returns an error instead.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise the
    // soft one again without privileges.
    lim.rlim_cur = rlim_t(limit);
    setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    // The limit is restored before the signal handler, the reverse of the constructor, so no write
    // meets the low limit with the old handler in place. Nested guards must end in reverse order,
    // since each restores what it found.
    lim.rlim_cur = rlim_t(m_oldCur);
    setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, m_oldHandler);
}

} // namespace fixtures
