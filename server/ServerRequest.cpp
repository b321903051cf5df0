#include "server/ServerRequest.h"

#include "platform/CodePage.h"

#include <cctype>

namespace {

// %XX becomes its byte; a "%" without two hex digits stays as it is.
QByteArray percentDecoded(QByteArrayView text, bool plusIsBlank)
{
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
            out += QByteArray::fromHex(text.sliced(i + 1, 2).toByteArray());
            i += 2;
        } else {
            out += plusIsBlank && c == '+' ? ' ' : c;
        }
    }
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
