/*
 * Shows one web page in a dialog with a browser view. ShowPage is the way in: it checks the
 * address, sets the caption, starts loading and then shows the window. The page class applies the
 * same IsWebAddress test to later navigation, so links and redirects meet the rule the first
 * address met. It also turns the page's script boxes into Qt dialogs.
 */
#include "shell/WebSongFuncWnd.h"

#include "foundation/UltraGlobalRes.h"
#include "shell/QuietWebPage.h"
#include "web/WebContentGetter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// The page of the window: web pages only, boxes under the program's name,
// script errors and pop-ups without a trace.
class TWebSongPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Frames inside the page come through here too and get the same test, as the main-frame flag
    // is not looked at.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        return TfmWebSongFunc::IsWebAddress(url) || url.toString() == QLatin1String("about:blank");
    }

    // A null page tells the engine that there is no window for the request, so it is dropped.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

    void javaScriptAlert(const QUrl &, const QString &message) override
    {
        QMessageBox::information(view(), ProgramDisplayName(), message);
    }

    bool javaScriptConfirm(const QUrl &, const QString &message) override
    {
        return QMessageBox::question(view(), ProgramDisplayName(), message) == QMessageBox::Yes;
    }

    // Cancel returns false and leaves result untouched. OK with an empty line returns true, so the
    // script can tell the two apart.
    bool javaScriptPrompt(const QUrl &, const QString &message, const QString &defaultValue, QString *result) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(view(), ProgramDisplayName(), message, QLineEdit::Normal,
                                                   defaultValue, &ok);
        if (ok && result)
            *result = text;
        return ok;
    }

    // The empty body replaces the default handling, which would log the message.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    // Null while no view shows this page; a box then opens without a parent.
    QWidget *view() const { return qobject_cast<QWidget *>(QWebEngineView::forPage(this)); }
};

} // namespace

TfmWebSongFunc::TfmWebSongFunc(QWidget *parent, TUltraLangDispatcher *dispatcher)
    : QDialog(parent, Qt::Window),
      Translator(QStringLiteral("fmWebSongFunc"), dispatcher ? dispatcher : GlobalLangDispatcher())
{
    PrepareWebEnginePage();
    setObjectName(QStringLiteral("fmWebSongFunc"));
    Translator.AddTexts({
        {"Caption", "Web Song Func", "网络歌曲功能"},
        {"Caption_Ring", "Download Ring of Song", "下载歌曲铃声"},
        {"Caption_SendSong", "Send Song", "发送歌曲"},
    });
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    wbBrowser = new QWebEngineView(this);
    wbBrowser->setObjectName(QStringLiteral("wbBrowser"));
    // A child of the view, so it is destroyed with it.
    auto *page = new TWebSongPage(wbBrowser);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    wbBrowser->setPage(page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wbBrowser);
    resize(640, 480);
}

TfmWebSongFunc::~TfmWebSongFunc() = default;

bool TfmWebSongFunc::IsWebAddress(const QUrl &url)
{
    return IsWebPageAddress(url);
}

QString TfmWebSongFunc::CaptionOf(int kind) const
{
    switch (kind) {
    case wsfRing: return Translator.GetText(QStringLiteral("Caption_Ring"));
    case wsfSendSong: return Translator.GetText(QStringLiteral("Caption_SendSong"));
    // A kind outside the enum, such as the initial -1, gets the general caption.
    default: return Translator.GetText(QStringLiteral("Caption"));
    }
}

bool TfmWebSongFunc::ShowPage(int kind, const QString &address, bool modal)
{
    // Checked before anything is changed: a refused address leaves the kind, caption and loaded
    // page as they were.
    const QUrl url(address.trimmed());
    if (address.trimmed().isEmpty() || !IsWebAddress(url))
        return false;
    FKind = kind;
    setWindowTitle(CaptionOf(kind));
    // Loading starts first because exec() returns only when the window is closed; a modal call
    // would otherwise show no page.
    wbBrowser->load(url);
    if (modal) {
        exec();
    } else {
        show();
        raise();
        activateWindow();
    }
    return true;
}

void TfmWebSongFunc::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    // Outside program exit a close only hides the window and its owner still has to delete it. The
    // deletion is deferred because this object is still handling the event.
    if (IsExiting())
        deleteLater();
}
