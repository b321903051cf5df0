#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the outside tools that make and check the media fixtures: ffmpeg and
// ffprobe, and python3-mutagen as an independent tag reader and writer.
namespace media_tools {

// Exit code 0 and the standard output, or an empty optional-like pair.
struct Result
{
    bool ok = false;
    QByteArray out;
};

inline Result run(const QString &program, const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardOutput()};
}

// A short sine clip; extra arguments go before the output name.
inline bool makeClip(const QString &path, double seconds, const QStringList &codecArgs,
                     int channels = 2, int rate = 44100)
{
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
                     "-ac", QString::number(channels)};
    args << codecArgs << path;
    return run("ffmpeg", args).ok;
}

// ffprobe's format and first audio stream as JSON objects.
inline QJsonObject probe(const QString &path)
{
    const Result r = run("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
    return r.ok ? QJsonDocument::fromJson(r.out).object() : QJsonObject();
}

// The Debian python, which has mutagen (a python3 first on PATH may not).
inline QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

// Runs a python snippet with sys.argv[1:] = args; its output is JSON.
inline QJsonObject mutagen(const QString &script, const QStringList &args)
{
    QStringList all{"-c", script};
    all << args;
    const Result r = run(python(), all);
    return r.ok ? QJsonDocument::fromJson(r.out).object() : QJsonObject();
}

} // namespace media_tools
