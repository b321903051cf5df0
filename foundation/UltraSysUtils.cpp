#include "foundation/UltraSysUtils.h"

#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Power.h"
#include "platform/RandomAccessFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <malloc.h>
#include <mutex>

qint64 TUltraSysUtils::GetFileSize(const QString &fileName)
{
    platform::RandomAccessFile file;
    return file.open(fileName, platform::RandomAccessFile::ReadOnly) ? file.sizeAtOpen() : 0;
}

bool TUltraSysUtils::IsFileReadable(const QString &fileName)
{
    platform::RandomAccessFile file;
    return file.open(fileName, platform::RandomAccessFile::ReadOnly);
}

bool TUltraSysUtils::BeginsWithHanzi(QStringView text)
{
    const QByteArray bytes = platform::toAnsi(text.left(1));
    if (bytes.size() < 2)
        return false;
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    return first >= 0xB0 && first <= 0xFE && second >= 0xA1 && second <= 0xFE;
}

QChar TUltraSysUtils::GetPinyinInitial(QStringView text)
{
    // GB2312 level-1 characters are ordered by pinyin; each initial owns one
    // run of codes (none begins with I, U or V).
    static const struct {
        int last;
        char initial;
    } ranges[] = {
        {45252, 'A'}, {45760, 'B'}, {46317, 'C'}, {46825, 'D'}, {47009, 'E'}, {47296, 'F'},
        {47613, 'G'}, {48118, 'H'}, {49061, 'J'}, {49323, 'K'}, {49895, 'L'}, {50370, 'M'},
        {50613, 'N'}, {50621, 'O'}, {50905, 'P'}, {51386, 'Q'}, {51445, 'R'}, {52217, 'S'},
        {52697, 'T'}, {52979, 'W'}, {53688, 'X'}, {54480, 'Y'}, {55289, 'Z'},
    };
    const QByteArray bytes = platform::toAnsi(text.left(1));
    if (bytes.size() < 2)
        return QChar(0);
    const int code = static_cast<unsigned char>(bytes[0]) * 256 + static_cast<unsigned char>(bytes[1]);
    if (code < 45217)
        return QChar(0);
    for (const auto &r : ranges)
        if (code <= r.last)
            return QLatin1Char(r.initial);
    return QChar(0);
}

QString TUltraSysUtils::IntToZeroPadded(qint64 value)
{
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString digits = QStringLiteral("%1").arg(magnitude, 8, 10, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString TUltraSysUtils::DurationToText(bool showZeroHours, int timeUnit, int framesPerSecond,
                                       qint64 value)
{
    double seconds = 0;
    if (value > 0) {
        if (timeUnit == 0)
            seconds = value / 1000.0;
        else if (timeUnit == 1)
            seconds = double(value) / (framesPerSecond > 0 ? framesPerSecond : 18);
    }
    // Halves round to even, as the stored texts always did.
    const qint64 total = static_cast<qint64>(std::nearbyint(seconds));
    if (total <= 0)
        return QString();
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    QString text;
    if (hours > 0)
        text = QStringLiteral("%1:").arg(hours, 2, 10, QLatin1Char('0'));
    else if (showZeroHours)
        text = QStringLiteral("00:");
    text += QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
    return text;
}

QString TUltraSysUtils::AddBackslash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QLatin1Char('/');
}

QString TUltraSysUtils::ExtractTopFolder(QStringView path)
{
    const QString p = platform::fromStoredPath(path);
    qsizetype rootEnd = -1;
    if (p.size() >= 3 && p[1] == QLatin1Char(':') && p[2] == QLatin1Char('/')) {
        rootEnd = 3; // drive
    } else if (p.startsWith(QLatin1String("//"))) {
        // share root: //server/share/
        const qsizetype server = p.indexOf(QLatin1Char('/'), 2);
        const qsizetype share = server < 0 ? -1 : p.indexOf(QLatin1Char('/'), server + 1);
        rootEnd = share < 0 ? -1 : share + 1;
    } else if (p.startsWith(QLatin1Char('/'))) {
        rootEnd = 1;
    }
    if (rootEnd < 0 || rootEnd >= p.size())
        return QString();
    const qsizetype end = p.indexOf(QLatin1Char('/'), rootEnd);
    return end < 0 ? p.mid(rootEnd) : p.mid(rootEnd, end - rootEnd);
}

QString TUltraSysUtils::FetchToken(QStringView separator, QString &text)
{
    const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
    if (at < 0) {
        QString all = text;
        text.clear();
        return all;
    }
    const QString token = text.left(at);
    text.remove(0, at + separator.size());
    return token;
}

bool TUltraSysUtils::SplitToList(QStringView separator, QString &text, QStringList *list)
{
    if (separator.isEmpty() || text.isEmpty() || !list)
        return false;
    bool added = false;
    while (!text.isEmpty()) {
        const QString part = FetchToken(separator, text);
        if (!part.isEmpty()) {
            list->append(part);
            added = true;
        }
    }
    return added;
}

namespace {

QString replaceWithBlanks(QStringView text, QStringView forbidden)
{
    QString result = text.toString();
    for (QChar &c : result)
        if (forbidden.contains(c))
            c = QLatin1Char(' ');
    return result;
}

} // namespace

QString TUltraSysUtils::CleanFileName(QStringView name)
{
    return replaceWithBlanks(name, u"\"*/:<>?\\|");
}

QString TUltraSysUtils::PathComponent(QStringView name)
{
    QString part = name.toString();
    for (QChar &c : part)
        if (c.category() == QChar::Other_Control || c == u'/' || c == u'\\')
            c = u' ';
    for (QChar c : std::as_const(part))
        if (c != u'.' && !c.isSpace())
            return part;
    return QString();
}

QString TUltraSysUtils::CleanFolderPath(QStringView path)
{
    return replaceWithBlanks(platform::fromStoredPath(path), u"\"*<>?|");
}

bool TUltraSysUtils::ForceFolderPath(QStringView path)
{
    QString current = CleanFolderPath(path);
    while (!current.isEmpty() && !QFileInfo(current).isDir()) {
        if (QDir().mkpath(current))
            break;
        while (current.size() > 1 && current.endsWith(QLatin1Char('/')))
            current.chop(1);
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : current.left(slash == 0 ? 1 : slash);
        if (parent == current)
            break;
        current = parent;
    }
    return !current.isEmpty();
}

void TUltraSysUtils::ObjectToVariant(void *object, QVariant &value)
{
    value = QVariant::fromValue(object);
}

void *TUltraSysUtils::VariantToObject(const QVariant &value)
{
    return value.value<void *>();
}

const void *TUltraSysUtils::OffsetPointer(const void *pointer, qptrdiff offset)
{
    return static_cast<const char *>(pointer) + offset;
}

void *TUltraSysUtils::OffsetPointer(void *pointer, qptrdiff offset)
{
    return static_cast<char *>(pointer) + offset;
}

void TUltraSysUtils::TrimWorkingSet()
{
    // One trim at a time: where another allocator stands in for glibc's (the
    // sanitizers), the first trim sets glibc's arenas up, and two first
    // trims at once walk a list still being made.
    static std::mutex trimming;
    std::lock_guard lock(trimming);
    malloc_trim(0);
}

bool TUltraSysUtils::PowerOffComputer()
{
    return platform::requestPowerOff();
}
