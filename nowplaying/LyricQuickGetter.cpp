/*
 * Turns a keyword into a saved ".lrc" file in two stages, each on a worker thread of its own.
 * Search fetches and parses the result page, and its links are posted to a message window on the
 * GUI thread; HandleLinks picks one there, and StartDownload starts the second worker, which
 * writes the file and posts the outcome. Workers share only a Job with the getter, and it names
 * the getter by id and generation. A report is therefore matched through the id map and dropped
 * when the getter is gone or has moved on to a newer generation.
 */
#include "nowplaying/LyricQuickGetter.h"

#include "foundation/AppPaths.h"
#include "foundation/HttpGet.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/UltraThread.h"
#include "foundation/UltraWebUtils.h"
#include "foundation/UltraXMLUtils.h"
#include "platform/MessageWindow.h"
#include "platform/Paths.h"
#include "web/UltraHtmlParser.h"
#include "web/UltraLinkUrls.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <atomic>
#include <unordered_map>

ULTRA_REGISTER_CLASS(TLyricUrlItem)

namespace {

constexpr int PageTimeoutMs = 30000;
// The wait before a busy chooser is asked again; this repeats for as long as it stays busy.
constexpr int ChooserRetryMs = 500;

TLyricQuickGetter::TLinkChooser &linkChooser()
{
    // Created on first use, so a chooser can be installed before any getter exists.
    static TLyricQuickGetter::TLinkChooser chooser;
    return chooser;
}

// Ids start at 1 and are not reused, so a late report for a freed getter cannot reach a newer one,
// even one at the same address.
quint64 nextGetterId()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The page's folder address, what relative links on it count from.
QString pageFolder(const QString &pageUrl)
{
    qsizetype end = 0;
    while (end < pageUrl.size() && pageUrl[end] != u'?' && pageUrl[end] != u'#')
        ++end;
    return TUltraWebUtils::ExtractUrlPath(pageUrl.left(end));
}

// Link as an absolute http, https or ftp address; empty for any other.
QString fetchableLink(const QString &link, const QString &pageUrl)
{
    if (TUltraLinkUrls::IsFetchable(link))
        return link;
    // A link with a scheme of its own ("javascript:", "file:") stays out.
    if (TUltraLinkUrls::MakeAbsolute(link, QString()).isEmpty() || link.contains(QLatin1String("://")))
        return QString();
    // The resolved address is tested again, because its scheme comes from the page address.
    const QString resolved = TUltraWebUtils::ResolveUrl(link, pageFolder(pageUrl));
    return TUltraLinkUrls::IsFetchable(resolved) ? resolved : QString();
}

} // namespace

// ---------------------------------------------------------------- settings and links

TLyricGetSettings::TLyricGetSettings(TUltraComponent *owner) : TUltraComponent(owner) {}

void TLyricGetSettings::Assign(const TUltraComponent &source)
{
    // A source of another class leaves the settings as they are, without an error.
    if (const auto *other = dynamic_cast<const TLyricGetSettings *>(&source)) {
        DefaultLyricAutoSelect = other->DefaultLyricAutoSelect;
        LyricAutoSearch = other->LyricAutoSearch;
    }
}

TLyricUrlItem::TLyricUrlItem(TUltraComponent *owner) : TUltraItemObject(owner)
{
    ResetFields();
}

void TLyricUrlItem::ResetFields()
{
    Url.clear();
    Title.clear();
    Artist.clear();
}

// Copies the three texts only; the children of the source are not taken over.
void TLyricUrlItem::Assign(const TUltraComponent &source)
{
    if (const auto *other = dynamic_cast<const TLyricUrlItem *>(&source)) {
        Url = other->Url;
        Title = other->Title;
        Artist = other->Artist;
    }
}

TLyricUrlItem *TLyricUrlItem::AddLink(const QString &Link, const QString &PageUrl)
{
    // The file name is what follows the last separator of either kind, its
    // extension what follows its last dot.
    QString path = Link;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || fileName.mid(dot).compare(QLatin1String(".lrc"), Qt::CaseInsensitive) != 0)
        return nullptr;
    // The address is checked before a child is created, so a rejected link leaves no empty entry
    // behind.
    const QString url = fetchableLink(Link, PageUrl);
    if (url.isEmpty())
        return nullptr;
    auto *item = new TLyricUrlItem(this);
    Add(item);
    item->Url = url;
    const QString name = fileName.left(dot);
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    // Only the first dash splits: "A-B-C" gives Title "A" and Artist "B-C". Without a dash both
    // stay empty and the link is known by its Url alone.
    if (dash >= 0) {
        item->Title = name.left(dash);
        item->Artist = name.mid(dash + 1);
    }
    return item;
}

