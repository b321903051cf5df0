#include "platform/Paths.h"

#include <QDir>
#include <QStringList>

namespace platform {

QString fromStoredPath(QStringView path)
{
    QString result = path.toString();
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

namespace {

// A path QDir::cleanPath would give back unchanged, in "/" form: most paths
// are, and need no copy.
bool isCleanPath(QStringView path)
{
    if (path.contains(u'\\') || path.contains(u"//"))
        return false;
    qsizetype start = 0;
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
    return isCleanPath(path) ? path : QDir::cleanPath(fromStoredPath(path));
}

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
    if (folder.isEmpty())
        return name.toString();
    if (name.isEmpty())
        return folder.toString();
    const bool folderSlash = folder.endsWith(u'/');
    const bool nameSlash = name.startsWith(u'/');
    QString result = folder.toString();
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

QString resolveInside(QStringView folder, QStringView relativePath)
{
    if (relativePath.isEmpty() || hasControlCharacters(relativePath))
        return QString();
    const QString path = fromStoredPath(relativePath);
    if (path.startsWith(QLatin1Char('/')))
        return QString();
    if (path.size() >= 2 && path[1] == QLatin1Char(':'))
        return QString();
    QStringList kept;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (kept.isEmpty())
                return QString();
            kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    if (kept.isEmpty())
        return QString();
    return joinPath(folder, kept.join(QLatin1Char('/')));
}

} // namespace platform
