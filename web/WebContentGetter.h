#pragma once

#include "platform/AddressGuard.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QWebEnginePage;
class QWebEngineDownloadRequest;
class WebContentPage;
class WebPageAddressGuard;

// Call before the application object is made in a program that loads
// hidden browser pages: shares the GL contexts the browser engine needs,
// turns Chromium's sandbox off only when the process runs as root (where it
// cannot run), and turns the GPU off on the offscreen platform. The shared
// GL context itself is made by PrepareWebEnginePage, so that a program that
// makes no page never loads the GL libraries.
void PrepareWebEngine();
// Call on the GUI thread before a browser page or view is made: makes the
// shared GL context once.
void PrepareWebEnginePage();

// Keeps a browser page from ever starting a file download: every download
// the page asks for is reported through OnDownloadUrl and refused.
class TMdrIEDownloadManager : public QObject
{
public:
    explicit TMdrIEDownloadManager(QObject *Owner = nullptr);

    // False for nullptr; otherwise refuses the page's downloads from now on.
    bool Attach(QWebEnginePage *Web);
    QWebEnginePage *Web() const { return FWeb; }

    std::function<void(TMdrIEDownloadManager *Sender, const QString &URL)> OnDownloadUrl;

private:
    void DownloadRequested(QWebEngineDownloadRequest *Download);

    QWebEnginePage *FWeb = nullptr;
};

// A hidden browser page: loads a page, runs its scripts, and gives the
// document's HTML (as the scripts left it), its visible text and its cookie
// once the document is complete. Nothing is shown: no window, no dialogs, no
// pop-ups, no sound, no downloads. The page lives in the thread that created
// it (the program's main thread); VisitUrl may be called from any thread.
class TfmWebContentGetter : public QObject
{
    Q_OBJECT
public:
    using TGetterEvent = std::function<void(TfmWebContentGetter *Getter)>;

    explicit TfmWebContentGetter(QObject *Owner = nullptr);
    ~TfmWebContentGetter() override;

    // Visits Url and waits until the document is complete or VisitTimeoutMs
    // has passed (then the page is read as it is, without a callback). In
    // the page's own thread the wait keeps events going and gives up when
    // the program is exiting. Guard says what the page and everything it
    // loads may reach from now on (an inactive guard: anywhere).
    void VisitUrl(const QString &Url, const platform::AddressGuard &Guard = {});
    // Starts the visit and returns; the callbacks tell when it is complete.
    void VisitUrlAsync(const QString &Url, const platform::AddressGuard &Guard = {});
    // Stops a page that is still loading and waits (up to StopTimeoutMs)
    // until it has stopped; when nothing is loading it only marks the page
    // stopped, which the next visit clears.
    void StopVisit();

    // Waits the way a visit waits until Done() answers true; false when the
    // time ran out or the program is exiting.
    bool WaitUntil(const std::function<bool()> &Done, int TimeoutMs);

    // A caller that sets the callbacks and visits holds this, so that two
    // callers never share one visit. Recursive; in the page's own thread it
    // keeps events going while it waits.
    std::unique_lock<std::recursive_mutex> Reserve();
    // As Reserve, but gives up after TimeoutMs: the lock it returns is not
    // owned then, and the caller must not use the page.
    std::unique_lock<std::recursive_mutex> TryReserve(int TimeoutMs);

    QString URL() const;
    QString HtmlText() const;
    QString PageText() const;
    QString Cookie() const;
    bool Stopped() const { return FStopped; }
    bool Loading() const { return FLoading; }
    bool Done() const { return FDone; }

    // Called in the page's thread after each completion notice: one when the
    // page is complete, then one for each frame that finishes loading later.
    TGetterEvent OnHtmlDone;   // HtmlText is not empty
    TGetterEvent OnHtmlFailed; // the visit gave no HTML
    // Sets both from any thread, safely against a notice that is firing.
    void SetCallbacks(TGetterEvent Done, TGetterEvent Failed);

    int VisitTimeoutMs = 120000;
    int StopTimeoutMs = 60000;

    QWebEnginePage *Page() const;
    TMdrIEDownloadManager *DownloadManager() const { return FDownloadManager; }

private:
    // Clears the page's texts for a visit of Url; returns the visit's number.
    quint64 BeginVisit(const QString &Url, const platform::AddressGuard &Guard);
    void Navigate(const QString &Url, quint64 Visit);
    void DocumentComplete(bool Ok);
    void FrameComplete();
    void TakeDocument(quint64 Visit, const QVariant &Result, bool Notify);
    // Reads the document as it is now, in the page's thread, and waits for it.
    void ReadCurrentDocument();
    TGetterEvent Callback(TGetterEvent TfmWebContentGetter::*Event) const;
    void SetTexts(const QString &Html, const QString &Text, const QString *Cookie);
    void FinishWait();
    bool InPageThread() const;

    WebContentPage *FPage = nullptr;
    WebPageAddressGuard *FAddressGuard = nullptr;
    TMdrIEDownloadManager *FDownloadManager = nullptr;
    mutable std::mutex FLock; // the texts and the done event
    std::condition_variable FDoneEvent;
    QString FURL, FHtmlText, FPageText, FCookie;
    std::atomic<bool> FStopped{true};
    std::atomic<bool> FLoading{false};
    std::atomic<bool> FDone{false};
    std::atomic<quint64> FVisit{0};
    std::recursive_mutex FVisitLock;
};

// The process-wide page factory: the main window of a program answers page
// names with the pages it owns. Set it once at start, in the main thread.
using TWebContentGetterFactory = std::function<TfmWebContentGetter *(const QString &Name)>;
void SetWebContentGetterFactory(TWebContentGetterFactory Factory);
TWebContentGetterFactory WebContentGetterFactory();

// The factory's page for Name, else a new hidden page owned by the
// application (made in the application's thread when called from another);
// nullptr while the program is exiting.
TfmWebContentGetter *GetWebContentGetter(const QString &Name);

// Runs Make in Context's thread, where a page must live, and returns what it
// made; nothing is made while the program is exiting. Another thread waits
// for it, and gets nullptr when the program begins to exit meanwhile or
// Context is freed first: a worker never waits on an event loop that is
// ending.
TfmWebContentGetter *MakeWebContentGetterIn(QObject *Context, std::function<TfmWebContentGetter *()> Make);
