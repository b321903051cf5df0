/*
 * Loads pages in a hidden browser page and hands their HTML, text and cookie to callbacks or a
 * waiting caller. BeginVisit numbers the visit, Navigate loads it in the page's thread,
 * DocumentComplete runs a reading script, and TakeDocument stores the answer, calls back and wakes
 * the waiter through FDoneEvent; an answer carrying an older visit number is dropped. FLock guards
 * the texts and callbacks for short moments, while FVisitLock keeps one caller's whole visit apart
 * from another's. PrepareWebEngine belongs before the application object, and the getter's
 * constructor calls PrepareWebEnginePage before it makes its page.
 */
#include "web/WebContentGetter.h"

#include "foundation/UltraGlobalRes.h"
#include "platform/HttpFetch.h"
#include "web/UltraLinkUrls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QOpenGLContext>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include <spdlog/spdlog.h>

#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

// Refuses what a page may not reach under the guard of its visit: the page
// itself, its frames, scripts, pictures and every other request it makes.
// Asked in the page's thread, for navigations (each redirect hop) before
// they go, by the page.
class WebPageAddressGuard : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // The verdicts go with the guard that gave them: a host allowed under the last guard may be
    // refused under this one.
    void setGuard(const platform::AddressGuard &guard)
    {
        std::lock_guard lock(m_lock);
        m_guard = guard;
        m_verdicts.clear();
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!Allows(info.requestUrl()))
            info.block(true);
    }

    // May the page reach url? Names are looked up once per visit.
    bool Allows(const QUrl &url)
    {
        static const QStringList network{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ws"),
                                         QStringLiteral("wss"), QStringLiteral("ftp")};
        // Only schemes that name a network host are judged; others, such as data: or about:, get
        // no verdict and pass.
        if (!network.contains(url.scheme().toLower()))
            return true;
        platform::AddressGuard guard;
        {
            // The guard is copied out so that the name lookup below runs without the lock, which
            // setGuard and other requests need.
            std::lock_guard lock(m_lock);
            guard = m_guard;
            if (!guard.isActive() || guard.trusts(url))
                return true;
            // The key is the lower-case host alone, so the http and https addresses of one host
            // share a verdict, whatever their port or path.
            if (const auto known = m_verdicts.constFind(url.host().toLower()); known != m_verdicts.constEnd())
                return *known;
        }
        QString why;
        const bool allowed = guard.allowsResolved(url, &why);
        if (!allowed)
            spdlog::debug("Hidden page refused {}: {}", platform::redactUrl(url.toString()).toStdString(),
                          why.toStdString());
        std::lock_guard lock(m_lock);
        m_verdicts.insert(url.host().toLower(), allowed);
        return allowed;
    }

private:
    std::mutex m_lock;
    platform::AddressGuard m_guard;
    QHash<QString, bool> m_verdicts;
};

// The page itself: silent, no windows of its own. A frame that finishes
// loading says so on the console in a world of our own, under a mark the
// page's scripts cannot know. Its navigations, each hop of a redirect
// included, go only where its address guard lets them.
class WebContentPage : public QWebEnginePage
{
public:
    WebContentPage(QWebEngineProfile *profile, QObject *parent, WebPageAddressGuard *guard,
                   std::function<void()> onFrameComplete)
        : QWebEnginePage(profile, parent)
        , m_guard(guard)
        , m_onFrameComplete(std::move(onFrameComplete))
    {
        setUrlRequestInterceptor(guard);
        QWebEngineScript notice;
        notice.setName(QStringLiteral("frame-complete"));
        notice.setInjectionPoint(QWebEngineScript::DocumentReady);
        notice.setWorldId(QWebEngineScript::ApplicationWorld);
        notice.setRunsOnSubFrames(true);
        // The main frame stays silent because loadFinished already reports it. The script runs at
        // document ready, before the frame's load event, so the listener is in place in time.
        notice.setSourceCode(QStringLiteral("if (window !== window.top) window.addEventListener('load', function () "
                                            "{ console.log('%1'); });")
                                 .arg(frameMark()));
        scripts().insert(notice);
    }

