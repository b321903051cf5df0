/*
 * Runs one keyword search at a time against a local HTTP server, on a worker thread that each
 * search creates anew. The worker has the server started, fetches the reply, turns its XML into
 * link items and fires one of two events, depending on whether links were found. Cancelling goes
 * through a shared cutter, which both the HTTP request and the server runner look at, and is
 * checked again after each blocking step. The results and the strings about the last query belong
 * to the worker while it runs, so the owner must let it end before reading them.
 */
#include "web/SearchClient.h"

#include "foundation/LocalSettings.h"
#include "foundation/TextEngine.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraText.h"
#include "foundation/UltraThread.h"
#include "foundation/UltraWebUtils.h"
#include "media/SongLinkItems.h"
#include "media/XmlReader.h"
#include "platform/CodePage.h"
#include "platform/MessageWindow.h"
#include "web/WebGetterRunner.h"

#include <spdlog/spdlog.h>

namespace {

const QString LinkGroupsName = QStringLiteral("LinkGroups");

// The first number in [0, 255] of an attribute, as the reply's one-byte
// fields are read.
int lowByte(const TUltraXmlElement &element, QStringView name)
{
    // Only the low eight bits count: 257 reads as 1, and -1 as 255.
    return element.AttributeInt(name) & 0xFF;
}

void readLink(const TUltraXmlElement &element, TMdrOnlineSongLinkDataItem *link)
{
    link->SongTitle = element.Attribute(u"SongTitle");
    link->ArtistTitle = element.Attribute(u"ArtistTitle");
    link->AlbumTitle = element.Attribute(u"AlbumTitle");
    link->SongType = MdrSongTypeFromOrdinal(lowByte(element, u"SongType"));
    link->MediaType = MdrClassifiedTypeFromOrdinal(lowByte(element, u"MediaType"));
    link->ConnectState = MdrEnumFromOrdinal(element.AttributeInt(u"ConnectState"), lcsTryPlaying, lcsConnecting);
    link->SongFileSize = element.AttributeInt(u"SongFileSize");
    link->ConnectSpeed = element.AttributeInt(u"ConnectSpeed");
    // A whole number only: "12.5" reads as 0.
    link->DownloadSpeed = float(element.AttributeInt(u"DownloadSpeed"));
    link->SearchSources = element.Attribute(u"Source");

    TMdrOnlineSongMultiUrlItem *urls = link->SongUrls();
    // Emptied before the element is looked up, so a link without "Urls" ends up with no URLs.
    urls->Clear();
    const TUltraXmlElement urlsElement = element.FindChild(u"Urls");
    if (urlsElement.IsNull())
        return;
    urls->SetSorted(false);
    const qint64 urlCount = urlsElement.AttributeInt(u"UrlCount");
    for (const auto &[index, urlElement] : urlsElement.NumberedChildren(u"Url")) {
        // The children come in ascending order of index, so the first one at or past UrlCount ends
        // the loop: with a count of 2, entries 0 and 1 are taken and 2 is not. A gap in the
        // numbers is passed over, whereas ParseReplyFor stops at a missing link.
        if (index >= urlCount)
            break;
        auto *entry = urls->NewItem();
        entry->Url = urlElement.Text();
        urls->AddItem(entry);
    }
}

} // namespace

quint32 TMdrSearchClient::LinksValidMessage()
{
    static const quint32 id = platform::registerMessage(u"OnlineSearchClient_LinksValid");
    return id;
}

quint32 TMdrSearchClient::SearchDoneMessage()
{
    static const quint32 id = platform::registerMessage(u"OnlineSearchClient_SearchDone");
    return id;
}

TMdrSearchClient::TMdrSearchClient(TMultiSearchClientList *ClientItem)
    : FClientItem(ClientItem),
      FLinkResults(std::make_unique<TMdrSongSearchSongLinksGroupItem>()),
      FRunner(std::make_unique<TWebGetterRunner>()),
      FWindow(std::make_unique<platform::MessageWindow>())
{
    // Lets the runner's waits for the server end on the same signal that cuts the HTTP request.
    FRunner->Cancelled = [this] { return FCutter.isCut(); };
    FWindow->setHandler(LinksValidMessage(), [this](const platform::Message &) {
        Fire(OnLinksValid);
        return qintptr(0);
    });
    FWindow->setHandler(SearchDoneMessage(), [this](const platform::Message &) {
        Fire(OnSearchDone);
        return qintptr(0);
    });
}