// ---------------------------------------------------------------- reports of the workers

// The GUI thread's end of every getter's workers: they post here, naming the
// getter by its id, and the report is handed to the getter if it still
// exists.
struct TLyricGetterNotices
{
    // What a search worker hands over. The worker fills the items before posting and does not
    // change them afterwards, so they need no lock.
    struct Links
    {
        QString html;
        std::shared_ptr<TLyricUrlItem> items;
    };

    TLyricGetterNotices()
        : linksFound(platform::registerMessage(u"LyricGetter_LinksFound"))
        , downloaded(platform::registerMessage(u"LyricGetter_Downloaded"))
    {
        // wParam carries the getter's id and lParam its generation, as Job::post packs them. A
        // message whose data has another type gives a null pointer here and is ignored.
        window.setHandler(linksFound, [this](const platform::Message &m) {
            const auto *links = std::any_cast<Links>(&m.data);
            if (links)
                handleLinks(quint64(m.wParam), quint64(m.lParam), links->html, links->items);
            return qintptr(0);
        });
        // Only the id is checked here; HandleDownloaded compares the generation itself.
        window.setHandler(downloaded, [this](const platform::Message &m) {
            const bool *done = std::any_cast<bool>(&m.data);
            if (TLyricQuickGetter *getter = find(quint64(m.wParam)); getter && done)
                getter->HandleDownloaded(quint64(m.lParam), *done);
            return qintptr(0);
        });
    }

    // Created with the first getter, in the GUI thread, and kept.
    static TLyricGetterNotices &instance()
    {
        // Never deleted, so a getter destroyed late in the program can still remove itself from
        // the map.
        static auto *notices = new TLyricGetterNotices;
        return *notices;
    }

    TLyricQuickGetter *find(quint64 id) const
    {
        const auto found = getters.find(id);
        return found == getters.end() ? nullptr : found->second;
    }

    // Reached from the posted message and again from the retry timer of HandleLinks. Both may come
    // late, so id and generation are checked on each call.
    void handleLinks(quint64 id, quint64 generation, const QString &html,
                     const std::shared_ptr<TLyricUrlItem> &items)
    {
        TLyricQuickGetter *getter = find(id);
        if (getter && getter->FGeneration == generation)
            getter->HandleLinks(generation, html, items);
    }

    // A worker that ended is freed on the GUI thread.
    void adopt(TUltraThread *thread)
    {
        // Workers are keyed by a counter and not by pointer: a queued call to reap that arrives
        // after finishWorkers has freed the thread finds no entry and does nothing.
        const quint64 id = ++lastWorker;
        workers.emplace(id, thread);
        // Queued with the window as context, so the thread object is destroyed on the window's
        // thread and not from within its own finished signal.
        QObject::connect(thread, &QThread::finished, &window, [this, id] { reap(id); }, Qt::QueuedConnection);
    }

    void reap(quint64 id)
    {
        const auto found = workers.find(id);
        if (found == workers.end() || !found->second->isFinished())
            return;
        // The finished signal comes shortly before the thread has really ended, and a QThread must
        // not be destroyed while it runs.
        found->second->wait();
        workers.erase(found);
    }

    bool finishWorkers(int timeoutMs)
    {
        // One deadline covers all workers together: with 5000 ms and three workers the loop waits
        // about 5000 ms in total, not 15000. Once it has passed, workers that have already ended
        // are still freed and the others stay in the map.
        const QDeadlineTimer deadline(timeoutMs);
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->second->wait(deadline))
                it = workers.erase(it);
            else
                ++it;
        }
        return workers.empty();
    }

    platform::MessageWindow window;
    platform::MessageId linksFound;
    platform::MessageId downloaded;
    std::unordered_map<quint64, TLyricQuickGetter *> getters;
    std::unordered_map<quint64, std::unique_ptr<TUltraThread>> workers;
    quint64 lastWorker = 0;
};

