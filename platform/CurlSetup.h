#pragma once

#include <QByteArray>

typedef void CURL;

namespace platform {

struct HttpProxy;

// What every transfer of ours shares: http, https and ftp only (also across
// redirects), TLS verified, no signals, and the proxy we are given or none
// (never the environment's).
void initCurl();

// Options that point into the proxy's texts: the caller keeps them alive for
// the transfer's lifetime.
struct CurlProxyTexts
{
    QByteArray host;
    QByteArray userName;
    QByteArray password;
};

void applyCommonOptions(CURL *curl, char *errorBuffer);
void applyProxy(CURL *curl, const HttpProxy &proxy, CurlProxyTexts &texts);

} // namespace platform