    // Made once per process. Id128 writes the UUID as 32 hex digits without braces or hyphens, so
    // it fits between the quotes of the injected script.
    static const QString &frameMark()
    {
        static const QString mark = QUuid::createUuid().toString(QUuid::Id128);
        return mark;
    }

protected:
    // Each dialog is answered at once, confirm and prompt as if cancelled, since nobody can see
    // one and a script would wait on it.
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    // Messages other than the mark are dropped here and not passed to the base class, so a page's
    // own console output goes nowhere.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        if (message == frameMark() && m_onFrameComplete)
            m_onFrameComplete();
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; } // no pop-ups
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override { return m_guard->Allows(url); }

private:
    WebPageAddressGuard *m_guard;
    std::function<void()> m_onFrameComplete;
};

namespace {

// Read in a world of its own, so the page's scripts cannot change the answer.
const char readDocumentScript[] = R"((function () {
    var d = document, b = d.body, cookie = '';
    try { cookie = d.cookie; } catch (e) {}
    return [d.readyState, d.documentElement ? d.documentElement.outerHTML : '',
            b ? b.innerText : '', cookie, b ? b.innerHTML : ''];
})())";

std::mutex factoryLock;
// A function-local static is built at first use, so it does not depend on the order in which
// globals are set up. Callers hold factoryLock while they use the reference.
TWebContentGetterFactory &factoryHook()
{
    static TWebContentGetterFactory factory;
    return factory;
}

} // namespace

// The shared GL context: the application object and the browser engine each
// make one at start unless one is set, and making it loads the GL libraries
// (tens of megabytes of a software renderer on a desktop without a GPU).
// One is set before the application exists and made with the first page.
// The setter is exported by Qt's GUI module for its own modules.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

QOpenGLContext *deferredShareContext = nullptr;
bool deferredShareContextTried = false;

void freeDeferredShareContext()
{
    // Qt's pointer is cleared before the delete so that it never dangles, and only when it is
    // still ours: another context set since then is left alone.
    if (qt_gl_global_share_context() == deferredShareContext)
        qt_gl_set_global_share_context(nullptr);
    delete deferredShareContext;
    deferredShareContext = nullptr;
}

} // namespace

void PrepareWebEngine()
{
    // Qt reads this attribute while the application object is being built, so setting it later has
    // no effect.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // When an application or a shared context already exists, deferredShareContext stays null and
    // PrepareWebEnginePage has nothing to do.
    if (!QCoreApplication::instance() && !qt_gl_global_share_context()) {
        deferredShareContext = new QOpenGLContext;
        qt_gl_set_global_share_context(deferredShareContext);
        // Gone before the application takes its window system down.
        qAddPostRoutine(freeDeferredShareContext);
    }
    // A value the user has set, whatever it is, is left as it stands.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        // The user's own flags are kept and the switch is added once. With no flags set, "" + "
        // --disable-gpu" is trimmed to "--disable-gpu".
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--disable-gpu"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
    }
}

void PrepareWebEnginePage()
{
    // The exchange marks the attempt before it is made, so a create() that fails is not tried
    // again with each new page. There is no lock: this relies on being called in the GUI thread
    // only.
    if (!deferredShareContext || std::exchange(deferredShareContextTried, true))
        return;
    // Screen and format must be set before create(), which builds the context from them.
    deferredShareContext->setScreen(QGuiApplication::primaryScreen());
    deferredShareContext->setFormat(QSurfaceFormat::defaultFormat());
    // A failure is only logged, and the page is still made.
    if (!deferredShareContext->create())
        spdlog::info("No shared GL context: the browser pages draw without the GPU");
}

// ---------------------------------------------------------------- download guard

TMdrIEDownloadManager::TMdrIEDownloadManager(QObject *Owner) : QObject(Owner) {}

bool TMdrIEDownloadManager::Attach(QWebEnginePage *Web)
{
    if (!Web)
        return false;
    // Without this, attaching again would leave the old connection in place, and one download
    // could be handled twice.
    if (FWeb)
        disconnect(FWeb->profile(), nullptr, this, nullptr);
    FWeb = Web;
    // The signal belongs to the profile, not the page, so it also fires for other pages that use
    // the same profile.
    connect(Web->profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *download) { DownloadRequested(download); });
    return true;
}

