/*
 * Imports search keywords and a title from a web page, or takes keywords from a ";" list. A page
 * import goes through Start, which runs a work function on a worker thread, lets it fill an Answer
 * there and hands that to Finish through Synchronize. The work functions use copies of the
 * settings taken beforehand and leave Keywords and ListTitle alone. FThread doubles as the busy
 * mark, so one import runs at a time, and it is released in a posted call just before OnLoadDone.
 */
#include "artistsets/BatchSongListMan.h"

#include "artistsets/SongListDocument.h"
#include "foundation/HttpGet.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraThread.h"
#include "web/UltraHtmlParser.h"
#include "web/WebContentGetter.h"

#include <QFileInfo>
#include <QObject>
#include <QTimer>
#include <QUrl>

ULTRA_REGISTER_CLASS(TBatchSongListMan)

namespace {

// Scheme, host and port of a web address; empty for anything else.
QString rootOf(const QString &Url)
{
    const QUrl url(Url.trimmed());
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QString();
    // The port survives and no slash is left at the end, so callers append paths that begin with
    // one.
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString prefixed(const QString &Root, const QString &Path)
{
    // A bare path such as "/pubalbum/" would match pages of any site, so an unusable root gives an
    // empty prefix instead.
    return Root.isEmpty() ? QString() : Root + Path;
}

int indexOfContained(const QStringList &Prefixes, const QString &Url)
{
    if (Url.isEmpty())
        return -1;
    // Empty prefixes are skipped because contains() finds empty text in every address. They still
    // hold their place: with an empty first entry, a hit on the second returns 1.
    for (int i = 0; i < Prefixes.size(); ++i)
        if (!Prefixes.at(i).isEmpty() && Url.contains(Prefixes.at(i), Qt::CaseInsensitive))
            return i;
    return -1;
}

} // namespace

// Filled by the worker and applied by Finish. Left at its defaults, it changes neither Keywords
// nor ListTitle and reports failure.
struct TBatchSongListMan::Answer
{
    bool Ok = false;
    bool SetKeywords = false; // a page without links leaves them
    bool SetTitle = false;
    QString Title;
    QStringList Keywords;
};

TBatchSongListMan::TBatchSongListMan(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FContext(std::make_unique<QObject>())
{
    SetRoots(QString(), QString(), QString());
}

TBatchSongListMan::~TBatchSongListMan()
{
    // The flag goes up before the thread is ended, so a worker that comes out of its fetch returns
    // without calling Finish.
    if (FCancel)
        FCancel->store(true);
    TerminateAndFreeThread(FThread);
}

void TBatchSongListMan::SetRoots(const QString &PortalHomeUrl, const QString &SongListRootUrl,
                                 const QString &SearchRootUrl)
{
    const QString portal = rootOf(PortalHomeUrl);
    // The order fixes what FindSongListUrlTag returns: 0 for the song-list root, 1 and 2 for the
    // two portal paths.
    SongListUrlTags = {prefixed(rootOf(SongListRootUrl), QStringLiteral("/")),
                       prefixed(portal, QStringLiteral("/pubalbum/")),
                       prefixed(portal, QStringLiteral("/pubsongs.jsp"))};
    SearchUrls = {prefixed(rootOf(SearchRootUrl), QStringLiteral("/m?"))};
}

bool TBatchSongListMan::LoadSettings(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return false;
    TUltraRegIniFile ini;
    ini.SetPath(FileName);
    const QString section = QStringLiteral("General");
    // A key that is absent falls back to empty text, which switches its prefixes off; earlier
    // roots are not kept.
    SetRoots(ini.ReadStringFrom(section, QStringLiteral("HomeUrl"), QString()),
             ini.ReadStringFrom(section, QStringLiteral("SongListRootUrl"), QString()),
             ini.ReadStringFrom(section, QStringLiteral("SearchRootUrl"), QString()));
    return true;
}

int TBatchSongListMan::FindSongListUrlTag(const QString &Url) const
{
    return indexOfContained(SongListUrlTags, Url);
}

int TBatchSongListMan::IndexOfSearchUrl(const QString &Url) const
{
    return indexOfContained(SearchUrls, Url);
}

bool TBatchSongListMan::SetKeywordsText(const QString &Text)
{
    if (Text.isEmpty())
        return false;
    Keywords.clear();
    // Reading stops at the first empty part: "a;b;;c" gives a and b, and a leading ";" gives an
    // empty list, still with true.
    for (const QString &part : Text.split(u';')) {
        if (part.isEmpty())
            break;
        Keywords.append(part);
    }
    return true;
}

bool TBatchSongListMan::ReadLinkedPage(const QString &Html, QString &Title, QStringList &Found)
{
    Title.clear();
    const qsizetype open = Html.indexOf(QStringLiteral("<TITLE>"), 0, Qt::CaseInsensitive);
    if (open >= 0) {
        const qsizetype from = open + 7;
        const qsizetype close = Html.indexOf(QStringLiteral("</TITLE>"), from, Qt::CaseInsensitive);
        if (close >= 0)
            Title = Html.mid(from, close - from);
    }
    TUltraHtmlParser parser;
    parser.SetHtmlText(Html);
    parser.LinkParser()->ParseLinks();
    const QStringList &links = parser.LinkParser()->Links;
    // Found is cleared only after this test, so a page without links leaves the caller's list
    // alone, while one with other links only yields an empty list and true.
    if (links.isEmpty())
        return false;
    Found.clear();
    for (const QString &link : links) {
        const qsizetype at = link.indexOf(SongListLinkPrefix, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // Text before the prefix is ignored and the rest is taken undecoded. Of keywords that
        // differ only in case, the first spelling stays.
        const QString keyword = link.mid(at + SongListLinkPrefix.size());
        if (!Found.contains(keyword, Qt::CaseInsensitive))
            Found.append(keyword);
    }
    return true;
}

bool TBatchSongListMan::LoadLinkedKeywords(const QString &Url)
{
    if (Url.isEmpty())
        return false;
    const int timeout = LinkedPageTimeoutMs;
    return Start([Url, timeout](Answer &Result) {
        const QString html = HttpGetText(Url, timeout);
        // A failed fetch leaves both Set flags false, so the old keywords and title survive.
        if (html.isEmpty())
            return;
        Result.SetTitle = true;
        Result.SetKeywords = ReadLinkedPage(html, Result.Title, Result.Keywords);
        Result.Ok = Result.SetKeywords && !Result.Keywords.isEmpty();
    });
}

bool TBatchSongListMan::LoadPortalSongList(const QString &Url)
{
    if (Url.isEmpty())
        return false;
    const int timeout = PortalPageTimeoutMs;
    const QString name = PageGetterName;
    const QStringList searchUrls = SearchUrls;
    const QString key = SearchQueryKey;
    return Start([Url, timeout, name, searchUrls, key](Answer &Result) {
        // Whatever happens, the list starts empty.
        Result.SetKeywords = true;
        // The page is the main window's and stays; the reservation keeps
        // other callers off it for this one visit.
        TfmWebContentGetter *getter = GetWebContentGetter(name);
        if (!getter)
            return;
        // The timeout belongs to the shared page, so it is swapped and restored under the
        // reservation. Text and address are read under it too, before another caller's visit can
        // replace them.
        auto lock = getter->Reserve();
        const int saved = getter->VisitTimeoutMs;
        getter->VisitTimeoutMs = timeout;
        getter->VisitUrl(Url);
        getter->VisitTimeoutMs = saved;
        const QString html = getter->HtmlText();
        const QString pageUrl = getter->URL().isEmpty() ? Url : getter->URL();
        lock.unlock();
        if (html.isEmpty())
            return;
        const auto isSearch = [&searchUrls](const QString &Address) {
            return indexOfContained(searchUrls, Address) >= 0;
        };
        TSongListDocumentResult walked = WalkSongListDocument(html, pageUrl, isSearch, key);
        Result.SetTitle = true;
        Result.Title = walked.Title;
        Result.Keywords = walked.Keywords;
        Result.Ok = walked.Found;
    });
}

bool TBatchSongListMan::Start(std::function<void(Answer &)> Work)
{
    if (FThread)
        return false;
    // The worker holds its own share, so the raw pointer in the cancel scope stays valid even
    // after FCancel is reset.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    FCancel = cancel;
    auto *thread = new TUltraThread;
    thread->OnExecute = [this, cancel, Work = std::move(Work)](TUltraThread *self) {
        auto result = std::make_shared<Answer>();
        {
            THttpCancelScope scope(cancel.get());
            Work(*result);
        }
        if (cancel->load())
            return;
        // Cancel was tested on the worker; Terminated() covers the time until the GUI thread takes
        // this call.
        self->Synchronize([this, self, result] {
            if (!self->Terminated())
                Finish(*result);
        });
    };
    FThread = thread;
    thread->Resume();
    return true;
}

void TBatchSongListMan::Finish(const Answer &Result)
{
    if (Result.SetKeywords)
        Keywords = Result.Keywords;
    if (Result.SetTitle)
        ListTitle = Result.Title;
    FCancel.reset();
    // Told once the thread is through, so that the answer may start the
    // next import.
    QTimer::singleShot(0, FContext.get(), [this, Ok = Result.Ok] {
        // Finish runs inside the worker's Synchronize, where waiting for that worker would block
        // both, hence the posted call. FContext is its receiver, so destroying the manager drops
        // it.
        TerminateAndFreeThread(FThread);
        if (OnLoadDone)
            OnLoadDone(this, Ok);
    });
}
