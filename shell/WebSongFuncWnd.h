#pragma once

#include "foundation/UltraTranslation.h"

#include <QDialog>

class QUrl;
class QWebEngineView;

// The browser window of a song's ringtone or send-to-phone page. Only web
// pages (http and https) are shown; the page's message boxes carry the
// program's name and its script errors stay silent. The main window makes a
// fresh one for each page.
class TfmWebSongFunc : public QDialog
{
    Q_OBJECT

public:
    enum TKind { wsfRing = 0, wsfSendSong = 1 };

    explicit TfmWebSongFunc(QWidget *parent = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmWebSongFunc() override;

    TUltraTranslator Translator;
    QWebEngineView *wbBrowser;

    int Kind() const { return FKind; }
    // Loads address (an http or https page) under the kind's caption and
    // shows the window, modally when asked, else in front. False, nothing
    // loaded or shown, for an empty or refused address.
    bool ShowPage(int kind, const QString &address, bool modal);

    static bool IsWebAddress(const QUrl &url);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString CaptionOf(int kind) const;

    int FKind = -1;
};