TMdrSearchClient::~TMdrSearchClient()
{
    // The worker uses the runner, the results and the events, so it has to be gone before any of
    // them is destroyed.
    EndSearch();
    FWindow.reset();
    // The runner has the server stopped when this was its last user; the
    // stop runs on the runner's own thread and is not waited for.
    FRunner->Cancelled = {};
    FRunner.reset();
}

void TMdrSearchClient::SetKeyword(const QString &Value)
{
    FKeyword = TUltraText::NormalizeText(Value, QLatin1Char(' '));
}

QString TMdrSearchClient::QueryUrl() const
{
    return FQueryUrl;
}

QString TMdrSearchClient::FailReason() const
{
    return FFailReason;
}

QString TMdrSearchClient::BuildQueryUrl(int Port) const
{
    return QueryUrlFor(Port, FKeyword, SearchMimeType);
}

// With chained arg() calls, the keyword "AC/DC", escaped to "AC%2FDC", would bring in a new "%2",
// and the MIME number would land there instead of at "%3".
QString TMdrSearchClient::QueryUrlFor(int Port, const QString &Keyword, TMdrUserSearchSongMimeType MimeType)
{
    // Every byte but the unreserved ones is escaped, in the code page the
    // server reads, so that no sign of the keyword can change the query.
    // One pass: the escaped keyword holds "%" signs of its own.
    return QStringLiteral("http://127.0.0.1:%1/search?Key=%2&mime=%3")
        .arg(QString::number(Port), TUltraWebUtils::EncodeQueryValue(Keyword), QString::number(int(MimeType)));
}

void TMdrSearchClient::Search()
{
    EndSearch();
    // EndSearch leaves the cutter cut, which would end the new query at once, so it is reset here.
    // After Abort it stays cut, and a worker started later leaves without a result.
    if (!FAborted)
        FCutter.reset();
    FWorker = new TUltraThread;
    FWorker->SetPriority(QThread::NormalPriority);
    // The worker keeps its own copy of what it asks for.
    FWorker->OnExecute = [this, keyword = FKeyword, mimeType = SearchMimeType](TUltraThread *Thread) {
        Execute(Thread, keyword, mimeType);
    };
    FWorker->Resume();
}

bool TMdrSearchClient::WaitForSearch()
{
    return FWorker ? FWorker->WaitFor() : true;
}

// Touches only the flag and the cutter, not FWorker, so it can be called while another thread is
// waiting for the worker.
void TMdrSearchClient::Abort()
{
    FAborted = true;
    FCutter.cut();
}

void TMdrSearchClient::EndSearch()
{
    if (!FWorker)
        return;
    // The worker never waits for the server's answer once it is told to go.
    FCutter.cut();
    // The cut above comes first because a worker inside a request would otherwise be waited for
    // until the request's timeout.
    TerminateAndFreeThread(FWorker);
}

void TMdrSearchClient::Stop()
{
    FStoping = true;
    EndSearch();
    FStoping = false;
}

// Three signs are joined here: the thread was told to terminate, the cutter was cut, or Stop is
// under way. QueryServer asks after each attempt and after a restart of the server, so a cancelled
// query goes no further and fires nothing.
bool TMdrSearchClient::Cancelled(const TUltraThread *Thread) const
{
    return Thread->Terminated() || FCutter.isCut() || FStoping.load();
}

void TMdrSearchClient::Fire(const TNotifyEvent &Event)
{
    if (Event)
        Event(this);
}

void TMdrSearchClient::Execute(TUltraThread *Thread, const QString &Keyword, TMdrUserSearchSongMimeType MimeType)
{
    if (IsExiting()) {
        Thread->Terminate();
        return;
    }
    // An empty keyword sends no query and fires no event; the results of the search before it stay
    // as they are.
    if (Thread->Terminated() || Keyword.isEmpty())
        return;
    FBusy = true;
    try {
        QueryServer(Thread, Keyword, MimeType);
    } catch (...) {
        FLinkResults->Clear();
    }
    FBusy = false;
}

