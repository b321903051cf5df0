#pragma once

#include "foundation/UltraObjects.h"
#include "platform/AddressGuard.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <QtCore/qflags.h>
#include <QtCore/qobjectdefs.h>

#include <atomic>
#include <functional>
#include <memory>

class TUltraRegIniFile;
class TUltraWebCopy;
class TfmWebContentGetter;

namespace WebScanTypes {
Q_NAMESPACE

// Member N of the set is the flag 1 << N, as the template texts name them.
enum TUltraWebScanItemOption { wsiClearResultTags = 1 << 0, wsiLooped = 1 << 1, wsiIncludeScanFrom = 1 << 2 };
Q_DECLARE_FLAGS(TUltraWebScanItemOptions, TUltraWebScanItemOption)
Q_FLAG_NS(TUltraWebScanItemOptions)

enum TWebScanGetMethod { ugmHttp, ugmWebBrowser, ugmWebCopy };
Q_ENUM_NS(TWebScanGetMethod)
} // namespace WebScanTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(WebScanTypes::TUltraWebScanItemOptions)

using WebScanTypes::TUltraWebScanItemOption;
using WebScanTypes::TUltraWebScanItemOptions;
using WebScanTypes::TWebScanGetMethod;
using enum WebScanTypes::TUltraWebScanItemOption;
using enum WebScanTypes::TWebScanGetMethod;

// One marker rule of a template; its children are its sub-rules, in order.
class TUltraWebScanItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraWebScanItem)

public:
    explicit TUltraWebScanItem(TUltraComponent *owner = nullptr);

    // The owner given at creation: the parent rule, or the rule tree root.
    TUltraWebScanItem *ParentObject() const;

    QString Title;
    QString ScanFirst; // positions the scan; alternatives joined by "@@@@"
    QString ScanFrom;  // the field begins after it; "@@@SKIPFIRST@@@": no second marker
    QString ScanTo;    // the field ends before it
    TUltraWebScanItemOptions Options;
    int GroupItemCount = 0;
    int ItemNo = 0;
    bool DataCalled = false; // report an empty field when the rule is not found
    QDateTime VerifyId;

    TUltraWebScanItem *AddItem();
    TUltraWebScanItem *GetItem(int Index) const;

    // Record: Int32 version 1, Title, ScanFirst, ScanFrom, ScanTo, Options
    // as set text, GroupItemCount, ItemNo, DataCalled, then the inherited
    // record; another version reads none of the fields.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;
    void Assign(const TUltraComponent &Source) override;

    // The options as the templates write them ("[wsiClearResultTags,wsiLooped]").
    QString OptionsText() const;
    void SetOptionsText(const QString &Text);
};

// Cuts a web page into named fields by a template of marker rules. The page
// comes from an HTTP GET, a hidden browser page or the web copier, or is
// given in HtmlResult.
class TUltraWebScanData : public TUltraItemObject
{
    ULTRA_CLASS(TUltraWebScanData)

public:
    using TNotifyEvent = std::function<void(TUltraWebScanData *Sender)>;

    explicit TUltraWebScanData(TUltraComponent *owner = nullptr);
    ~TUltraWebScanData() override;

    QString URL() const { return FURL; }
    // A non-empty URL empties HtmlResult and TextResult.
    void SetURL(const QString &Value);
    TUltraWebScanItem *Items() const { return FItems.get(); }
    QString HtmlResult;
    QString TextResult; // the visible text, from the browser fetch only
    bool Scanning() const { return FScanning; }
    TUltraWebScanItem *ScanItem() const { return FScanItem; }
    const QString &ScanResult() const { return FScanResult; }
    const QString &ErrorText() const { return FErrorText; }
    TWebScanGetMethod GetMethod = ugmHttp;
    // What the page's fetch may reach, by every method, redirects and the
    // browser's sub-requests included; inactive (anywhere) unless set.
    platform::AddressGuard AddressGuard;
    QDateTime VerifyId() const { return FVerifyId; }
    // Also stamps the rule tree root.
    void SetVerifyId(const QDateTime &Value);
    TUltraWebCopy *WebCopy(); // made at first use, owned
    QString StartScanItemTitle;
    QString EndScanItemTitle;
    // Completion notices of the browser page to skip: the page is taken at
    // a later one, when a frame that loads after the page has finished.
    int DocDoneCountDown = 0;
    QString FieldsStart, FieldsEnd;

