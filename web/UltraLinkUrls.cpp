#include "web/UltraLinkUrls.h"

#include <QUrl>

namespace {

// The scheme of a text that begins with one ("javascript:" gives
// "javascript"); empty when it begins with none.
QString leadingScheme(const QString &text)
{
    // isLetter() also accepts letters outside ASCII, so the second test is needed to keep those
    // out of a scheme.
    if (text.isEmpty() || !text[0].isLetter() || text[0].unicode() > 0x7F)
        return {};
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == ':')
            return text.left(i).toLower();
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                                || c == '+' || c == '-' || c == '.';
        if (!schemeChar)
            return {};
    }
    return {};
}

} // namespace

bool TUltraLinkUrls::IsFetchable(const QString &Url)
{
    const QString scheme = leadingScheme(Url.trimmed());
    return (scheme == u"http" || scheme == u"https" || scheme == u"ftp") && QUrl(Url.trimmed()).isValid();
}

QString TUltraLinkUrls::MakeAbsolute(const QString &Link, const QString &RootUrl)
{
    if (Link.isEmpty())
        return Link;
    if (Link.startsWith(QLatin1StringView("www."), Qt::CaseInsensitive))
        return Link;
    const QString scheme = leadingScheme(Link);
    if (!scheme.isEmpty()) {
        const bool kept = IsFetchable(Link) || ((scheme == u"mms" || scheme == u"rtsp") && Link.mid(scheme.size()).startsWith(u"://"));
        return kept ? Link : QString();
    }
    if (RootUrl.isEmpty())
        return Link;
    qsizetype start = 0;
    while (start < Link.size() && Link[start] == u'/')
        ++start;
    // RootUrl "r" and Link "//a/b" give "r/a/b", and "r/" gives the same.
    return RootUrl + (RootUrl.endsWith(u'/') ? QString() : QStringLiteral("/")) + Link.mid(start);
}
