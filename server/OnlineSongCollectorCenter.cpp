/*
 * Turns an engine's definition file into a configured searcher, and each record that searcher
 * finds into a song link with usable URLs. LoadDefinition fills the settings; SetKeyText then
 * starts the searcher, whose records come back through SearcherData into a valid item. The item's
 * Process decodes and completes the record, then delivers it at once or queues it for the page
 * getter, which fetches the song page, collects its media links and delivers afterwards. Deliver
 * hands the link out through OnGetData. The page queue holds bare pointers into the engine's valid
 * items, so the two have to be emptied together, the queue first.
 */
#include "server/OnlineSongCollectorCenter.h"

#include "foundation/HttpGet.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraWebUtils.h"
#include "foundation/UltraXMLUtils.h"
#include "media/MediaFileFormat.h"
#include "media/SongLinkItems.h"
#include "platform/CodePage.h"
#include "server/BrowserPageLoan.h"
#include "server/OnlineSongSearcher.h"
#include "server/SeekwellLog.h"
#include "web/UltraHtmlParser.h"
#include "web/UltraWebCopy.h"
#include "web/WebContentGetter.h"

#include <QBuffer>
#include <QFileInfo>

#include <mutex>

ULTRA_REGISTER_CLASS(TMdrSongLinksValidItem)
ULTRA_REGISTER_CLASS(TMdrSongLinksGetterObject)

namespace {

constexpr int SongPageTimeoutMs = 5000;
const QString General = QStringLiteral("General");

QString upToZero(const QString &text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

// Type is written only when the extension is known, so a default set by the caller survives a
// miss. The extension carries its dot, as LinkFileExt returns it.
bool knownMediaExt(const QString &ext, TMdrSongType *type = nullptr)
{
    if (ext.isEmpty())
        return false;
    TMdrMediaFileFormat format;
    format.LookupExt(ext);
    if (format.Found && type)
        *type = format.SongType;
    return format.Found;
}

// A null link, or one for which the list has no first entry, gives nullptr; callers test for it
// before they touch the URL.
TMdrOnlineSongMultiUrlItem *firstUrl(TMdrOnlineSongLinkDataItem *link)
{
    return link ? link->SongUrls()->GetItem(0) : nullptr;
}

// The text an engine's hint or media tests read: the direct URL, else the URL.
QString directOrUrl(const TMdrOnlineSongMultiUrlItem *entry)
{
    if (!entry)
        return {};
    return entry->DirectUrl.isEmpty() ? entry->Url : entry->DirectUrl;
}

bool isDirectMediaLink(const QString &text)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('?')) && knownMediaExt(LinkFileExt(text));
}

// A value name of a definition file, read into Value; False (with Error)
// for a name the enumeration does not have.
template <typename Enum>
bool readValueName(TUltraRegIniFile &ini, const QString &section, const QString &key, Enum &value, QString *error)
{
    // A missing or blank value leaves Value untouched and counts as success, so callers set their
    // default before the call.
    const QString name = ini.ReadStringFrom(section, key, QString()).trimmed();
    if (name.isEmpty())
        return true;
    if (EnumValueByName(name, value))
        return true;
    if (error)
        *error = QStringLiteral("Invalid property element: %1 (%2)").arg(name, key);
    return false;
}

// Other than readValueName, this sets the default itself: a blank value gives mctAudio. Only two
// names are accepted, in any letter case.
bool readMediaType(TUltraRegIniFile &ini, TMdrMediaClassifiedType &value, QString *error)
{
    const QString name = ini.ReadStringFrom(General, QStringLiteral("MediaType2"), QString()).trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("mctAudio"), Qt::CaseInsensitive) == 0) {
        value = mctAudio;
        return true;
    }
    if (name.compare(QLatin1String("mctCustom"), Qt::CaseInsensitive) == 0) {
        value = mctCustom;
        return true;
    }
    if (error)
        *error = QStringLiteral("Invalid property element: %1 (MediaType2)").arg(name);
    return false;
}

} // namespace

QString LinkFileExt(const QString &Text)
{
    QString text = Text;
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'.')
            return text.mid(i);
        if (c == u'\\' || c == u':')
            break;
    }
    return {};
}

// ---------------------------------------------------------------- valid item

