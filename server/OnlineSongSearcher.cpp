/*
 * Reads the result pages of one web search engine and passes each song record to OnGetData. Search
 * builds the first URL and TakePage fetches and scans it within the call; ResultData gathers
 * fields into a shared record until the closing field sends it out. A navigation block goes to a
 * second scanner, whose links feed a timer that leads through NextPage back to TakePage. The
 * scanners, the record and the outgoing link are reused from page to page, and the search ends in
 * Complete.
 */
#include "server/OnlineSongSearcher.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraWebUtils.h"
#include "media/SongLinkItems.h"
#include "platform/CodePage.h"
#include "server/BrowserPageLoan.h"
#include "server/SeekwellLog.h"

#include <QStringDecoder>
#include <QTimer>

ULTRA_REGISTER_CLASS(TMdrOnlineSongSearcherScanFields)
ULTRA_REGISTER_CLASS(TMdrOnlineSongSearcher)

namespace {

bool titled(const TUltraWebScanItem *rule, QLatin1StringView title)
{
    return rule && rule->Title.compare(title, Qt::CaseInsensitive) == 0;
}

// A title read from a UTF-8 page as if it were in the ANSI code page comes
// back as the UTF-8 text it was; a title already read right stays.
QString fromUtf8Title(const QString &title)
{
    const QByteArray bytes = platform::toAnsi(title);
    // Characters outside the code page do not survive the round trip, so such a title was not
    // misread and stays. In code page 1252 the bytes C3 A9 come back as one accented e, while a
    // lone E9 before a plain letter is not valid UTF-8 and leaves the title as it was.
    if (platform::fromAnsi(bytes) != title)
        return title;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return decoder.hasError() ? title : text;
}

} // namespace

void TMdrOnlineSongSearcherScanFields::Reset()
{
    SongLink.clear();
    SongDirectLink.clear();
    SongTitle.clear();
    ArtistTitle.clear();
    AlbumTitle.clear();
}

TMdrOnlineSongSearcher::TMdrOnlineSongSearcher(TUltraComponent *owner)
    : TUltraItemObject(owner),
      FResultScanner(new TUltraWebScanData(this)),
      FPageBlockScanner(new TUltraWebScanData(this)),
      FRecord(new TMdrOnlineSongSearcherScanFields(this)),
      FOutLink(new TMdrOnlineSongLinkDataItem(this)),
      FTimerContext(std::make_unique<QObject>())
{
    FResultScanner->OnScanData = [this](TUltraWebScanData *Scanner) { ResultData(Scanner); };
    FResultScanner->OnScanError = [this](TUltraWebScanData *Scanner) {
        if (OnError)
            OnError(this, Scanner->ErrorText());
    };
    FPageBlockScanner->OnScanData = [this](TUltraWebScanData *Scanner) { PageBlockData(Scanner); };
    FPageBlockScanner->OnScanComplete = [this](TUltraWebScanData *) { PageBlockComplete(); };
}

TMdrOnlineSongSearcher::~TMdrOnlineSongSearcher()
{
    // The scanners hang in the component tree and still exist here; without their callbacks, a
    // late scan event cannot reach a searcher that is half destroyed.
    FResultScanner->OnScanData = nullptr;
    FResultScanner->OnScanError = nullptr;
    FPageBlockScanner->OnScanData = nullptr;
    FPageBlockScanner->OnScanComplete = nullptr;
}

void TMdrOnlineSongSearcher::SetVerifyId(const QDateTime &Stamp)
{
    FVerifyId = Stamp;
    FResultScanner->SetVerifyId(Stamp);
    FPageBlockScanner->SetVerifyId(Stamp);
}

void TMdrOnlineSongSearcher::LoadMimeTypes(TUltraRegIniFile *IniFile, const QString &Section)
{
    if (!IniFile)
        return;
    // The order fixes the indexes that BuildSearchUrl uses: 0 mp3, 1 rm, 2 wma, 3 swf. The loop
    // runs over MimeTypeTexts, so this list needs at least as many keys.
    static const char *const keys[] = {"mp3", "rm", "wma", "swf"};
    for (size_t i = 0; i < MimeTypeTexts.size(); ++i)
        MimeTypeTexts[i] = IniFile->ReadStringFrom(Section, QString::fromLatin1(keys[i]), QString());
}

