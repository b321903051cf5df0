/*
 * Finds the version block in an executable and turns its "FileVersion" line into four numbers and
 * a title. The running program's own constant and the bytes of another file take the same path:
 * findBlock cuts out the bytes between marker and end byte, ParseBlock splits them into lines, and
 * Value searches those lines. TUltraVersion holds one such reader and parses its text again
 * whenever a title is asked for.
 */
#include "foundation/UltraVersion.h"

#include "foundation/UltraSysUtils.h"

#include <QFile>

#ifndef KAVO_FILE_VERSION
#define KAVO_FILE_VERSION "0.0.0.0"
#endif
#ifndef KAVO_PRODUCT_NAME
#define KAVO_PRODUCT_NAME "kavo"
#endif

namespace {

// The version block as it stands in the executable: a marker, the lines,
// an end byte. Kept by the linker even though only this unit reads it.
#define KAVO_VERSION_MARKER "\x01KAVO-VERSION-INFO\x02"
// The marker must stay a literal of its own: the "F" that follows is a hex digit and would be
// taken into the "\x02" escape if both stood in one literal.
__attribute__((used)) const char kVersionBlock[] = KAVO_VERSION_MARKER
    "FileVersion=" KAVO_FILE_VERSION "\n"
    "ProductVersion=" KAVO_FILE_VERSION "\n"
    "ProductName=" KAVO_PRODUCT_NAME "\n"
    "\x03";

constexpr QByteArrayView kMarker(KAVO_VERSION_MARKER);
constexpr char kEnd = '\x03';
constexpr qsizetype kMaxBlock = 4096;

// The block that follows a marker in bytes; empty when none is whole. The
// marker may also stand alone (the text the reader searches with).
QByteArrayView findBlock(QByteArrayView bytes)
{
    for (qsizetype at = bytes.indexOf(kMarker); at >= 0; at = bytes.indexOf(kMarker, at + 1)) {
        const qsizetype start = at + kMarker.size();
        // The end byte must lie within kMaxBlock bytes after the marker, which bounds the search
        // behind a stray marker.
        const QByteArrayView rest = bytes.sliced(start, qMin(kMaxBlock, bytes.size() - start));
        const qsizetype end = rest.indexOf(kEnd);
        // A marker that stands alone as a C string is followed by a zero byte, so a zero before
        // the end byte rules it out and the search goes on.
        if (end > 0 && !rest.first(end).contains('\0'))
            return rest.first(end);
    }
    return {};
}

} // namespace

const char *const TUltraFileVersion::PredefinedKeys[12] = {
    "Comments",         "CompanyName",     "FileDescription", "FileVersion",
    "InternalName",     "LegalCopyright",  "LegalTradeMarks", "OriginalFilename",
    "ProductName",      "ProductVersion",  "SpecialBuild",    "PrivateBuild"};

QStringList TUltraFileVersion::ParseBlock(QByteArrayView block)
{
    QStringList items;
    const QString text = QString::fromUtf8(block);
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Value relies on this: each kept line has a "=" with at least one character before it, so
        // its cut at that position is valid.
        if (line.indexOf(QLatin1Char('=')) > 0)
            items << line;
    }
    return items;
}

TUltraFileVersion::TUltraFileVersion()
    : m_items(ParseBlock(findBlock(QByteArrayView(kVersionBlock, sizeof kVersionBlock - 1))))
{
}

TUltraFileVersion::TUltraFileVersion(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return;
    // Executables are mapped, not read, to search them.
    if (uchar *mapped = file.map(0, file.size())) {
        // The view points into the mapping. ParseBlock copies the lines into strings, so they
        // outlive the unmap below.
        m_items = ParseBlock(findBlock(QByteArrayView(mapped, file.size())));
        file.unmap(mapped);
    } else {
        m_items = ParseBlock(findBlock(file.readAll()));
    }
}

QString TUltraFileVersion::Value(const QString &key) const
{
    for (const QString &line : m_items) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (QStringView(line).first(eq).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

QString TUltraFileVersion::GetVersionKeyValue(int index) const
{
    if (index < 1 || index > 12)
        return {};
    return Value(QLatin1String(PredefinedKeys[index - 1]));
}

TUltraVersion::TUltraVersion()
{
    parse();
}

void TUltraVersion::SetFileName(const QString &fileName)
{
    m_fileName = fileName;
    if (!TUltraSysUtils::IsFileReadable(fileName))
        return;
    m_reader = TUltraFileVersion(fileName);
    parse();
}

// The first character that is not a digit becomes the separator, so "2, 1, 0, 300" gives 2, 1, 0
// and 300, its blanks being dropped. Any other character ends the text: "2.1 beta" gives 2, 1, -1
// and -1. A part too large for an int also gives -1.
void TUltraVersion::ParseVersionText(const QString &text, int numbers[4])
{
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    QChar separator = QLatin1Char('.');
    for (const QChar c : text) {
        if (!isDigit(c)) {
            separator = c;
            break;
        }
    }
    QString kept;
    for (const QChar c : text) {
        if (!isDigit(c) && c != QLatin1Char(' ') && c != separator)
            break;
        if (c != QLatin1Char(' '))
            kept += c;
    }
    const QStringList parts = kept.split(separator);
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = i < parts.size() ? parts[i].toInt(&ok, 10) : 0;
        numbers[i] = ok ? value : -1;
    }
}

void TUltraVersion::parse()
{
    ParseVersionText(m_reader.Value(QStringLiteral("FileVersion")), m_numbers);
}

QString TUltraVersion::VersionTitle()
{
    parse();
    QString title = QString::number(MainVersion()) + QLatin1Char('.') + QString::number(SubVersion());
    if (Options & voSubVersionIndex)
        title += QLatin1Char('.') + QString::number(SubVersionIndex());
    if (Options & voBuildNumber)
        title += QLatin1String(" Build ") + QString::number(BuildNumber());
    return title;
}

QString TUltraVersion::Title()
{
    return ProgramName + QLatin1String(" v") + VersionTitle();
}