// One request, without a retry. The URL is built anew on each call, so the attempt after a restart
// uses the port the server has by then.
platform::HttpFetchResult TMdrSearchClient::Attempt(const QString &Keyword, TMdrUserSearchSongMimeType MimeType)
{
    // The port is read after the server was found or started: the server
    // writes the port it bound, which need not be the one it was given.
    FQueryUrl = QueryUrlFor(ReadEngineBindPort(), Keyword, MimeType);
    platform::HttpFetchRequest request;
    request.url = FQueryUrl;
    request.connectTimeoutMs = ConnectTimeoutMs;
    request.readTimeoutMs = ReadTimeoutMs;
    request.followRedirects = true;
    request.cutter = &FCutter;
    FRequestBusy = true;
    platform::HttpFetchResult result = platform::fetchUrl(request);
    FRequestBusy = false;
    return result;
}

// Makes at most two attempts, with a server restart between them. The old results are cleared only
// once the outcome is known, so a query cancelled before that leaves them standing.
void TMdrSearchClient::QueryServer(TUltraThread *Thread, const QString &Keyword,
                                   TMdrUserSearchSongMimeType MimeType)
{
    if (IsExiting())
        return;
    FFailReason.clear();
    FRunner->StartServer();
    platform::HttpFetchResult reply = Attempt(Keyword, MimeType);
    if (Cancelled(Thread))
        return;
    // An empty 200 answer is the server's "nothing found", not a failure.
    const auto answered = [](const platform::HttpFetchResult &r) { return r.ok && r.status == 200; };
    // A reply with a status other than 200 counts as no answer too, and leads to the restart just
    // like a failed connection.
    if (!answered(reply)) {
        spdlog::info("Search server did not answer ({}); restarting it", reply.error.toStdString());
        FRunner->StopServer();
        FRunner->StartServer();
        if (Cancelled(Thread))
            return;
        reply = Attempt(Keyword, MimeType);
        if (Cancelled(Thread))
            return;
    }

    FLinksFound = false;
    FLinkResults->Clear();
    if (!answered(reply)) {
        // Without an error text from the transfer the status is the reason, for example "HTTP
        // 503".
        FFailReason = reply.error.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status) : reply.error;
        spdlog::warn("Search server did not answer the search for {}: {}", Keyword.toStdString(),
                     FFailReason.toStdString());
    } else if (!reply.body.isEmpty()) {
        TUltraXmlDocument document;
        if (document.Parse(reply.body))
            ParseReplyFor(document, Keyword);
        // The number of links decides, not the parser's verdict: if the reply promises three links
        // and the third is missing, the two already read still count as found.
        if (FLinkResults->Count() > 0) {
            FLinksFound = true;
            Fire(OnLinksValid);
        }
    }
    if (!FLinksFound)
        Fire(OnSearchDone);
}

bool TMdrSearchClient::ParseReply(const TUltraXmlDocument &Document)
{
    return ParseReplyFor(Document, FKeyword);
}

// Takes the keyword as a parameter because the worker must compare with the one it sent; FKeyword
// may have been changed since by SetKeyword.
bool TMdrSearchClient::ParseReplyFor(const TUltraXmlDocument &Document, const QString &Keyword)
{
    FLinkResults->Clear();
    try {
        const TUltraXmlElement root = Document.Root();
        if (root.IsNull() || root.Name().compare(LinkGroupsName, Qt::CaseInsensitive) != 0)
            return false;
        // The answer must be for this client's keyword.
        if (TTextEngine::CompareKeys(platform::toAnsi(root.Attribute(u"Keyword")), platform::toAnsi(Keyword)) != 0)
            return false;
        const qint64 linkCount = root.AttributeInt(u"LinkCount");
        const std::map<qint64, TUltraXmlElement> links = root.NumberedChildren(u"LinkItem");
        // LinkCount sets how many are read: elements numbered beyond it are ignored. The first gap
        // ends the loop, so a count far too high costs no more than the elements present.
        for (qint64 i = 0; i < linkCount; ++i) {
            const auto found = links.find(i);
            if (found == links.end())
                return false;
            readLink(found->second, FLinkResults->AddNewItem()->LinkItem());
        }
        return true;
    } catch (...) {
        return false;
    }
}
