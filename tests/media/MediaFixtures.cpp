#include "MediaFixtures.h"

#include <QDir>
#include <QFile>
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

QJsonObject ffprobeFormat(const QString &path)
{
    QByteArray out;
    if (!run("ffprobe", {"-v", "error", "-show_entries", "format=duration,bit_rate", "-of",
                         "json", path},
             &out))
        return {};
    return QJsonDocument::fromJson(out).object().value("format").toObject();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray pattern(int length, int seed)
{
    QByteArray b(length, '\0');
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
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

FileSizeLimit::FileSizeLimit(qint64 limit)
{
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    m_oldCur = lim.rlim_cur;
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    lim.rlim_cur = rlim_t(limit);
    setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = rlim_t(m_oldCur);
    setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, m_oldHandler);
}

} // namespace fixtures
