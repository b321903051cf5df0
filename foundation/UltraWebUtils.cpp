#include "foundation/UltraWebUtils.h"

#include "platform/CodePage.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {

// The text up to and including its last "/", or "/" when it has none.
QString cutToLastSlash(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("/") : path.left(slash + 1);
}

bool isSchemeChar(QChar c)
{
    return c == u'+' || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9')
           || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

void splitUserPassword(const QString &text, QString &user, QString &password)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        user = text;
        return;
    }
    user = text.left(colon);
    password = text.mid(colon + 1);
}

} // namespace

QString TUltraWebUtils::ExtractUrlPath(const QString &Url)
{
    const qsizetype slash = Url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : Url.left(slash + 1);
}

QString TUltraWebUtils::ParentUrl(const QString &Url)
{
    return ExtractUrlPath(Url.left(Url.size() - 1));
}

QString TUltraWebUtils::UrlRoot(const QString &Url)
{
    QString kept;
    QString rest = Url;
    const qsizetype slashes = Url.indexOf(QLatin1String("//"));
    if (slashes >= 0) {
        kept = Url.left(slashes + 2);
        rest = Url.mid(slashes + 2);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        rest.truncate(slash);
    return kept + rest;
}

QString TUltraWebUtils::ResolveUrl(const QString &Link, const QString &BaseFolder)
{
    if (Link.size() <= 1)
        return Link;
    const QString lower = Link.toLower();
    if (lower.startsWith(QLatin1String("./")))
        return BaseFolder + Link.mid(2);
    if (lower.startsWith(QLatin1String("..")))
        return ParentUrl(BaseFolder) + Link.mid(3);
    if (lower.startsWith(QLatin1Char('/'))) {
        if (lower.at(1) != u'/')
            return UrlRoot(BaseFolder) + Link;
        // A scheme-relative link ("//host/x") takes the page's scheme.
        const qsizetype scheme = BaseFolder.indexOf(QLatin1String("://"));
        return (scheme > 0 ? BaseFolder.left(scheme + 1) : QStringLiteral("http:")) + Link;
    }
    if (!lower.contains(QLatin1String("://")))
        return BaseFolder + Link;
    return Link;
}

void TUltraWebUtils::ParseUrl(const QString &Url, QString &Protocol, QString &User,
                              QString &Password, QString &Host, QString &Port, QString &Path)
{
    QString curPath = Path;
    Protocol.clear();
    User.clear();
    Password.clear();
    Host.clear();
    Port.clear();
    Path.clear();
    if (Url.isEmpty())
        return;

    if (Url.startsWith(QLatin1String("./"))) {
        Path = cutToLastSlash(curPath) + Url.mid(2);
        return;
    }
    if (Url.startsWith(QLatin1String("../"))) {
        curPath = cutToLastSlash(curPath);
        QString rest = Url.mid(3);
        for (;;) {
            curPath.chop(1);
            curPath = cutToLastSlash(curPath);
            if (!rest.startsWith(QLatin1String("../")))
                break;
            rest.remove(0, 3);
        }
        Path = curPath + rest;
        return;
    }

    QString hostPart;
    qsizetype schemeEnd = Url.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        for (qsizetype i = 0; i < schemeEnd; ++i) {
            if (!isSchemeChar(Url.at(i))) {
                Protocol = QStringLiteral("http");
                schemeEnd = -1;
                break;
            }
        }
    }
    if (schemeEnd >= 0) {
        // A scheme in capitals ("HTTP://") is read as its lower-case form.
        Protocol = Url.left(schemeEnd).toLower();
        hostPart = Url.mid(schemeEnd + 3);
    } else if (Url.startsWith(QLatin1Char('/'))) {
        Protocol = QStringLiteral("http");
        if (Url.size() > 1 && Url.at(1) != u'/') {
            Path = Url;
            return;
        }
        // "//host/x" names a host; a lone "/" gives an empty host and path.
        hostPart = Url.mid(2);
    } else if (Url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)) {
        Protocol = QStringLiteral("http");
        if (Url.size() > 6 && Url.at(6) != u'/') {
            Path = Url.mid(5);
            return;
        }
        hostPart = Url.mid(6);
    } else if (Url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        Protocol = QStringLiteral("mailto");
        hostPart = Url.mid(Url.indexOf(QLatin1Char(':')) + 1);
    } else {
        hostPart = Url;
    }

    qsizetype pathStart = hostPart.size();
    for (qsizetype i = 0; i < hostPart.size(); ++i) {
        if (hostPart.at(i) == u'/' || hostPart.at(i) == u'?') {
            pathStart = i;
            break;
        }
    }
    Path = hostPart.mid(pathStart);
    const QString authority = hostPart.left(pathStart);

    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (colon < 0 && at < 0) {
        Host = authority;
    } else if (at < colon) {
        Port = authority.mid(colon + 1);
        Host = authority.mid(at + 1, colon - at - 1);
        if (at >= 0)
            splitUserPassword(authority.left(at), User, Password);
    } else {
        Host = authority.mid(at + 1);
        splitUserPassword(authority.left(at), User, Password);
    }
}

int TUltraWebUtils::FindNthPos(const QString &Sub, const QString &Text, int Count)
{
    if (Count == 0 || Sub.isEmpty())
        return 0;
    if (Count < 0)
        return int(Text.lastIndexOf(Sub) + 1);
    qsizetype from = 0;
    for (int n = 1;; ++n) {
        const qsizetype found = Text.indexOf(Sub, from);
        if (found < 0)
            return int(Text.size() + 1);
        if (n == Count)
            return int(found + 1);
        from = found + 1;
    }
}

bool TUltraWebUtils::ParseUrlQuery(const QString &Url, QString &BaseUrl, QStringList &Names,
                                   QStringList &Values)
{
    const qsizetype question = Url.indexOf(QLatin1Char('?'));
    if (question < 0) {
        BaseUrl.clear();
        return false;
    }
    BaseUrl = Url.left(question);
    const QStringList pairs = Url.mid(question + 1).split(QLatin1Char('&'));
    for (const QString &pair : pairs) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        Names.append(equals < 0 ? pair : pair.left(equals));
        Values.append(equals < 0 ? QString() : pair.mid(equals + 1));
    }
    return true;
}

QString TUltraWebUtils::EncodeQueryValue(QStringView Value)
{
    return EncodeQueryBytes(platform::toAnsi(Value));
}

QString TUltraWebUtils::EncodeQueryBytes(QByteArrayView Bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QString result;
    result.reserve(Bytes.size() * 3);
    for (const char ch : Bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
                                || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.'
                                || byte == '_' || byte == '~';
        if (unreserved) {
            result.append(QLatin1Char(char(byte)));
        } else {
            result.append(QLatin1Char('%'));
            result.append(QLatin1Char(hex[byte >> 4]));
            result.append(QLatin1Char(hex[byte & 0x0F]));
        }
    }
    return result;
}

bool TUltraWebUtils::IsConnected()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            if (!ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal())
                return true;
        }
    }
    return false;
}