    TNotifyEvent OnStartScanItem, OnEndScanItem, OnScanData, OnScanError, OnScanComplete;
    TNotifyEvent OnGetHtmlDone; // Sender is nullptr after StopGetHtml

    // Reads the template of Section. False (nothing changed) without an ini
    // object, with an empty section name, a missing section or an unknown
    // "WebGetMethod"; True otherwise, even when a rule section is missing.
    bool LoadTemplate(TUltraRegIniFile *IniFile, const QString &Section);

    // Fetches URL and scans it, or scans HtmlResult when URL is empty.
    virtual void Execute();
    virtual void Scan() { Execute(); }
    void FetchPage();
    // As FetchPage with a 5000 ms HTTP time-out and a browser visit that
    // does not wait: the page is scanned in the browser's thread when it
    // arrives.
    void FetchPageAsync();
    void ScanHtml();
    // Stops the browser page's load (browser fetch only).
    virtual void StopGetHtml();
    // Ends the fetch and scan of the page that Execute took, at the scan's
    // next rule, from any thread; the fields reported so far stay reported
    // and OnScanComplete fires as for a stop. The next Execute scans again.
    void StopScan();

    // What one page's scan may take, the pause after each field counted: a
    // page of many tiny fields ends its scan as a stop does, after
    // MaxPageFields fields or MaxPageScanMs, whichever comes first. Deadline
    // (the caller's time limit, none unless set) ends it too, and so does a
    // cut-off of the scanning thread's fetches (THttpCancelScope).
    int MaxPageFields = DefaultMaxPageFields;
    int MaxPageScanMs = DefaultMaxPageScanMs;
    QDeadlineTimer Deadline{QDeadlineTimer::Forever};
    static constexpr int DefaultMaxPageFields = 5000;
    static constexpr int DefaultMaxPageScanMs = 15000;

    // Record: Int32 version 1, the rule tree root's record, then the
    // inherited record.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;

    // Upper bounds for templates read from files.
    static constexpr int MaxFieldCount = 4096;
    static constexpr int MaxRuleDepth = 64;

    // Each marker as the scan uses it: escapes resolved, ASCII letters
    // upper-cased; false when it ends in a single backslash (it never matches).
    static bool PrepareMarker(const QString &Marker, QString &Prepared);
    // Tag texts removed one by one, as the templates expect.
    static QString StripTags(QString Text);

private:
    struct Guard;
    enum class Fetch { Sync, Async };

    void DoFetch(Fetch Mode);
    bool FetchHttp(int TimeoutMs);
    bool FetchWebCopy();
    void FetchBrowser(Fetch Mode);
    void PageArrived(bool Ok, bool CompleteFirst);
    void ReportError(const QString &Text);
    void ReportRule(TUltraWebScanItem *Rule);
    // False once the page's scan is to end: exiting, stopped, or its bounds
    // spent; clears Scanning then.
    bool ScanGoesOn();
    bool ScanRule(TUltraWebScanItem *Rule, bool &NotFound);
    bool LoadRuleLevel(TUltraRegIniFile *IniFile, const QString &Section, TUltraWebScanItem *Parent, int Level,
                       int &Index, int FieldCount, int Depth);
    bool LoadRuleSection(TUltraRegIniFile *IniFile, TUltraWebScanItem *Rule, const QString &Name);

    QString FURL;
    std::unique_ptr<TUltraWebScanItem> FItems;
    std::atomic<bool> FScanning{false};
    std::atomic<bool> FStopRequested{false};
    int FPageFields = 0;
    QElapsedTimer FPageClock;
    const std::atomic<bool> *FFetchCancel = nullptr; // of the scanning thread
    TUltraWebScanItem *FScanItem = nullptr;
    QString FScanResult;
    QString FErrorText;
    QDateTime FVerifyId;
    std::unique_ptr<TUltraWebCopy> FWebCopy;
    std::atomic<TfmWebContentGetter *> FGetter{nullptr};
    TfmWebContentGetter *FOwnPage = nullptr; // made for this scraper when no factory lends one
    std::shared_ptr<Guard> FGuard;
    bool FDataCollected = false;
    // The page being scanned and its upper-case copy; the scan moves FPos on.
    QString FText, FUpperText;
    qsizetype FPos = 0;
};