// The state a getter and its worker share, kept alive by whichever holds it longer. The getter's
// thread sets stopped and the worker reads it; the worker sets finished and Searching reads it.
// The other fields are filled in before the thread starts and stay unchanged, so they are not
// atomic.
struct TLyricQuickGetter::Job
{
    quint64 getter = 0;
    quint64 generation = 0;
    platform::WindowHandle window = 0;
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};

    void post(platform::MessageId id, std::any data) const
    {
        // This only spares needless messages. A stop that comes after the test is caught by the
        // generation check on the GUI thread.
        if (stopped.load())
            return;
        platform::Message message;
        message.id = id;
        message.wParam = qintptr(getter);
        message.lParam = qintptr(generation);
        message.data = std::move(data);
        platform::MessageWindow::post(window, std::move(message));
    }
};

// ---------------------------------------------------------------- the getter

bool TLyricQuickGetter::FinishWorkers(int TimeoutMs)
{
    return TLyricGetterNotices::instance().finishWorkers(TimeoutMs);
}

void TLyricQuickGetter::SetLinkChooser(TLinkChooser chooser)
{
    linkChooser() = std::move(chooser);
}

TLyricQuickGetter::TLyricQuickGetter(TUltraComponent *owner)
    : TUltraComponent(owner), FId(nextGetterId()), FSettings(std::make_unique<TLyricGetSettings>())
{
    TLyricGetterNotices::instance().getters[FId] = this;
}

TLyricQuickGetter::~TLyricQuickGetter()
{
    StopSearch();
    // From here on find answers nullptr for this id, which is how HandleLinks notices that a
    // chooser or handler has freed the getter.
    TLyricGetterNotices::instance().getters.erase(FId);
}

// The computed path is kept: a later change of MusicFileName takes effect only after Clear or
// SetLyricFileName with an empty value. For "/m/a.b.mp3" and no download folder the result is
// "/m/Lyrics/a.b.lrc", as only the last extension is dropped.
QString TLyricQuickGetter::LyricFileName()
{
    if (!FLyricFileName.isEmpty() || MusicFileName.isEmpty())
        return FLyricFileName;
    const QFileInfo music(platform::fromStoredPath(MusicFileName));
    const QString folder = LyricDownloadFolder.isEmpty()
                               ? withSlash(music.path()) + QLatin1String("Lyrics/")
                               : withSlash(platform::fromStoredPath(LyricDownloadFolder));
    // A failure is only logged and the path is still returned; the download then fails when it
    // opens the file.
    if (!QDir().mkpath(folder))
        spdlog::warn("Cannot create lyric folder {}", folder.toStdString());
    FLyricFileName = folder + music.completeBaseName() + QLatin1String(".lrc");
    return FLyricFileName;
}

QString TLyricQuickGetter::LyricGetIniFileName()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    const QString name = QStringLiteral("Engines/LyricGet.ini");
    return res ? res->GetLanguageFile(name) : GetResourceFile(name);
}

// True says only that the file exists. Without a SearchUrl entry in it the address becomes empty.
bool TLyricQuickGetter::LoadSearchUrl()
{
    if (!QFileInfo(LyricGetIniFileName()).isFile())
        return false;
    FSearchUrl = ConfiguredSearchUrl();
    return true;
}

QString TLyricQuickGetter::ConfiguredSearchUrl()
{
    const QString fileName = LyricGetIniFileName();
    if (!QFileInfo(fileName).isFile())
        return QString();
    TUltraRegIniFile ini;
    ini.SetPath(fileName);
    return ini.ReadStringFrom(QStringLiteral("General"), QStringLiteral("SearchUrl"), QString());
}

bool TLyricQuickGetter::IsLyricFile(const QString &FileName)
{
    const QFileInfo file(FileName);
    return !FileName.isEmpty() && file.isFile() && file.size() > 0;
}

QString TLyricQuickGetter::FormatSearchUrl(const QString &Template, const QString &Keyword)
{
    if (Template.isEmpty() || Keyword.isEmpty())
        return QString();
    QString url;
    // The keyword is encoded before it is inserted, so that characters such as "&" in it do not
    // end the query value. The whole address is escaped only after that.
    if (!TUltraTextFormat::TryFormat(Template, {TUltraWebUtils::EncodeQueryValue(Keyword)}, url))
        return QString();
    return TUltraXMLUtils::EscapeUrlChars(url);
}

