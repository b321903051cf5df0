#include "media/TagFileAccess.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace media::tagfile {

namespace {

thread_local QString LastWriteError;

// Keeps the reason for the failure; false, for returning.
bool failed(const QString &reason)
{
    LastWriteError = reason;
    return false;
}

bool failed(const QFileDevice &device)
{
    return failed(device.errorString());
}

// Writes all of bytes; a short write is followed by another, so that a
// failure comes with the system's reason.
bool writeAll(QFileDevice &device, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 written = device.write(bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

// Copies count bytes from in's position to out; a failure comes with the
// reason of the file that failed.
bool copyBytes(QFile &in, qint64 count, QFileDevice &out)
{
    QByteArray chunk;
    while (count > 0) {
        chunk = in.read(std::min<qint64>(count, 1 << 20));
        if (chunk.isEmpty())
            return failed(in);
        if (!writeAll(out, chunk))
            return failed(out);
        count -= chunk.size();
    }
    return true;
}

// The tags were read from a longer file than the one there now.
bool changedMeanwhile()
{
    return failed(QStringLiteral("The file changed while its tags were written"));
}

} // namespace

QString lastWriteError()
{
    return LastWriteError;
}

void clearWriteError()
{
    LastWriteError.clear();
}

bool makeWritable(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists())
        return false;
    if (info.isWritable())
        return true;
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    return QFileInfo(path).isWritable();
}

bool writeHeadAndRest(const QString &source, qint64 sourceOffset, QByteArrayView head,
                      const QString &target)
{
    LastWriteError.clear();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return failed(in);
    const qint64 size = in.size();
    if (sourceOffset < 0 || sourceOffset > size)
        return changedMeanwhile();
    if (!in.seek(sourceOffset))
        return failed(in);

    // Unbuffered: every write reports its own failure, none hides in a flush.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(out);
    if (!writeAll(out, head)) {
        failed(out);
        out.cancelWriting();
        return false;
    }
    if (!copyBytes(in, size - sourceOffset, out)) {
        out.cancelWriting();
        return false;
    }
    return out.commit() || failed(out);
}

bool replaceTail(const QString &path, qint64 offset, QByteArrayView tail)
{
    LastWriteError.clear();
    // Where that does not help, the save fails and says why.
    makeWritable(path);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::ExistingOnly))
        return failed(in);
    if (offset < 0 || offset > in.size())
        return changedMeanwhile();
    // Unbuffered: every write reports its own failure, none hides in a flush.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(out);
    if (!copyBytes(in, offset, out) || !(writeAll(out, tail) || failed(out))) {
        out.cancelWriting();
        return false;
    }
    return out.commit() || failed(out);
}

QString trimLowCodes(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString decodeAnsiText(QByteArrayView bytes)
{
    QString text = platform::fromAnsi(bytes);
    if (platform::toAnsi(text) != bytes)
        text = QString::fromLatin1(bytes);
    return text;
}

QString decodeCutAnsiText(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size())
        i += platform::isAnsiLeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
    if (i > bytes.size()) {
        // Only when the rest is ANSI text: Latin-1 bytes may end in a byte
        // that would open a double-byte character, too.
        const QByteArrayView kept = bytes.chopped(1);
        const QString text = platform::fromAnsi(kept);
        if (platform::toAnsi(text) == kept)
            return text;
    }
    return decodeAnsiText(bytes);
}

QString decodeUtf8Prefix(QByteArrayView bytes)
{
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        if (lead < 0x80)
            extra = 0;
        else if ((lead & 0xE0) == 0xC0)
            extra = 1;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3;
        else
            break;
        if (i + extra >= n && extra > 0)
            break;
        bool ok = true;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                ok = false;
        if (!ok)
            break;
        i += extra + 1;
    }
    return QString::fromUtf8(bytes.first(i));
}

} // namespace media::tagfile