void TMdrIEDownloadManager::DownloadRequested(QWebEngineDownloadRequest *Download)
{
    // Getters share the default profile, so each manager hears of every page's downloads and must
    // leave those of other pages to their own managers.
    if (!Download || Download->page() != FWeb)
        return;
    const QString url = Download->url().toString();
    spdlog::debug("Hidden page refused a download of {}", platform::redactUrl(url).toStdString());
    if (OnDownloadUrl)
        OnDownloadUrl(this, url);
    Download->cancel();
}

// ---------------------------------------------------------------- the page getter

TfmWebContentGetter::TfmWebContentGetter(QObject *Owner) : QObject(Owner)
{
    // The shared context has to be created before the browser engine starts with the first page.
    PrepareWebEnginePage();
    FAddressGuard = new WebPageAddressGuard;
    FPage = new WebContentPage(QWebEngineProfile::defaultProfile(), this, FAddressGuard, [this] { FrameComplete(); });
    FAddressGuard->setParent(FPage); // it outlives the page's own clean-up
    FPage->setAudioMuted(true);
    FPage->setVisible(true); // scripts and timers run as in a shown page
    QWebEngineSettings *settings = FPage->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    FDownloadManager = new TMdrIEDownloadManager(this);
    FDownloadManager->Attach(FPage);
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) { DocumentComplete(ok); });
}

TfmWebContentGetter::~TfmWebContentGetter()
{
    FinishWait();
}

QWebEnginePage *TfmWebContentGetter::Page() const
{
    return FPage;
}

bool TfmWebContentGetter::InPageThread() const
{
    return QThread::currentThread() == thread();
}

QString TfmWebContentGetter::URL() const
{
    std::lock_guard lock(FLock);
    return FURL;
}

QString TfmWebContentGetter::HtmlText() const
{
    std::lock_guard lock(FLock);
    return FHtmlText;
}

QString TfmWebContentGetter::PageText() const
{
    std::lock_guard lock(FLock);
    return FPageText;
}

QString TfmWebContentGetter::Cookie() const
{
    std::lock_guard lock(FLock);
    return FCookie;
}

// A null Cookie keeps the stored one. TakeDocument uses this to empty the texts of a failed visit
// without losing the cookie it has just read.
void TfmWebContentGetter::SetTexts(const QString &Html, const QString &Text, const QString *Cookie)
{
    std::lock_guard lock(FLock);
    FHtmlText = Html;
    FPageText = Text;
    if (Cookie)
        FCookie = *Cookie;
}

void TfmWebContentGetter::SetCallbacks(TGetterEvent Done, TGetterEvent Failed)
{
    std::lock_guard lock(FLock);
    OnHtmlDone = std::move(Done);
    OnHtmlFailed = std::move(Failed);
}

// Returns a copy, so the callback runs after FLock is released. FLock is not recursive: a callback
// that reads HtmlText() while it was held would deadlock.
TfmWebContentGetter::TGetterEvent TfmWebContentGetter::Callback(TGetterEvent TfmWebContentGetter::*Event) const
{
    std::lock_guard lock(FLock);
    return this->*Event;
}

void TfmWebContentGetter::FinishWait()
{
    {
        std::lock_guard lock(FLock);
        FDone = true;
    }
    FDoneEvent.notify_all();
}

namespace {

// Waits until done() or the time is up. The page's own thread keeps its
// events going (the page needs them); other threads sleep on the event.
bool waitUntil(bool inPageThread, std::mutex &lock, std::condition_variable &event,
               const std::function<bool()> &done, int timeoutMs, bool honourExiting)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a time-out of 0.
    while (!done()) {
        if (deadline.hasExpired() || (honourExiting && IsExiting()))
            return false;
        if (inPageThread) {
            // processEvents returns as soon as nothing is pending; the short sleep keeps this loop
            // from using a whole core.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            std::unique_lock guard(lock);
            // The condition is tested without the lock, so a notice can fall between the test and
            // this wait. The 250 ms slice limits that delay, and also how late the deadline or an
            // exit is seen.
            event.wait_for(guard, std::chrono::milliseconds(250));
        }
    }
    return true;
}

} // namespace