TMdrSongLinksValidItem::TMdrSongLinksValidItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FData(new TMdrOnlineSongLinkDataItem(this))
{
}

// With nullptr only the URLs go; titles and other fields keep what the previous record left in
// them.
void TMdrSongLinksValidItem::SetData(const TMdrOnlineSongLinkDataItem *Link)
{
    if (Link)
        FData->Assign(*Link);
    else
        FData->SongUrls()->Clear();
}

// Needs SetObject first: without an engine the record is dropped silently. The texts are decoded
// and the URLs completed before the choice of path, because the direct link test and the page
// fetch both read the finished URLs.
void TMdrSongLinksValidItem::Process()
{
    if (!FEngine)
        return;
    TMdrOnlineSongLinkDataItem *link = FData;
    link->SongTitle = TUltraXMLUtils::DecodeEscapes(link->SongTitle);
    link->ArtistTitle = TUltraXMLUtils::DecodeEscapes(link->ArtistTitle);
    link->AlbumTitle = TUltraXMLUtils::DecodeEscapes(link->AlbumTitle);
    for (int i = 0; i < link->SongUrls()->Count(); ++i) {
        TMdrOnlineSongMultiUrlItem *entry = link->SongUrls()->GetItem(i);
        entry->Url = FEngine->MakeAbsolute(entry->Url);
        entry->DirectUrl = FEngine->MakeAbsolute(entry->DirectUrl);
    }
    // The record already names a media file, so neither hint cutting nor a page fetch is needed,
    // whatever the engine's download type. Both URL fields get the same address.
    if (TMdrOnlineSongMultiUrlItem *first = firstUrl(link); first && isDirectMediaLink(directOrUrl(first))) {
        const QString direct = directOrUrl(first);
        first->Url = direct;
        first->DirectUrl = direct;
        Deliver();
        return;
    }
    if (FEngine->GetSongDownloadUrlType == sdutHint) {
        ExtractHintUrl();
        Deliver();
    } else {
        // This may fetch the page and deliver the link before it returns; when the getter's loop
        // is already running, the item just waits in the queue.
        FEngine->NewPageGetter()->Enqueue(this);
    }
}

void TMdrSongLinksValidItem::ExtractHintUrl()
{
    TMdrOnlineSongMultiUrlItem *first = firstUrl(FData);
    if (!first || first->DirectUrl.isEmpty())
        return;
    QString hint = first->DirectUrl.trimmed();
    if (FEngine->HintGetUrlMode == hgumInternal) {
        const QString &start = FEngine->HintUrlStartTag;
        const QString &end = FEngine->HintUrlEndTag;
        if (!start.isEmpty()) {
            // A tag that is not found leaves its side uncut. The end tag is looked for after the
            // start has been cut off, so an earlier occurrence, such as the quote inside the start
            // tag above, does not end the text too soon.
            const qsizetype at = hint.indexOf(start);
            if (at >= 0)
                hint = hint.mid(at + start.size());
        }
        if (!end.isEmpty()) {
            const qsizetype at = hint.indexOf(end);
            if (at >= 0)
                hint = hint.left(at);
        }
        // Control characters go from the middle of the text too, so an address broken over two
        // lines is joined again.
        QString kept;
        for (const QChar c : hint)
            if (c.unicode() >= 32)
                kept += c;
        hint = kept.trimmed();
    }
    first->DirectUrl = hint;
}

// Last step of all three paths. It settles the URL and song type, stamps the engine's title and
// check setting on the link, and calls OnGetData in the current thread.
void TMdrSongLinksValidItem::Deliver()
{
    if (!FEngine)
        return;
    TMdrOnlineSongLinkDataItem *link = FData;
    if (TMdrOnlineSongMultiUrlItem *first = firstUrl(link)) {
        const QString text = directOrUrl(first);
        QString protocol, user, password, host, port, path;
        TUltraWebUtils::ParseUrl(text, protocol, user, password, host, port, path);
        protocol = protocol.toLower();
        const bool webScheme = protocol.isEmpty() || protocol == QLatin1String("http") || protocol == QLatin1String("ftp");
        // The direct text replaces Url only when it ends in a known media extension; otherwise Url
        // keeps what the earlier steps put there.
        if (!text.isEmpty() && webScheme && knownMediaExt(LinkFileExt(text)))
            first->Url = text;
        // An unknown extension counts as MP3, while an address without an extension leaves the
        // record's own SongType in place.
        const QString ext = LinkFileExt(first->Url);
        if (!ext.isEmpty()) {
            TMdrSongType type = mafMP3;
            link->SongType = knownMediaExt(ext, &type) ? type : mafMP3;
        }
    }
    link->SearchSources = FEngine->EngineTitle();
    link->SongLinkChecked = FEngine->SongLinkChecked;
    // The link passed on is this item's own data. The hint item is refilled by the next record, so
    // a receiver must copy what it wants to keep.
    if (FEngine->OnGetData)
        FEngine->OnGetData(this, link);
    // Counts URLs, not records: a song page that gave three media links adds 3.
    FEngine->SearchCount += link->SongUrls()->Count();
}

