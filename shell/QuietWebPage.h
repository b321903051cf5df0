#pragma once

#include <QString>
#include <QWebEnginePage>

#include <functional>

class QUrl;

// An http or https address: the only kind the main window's web views show
// or hand to the desktop.
bool IsWebPageAddress(const QUrl &url);

// The address with every escape undone: "kavo://ZMSD/?%E6%AD%8C%20x/" gives
// "kavo://zmsd/?歌 x/" (the host in lower case, as every address has it).
QString FullyDecodedAddress(const QUrl &url);

// Registers "kavo" with the browser engine, before the application object
// exists: a page's kavo:// link then never reaches the desktop, which would
// start a second kavo.
void RegisterKavoWebScheme();

// A page of the main window's views: script errors and script dialogs stay
// silent, its sound is muted, and local content reads no files. Windows the
// page opens go to OnCreateWindow; without it they are refused. Its profile
// refuses to load kavo:// addresses, so that they arrive as navigations.
class TMdrQuietWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit TMdrQuietWebPage(QObject *parent = nullptr);

    std::function<QWebEnginePage *()> OnCreateWindow;
    // Main-frame navigations; without it every one is allowed.
    std::function<bool(const QUrl &url)> OnNavigate;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
};

// Takes a window that a page opens: it refuses every navigation and hands
// the address on, decoded ("kavo://ZMSD/?a b/" stays readable), once. It
// goes when it has caught its address; windows it opens itself are refused.
class TMdrWindowCatcher : public TMdrQuietWebPage
{
    Q_OBJECT

public:
    using TCatchEvent = std::function<void(const QString &address)>;

    TMdrWindowCatcher(QObject *parent, TCatchEvent onCatch);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    TCatchEvent FOnCatch;
    bool FCaught = false;
};