bool TfmWebContentGetter::WaitUntil(const std::function<bool()> &Done, int TimeoutMs)
{
    return waitUntil(InPageThread(), FLock, FDoneEvent, Done, TimeoutMs, true);
}

std::unique_lock<std::recursive_mutex> TfmWebContentGetter::Reserve()
{
    std::unique_lock reservation(FVisitLock, std::defer_lock);
    // Another thread may simply block. The page's thread may not: the holder's visit needs that
    // thread's events to finish, so blocking here would leave both waiting for ever.
    if (!InPageThread()) {
        reservation.lock();
        return reservation;
    }
    while (!reservation.try_lock()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return reservation;
}

std::unique_lock<std::recursive_mutex> TfmWebContentGetter::TryReserve(int TimeoutMs)
{
    std::unique_lock reservation(FVisitLock, std::defer_lock);
    // QDeadlineTimer takes -1 as "never expires", so negative values are raised to 0.
    const QDeadlineTimer deadline(qMax(0, TimeoutMs));
    const bool pageThread = InPageThread();
    // The lock is tried before the deadline is looked at, so a TimeoutMs of 0 means exactly one
    // try.
    while (!reservation.try_lock()) {
        if (deadline.hasExpired() || IsExiting())
            break;
        if (pageThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(pageThread ? 2 : 10));
    }
    return reservation;
}

void TfmWebContentGetter::Navigate(const QString &Url, quint64 Visit)
{
    // A queued call can arrive after a newer visit has begun; loading its address then would
    // replace the newer page.
    if (Visit != FVisit)
        return;
    // An address that cannot be fetched ends the visit as a failed load at once, so a waiting
    // caller does not sit out the whole time-out.
    if (!TUltraLinkUrls::IsFetchable(Url)) {
        spdlog::debug("Hidden page does not visit {}", platform::redactUrl(Url).toStdString());
        DocumentComplete(false);
        return;
    }
    FPage->load(QUrl(Url.trimmed()));
}

// The guard is in place before anything of the visit can load. The cookie is not cleared here: the
// old one stays until a document is read.
quint64 TfmWebContentGetter::BeginVisit(const QString &Url, const platform::AddressGuard &Guard)
{
    FAddressGuard->setGuard(Guard);
    {
        std::lock_guard lock(FLock);
        FURL = Url;
        FHtmlText.clear();
        FPageText.clear();
        FDone = false;
    }
    FStopped = false;
    FLoading = true;
    return ++FVisit;
}

void TfmWebContentGetter::VisitUrl(const QString &Url, const platform::AddressGuard &Guard)
{
    // The lock is recursive, so a caller that already holds Reserve() around its callbacks and
    // visit passes straight through.
    const auto reservation = Reserve();
    const quint64 visit = BeginVisit(Url, Guard);
    if (InPageThread())
        Navigate(Url, visit);
    else
        QMetaObject::invokeMethod(this, [this, Url, visit] { Navigate(Url, visit); }, Qt::QueuedConnection);
    if (!waitUntil(InPageThread(), FLock, FDoneEvent, [this] { return FDone.load(); }, VisitTimeoutMs, true)) {
        spdlog::debug("Hidden page: no complete document of {} in time", platform::redactUrl(Url).toStdString());
        // FLoading stays set, as the page may still be loading: a later StopVisit can then still
        // stop it.
        FDone = true;
        ReadCurrentDocument();
    }
}

// Queued even in the page's own thread, so no callback runs before this returns. Unlike VisitUrl
// it takes no reservation itself.
void TfmWebContentGetter::VisitUrlAsync(const QString &Url, const platform::AddressGuard &Guard)
{
    const quint64 visit = BeginVisit(Url, Guard);
    QMetaObject::invokeMethod(this, [this, Url, visit] { Navigate(Url, visit); }, Qt::QueuedConnection);
}

void TfmWebContentGetter::StopVisit()
{
    if (FStopped.exchange(true) || !FLoading)
        return;
    // Cleared so that the wait below is for the stop itself: DocumentComplete sees FStopped and
    // sets FDone again without calling back. This wait is not cut short by an exiting program.
    FDone = false;
    QMetaObject::invokeMethod(this, [this] { FPage->triggerAction(QWebEnginePage::Stop); },
                              InPageThread() ? Qt::DirectConnection : Qt::QueuedConnection);
    // In the page's thread the wait keeps events going, so the stop notice
    // arrives at once instead of after the whole time-out.
    if (!waitUntil(InPageThread(), FLock, FDoneEvent, [this] { return FDone.load(); }, StopTimeoutMs, false))
        FDone = true;
}

void TfmWebContentGetter::DocumentComplete(bool Ok)
{
    if (FStopped) {
        FLoading = false;
        FStopped = false;
        FinishWait();
        return;
    }
    // The script answers later; the number taken now lets TakeDocument tell whether another visit
    // has begun in between.
    const quint64 visit = FVisit;
    if (!Ok && !FLoading)
        return; // a navigation the page started itself went nowhere (a refused download)
    if (!Ok) {
        const QString noCookie;
        // A failed load takes the normal route with an empty "complete" answer: both HTML entries
        // are empty, so OnHtmlFailed is called.
        TakeDocument(visit, QVariantList{QStringLiteral("complete"), QString(), QString(), noCookie, QString()}, true);
        return;
    }
    // The answer may come after the getter is deleted; the QPointer is null by then.
    QPointer<TfmWebContentGetter> self(this);
    FPage->runJavaScript(QString::fromLatin1(readDocumentScript), QWebEngineScript::ApplicationWorld,
                         [self, visit](const QVariant &result) {
                             if (self)
                                 self->TakeDocument(visit, result, true);
                         });
}

void TfmWebContentGetter::FrameComplete()
{
    // Frames that finish before the page count for nothing; later ones
    // (loaded by a script) read the page again, as a new completion.
    if (FStopped || FLoading)
        return;
    DocumentComplete(true);
}

void TfmWebContentGetter::TakeDocument(quint64 Visit, const QVariant &Result, bool Notify)
{
    if (Visit != FVisit)
        return; // the answer of an earlier visit
    // In the script's order: 0 ready state, 1 whole HTML, 2 visible text, 3 cookie, 4 the body's
    // inner HTML. value() gives an empty entry past the end, so a script without a result reads as
    // empty strings.
    const QVariantList parts = Result.toList();
    const QString readyState = parts.value(0).toString();
    // A document still at "interactive", say, is no completion: the visit goes on waiting for the
    // next notice.
    if (Notify && readyState != u"complete")
        return;
    const QString cookie = parts.value(3).toString();
    QString html = parts.value(1).toString();
    const QString text = parts.value(2).toString();
    // A document read before it is complete, as after a time-out, gives its body's inner HTML
    // instead of the whole document.
    if (readyState != u"complete" || html.isEmpty())
        html = parts.value(4).toString();
    if (!Notify) {
        SetTexts(html, text, &cookie);
        return;
    }
    // Cleared before the callbacks, so a StopVisit called from one finds nothing loading and
    // returns without waiting.
    FLoading = false;
    SetTexts(html, text, &cookie);
    // The callbacks run before a waiting visit returns, so what they took is
    // there when it does.
    if (!html.isEmpty()) {
        if (const TGetterEvent done = Callback(&TfmWebContentGetter::OnHtmlDone))
            done(this);
    } else {
        SetTexts({}, {}, nullptr);
        if (const TGetterEvent failed = Callback(&TfmWebContentGetter::OnHtmlFailed))
            failed(this);
    }
    // A callback may have called StopVisit; left set, the mark would make FrameComplete ignore the
    // frames that finish later.
    FStopped = false;
    FinishWait();
}

void TfmWebContentGetter::ReadCurrentDocument()
{
    if (FStopped)
        return;
    // Shared with the script's answer, which may come after the wait below has given up and this
    // call has returned.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    const quint64 visit = FVisit;
    QPointer<TfmWebContentGetter> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, visit, answered] {
            if (!self)
                return;
            self->FPage->runJavaScript(QString::fromLatin1(readDocumentScript), QWebEngineScript::ApplicationWorld,
                                       [self, visit, answered](const QVariant &result) {
                                           if (self) {
                                               // The texts are stored before the flag is set, so
                                               // the waiting caller finds them when it wakes.
                                               self->TakeDocument(visit, result, false);
                                               *answered = true;
                                               self->FDoneEvent.notify_all();
                                           }
                                       });
        },
        InPageThread() ? Qt::DirectConnection : Qt::QueuedConnection);
    waitUntil(InPageThread(), FLock, FDoneEvent, [answered] { return answered->load(); }, 10000, true);
}

