/*
 * Works on paths as text, and in a few places as raw bytes where the file system's view matters.
 * Stored paths are first brought to "/" form, and comparing, joining and resolving build on that.
 * The name checks and resolveInside guard names from outside, while fitFileName and fileNameLimit
 * measure names in encoded bytes. The last part walks folders through the C library to find files
 * that Qt's strings cannot name, and makes such bytes readable.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

namespace platform {

QString fromStoredPath(QStringView path)
{
    QString result = path.toString();
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString fromStoredPath(const QString &path)
{
    if (!path.contains(QLatin1Char('\\')))
        return path;
    return fromStoredPath(QStringView(path));
}

namespace {

// A path QDir::cleanPath would give back unchanged, in "/" form: most paths
// are, and need no copy.
bool isCleanPath(QStringView path)
{
    if (path.contains(u'\\') || path.contains(u"//"))
        return false;
    qsizetype start = 0;
    // The "<=" allows a last pass for the empty part behind a final "/": "a/" gives "a", then an
    // empty part at position 2, which is the size, and is refused. "/" alone has size 1 and
    // passes, as does an empty path.
    while (start <= path.size()) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0)
            end = path.size();
        const QStringView part = path.sliced(start, end - start);
        if (part == u"." || part == u"..")
            return false;
        // Only the root may end in "/".
        if (part.isEmpty() && end == path.size() && path.size() > 1)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

QString comparablePath(QStringView path)
{
    return QDir::cleanPath(fromStoredPath(path));
}

QString comparablePath(const QString &path)
{
    // The check must accept only what cleanPath would leave alone; otherwise the same path could
    // get two different keys, depending on the overload called.
    return isCleanPath(path) ? path : QDir::cleanPath(fromStoredPath(path));
}

// Only the text is compared: "a\b\..\c" equals "a/c", but links are not resolved, nor is a
// relative path matched with its absolute form.
bool samePath(QStringView a, QStringView b)
{
    return comparablePath(a) == comparablePath(b);
}

QString withTrailingSlash(QStringView folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder.toString();
    return folder.toString() + QLatin1Char('/');
}

QString joinPath(QStringView folder, QStringView name)
{
    // An empty side adds no separator, so a name that starts with "/" stays absolute when folder
    // is empty.
    if (folder.isEmpty())
        return name.toString();
    if (name.isEmpty())
        return folder.toString();
    const bool folderSlash = folder.endsWith(u'/');
    const bool nameSlash = name.startsWith(u'/');
    QString result = folder.toString();
    // Only one of the two separators is dropped: "a/" and "/b" give "a/b".
    if (folderSlash && nameSlash)
        result.append(name.mid(1));
    else if (folderSlash || nameSlash)
        result.append(name);
    else
        result.append(QLatin1Char('/')).append(name);
    return result;
}

namespace {

bool hasControlCharacters(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

} // namespace

bool isSafeFileName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    if (name.contains(u'/') || name.contains(u'\\'))
        return false;
    return !hasControlCharacters(name);
}

// The limit is in encoded bytes, not characters, and suffix must itself fit into it. With UTF-8,
// "ééé" cut to 5 bytes with suffix ".x" leaves room for 3: the first "é" takes 2, a second would
// make 4, so the result is "é.x".
QString fitFileName(const QString &name, qsizetype maxBytes, const QString &suffix)
{
    const qsizetype room = maxBytes - QFile::encodeName(suffix).size();
    if (QFile::encodeName(name).size() <= room)
        return name + suffix;
    QString kept;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        // A character is one code unit, or a surrogate pair.
        const qsizetype units = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QStringView character = QStringView(name).sliced(i, units);
        const qsizetype size = QFile::encodeName(character.toString()).size();
        if (bytes + size > room)
            break;
        kept += character;
        bytes += size;
        i += units;
    }
    // Only a name that was cut loses its blanks; one that fits was returned above as it is.
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept + suffix;
}

qsizetype fileNameLimit(const QString &folder)
{
    constexpr qsizetype Usual = 255;
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    // pathconf gives -1 both on failure and when there is no fixed limit.
    return limit > 0 ? qsizetype(limit) : Usual;
}

QString resolveInside(QStringView folder, QStringView relativePath)
{
    if (relativePath.isEmpty() || hasControlCharacters(relativePath))
        return QString();
    // Converting before the checks makes "\x" count as absolute and "..\x" as a climb.
    const QString path = fromStoredPath(relativePath);
    if (path.startsWith(QLatin1Char('/')))
        return QString();
    // A colon in second place is refused whatever stands before it, so "C:x" is too.
    if (path.size() >= 2 && path[1] == QLatin1Char(':'))
        return QString();
    QStringList kept;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // With nothing left to take back, ".." would leave folder: "a/../b" gives "b", but
            // "a/../../b" ends here.
            if (kept.isEmpty())
                return QString();
            kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    // A path such as "a/.." names folder itself, not something in it.
    if (kept.isEmpty())
        return QString();
    return joinPath(folder, kept.join(QLatin1Char('/')));
}

namespace {

bool decodable(const QByteArray &path)
{
    // Decoding loses bytes that the encoding does not know, so only a path that survives the round
    // trip can be named by a QString.
    return QFile::encodeName(QFile::decodeName(path)) == path;
}

// Enough for any real tree; a deeper one is not walked further.
constexpr int kMaxFolderDepth = 256;

void collectUndecodable(const QByteArray &folder, int depth, QList<QByteArray> &found)
{
    DIR *listing = ::opendir(folder.constData());
    if (!listing)
        return;
    // Subfolders are gathered first and walked after closedir, so the recursion holds no more than
    // one directory open at a time.
    QList<QByteArray> subfolders;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat info
        {};
        // lstat looks at a link itself, so links are neither followed nor reported, and a loop of
        // links cannot trap the walk.
        if (::lstat(path.constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            subfolders.append(path);
        else if (S_ISREG(info.st_mode) && !decodable(path))
            found.append(path);
    }
    ::closedir(listing);
    if (depth < kMaxFolderDepth)
        for (const QByteArray &subfolder : std::as_const(subfolders))
            collectUndecodable(subfolder, depth + 1, found);
}

} // namespace

QList<QByteArray> undecodableFilePaths(QStringView folder)
{
    QList<QByteArray> found;
    QByteArray root = QFile::encodeName(fromStoredPath(folder));
    // The root "/" keeps its only separator; chopping it would leave an empty path.
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    if (!root.isEmpty())
        collectUndecodable(root, 0, found);
    return found;
}

QString describePathBytes(QByteArrayView bytes)
{
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        // A well-formed UTF-8 sequence is shown as the character it is.
        const uchar lead = uchar(bytes[i]);
        // The lead byte gives the length of the sequence. 0 marks bytes that cannot start one:
        // continuation bytes, 0xC0 and 0xC1, and those above 0xF4.
        const qsizetype length = lead < 0x80                    ? 1
                                 : lead >= 0xC2 && lead <= 0xDF ? 2
                                 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                : 0;
        bool whole = length > 0 && i + length <= bytes.size();
        for (qsizetype k = 1; whole && k < length; ++k)
            whole = (uchar(bytes[i + k]) & 0xC0) == 0x80;
        const QString decoded = whole ? QString::fromUtf8(bytes.sliced(i, length)) : QString();
        // Some sequences have the right shape but are still invalid, such as E0 80 80; fromUtf8
        // turns them into replacement characters.
        if (whole && !decoded.contains(QChar::ReplacementCharacter)) {
            text += decoded;
            i += length;
        } else {
            // Only the lead byte is consumed, so the next one gets its own chance: a Latin-1 E9
            // before ".mp3" becomes "\xE9" and the ".mp3" stays readable.
            text += QString::asprintf("\\x%02X", unsigned(lead));
            ++i;
        }
    }
    return text;
}

} // namespace platform