void TMdrSongLinksValidItem::CollectPageLinks()
{
    if (SongLinkHtml.isEmpty() || !FEngine)
        return;
    TUltraHtmlParser parser;
    parser.SetHtmlText(SongLinkHtml);
    parser.LinkParser()->ParseLinks();
    const QStringList &links = parser.LinkParser()->Links;

    ChosenLinks.clear();
    // A link may match in several passes; it keeps the place of its first match.
    const auto choose = [&](const QString &link) {
        if (!ChosenLinks.contains(link))
            ChosenLinks.append(link);
    };
    const QString &part = FEngine->CustomDownloadFormatUrlPartText;
    if (!part.isEmpty())
        for (const QString &link : links)
            if (link.contains(part))
                choose(link);
    for (const QString &ending : FEngine->ScanLinkExts) {
        for (const QString &link : links) {
            QString text = link;
            text.replace(QLatin1Char('/'), QLatin1Char('\\'));
            // Both texts are cut to the shorter length before they are compared from the right:
            // ending ".mp3" and "x/song.mp3" give n = 4 and compare ".mp3". The test of n keeps an
            // empty link from matching.
            const qsizetype n = qMin(text.size(), ending.size());
            if (n > 0 && text.right(n).compare(ending.right(n), Qt::CaseInsensitive) == 0)
                choose(link);
        }
    }
    // Here the whole extension has to match, so a link with a query is missed; such links can only
    // be caught by the two passes above.
    for (const TMdrSongType type : {mafMP3, mafWMA}) {
        const QString wanted = QString::fromLatin1(MdrFormatTable[type].Ext);
        for (const QString &link : links)
            if (LinkFileExt(link).compare(wanted, Qt::CaseInsensitive) == 0)
                choose(link);
    }

    // From here the first entry is reused for the best link, and is created when the record has
    // none.
    TMdrOnlineSongMultiUrlItem *urls = FData->SongUrls();
    TMdrOnlineSongMultiUrlItem *first = urls->GetItem(0);
    if (!first) {
        first = urls->NewItem();
        urls->AddItem(first);
    }
    // No media link on the page: the first entry is emptied, so that the song page's own address
    // does not go out as if it were a media file.
    if (ChosenLinks.isEmpty()) {
        first->Url.clear();
        first->DirectUrl.clear();
        first->Referer = Referer;
        first->Cookie = Cookie;
        return;
    }
    // Sorting is suspended while entries are added and the list is sorted once at the end, if it
    // was sorted before.
    const bool sorted = urls->Sorted();
    urls->SetSorted(false);
    first->Url = first->DirectUrl = ChosenLinks.first();
    first->Referer = Referer;
    first->Cookie = Cookie;
    for (int i = 1; i < ChosenLinks.size(); ++i) {
        const QString &link = ChosenLinks[i];
        // Compared without regard to case and against entries the record already had. "A.mp3" and
        // "a.mp3" can both be chosen above, but only one becomes an entry.
        bool known = false;
        for (int u = 0; u < urls->Count() && !known; ++u)
            known = urls->GetItem(u)->Url.compare(link, Qt::CaseInsensitive) == 0;
        if (known)
            continue;
        auto *entry = urls->NewItem();
        entry->Url = entry->DirectUrl = link;
        entry->ConnectSpeed = 0;
        entry->Referer = Referer;
        entry->Cookie = Cookie;
        urls->AddItem(entry);
    }
    urls->SetSorted(sorted);
    if (sorted)
        urls->Sort();
    // Page links come in as the page wrote them, often relative. Process completed only the URLs
    // the record had before the page was read.
    for (int u = 0; u < urls->Count(); ++u) {
        TMdrOnlineSongMultiUrlItem *entry = urls->GetItem(u);
        entry->Url = FEngine->MakeAbsolute(entry->Url);
        entry->DirectUrl = FEngine->MakeAbsolute(entry->DirectUrl);
    }
}