// ---------------------------------------------------------------- lending pages

void SetWebContentGetterFactory(TWebContentGetterFactory Factory)
{
    std::lock_guard lock(factoryLock);
    factoryHook() = std::move(Factory);
}

TWebContentGetterFactory WebContentGetterFactory()
{
    // The copy lets GetWebContentGetter call the factory with the lock released, even if it is
    // replaced meanwhile.
    std::lock_guard lock(factoryLock);
    return factoryHook();
}

TfmWebContentGetter *GetWebContentGetter(const QString &Name)
{
    if (const TWebContentGetterFactory factory = WebContentGetterFactory()) {
        // A factory answers nullptr for a name it does not know. The page made below is not
        // remembered under that name, so asking again makes another.
        if (TfmWebContentGetter *getter = factory(Name))
            return getter;
    }
    QCoreApplication *app = QCoreApplication::instance();
    return MakeWebContentGetterIn(app, [app] { return new TfmWebContentGetter(app); });
}

namespace {

// Shared by the waiting thread and the queued call, either of which may leave first. done with a
// null page means that nothing was made.
struct MadeGetter
{
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    TfmWebContentGetter *page = nullptr;
};

// Held by the queued call only: whether the call runs or is dropped with its
// context object, its end answers the waiting thread.
struct MadeGetterAnswer
{
    explicit MadeGetterAnswer(std::shared_ptr<MadeGetter> made)
        : state(std::move(made))
    {}
    // A copy would report the end when it was destroyed, while the call could still be running.
    MadeGetterAnswer(const MadeGetterAnswer &) = delete;
    MadeGetterAnswer &operator=(const MadeGetterAnswer &) = delete;
    ~MadeGetterAnswer()
    {
        {
            std::lock_guard lock(state->lock);
            state->done = true;
        }
        state->answered.notify_all();
    }

