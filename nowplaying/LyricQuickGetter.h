#pragma once

#include "foundation/UltraObjects.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

// What a lyric getter may do on its own: pick the first lyric link without
// asking, and search at all.
class TLyricGetSettings : public TUltraComponent
{
public:
    explicit TLyricGetSettings(TUltraComponent *owner = nullptr);

    bool DefaultLyricAutoSelect = false;
    bool LyricAutoSearch = true;

    void Assign(const TUltraComponent &source) override;
    void AssignTo(TLyricGetSettings &dest) const { dest.Assign(*this); }
};

// One lyric link found on a search page. A search keeps its links as the
// children of one item.
class TLyricUrlItem : public TUltraItemObject
{
    ULTRA_CLASS(TLyricUrlItem)

public:
    explicit TLyricUrlItem(TUltraComponent *owner = nullptr);

    QString Url;    // absolute
    QString Title;  // the file name's part before its first "-"
    QString Artist; // the part after it

    TLyricUrlItem *GetItem(int index) const { return ItemAs<TLyricUrlItem>(index); }
    // Adds a child for Link when its file name ends in ".lrc" (any case;
    // "a.lrc?id=1" does not). Relative links are resolved against PageUrl;
    // only http, https and ftp addresses are kept. Nullptr when not added.
    TLyricUrlItem *AddLink(const QString &Link, const QString &PageUrl);

    void Assign(const TUltraComponent &source) override;
    void AssignTo(TLyricUrlItem &dest) const { dest.Assign(*this); }

protected:
    void ResetFields() override;
};

// Finds and downloads the LRC lyric of one music file: asks the lyric site
// named in LyricGet.ini for the keyword, keeps the page's ".lrc" links, lets
// the chooser pick one (or takes the first) and saves it as the lyric file.
//
// A getter lives in the GUI thread, and its events fire there. The page is
// fetched on one worker, which hands the links over and ends; the chosen
// link is downloaded on a new worker. Workers never touch the getter: a
// getter that is stopped or freed lets its workers run out, and whatever
// they report afterwards is dropped.
class TLyricQuickGetter : public TUltraComponent
{
public:
    using TNotifyEvent = std::function<void(TLyricQuickGetter *Sender)>;

    // Picks one of Links (the children) and answers its index, -1 when none
    // was picked. With Show false the first link is taken without asking.
    // ChooserBusy: the chooser is asking about another getter's links; the
    // getter asks again later.
    using TLinkChooser = std::function<int(TLyricQuickGetter *Getter, const TLyricUrlItem &Links, bool Show)>;
    static constexpr int ChooserBusy = -2;
    // The widget side installs the chooser; without one the first link is
    // taken.
    static void SetLinkChooser(TLinkChooser chooser);
    // At the end of the program: waits up to TimeoutMs for the workers of
    // every getter to end and frees them. False when some still run.
    static bool FinishWorkers(int TimeoutMs);

    explicit TLyricQuickGetter(TUltraComponent *owner = nullptr);
    ~TLyricQuickGetter() override;

    QString MusicFileName;
    // Empty means the folder "Lyrics/" beside the music file.
    QString LyricDownloadFolder;
    // Kept for the settings; lyrics always download over HTTP here.
    bool IEDownUsed = false;
    bool DialogVisibleForced = false;

    // The lyric file's path. Read while empty, it is computed from
    // MusicFileName: the lyric folder (created when missing) and the music
    // file's name with the extension ".lrc". Empty without a music file.
    QString LyricFileName();
    void SetLyricFileName(const QString &value) { FLyricFileName = value; }

    TLyricGetSettings *Settings() const { return FSettings.get(); }
    // The search page last received, line breaks normalised.
    const QString &LyricHtml() const { return FLyricHtml; }
    // The link chosen last.
    const QString &LyricUrl() const { return FLyricUrl; }
    const QString &Keyword() const { return FKeyword; }
    const QString &SearchUrl() const { return FSearchUrl; }
    void SetSearchUrl(const QString &value) { FSearchUrl = value; }

    TNotifyEvent OnLyricNotifyStartDownload;
    TNotifyEvent OnLyricNotFound;
    TNotifyEvent OnLyricDownloadDone;
    TNotifyEvent OnLyricDownloadFailed;

    // "Engines/LyricGet.ini" in the active language's data folder.
    static QString LyricGetIniFileName();
    // Reads [General] SearchUrl of LyricGet.ini; false without the file.
    bool LoadSearchUrl();
    // That address; empty when no lyric site is configured.
    static QString ConfiguredSearchUrl();

    // Starts a search for Keyword, ending the one running. False for an empty
    // keyword or when searching is not allowed (LyricAutoSearch).
    bool Search(const QString &Keyword);
    // Downloads Url into the lyric file here, in the calling thread; the
    // outcome is reported on the GUI thread. False when nothing could be
    // downloaded (also for an empty Url or no lyric file name).
    bool Download(const QString &Url);
    // Ends the running search or download at once: it reports nothing more,
    // and a download stopped in time leaves the lyric file as it was.
    void StopSearch();
    // A search or its download is under way.
    bool Searching() const;
    // Empties the music and lyric file names, the keyword and the link.
    void Clear() override;

    // A lyric that can be used: the file exists and is not empty.
    static bool IsLyricFile(const QString &FileName);
    // The search page's address for Keyword: Template with the keyword,
    // percent-encoded in the ANSI code page, for its "%s". Empty when either
    // is empty or the template does not take one text.
    static QString FormatSearchUrl(const QString &Template, const QString &Keyword);
    // Downloads Url (http, https or ftp) into FileName through a temporary
    // file in the same folder that replaces FileName only when a body of at
    // least one byte arrived and Stopped is not set meanwhile.
    static bool DownloadLyricFile(const QString &Url, const QString &FileName, const std::atomic<bool> *Stopped);

private:
    struct Job;
    friend struct TLyricGetterNotices;

    void StartWorker(std::function<void(const std::shared_ptr<Job> &)> body);
    void ReleaseWorker();
    void HandleLinks(quint64 generation, const QString &html, const std::shared_ptr<TLyricUrlItem> &links);
    void HandleDownloaded(quint64 generation, bool done);
    void StartDownload(const QString &url);
    void Fire(const TNotifyEvent &event);

    quint64 FId;
    std::unique_ptr<TLyricGetSettings> FSettings;
    QString FLyricFileName;
    QString FLyricHtml;
    QString FLyricUrl;
    QString FKeyword;
    QString FSearchUrl;
    // Counts searches and downloads: a report of an older one is dropped.
    quint64 FGeneration = 0;
    std::shared_ptr<Job> FJob;
};