// ---------------------------------------------------------------- song pages

TMdrSongLinksNewPageGetter::TMdrSongLinksNewPageGetter(TMdrSongLinksGetterObject *Engine) : FEngine(Engine)
{
}

// Defined here because the header only declares TUltraWebCopy, and the unique_ptr needs the
// complete type to delete it.
TMdrSongLinksNewPageGetter::~TMdrSongLinksNewPageGetter() = default;

// The item is not owned and must live until it leaves the queue. During a fetch FBusy keeps a new
// item waiting; during a delivery FRunning does.
void TMdrSongLinksNewPageGetter::Enqueue(TMdrSongLinksValidItem *Item)
{
    FQueue.push_back(Item);
    if (!FBusy)
        StartNext();
}

// FRunning is deliberately not touched: it belongs to a StartNext that may still be on the stack,
// which finds the queue empty and ends by itself.
void TMdrSongLinksNewPageGetter::Reset()
{
    FBusy = false;
    FQueue.clear();
}

// Cancels a running web copy but leaves the queue alone; the loop's own test of Searching decides
// whether the rest is still taken.
void TMdrSongLinksNewPageGetter::Stop()
{
    if (FWebCopy)
        FWebCopy->Cancel();
    FBusy = false;
}

void TMdrSongLinksNewPageGetter::StartNext()
{
    // Pages are fetched one after the other here; a delivery that queues
    // further pages finds this loop running.
    if (FRunning)
        return;
    FRunning = true;
    while (FEngine->OnlineSearcher()->Searching() && !FQueue.empty() && !FBusy) {
        TMdrSongLinksValidItem *head = FQueue.front();
        TMdrOnlineSongMultiUrlItem *first = firstUrl(head->Data());
        if (!first) {
            FQueue.pop_front(); // nothing to fetch: the record goes
            continue;
        }
        // The page address is saved before the fetch because CollectPageLinks overwrites the first
        // URL and copies Referer into the entries.
        head->Referer = first->Url;
        // Work that runs during the fetch sees the getter as busy, so Done does not report the
        // engine as finished.
        FBusy = true;
        const QString page = Fetch(first->Url);
        FBusy = false;
        // The head is only compared, not dereferenced, since StopRunningWork may have cleared the
        // valid items in the meantime.
        if (FQueue.empty() || FQueue.front() != head)
            continue; // emptied meanwhile by a new search or a stop
        head->SongLinkHtml = page;
        head->CollectPageLinks();
        // Removed before delivery, so that a delivery that empties or extends the queue finds this
        // item already out of it.
        FQueue.pop_front();
        head->Deliver();
    }
    FRunning = false;
}

QString TMdrSongLinksNewPageGetter::Fetch(const QString &Url)
{
    switch (FEngine->HtmlGetMode) {
    case hgmWebBrowser: return FetchBrowser(Url);
    case hgmWebCopy: return FetchWebCopy(Url);
    case hgmHttp: break;
    }
    return FetchHttp(Url);
}

// Any failure gives an empty text, which CollectPageLinks treats as a page without content. The
// text is cut at the first zero character.
QString TMdrSongLinksNewPageGetter::FetchHttp(const QString &Url)
{
    platform::HttpFetchRequest request = PrepareHttpGet(TUltraXMLUtils::EscapeUrlChars(Url), SongPageTimeoutMs);
    // The song page's address comes from a scraped result, so the searcher's guard is applied here
    // as well; the other two fetch methods do the same.
    request.addressGuard = FEngine->OnlineSearcher()->PageGuard();
    const platform::HttpFetchResult result = platform::fetchUrl(request);
    if (!result.ok) {
        if (!result.error.isEmpty())
            TSeekwellLog::Msg(QStringLiteral("Song page not fetched: %1").arg(result.error));
        return {};
    }
    return upToZero(DecodeHttpText(result.body, result.contentType));
}

