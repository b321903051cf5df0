/*
 * Sets up curl handles the same way for each transfer: a one-time global initialisation, then
 * protocol, TLS and proxy options on a handle the caller owns.
 */
#include "platform/CurlSetup.h"

#include "platform/HttpFetch.h"

#include <curl/curl.h>

#include <mutex>

namespace platform {

void initCurl()
{
    static std::once_flag once;
    // Threads that arrive together wait here until the first has finished, since handles need the
    // global set-up complete.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyCommonOptions(CURL *curl, char *errorBuffer)
{
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // curl writes here during the transfer, so the buffer must hold CURL_ERROR_SIZE bytes and
    // outlive it.
    if (errorBuffer)
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
}

void applyProxy(CURL *curl, const HttpProxy &proxy, CurlProxyTexts &texts)
{
    // An empty proxy and no-proxy list keep the environment's settings out.
    texts.host = proxy.host.toUtf8();
    texts.userName = proxy.userName.toUtf8();
    texts.password = proxy.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    // An empty string turns proxies off; a null pointer would let variables such as http_proxy
    // back in.
    curl_easy_setopt(curl, CURLOPT_PROXY, texts.host.constData());
    if (texts.host.isEmpty())
        return;
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(proxy.port));
    // A password without a user name is left unset.
    if (!texts.userName.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, texts.userName.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, texts.password.constData());
    }
}

} // namespace platform