bool TLyricQuickGetter::Search(const QString &Keyword)
{
    if (Keyword.isEmpty())
        return false;
    // Stored before the permission check, so Keyword() shows it even when the search is refused.
    FKeyword = Keyword;
    if (!FSettings->LyricAutoSearch)
        return false;
    // Must come before StartWorker, which copies the generation into the new job; this way reports
    // of the earlier search no longer match.
    ReleaseWorker();
    const QString pageUrl = FormatSearchUrl(FSearchUrl, FKeyword);
    const platform::MessageId linksFound = TLyricGetterNotices::instance().linksFound;
    // The body runs on the worker, so it captures copies of what it needs and not the getter.
    StartWorker([pageUrl, linksFound](const std::shared_ptr<Job> &job) {
        if (pageUrl.isEmpty())
            return;
        const QString page = HttpGetText(pageUrl, PageTimeoutMs);
        // The fetch may take up to the timeout, so a stop is looked for again before the page is
        // parsed.
        if (page.isEmpty() || job->stopped)
            return;
        TUltraHtmlParser parser;
        parser.SetHtmlText(page);
        parser.LinkParser()->ParseLinks();
        const QStringList &found = parser.LinkParser()->Links;
        if (found.isEmpty())
            return;
        auto items = std::make_shared<TLyricUrlItem>();
        for (const QString &link : found)
            items->AddLink(link, pageUrl);
        QString html = page;
        // The pairs go first: replacing single "\r" first would turn "\r\n" into two line breaks.
        html.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Posted even when AddLink kept none of the links; HandleLinks then fires OnLyricNotFound.
        job->post(linksFound, TLyricGetterNotices::Links{html, items});
    });
    return true;
}

// Runs on the GUI thread. The chooser and the handlers may free this getter or start another
// search, so after each of them the getter is looked up by the local id and its generation
// compared before any member is used.
void TLyricQuickGetter::HandleLinks(quint64 generation, const QString &html,
                                    const std::shared_ptr<TLyricUrlItem> &links)
{
    TLyricGetterNotices &notices = TLyricGetterNotices::instance();
    const quint64 id = FId;
    FLyricHtml = html;
    int chosen = -1;
    if (links->Count() > 0) {
        // DialogVisibleForced outranks the automatic choice. In automatic mode the chooser is
        // still called, with Show false, but its answer is not used and link 0 is taken.
        const bool automatic = !DialogVisibleForced && FSettings->DefaultLyricAutoSelect;
        chosen = 0;
        // A copy is called, so installing another chooser while the dialog is open does not
        // destroy the running one.
        if (const TLinkChooser chooser = linkChooser()) {
            // The dialog runs its own event loop: anything may happen to this
            // getter meanwhile, so it is looked up again afterwards.
            const int answer = chooser(this, *links, !automatic);
            TLyricQuickGetter *self = notices.find(id);
            if (!self || self->FGeneration != generation)
                return;
            if (answer == ChooserBusy && !automatic) {
                // The timer keeps the id and generation instead of the getter, so a retry after a
                // stop or a new search is dropped by handleLinks.
                QTimer::singleShot(ChooserRetryMs, &notices.window, [&notices, id, generation, html, links] {
                    notices.handleLinks(id, generation, html, links);
                });
                return;
            }
            if (!automatic)
                chosen = answer;
        }
    }
    // With three links, an answer of 2 takes the last one. The index is -1 when the page gave no
    // links or the user picked none, and that ends in OnLyricNotFound.
    const TLyricUrlItem *item = links->GetItem(chosen);
    if (!item || item->Url.isEmpty()) {
        // Cleared before the event, so Searching() is already false inside the handler.
        FJob.reset();
        Fire(OnLyricNotFound);
        return;
    }
    FLyricUrl = item->Url;
    Fire(OnLyricNotifyStartDownload);
    if (TLyricQuickGetter *self = notices.find(id); self && self->FGeneration == generation)
        self->StartDownload(self->FLyricUrl);
}