QString TMdrSongLinksNewPageGetter::FetchBrowser(const QString &Url)
{
    // The page serves one request at a time; a request that cannot have it
    // in time fetches the song page over HTTP.
    TMdrBrowserPageLoan loan;
    if (!loan.Borrow(QStringLiteral("NewPage"), FEngine->SearchDeadline())) {
        TSeekwellLog::Msg(QStringLiteral("Browser page busy, song page fetched over HTTP: %1").arg(Url));
        return FetchHttp(Url);
    }
    // A loan can succeed without bringing a page of its own; the getter registered under the same
    // name is used then.
    TfmWebContentGetter *getter = loan.Page() ? loan.Page() : GetWebContentGetter(QStringLiteral("NewPage"));
    if (!getter)
        return {};
    // The callbacks run in the page's thread; the text is taken there.
    struct Shared
    {
        std::mutex lock;
        QString html;
    };
    // The callbacks share ownership of the text, so one that runs late still writes into live
    // storage and not into a finished stack frame.
    auto shared = std::make_shared<Shared>();
    getter->SetCallbacks(
        [shared](TfmWebContentGetter *page) {
            if (IsExiting())
                return;
            std::lock_guard lock(shared->lock);
            shared->html = page->HtmlText();
        },
        [shared](TfmWebContentGetter *) {
            if (IsExiting())
                return;
            std::lock_guard lock(shared->lock);
            shared->html.clear();
        });
    getter->VisitUrl(Url, FEngine->OnlineSearcher()->PageGuard());
    // The callbacks are taken off before the loan ends with this function, so the page does not
    // carry them on to its next borrower.
    getter->SetCallbacks({}, {});
    std::lock_guard lock(shared->lock);
    return shared->html;
}

// The copier is kept as a member so that Stop can cancel a copy in progress, and is reused for
// later pages.
QString TMdrSongLinksNewPageGetter::FetchWebCopy(const QString &Url)
{
    if (!FWebCopy)
        FWebCopy = std::make_unique<TUltraWebCopy>();
    FWebCopy->AddressGuard = FEngine->OnlineSearcher()->PageGuard();
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    FWebCopy->Items().Clear();
    TUltraWebCopyItem *item = FWebCopy->Items().AddItem();
    item->URL = Url;
    item->Protocol = wpHttp;
    item->TargetStream = &target;
    FWebCopy->Execute();
    // The buffer is local while the item stays in the copier's list, so the pointer is withdrawn
    // before the function can return.
    item->TargetStream = nullptr;
    if (!FWebCopy->CopyCompleted() || !item->Copied)
        return {};
    QByteArray bytes = target.data();
    // The bytes are cut at the first zero and read in the ANSI code page; unlike FetchHttp, no
    // content type is consulted.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return platform::fromAnsi(bytes);
}

// ---------------------------------------------------------------- engine

TMdrSongLinksGetterObject::TMdrSongLinksGetterObject(TUltraComponent *owner)
    : TUltraItemObject(owner),
      FSearcher(new TMdrOnlineSongSearcher(this)),
      FHintItem(new TMdrSongLinksValidItem(this))
{
    // Process and Deliver return at once without an engine, so the hint item is tied to this one
    // before a record can arrive.
    FHintItem->SetObject(this);
    FSearcher->OnGetData = [this](TMdrOnlineSongSearcher *, TMdrOnlineSongLinkDataItem *Link) { SearcherData(Link); };
    FSearcher->OnComplete = [this](TMdrOnlineSongSearcher *) {
        if (OnGetComplete)
            OnGetComplete(this);
    };
    FSearcher->OnError = [this](TMdrOnlineSongSearcher *, const QString &Text) {
        if (OnGetError)
            OnGetError(this, Text);
    };
}

// The page getter goes first, as it refers back to this engine. The searcher belongs to the
// component tree and outlives this body, so its callbacks, which capture this, are removed.
TMdrSongLinksGetterObject::~TMdrSongLinksGetterObject()
{
    FNewPageGetter.reset();
    FSearcher->OnGetData = nullptr;
    FSearcher->OnComplete = nullptr;
    FSearcher->OnError = nullptr;
}

TUltraItemObject *TMdrSongLinksGetterObject::ValidItems()
{
    if (!FValidItems)
        FValidItems = new TUltraItemObject(this);
    return FValidItems;
}