QString TMdrOnlineSongSearcher::BuildSearchUrl() const
{
    // Each word goes into the query percent-encoded in the site's code page,
    // so that no character of a keyword can change the request; blanks are
    // "+" as the sites expect.
    QString keyword = Keyword;
    keyword.replace(QLatin1Char(' '), QLatin1Char('+'));
    // A plus typed in the keyword counts as a blank. "rock & roll" splits into three words and
    // comes out as "rock+%26+roll".
    QStringList words = keyword.split(QLatin1Char('+'));
    for (QString &word : words)
        word = UrlEncodeType == uetUTF8 ? TUltraWebUtils::EncodeQueryBytes(word.toUtf8())
                                        : TUltraWebUtils::EncodeQueryValue(word);
    const QString encoded = words.join(QLatin1Char('+'));

    QString url;
    if (MimeType == 0) {
        url = FormatSearchSongUrl;
    } else {
        url = FormatSearchSongTypeUrl;
        // "wma" for usmtWMA, "rm" for usmtRM, "swf" for usmtSWF, else "mp3".
        const QString &text = MimeType == 1 ? MimeTypeTexts[2]
                              : MimeType == 3 ? MimeTypeTexts[1]
                              : MimeType == 4 ? MimeTypeTexts[3]
                                              : MimeTypeTexts[0];
        url.replace(QStringLiteral("@@@MIMETYPE@@@"), text, Qt::CaseInsensitive);
    }
    // The keyword goes in last, so its text is not searched for the type placeholder.
    url.replace(QStringLiteral("@@@WORD@@@"), encoded, Qt::CaseInsensitive);
    return url;
}

void TMdrOnlineSongSearcher::Search(const QString &Keyword)
{
    // With an empty keyword or an empty URL the call returns without OnComplete, so a caller must
    // not wait for it then.
    if (Keyword.isEmpty())
        return;
    this->Keyword = Keyword;
    FPageUrls.clear();
    FPageTitles.clear();
    FPageBlockDone = false;
    FPageCount = 0;
    const QString url = BuildSearchUrl();
    if (url.isEmpty())
        return;
    // Each search starts again from AddressGuard and then adds its own root and first URL; the
    // later pages use the same guard.
    FPageGuard = AddressGuard;
    FPageGuard.trust(SearchRootUrl);
    FPageGuard.trust(url);
    FSearching = true;
    FCompleted = false;
    TakePage(url);
}

void TMdrOnlineSongSearcher::Stop()
{
    // Stop does not fire OnComplete itself. A next-page timer that is already running sees this
    // flag and calls Complete instead of NextPage.
    FSearching = false;
    FPageBlockDone = true;
    // A page being scanned ends at its next rule; Stop may come from the
    // watchdog's thread, where only the scanners' stop is safe to touch.
    FResultScanner->StopScan();
    FPageBlockScanner->StopScan();
}

void TMdrOnlineSongSearcher::TakePage(const QString &Url)
{
    // Fields are cleared per page, not per record: a field that finds no match keeps its value
    // from the record before.
    FRecord->Reset();
    FResultScanner->StopGetHtml();
    FResultScanner->HtmlResult.clear();
    FResultScanner->SetURL(Url);
    FResultScanner->GetMethod = WebScanGetMethod;
    FResultScanner->AddressGuard = FPageGuard;
    // The search's time limit also ends a page's scan.
    FResultScanner->Deadline = SearchDeadline;
    FPageBlockScanner->Deadline = SearchDeadline;
    // Must come before Execute, because PageBlockComplete sets the flag during the scan and the
    // test below relies on it.
    FNextPagePending = false;
    TSeekwellLog::Value("SongSearcher URL", Url);
    // A lent browser page serves one request at a time; a request that
    // cannot have it in time takes the page over HTTP.
    TMdrBrowserPageLoan loan;
    if (WebScanGetMethod == ugmWebBrowser && !loan.Borrow(QStringLiteral("GetHtml"), SearchDeadline)) {
        TSeekwellLog::Msg(QStringLiteral("Browser page busy, page fetched over HTTP: %1").arg(Url));
        FResultScanner->GetMethod = ugmHttp;
    }
    // Url can refer to an entry of FPageUrls, which ScanPageBlock clears during this call, so do
    // not read Url after it.
    FResultScanner->Execute();
    // Every fetch method has scanned the page by now: without a navigation
    // there is no next page to wait for.
    if (!FNextPagePending)
        Complete();
}

void TMdrOnlineSongSearcher::ResultData(TUltraWebScanData *Scanner)
{
    TUltraWebScanItem *rule = Scanner->ScanItem();
    if (!rule || rule->VerifyId != FVerifyId)
        return;
    if (!FPageBlockDone && titled(rule, QLatin1StringView("PageBlock"))) {
        ScanPageBlock(Scanner->ScanResult());
        return;
    }
    const QString &text = Scanner->ScanResult();
    if (titled(rule, QLatin1StringView("SongLink")))
        FRecord->SongLink = text;
    else if (titled(rule, QLatin1StringView("SongDirectLink")))
        FRecord->SongDirectLink = text;
    else if (titled(rule, QLatin1StringView("SongTitle")))
        FRecord->SongTitle = text;
    else if (titled(rule, QLatin1StringView("ArtistTitle")))
        FRecord->ArtistTitle = text;
    else if (titled(rule, QLatin1StringView("AlbumTitle")))
        FRecord->AlbumTitle = text;
    // The field is stored before this test, so the closing field is part of its own record.
    // LastResultFieldName must name the rule that matches last in each result.
    if (rule->Title.compare(LastResultFieldName, Qt::CaseInsensitive) == 0)
        EmitRecord();
}

