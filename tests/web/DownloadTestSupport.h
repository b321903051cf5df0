/*
 * Helpers for the download tests: repeatable content, digests to compare it by, a parser for range
 * requests, and a counter of the ends a manager reports.
 */
#pragma once

#include "FileDigest.h"
#include "QtApp.h"

#include "web/MultiDownloadMan.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

// Content and checks shared by the download tests.
namespace downloadtest {

// The same size and seed give the same bytes, so a failure can be repeated. Whole 32-bit words are
// filled first and the rest singly: for size 10, two words cover bytes 0 to 7 and the loop adds 8
// and 9.
inline QByteArray randomBytes(int size, quint32 seed = 7)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(seed ^ quint32(size));
    auto *words = reinterpret_cast<quint32 *>(bytes.data());
    generator.fillRange(words, size / 4);
    for (int i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

inline QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

using testsupport::fileSha256;

// "bytes=a-b" of a request: (a, b) with b -1 for an open range.
inline std::pair<qint64, qint64> rangeOf(const QByteArray &header)
{
    // For example, "bytes=100-" gives (100, -1).
    const QByteArray value = header.mid(header.indexOf('=') + 1);
    const qsizetype dash = value.indexOf('-');
    const QByteArray last = value.mid(dash + 1);
    return {value.left(dash).toLongLong(), last.isEmpty() ? -1 : last.toLongLong()};
}

// The ends a manager reported, counted.
struct Notices
{
    // The handlers keep a pointer to this object, so it must stay in place while the manager can
    // still report.
    explicit Notices(TUltraMultiDownloadMan &man)
    {
        man.OnItemDownloadComplete = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { ++completes; };
        man.OnItemDownloadFailed = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { ++failures; };
    }
    bool waitEnd(int timeoutMs = 90000) const
    {
        return testsupport::processEventsUntil([&] { return completes + failures > 0; }, timeoutMs);
    }
    int completes = 0, failures = 0;
};

} // namespace downloadtest
