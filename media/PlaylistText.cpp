#include "media/PlaylistText.h"

#include "foundation/UltraText.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QDir>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>

namespace media::playlist {

namespace {

QStringList nonEmptyLines(const QString &text)
{
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return unified.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool isUrl(const QString &name)
{
    const qsizetype colon = name.indexOf(QLatin1String("://"));
    return colon > 1;
}

int toInt(QStringView text)
{
    return TUltraText::TextToIntDef(text.trimmed(), 0);
}

} // namespace

QString decodeText(const QByteArray &bytes)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom))
        return QString::fromUtf8(bytes.mid(bom.size()));
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    return platform::fromAnsi(bytes);
}

QByteArray encodeText(const QString &text)
{
    const QByteArray ansi = platform::toAnsi(text);
    return platform::fromAnsi(ansi) == text ? ansi : text.toUtf8();
}

QString resolveEntryName(const QString &folder, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || isUrl(trimmed))
        return trimmed;
    const QString path = platform::fromStoredPath(trimmed);
    if (path.startsWith(QLatin1Char('/')) || (path.size() >= 2 && path[1] == QLatin1Char(':')))
        return path;
    return QDir::cleanPath(platform::joinPath(folder, path));
}

QString storedEntryName(const QString &folder, const QString &fileName)
{
    if (folder.isEmpty())
        return fileName;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (fileName.startsWith(prefix) && fileName.size() > prefix.size())
        return fileName.mid(prefix.size());
    return fileName;
}

std::vector<Entry> parseM3U(const QString &text, const QString &folder)
{
    std::vector<Entry> entries;
    Entry pending;
    for (const QString &line : nonEmptyLines(text)) {
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            const QStringView info = QStringView(line).mid(8);
            const qsizetype comma = info.indexOf(QLatin1Char(','));
            pending.length = toInt(comma < 0 ? info : info.left(comma));
            pending.title = comma < 0 ? QString() : info.mid(comma + 1).trimmed().toString();
            continue;
        }
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            continue;
        pending.fileName = resolveEntryName(folder, line);
        entries.push_back(std::move(pending));
        pending = Entry();
    }
    return entries;
}

std::vector<Entry> parsePls(const QString &text, const QString &folder)
{
    // Keys of section "playlist", names without regard to case; the first
    // of duplicate keys wins, as the profile functions read them.
    QHash<QString, QString> keys;
    bool inPlaylist = false;
    for (const QString &raw : nonEmptyLines(text)) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            inPlaylist = end > 0 && line.mid(1, end - 1).trimmed().compare(QLatin1String("playlist"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inPlaylist || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }

    std::vector<Entry> entries;
    const int count = toInt(keys.value(QStringLiteral("numberofentries")));
    // Every entry is appended even when its keys are missing; the count is
    // bounded by the keys the text can hold.
    const int limit = std::min<qsizetype>(count, text.size());
    for (int n = 1; n <= limit; ++n) {
        Entry e;
        const QString number = QString::number(n);
        const QString file = keys.value(QLatin1String("file") + number);
        e.fileName = file.isEmpty() ? QString() : resolveEntryName(folder, file);
        e.title = keys.value(QLatin1String("title") + number);
        e.length = toInt(keys.value(QLatin1String("length") + number));
        entries.push_back(std::move(e));
    }
    return entries;
}

QString formatPls(const std::vector<Entry> &entries, const QString &folder)
{
    QString out = QStringLiteral("[playlist]\r\n");
    int n = 0;
    for (const Entry &e : entries) {
        ++n;
        out += QStringLiteral("File%1=%2\r\n").arg(QString::number(n), storedEntryName(folder, e.fileName));
        out += QStringLiteral("Title%1=%2\r\n").arg(QString::number(n), e.title);
        out += QStringLiteral("Length%1=%2\r\n").arg(n).arg(e.length);
    }
    out += QStringLiteral("NumberOfEntries=%1\r\nVersion=2\r\n").arg(n);
    return out;
}

} // namespace media::playlist
