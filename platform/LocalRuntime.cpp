/*
 * Builds the paths at which programs of one user find each other's locks and sockets. Each request
 * creates the folder if needed and checks it again, then appends the encoded name and the suffix.
 * An empty string signals failure and must be tested by the caller.
 */
#include "platform/LocalRuntime.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Room for the encoded name in a socket address (108 bytes with the folder).
constexpr qsizetype MaxEncodedName = 64;

// lstat does not follow a symbolic link, so a link in the folder's place is refused. Any group or
// other permission bit fails too: 0750 & 077 leaves 050.
bool isPrivateFolder(const QString &folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString encodeName(QStringView name)
{
    const QByteArray utf8 = name.toUtf8();
    QString encoded;
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                           || u == '.' || u == '_' || u == '-';
        // A leading dot is escaped as well, so the names "." and ".." cannot come out as directory
        // entries.
        if (plain && !(encoded.isEmpty() && u == '.'))
            encoded.append(QLatin1Char(c));
        else
            encoded.append(QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper());
    }
    if (encoded.size() > MaxEncodedName) {
        const QByteArray hash = QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex();
        // 47 characters, "~" and 16 hash digits make exactly 64. The hash covers the full name,
        // which tells apart long names with the same beginning.
        encoded = encoded.left(MaxEncodedName - 17) + QLatin1Char('~') + QString::fromLatin1(hash.left(16));
    }
    return encoded;
}

} // namespace

QString localRuntimeFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir(base).exists())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        return QString();
    const QString folder = QDir(base).absoluteFilePath(QStringLiteral("kavo"));
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return isPrivateFolder(folder) ? folder : QString();
}

QString localRuntimePath(QStringView name, QStringView suffix)
{
    const QString folder = localRuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + encodeName(name) + suffix.toString();
}

} // namespace platform