void TMdrOnlineSongSearcher::ScanPageBlock(const QString &Block)
{
    // Only the links of the latest block count. The block's text is scanned directly, with no
    // fetch.
    FPageUrls.clear();
    FPageTitles.clear();
    FPageBlockScanner->StopGetHtml();
    FPageBlockScanner->HtmlResult = Block;
    FPageBlockScanner->Scan();
}

void TMdrOnlineSongSearcher::PageBlockData(TUltraWebScanData *Scanner)
{
    TUltraWebScanItem *rule = Scanner->ScanItem();
    if (!rule || rule->VerifyId != FVerifyId)
        return;
    const QString &text = Scanner->ScanResult();
    // Addresses and titles are matched by position in NextPage, so the rules must yield one of
    // each per link, in the same order.
    if (titled(rule, QLatin1StringView("PageUrl")))
        FPageUrls.append(text.startsWith(QLatin1String("http://")) ? text : SearchRootUrl + text);
    else
        FPageTitles.append(text);
}

void TMdrOnlineSongSearcher::PageBlockComplete()
{
    // Several blocks on one page start a single timer, which then uses the lists of the last
    // block.
    if (FNextPagePending)
        return;
    FNextPagePending = true;
    // The next page is taken from the event loop, not from inside the scanner's callback.
    // Destroying FTimerContext cancels the call, so the captured pointer is not used afterwards.
    QTimer::singleShot(NextPageDelayMs, FTimerContext.get(), [this] {
        FNextPagePending = false;
        if (FSearching)
            NextPage();
        else
            Complete();
    });
}

void TMdrOnlineSongSearcher::NextPage()
{
    // Counts the pages finished so far. With MaxPageCount 3 the count reaches 1 and 2, which load
    // the second and third page, then 3, which ends the search.
    ++FPageCount;
    if (FPageCount >= MaxPageCount) {
        TSeekwellLog::Value("SongSearcher page limit reached", FPageCount);
        Complete();
        return;
    }
    int index = -1;
    for (int i = 0; i < FPageTitles.size() && index < 0; ++i)
        if (FPageTitles[i].compare(NextPageTitle, Qt::CaseInsensitive) == 0)
            index = i;
    if (index < 0 || index >= FPageUrls.size() || FPageUrls[index].isEmpty()) {
        Complete();
        return;
    }
    TSeekwellLog::Msg("Scan next page");
    TakePage(FPageUrls[index]);
}

void TMdrOnlineSongSearcher::EmitRecord()
{
    if (!OnGetData)
        return;
    // The same object is sent for each record and overwritten by the next, so a handler must copy
    // what it wants to keep.
    TMdrOnlineSongLinkDataItem *link = FOutLink;
    link->SongUrls()->Clear();
    link->AddUrl(FRecord->SongLink, FRecord->SongDirectLink, 0, 0);
    link->SongTitle = FRecord->SongTitle;
    link->ArtistTitle = FRecord->ArtistTitle;
    link->AlbumTitle = FRecord->AlbumTitle;
    link->KeyVerifyId = FVerifyId;
    link->ItemFromType = osiftWeb;

    // A lone title "artist - song - album" is split into its parts.
    if (link->ArtistTitle.trimmed().isEmpty() && link->AlbumTitle.trimmed().isEmpty()
        && !link->SongTitle.trimmed().isEmpty()) {
        QString rest = link->SongTitle;
        QString part1, part2;
        qsizetype at = -1;
        QChar separator;
        // The first separator found decides, and only the same character splits again: "A - B. C -
        // D" gives artist "A", song "B. C" and album "D". Further separators stay in the album.
        for (qsizetype i = 0; i < rest.size() && at < 0; ++i) {
            if (rest[i] == u'-' || rest[i] == u'.' || rest[i] == u',') {
                at = i;
                separator = rest[i];
            }
        }
        if (at >= 0) {
            part1 = rest.left(at).trimmed();
            rest = rest.mid(at + 1);
            const qsizetype second = rest.indexOf(separator);
            if (second >= 0) {
                part2 = rest.left(second).trimmed();
                rest = rest.mid(second + 1);
            }
        }
        const QString part3 = rest.trimmed();
        if (!part1.isEmpty() || !part2.isEmpty() || !part3.isEmpty()) {
            link->ArtistTitle = part1;
            if (!part2.isEmpty()) {
                link->SongTitle = part2;
                if (!part3.isEmpty())
                    link->AlbumTitle = part3;
            }
        }
    }
    if (UrlEncodeType == uetUTF8) {
        for (QString *title : {&link->SongTitle, &link->ArtistTitle, &link->AlbumTitle})
            if (!title->isEmpty())
                *title = fromUtf8Title(*title);
    }
    OnGetData(this, link);
}

void TMdrOnlineSongSearcher::Complete()
{
    if (FCompleted)
        return;
    FSearching = false;
    // Set before the callback, so OnComplete fires once per search and its handler may start a new
    // one; nothing here touches the state afterwards.
    FCompleted = true;
    FNextPagePending = false;
    if (OnComplete)
        OnComplete(this);
}
