#pragma once

#include "foundation/UltraObjects.h"
#include "media/SongData.h"
#include "server/EngineTypes.h"
#include "web/WebScanData.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class TMdrOnlineSongLinkDataItem;
class TMdrOnlineSongSearcher;
class TMdrSongLinksGetterObject;
class TUltraWebCopy;

// One found record on its way to a usable song link: titles decoded, URLs
// made absolute, then the media URL taken as it is, cut out of a hint text, or
// collected from the song's own page.
class TMdrSongLinksValidItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSongLinksValidItem)

public:
    explicit TMdrSongLinksValidItem(TUltraComponent *owner = nullptr);

    TMdrSongLinksGetterObject *GetObject() const { return FEngine; }
    void SetObject(TMdrSongLinksGetterObject *Engine) { FEngine = Engine; }
    TMdrOnlineSongLinkDataItem *Data() const { return FData; }
    // A copy of Link; nullptr empties the URLs.
    void SetData(const TMdrOnlineSongLinkDataItem *Link);

    QString SongLinkHtml; // the fetched song page
    QString Referer;      // the song page's URL
    QString Cookie;       // stays empty
    QStringList ChosenLinks;

    void Process();
    void Deliver();
    // Picks the media links of SongLinkHtml into the link's URLs.
    void CollectPageLinks();

private:
    void ExtractHintUrl();

    TMdrSongLinksGetterObject *FEngine = nullptr;
    TMdrOnlineSongLinkDataItem *FData; // owned through the component tree
};

// The queue of song pages of one engine: one page is fetched at a time, in
// the thread of the search, and its link delivered before the next.
class TMdrSongLinksNewPageGetter
{
public:
    explicit TMdrSongLinksNewPageGetter(TMdrSongLinksGetterObject *Engine);
    ~TMdrSongLinksNewPageGetter();

    void Enqueue(TMdrSongLinksValidItem *Item);
    void Reset();
    void Stop();
    bool Busy() const { return FBusy; }
    bool Idle() const { return !FBusy && FQueue.empty(); }

private:
    void StartNext();
    QString Fetch(const QString &Url);
    QString FetchHttp(const QString &Url);
    QString FetchBrowser(const QString &Url);
    QString FetchWebCopy(const QString &Url);

    TMdrSongLinksGetterObject *FEngine;
    std::deque<TMdrSongLinksValidItem *> FQueue; // references into the engine's valid items
    bool FBusy = false;
    bool FRunning = false;
    std::unique_ptr<TUltraWebCopy> FWebCopy;
};

// One search engine, built from its definition file: its searcher scrapes
// the site's result pages for a keyword and every record becomes a song link,
// handed out through OnGetData.
class TMdrSongLinksGetterObject : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSongLinksGetterObject)

public:
    using TDataEvent = std::function<void(TMdrSongLinksValidItem *Sender, TMdrOnlineSongLinkDataItem *Link)>;
    using TNotifyEvent = std::function<void(TMdrSongLinksGetterObject *Sender)>;
    using TErrorEvent = std::function<void(TMdrSongLinksGetterObject *Sender, const QString &Text)>;

    explicit TMdrSongLinksGetterObject(TUltraComponent *owner = nullptr);
    ~TMdrSongLinksGetterObject() override;

    QString EngineTitle() const { return FEngineTitle; }
    QString KeyText() const { return FKeyText; }
    // A non-empty text starts the engine's search with it.
    void SetKeyText(const QString &Value);
    TMdrOnlineSongSearcher *OnlineSearcher() const { return FSearcher; }

    TMdrGetSongDownloadUrlType GetSongDownloadUrlType = sdutHint;
    TMdrHintGetUrlMode HintGetUrlMode = hgumInternal;
    QString HintUrlStartTag, HintUrlEndTag;
    int SearchCount = 0;
    TMdrHtmlGetMethod HtmlGetMode = hgmHttp;
    TWebScanGetMethod WebScanGetMethod = ugmHttp;
    QStringList ScanLinkExts;
    TMdrMediaClassifiedType MediaType = mctAudio;
    bool SongLinkChecked = true;
    TMdrSongSearchUrlEncodeType UrlEncodeType = uetNone;
    QString CustomDownloadFormatUrlPartText;
    bool AloneThreadDownloadLimited = false;
    // When the current search must be over; set by the search manager.
    void SetSearchDeadline(const QDeadlineTimer &Deadline);
    QDeadlineTimer SearchDeadline() const { return FSearchDeadline; }

    TUltraItemObject *ValidItems();
    TMdrSongLinksNewPageGetter *NewPageGetter();

    // Reads a definition file. False, with Error telling why, when a value
    // name is unknown (the engine must not be used then); a missing file
    // reads nothing and is no error.
    bool LoadDefinition(const QString &FileName, QString *Error = nullptr);
    void StopSearch();
    // The search has ended: the searcher is done and no song page waits.
    bool Done() const;

    // Relative addresses of this engine's pages: a leading "/" is dropped and
    // the root put in front. Texts that are absolute already stay.
    QString MakeAbsolute(const QString &Url) const;

    TDataEvent OnGetData;
    TNotifyEvent OnGetComplete;
    TErrorEvent OnGetError;

private:
    friend class TMdrSongLinksValidItem;
    friend class TMdrSongLinksNewPageGetter;

    void SearcherData(TMdrOnlineSongLinkDataItem *Link);
    void StopRunningWork();

    QString FEngineTitle;
    QString FKeyText;
    TMdrOnlineSongSearcher *FSearcher;  // owned through the component tree
    TMdrSongLinksValidItem *FHintItem;  // the one valid item of sdutHint
    TUltraItemObject *FValidItems = nullptr;
    std::unique_ptr<TMdrSongLinksNewPageGetter> FNewPageGetter;
    QDeadlineTimer FSearchDeadline{QDeadlineTimer::Forever};
};

// The extension of a path or URL with "/" read as "\" (".mp3"); empty when
// it has none.
QString LinkFileExt(const QString &Text);
