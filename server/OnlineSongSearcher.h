#pragma once

#include "foundation/UltraObjects.h"
#include "platform/AddressGuard.h"
#include "server/EngineTypes.h"
#include "web/WebScanData.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class TMdrOnlineSongLinkDataItem;
class TUltraRegIniFile;

// The fields of the song record being assembled from a result page.
class TMdrOnlineSongSearcherScanFields : public TUltraItemObject
{
    ULTRA_CLASS(TMdrOnlineSongSearcherScanFields)

public:
    using TUltraItemObject::TUltraItemObject;

    QString SongLink, SongDirectLink, SongTitle, ArtistTitle, AlbumTitle;
    void Reset();
};

// The part of a search engine that talks to its web site: builds the search
// URL for a keyword, scrapes the result pages with the engine's template into
// song records, and follows the site's "next page" link page after page, up
// to a page limit. Runs in the thread that calls Search; the next page is
// taken 100 ms after a page's navigation was read, while that thread runs its
// events.
class TMdrOnlineSongSearcher : public TUltraItemObject
{
    ULTRA_CLASS(TMdrOnlineSongSearcher)

public:
    using TDataEvent = std::function<void(TMdrOnlineSongSearcher *Sender, TMdrOnlineSongLinkDataItem *Link)>;
    using TNotifyEvent = std::function<void(TMdrOnlineSongSearcher *Sender)>;
    using TErrorEvent = std::function<void(TMdrOnlineSongSearcher *Sender, const QString &Text)>;

    static constexpr int DefaultMaxPageCount = 10;
    static constexpr int NextPageDelayMs = 100;

    explicit TMdrOnlineSongSearcher(TUltraComponent *owner = nullptr);
    ~TMdrOnlineSongSearcher() override;

    QString Keyword;
    QString FormatSearchSongUrl;
    QString FormatSearchSongTypeUrl;
    std::array<QString, 4> MimeTypeTexts; // "mp3", "rm", "wma", "swf"
    int MimeType = 0;                     // the request's search type
    TMdrSongSearchUrlEncodeType UrlEncodeType = uetNone;
    TWebScanGetMethod WebScanGetMethod = ugmWebBrowser;
    QString NextPageTitle;
    QString SearchRootUrl;
    QString LastResultFieldName = QStringLiteral("AlbumTitle");
    int MaxPageCount = DefaultMaxPageCount; // pages taken per search, the first included
    // When the search must be over; a wait for a busy browser page ends
    // well before it.
    QDeadlineTimer SearchDeadline{QDeadlineTimer::Forever};
    // What the pages a search leads to may reach; the engine's own site (the
    // root and the first result page) is trusted on top of it.
    platform::AddressGuard AddressGuard;
    // The guard of the current search's pages, the site trusted.
    const platform::AddressGuard &PageGuard() const { return FPageGuard; }

    QDateTime VerifyId() const { return FVerifyId; }
    void SetVerifyId(const QDateTime &Stamp);
    bool Searching() const { return FSearching; }
    bool PageBlockDone() const { return FPageBlockDone; }
    int PageCount() const { return FPageCount; }
    // The search has ended: no page is being taken or waits to be taken.
    bool Completed() const { return FCompleted; }

    TUltraWebScanData *ResultScanner() const { return FResultScanner; }
    TUltraWebScanData *PageBlockScanner() const { return FPageBlockScanner; }
    const QStringList &PageUrls() const { return FPageUrls; }
    const QStringList &PageTitles() const { return FPageTitles; }

    // Starts a search for Keyword (blanks already "+"); nothing for an empty
    // keyword or an empty search URL.
    void Search(const QString &Keyword);
    // Ends the paging: the current page's records still come out, no next
    // page is taken.
    void Stop();
    // Reads "mp3", "rm", "wma" and "swf" of Section.
    void LoadMimeTypes(TUltraRegIniFile *IniFile, const QString &Section);
    // The URL of the first result page.
    QString BuildSearchUrl() const;

    TDataEvent OnGetData;
    TNotifyEvent OnComplete;
    TErrorEvent OnError;

private:
    void TakePage(const QString &Url);
    void ResultData(TUltraWebScanData *Scanner);
    void PageBlockData(TUltraWebScanData *Scanner);
    void ScanPageBlock(const QString &Block);
    void PageBlockComplete();
    void NextPage();
    void EmitRecord();
    void Complete();

    QDateTime FVerifyId;
    // Written by Stop, which may come from another thread.
    std::atomic<bool> FSearching{false};
    std::atomic<bool> FPageBlockDone{false};
    bool FCompleted = true;
    bool FNextPagePending = false;
    int FPageCount = 0;
    TUltraWebScanData *FResultScanner;    // owned through the component tree
    TUltraWebScanData *FPageBlockScanner; // owned through the component tree
    QStringList FPageUrls, FPageTitles;
    platform::AddressGuard FPageGuard;
    TMdrOnlineSongSearcherScanFields *FRecord;
    TMdrOnlineSongLinkDataItem *FOutLink;
    // Ends the timer of the next page when the searcher goes; lives in the
    // thread that created the searcher.
    std::unique_ptr<QObject> FTimerContext;
};
