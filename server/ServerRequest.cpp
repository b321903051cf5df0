/*
 * Turns the raw target of a request line into a path and a list of query parameters, and looks a
 * parameter up by name. The target is cut at "#", "?" and "&" before percentDecoded sees the
 * pieces, so an escaped one, such as %26 in a value, stays part of the text.
 */
#include "server/ServerRequest.h"

#include "platform/CodePage.h"

namespace {

// %XX becomes its byte; a "%" without two hex digits stays as it is.
QByteArray percentDecoded(QByteArrayView text, bool plusIsBlank)
{
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    // Written in place: every request's target goes through here.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *to = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: in "a%4" the "%" is copied as it stands, while
        // "%41" gives 4 * 16 + 1 = 65, an "A".
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            *to++ = char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            *to++ = plusIsBlank && c == '+' ? ' ' : c;
        }
    }
    // An escape shrinks from three characters to one, so the input's length is always enough room;
    // the unwritten tail is cut off here.
    out.truncate(to - out.constData());
    return out;
}

} // namespace

QString TMdrServerRequest::Param(const QString &Name, bool *Found) const
{
    for (const auto &param : Params) {
        if (param.first.compare(Name, Qt::CaseInsensitive) == 0) {
            if (Found)
                *Found = true;
            return param.second;
        }
    }
    // A parameter without "=" also yields an empty text, so only Found tells it from a missing
    // one.
    if (Found)
        *Found = false;
    return {};
}

TMdrServerRequest ParseServerRequest(const QByteArray &Method, const QByteArray &Target)
{
    TMdrServerRequest request;
    request.Method = QString::fromLatin1(Method);
    QByteArrayView target(Target);
    const qsizetype hash = target.indexOf('#');
    if (hash >= 0)
        target = target.first(hash);
    const qsizetype question = target.indexOf('?');
    const QByteArrayView path = question < 0 ? target : target.first(question);
    request.Path = platform::fromAnsi(percentDecoded(path, false));
    if (question < 0)
        return request;
    const QByteArrayView query = target.sliced(question + 1);
    qsizetype start = 0;
    // For "a=1&" the last round starts at 4, the size: its part is empty and skipped, and start
    // becomes 5, which ends the loop.
    while (start <= query.size()) {
        qsizetype end = query.indexOf('&', start);
        if (end < 0)
            end = query.size();
        const QByteArrayView part = query.sliced(start, end - start);
        if (!part.isEmpty()) {
            const QByteArray decoded = percentDecoded(part, true);
            const qsizetype equals = decoded.indexOf('=');
            if (equals < 0)
                request.Params.append({platform::fromAnsi(decoded), QString()});
            else
                request.Params.append(
                    {platform::fromAnsi(decoded.first(equals)), platform::fromAnsi(decoded.sliced(equals + 1))});
        }
        start = end + 1;
    }
    return request;
}