// Created on first use, so an engine that never needs a song page has none; the other methods test
// the pointer and do not create it.
TMdrSongLinksNewPageGetter *TMdrSongLinksGetterObject::NewPageGetter()
{
    if (!FNewPageGetter)
        FNewPageGetter = std::make_unique<TMdrSongLinksNewPageGetter>(this);
    return FNewPageGetter.get();
}

QString TMdrSongLinksGetterObject::MakeAbsolute(const QString &Url) const
{
    if (Url.isEmpty())
        return Url;
    // Addresses with a scheme of their own are absolute, https and ftp too.
    for (const char *prefix : {"http://", "https://", "ftp://", "www.", "mms://", "rtsp://"})
        if (Url.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return Url;
    const QString root = FSearcher->SearchRootUrl;
    if (root.isEmpty())
        return Url;
    QString path = Url;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return root.endsWith(QLatin1Char('/')) ? root + path : root + QLatin1Char('/') + path;
}

// Kept twice: the searcher has its own copy, and the one here limits the wait for the browser
// page.
void TMdrSongLinksGetterObject::SetSearchDeadline(const QDeadlineTimer &Deadline)
{
    FSearchDeadline = Deadline;
    FSearcher->SearchDeadline = Deadline;
}

// The queue is emptied before the items its pointers refer to.
void TMdrSongLinksGetterObject::StopRunningWork()
{
    if (FNewPageGetter)
        FNewPageGetter->Reset();
    if (FValidItems)
        FValidItems->Clear();
}

// Stops any work of the old definition before reading the new one. Failure returns midway, with
// the settings read so far already changed.
bool TMdrSongLinksGetterObject::LoadDefinition(const QString &FileName, QString *Error)
{
    FSearcher->NextPageTitle.clear();
    FSearcher->SearchRootUrl.clear();
    FSearcher->FormatSearchSongUrl.clear();
    StopSearch();
    StopRunningWork();
    if (!QFileInfo(FileName).isFile())
        return true;
    TUltraRegIniFile ini;
    ini.SetPath(FileName);

    FEngineTitle = ini.ReadStringFrom(General, QStringLiteral("Title"), QString());
    if (!readMediaType(ini, MediaType, Error))
        return false;
    FSearcher->NextPageTitle = ini.ReadStringFrom(General, QStringLiteral("NextPageTitle"), QString());
    FSearcher->SearchRootUrl = ini.ReadStringFrom(General, QStringLiteral("SearchRootUrl"), QString());
    FSearcher->FormatSearchSongUrl = ini.ReadStringFrom(General, QStringLiteral("FormatSearchSongUrl"), QString());
    // The default is set before each readValueName call, because a blank value leaves the variable
    // as it is and a reload would otherwise keep the old file's setting.
    HtmlGetMode = hgmHttp;
    if (!readValueName(ini, General, QStringLiteral("HtmlGetMode"), HtmlGetMode, Error))
        return false;
    WebScanGetMethod = ugmHttp;
    if (!readValueName(ini, General, QStringLiteral("WebScanGetMethod"), WebScanGetMethod, Error))
        return false;
    FSearcher->FormatSearchSongTypeUrl =
        ini.ReadStringFrom(General, QStringLiteral("FormatSearchSongTypeUrl"), QString());
    GetSongDownloadUrlType = sdutHint;
    if (!readValueName(ini, General, QStringLiteral("GetDownloadUrlType"), GetSongDownloadUrlType, Error))
        return false;
    if (GetSongDownloadUrlType == sdutHint) {
        HintGetUrlMode = hgumDirect;
        if (!readValueName(ini, General, QStringLiteral("HintGetUrlMode"), HintGetUrlMode, Error))
            return false;
        if (HintGetUrlMode == hgumInternal) {
            HintUrlStartTag = ini.ReadStringFrom(General, QStringLiteral("HintUrlStartTag"), QString());
            HintUrlEndTag = ini.ReadStringFrom(General, QStringLiteral("HintUrlEndTag"), QString());
        }
    }

    FSearcher->LoadMimeTypes(&ini, QStringLiteral("MimeTypes"));

    ScanLinkExts.clear();
    // The count from the file is capped at 1000; zero or a negative count reads nothing. Gaps in
    // the numbering are skipped.
    const int extCount = qMin(ini.ReadIntegerFrom(QStringLiteral("ScanLinksExtension"), QStringLiteral("Count"), 0), 1000);
    for (int i = 0; i < extCount; ++i) {
        const QString ext = ini.ReadStringFrom(QStringLiteral("ScanLinksExtension"), QStringLiteral("LinkExt%1").arg(i),
                                               QString());
        if (!ext.isEmpty())
            ScanLinkExts.append(ext);
    }

    // Either section may be absent, which leaves its scanner empty; a section that is present but
    // cannot be loaded fails the whole definition.
    for (const auto &[section, scanner] : {std::pair{QStringLiteral("SongScanFields"), FSearcher->ResultScanner()},
                                            std::pair{QStringLiteral("PageBlockScanFields"),
                                                      FSearcher->PageBlockScanner()}}) {
        scanner->Items()->Clear();
        if (ini.SectionExists(section) && !scanner->LoadTemplate(&ini, section)) {
            if (Error)
                *Error = QStringLiteral("Invalid property element: WebGetMethod of [%1]").arg(section);
            return false;
        }
    }
    FSearcher->LastResultFieldName =
        ini.ReadStringFrom(QStringLiteral("SongScanFields"), QStringLiteral("LastResultFieldName"),
                           QStringLiteral("AlbumTitle"));
    // The default above serves a missing key; this one serves a key that is present but empty.
    if (FSearcher->LastResultFieldName.isEmpty())
        FSearcher->LastResultFieldName = QStringLiteral("AlbumTitle");
    FSearcher->WebScanGetMethod = WebScanGetMethod;

    SongLinkChecked = ini.ReadBoolFrom(General, QStringLiteral("SongLinkChecked"), true);
    UrlEncodeType = uetNone;
    if (!readValueName(ini, General, QStringLiteral("UrlEncodeType"), UrlEncodeType, Error))
        return false;
    FSearcher->UrlEncodeType = UrlEncodeType;
    CustomDownloadFormatUrlPartText =
        ini.ReadStringFrom(General, QStringLiteral("CustomDownloadFormatUrlPartText"), QString());
    AloneThreadDownloadLimited = ini.ReadBoolFrom(General, QStringLiteral("AloneThreadDownloadLimited"), false);
    // At least one page is read, even if the file says 0 or less.
    FSearcher->MaxPageCount = qMax(1, ini.ReadIntegerFrom(General, QStringLiteral("MaxPageCount"),
                                                          TMdrOnlineSongSearcher::DefaultMaxPageCount));
    return true;
}

// An empty text is only stored and does not stop a running search. Otherwise the previous search's
// queue, items and count are cleared before Search, since new records may arrive from then on.
void TMdrSongLinksGetterObject::SetKeyText(const QString &Value)
{
    FKeyText = Value;
    if (Value.isEmpty())
        return;
    StopRunningWork();
    SearchCount = 0;
    FSearcher->Search(Value);
}

// Stops searching but keeps queued items; StopRunningWork is what discards them.
void TMdrSongLinksGetterObject::StopSearch()
{
    FSearcher->Stop();
    if (FNewPageGetter)
        FNewPageGetter->Stop();
}

bool TMdrSongLinksGetterObject::Done() const
{
    // Song pages are fetched only while the searcher searches: once it has
    // completed, a page still queued is never taken.
    return FSearcher->Completed() && (!FNewPageGetter || !FNewPageGetter->Busy());
}

void TMdrSongLinksGetterObject::SearcherData(TMdrOnlineSongLinkDataItem *Link)
{
    Link->MediaType = MediaType;
    Link->AloneThreadDownloadLimited = AloneThreadDownloadLimited;
    // DeleteUsed is what later lets the search manager merge this link with another copy of the
    // same file.
    Link->DeleteUsed = true;
    Link->FilterUsed = true;
    // A hint record is delivered before Process returns, so one item can serve them all. A song
    // page record may have to wait in the queue and therefore gets an item of its own.
    TMdrSongLinksValidItem *item = FHintItem;
    if (GetSongDownloadUrlType == sdutNewPage) {
        item = new TMdrSongLinksValidItem(ValidItems());
        item->SetObject(this);
        ValidItems()->Add(item);
    }
    item->SetData(Link);
    item->Process();
}