void TLyricQuickGetter::StartDownload(const QString &url)
{
    const QString target = LyricFileName();
    if (url.isEmpty() || MusicFileName.isEmpty() || target.isEmpty()) {
        FJob.reset();
        return;
    }
    // The download belongs to the search that found its link: same
    // generation, a worker of its own.
    const platform::MessageId downloaded = TLyricGetterNotices::instance().downloaded;
    StartWorker([url, target, downloaded](const std::shared_ptr<Job> &job) {
        // The worker's own reference to the job keeps the stop flag valid for the whole transfer,
        // even if the getter is freed meanwhile.
        const bool done = DownloadLyricFile(url, target, &job->stopped);
        job->post(downloaded, done);
    });
}

// Blocks the caller until the transfer ends and cannot be stopped. The outcome also goes through
// the message window, so the event fires later from the message loop, and not at all if the
// generation has changed by then.
bool TLyricQuickGetter::Download(const QString &Url)
{
    const QString target = LyricFileName();
    if (Url.isEmpty() || MusicFileName.isEmpty() || target.isEmpty())
        return false;
    const bool done = DownloadLyricFile(Url, target, nullptr);
    Job report;
    report.getter = FId;
    report.generation = FGeneration;
    report.window = TLyricGetterNotices::instance().window.handle();
    report.post(TLyricGetterNotices::instance().downloaded, done);
    return done;
}

bool TLyricQuickGetter::DownloadLyricFile(const QString &Url, const QString &FileName,
                                          const std::atomic<bool> *Stopped)
{
    const QString url = TUltraXMLUtils::EscapeUrlChars(Url);
    if (!TUltraLinkUrls::IsFetchable(url) || FileName.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and commit puts it in place, so every return before
    // that leaves an existing lyric untouched.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        spdlog::warn("Cannot write lyric file {}", FileName.toStdString());
        return false;
    }
    // The stop flag is read last, after the transfer: a stop does not cut the transfer short but
    // does discard its result. An empty body counts as a failure, so it cannot replace a good
    // lyric.
    if (!HttpGetToStream(url, &file, PageTimeoutMs) || file.size() == 0 || (Stopped && Stopped->load())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void TLyricQuickGetter::HandleDownloaded(quint64 generation, bool done)
{
    if (generation != FGeneration)
        return;
    // Reset before the event, so a handler may start the next search; nothing touches the getter
    // after Fire.
    FJob.reset();
    Fire(done ? OnLyricDownloadDone : OnLyricDownloadFailed);
}

// Gives the job the current generation without raising it. Search raises it beforehand through
// ReleaseWorker, while StartDownload keeps the number of the search it continues.
void TLyricQuickGetter::StartWorker(std::function<void(const std::shared_ptr<Job> &)> body)
{
    if (FJob)
        FJob->stopped = true;
    auto job = std::make_shared<Job>();
    job->getter = FId;
    job->generation = FGeneration;
    job->window = TLyricGetterNotices::instance().window.handle();
    FJob = job;
    auto *worker = new TUltraThread;
    worker->OnExecute = [job, body = std::move(body)](TUltraThread *) {
        body(job);
        // Set also when the body returned early without posting, so Searching() does not stay true
        // for a worker that has nothing to report.
        job->finished = true;
    };
    // Nobody waits for a worker: it is freed once it has ended, whether or
    // not anyone still wants its report.
    TLyricGetterNotices::instance().adopt(worker);
    worker->Resume();
}

void TLyricQuickGetter::ReleaseWorker()
{
    // The new number rejects reports already waiting in the message queue, while the stopped flag
    // holds back those not yet posted.
    ++FGeneration;
    if (FJob)
        FJob->stopped = true;
    FJob.reset();
}

void TLyricQuickGetter::StopSearch()
{
    ReleaseWorker();
}

bool TLyricQuickGetter::Searching() const
{
    return FJob && !FJob->finished;
}

// Both file names go together, so the next music file gets a freshly computed lyric path. A
// running worker is not stopped, and the search address, the settings and the last page are kept.
void TLyricQuickGetter::Clear()
{
    MusicFileName.clear();
    FLyricFileName.clear();
    FKeyword.clear();
    FLyricUrl.clear();
}

// An unset event is skipped. The getter may be gone on return, so callers must use only local
// values afterwards.
void TLyricQuickGetter::Fire(const TNotifyEvent &event)
{
    // A copy runs: the handler may free the getter and its events with it.
    if (const TNotifyEvent handler = event)
        handler(this);
}
