/*
 * Provides web pages that pass their navigations to callbacks, and helpers that judge and decode
 * addresses. A kavo: link depends on three steps: the scheme is registered with the engine,
 * acceptNavigationRequest then sees the link as a navigation, and the profile's handler denies a
 * request that still gets as far as loading. The window catcher builds on the same page and
 * replaces only the navigation step.
 */
#include "shell/QuietWebPage.h"

#include "web/WebContentGetter.h"

#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <utility>

bool IsWebPageAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString FullyDecodedAddress(const QUrl &url)
{
    // Decodes in one pass: "%2541" becomes "%41", not "A".
    return QUrl::fromPercentEncoding(url.toEncoded());
}

void RegisterKavoWebScheme()
{
    // An unknown scheme comes back with an empty name, so comparing names tells whether an earlier
    // call has already registered it.
    if (QWebEngineUrlScheme::schemeByName(QByteArrayLiteral("kavo")).name() == QByteArrayLiteral("kavo"))
        return;
    // The payload follows "kavo:" as it is: no host to be made lower case.
    QWebEngineUrlScheme scheme(QByteArrayLiteral("kavo"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {

// Answers every kavo:// request with a refusal: the links are caught as
// navigations, never loaded.
class TKavoSchemeRefusal : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

void installKavoSchemeRefusal(QWebEngineProfile *profile)
{
    // Pages share the profile, so the first one installs the handler and later ones find it there.
    // The profile is its parent and frees it.
    if (!profile || profile->urlSchemeHandler(QByteArrayLiteral("kavo")))
        return;
    profile->installUrlSchemeHandler(QByteArrayLiteral("kavo"), new TKavoSchemeRefusal(profile));
}

} // namespace

TMdrQuietWebPage::TMdrQuietWebPage(QObject *parent)
    : QWebEnginePage(parent)
{
    PrepareWebEnginePage();
    installKavoSchemeRefusal(profile());
    setAudioMuted(true);
    QWebEngineSettings *options = settings();
    options->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    options->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // A failed load then puts no error page of the engine's into the view.
    options->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    options->setAttribute(QWebEngineSettings::PluginsEnabled, false);
}

bool TMdrQuietWebPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    return !isMainFrame || !OnNavigate || OnNavigate(url);
}

QWebEnginePage *TMdrQuietWebPage::createWindow(WebWindowType)
{
    return OnCreateWindow ? OnCreateWindow() : nullptr;
}

TMdrWindowCatcher::TMdrWindowCatcher(QObject *parent, TCatchEvent onCatch)
    : TMdrQuietWebPage(parent)
    , FOnCatch(std::move(onCatch))
{}

bool TMdrWindowCatcher::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    // A new window starts blank before its address comes.
    if (url.isEmpty() || url.toString() == QLatin1String("about:blank"))
        return false;
    // deleteLater waits for the event loop, so the engine returns from this call into a live page.
    // Another navigation may arrive before then; FCaught keeps it from calling FOnCatch again.
    if (!FCaught) {
        FCaught = true;
        deleteLater();
        if (FOnCatch)
            FOnCatch(FullyDecodedAddress(url));
    }
    return false;
}
