#pragma once

#include "foundation/UltraTranslation.h"
#include "server/HttpSrvMan.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class TfmAbout;
class TfmWebContentGetter;
class TUltraTrayIcon;
class TWebContentPages;

namespace platform {
class LocalEndpoint;
struct LocalMessage;
struct LocalReply;
}

// The search server's main window. It shows nothing: it receives kavo's
// messages under its fixed caption (the private stop message and the close
// command), keeps the tray icon with About and Close, lends its hidden
// browser pages to the search engines and starts the HTTP front.
class TfmSeekwell : public QObject
{
public:
    explicit TfmSeekwell(TfmHTTPServerMain::TCenterFactory Factory, QObject *Owner = nullptr);
    ~TfmSeekwell() override;

    TfmHTTPServerMain *HttpServer() const { return FHttpServer.get(); }
    TUltraTrayIcon *TrayIcon() const { return FTrayIcon; }
    bool ReceivesMessages() const;

    // The form's caption in the active language, and the tray hint: that
    // name, " v", the version, and " - " with the "Copyright" text if any.
    QString ProgramName() const;
    QString TrayHint() const;

    // The tray icon's picture, found as the shipped resources are:
    // "Images/seekwell.ico".
    static QString TrayIconFile();

    // The hidden browser pages lent to the search engines by name: "NewPage"
    // and "GetHtml" (any case); nullptr for any other name. A page is made
    // when an engine first fetches through it, so that a server whose
    // engines fetch over HTTP never starts the browser engine.
    TfmWebContentGetter *Page(const QString &Name) const;

    // The messages of kavo; answers 1 for the ones it knows.
    platform::LocalReply HandleMessage(const platform::LocalMessage &Message);

    // Closing is allowed while exiting; otherwise the user is asked the
    // "Prompt_CloseEngine" text when there is one.
    bool CloseQuery();
    // Closes through CloseQuery; a close sets the exiting flag, gives up the
    // instance claim and ends the event loop, after which the program ends.
    void Close();
    // The about box, made on first use.
    void About();

    // The question of CloseQuery (a message box); tests answer it.
    std::function<bool(const QString &Text, const QString &Title)> OnAskClose;

    TUltraTranslator slMain;
    QMenu *pmTray;
    QAction *actAbout;
    QAction *actClose;

private:
    void FormClose();

    std::unique_ptr<TfmHTTPServerMain> FHttpServer;
    std::unique_ptr<platform::LocalEndpoint> FEndpoint;
    TUltraTrayIcon *FTrayIcon;
    QPointer<TfmAbout> FAbout;
    TWebContentPages *FPages;
    bool FClosed = false;
};