    std::shared_ptr<MadeGetter> state;
};

} // namespace

TfmWebContentGetter *MakeWebContentGetterIn(QObject *Context, std::function<TfmWebContentGetter *()> Make)
{
    if (!Context || IsExiting())
        return nullptr;
    // Queueing from this thread and then waiting would block the very event loop that has to run
    // the call.
    if (QThread::currentThread() == Context->thread())
        return Make();
    auto state = std::make_shared<MadeGetter>();
    auto answer = std::make_shared<MadeGetterAnswer>(state);
    // The answer is moved into the call, leaving no reference here. If one were kept, dropping the
    // call would not destroy the answer, and the wait below would last until the program exits.
    QMetaObject::invokeMethod(
        Context,
        [answer = std::move(answer), Make = std::move(Make)] {
            if (IsExiting())
                return; // the caller has given up
            TfmWebContentGetter *page = Make();
            std::lock_guard lock(answer->state->lock);
            answer->state->page = page;
        },
        Qt::QueuedConnection);
    std::unique_lock lock(state->lock);
    // Waits in slices of 100 ms, because nothing signals this condition when the program begins to
    // exit.
    while (!state->done) {
        if (IsExiting())
            return nullptr;
        state->answered.wait_for(lock, std::chrono::milliseconds(100));
    }
    return state->page;
}
