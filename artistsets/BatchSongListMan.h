#pragma once

#include "foundation/UltraObjects.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class TUltraThread;

// Turns a song-list page into search keywords and a title: a portal
// song-list page through the hidden browser page "GetSongList", any other
// page through its own-scheme song links, or a ";" list handed over by a
// link. Page imports run on a thread; Keywords and ListTitle change only
// when one ends, on the GUI thread, just before OnLoadDone.
class TBatchSongListMan : public TUltraItemObject
{
    ULTRA_CLASS(TBatchSongListMan)

public:
    explicit TBatchSongListMan(TUltraComponent *owner = nullptr);
    // Cuts a running import off; OnLoadDone is not called.
    ~TBatchSongListMan() override;

    static inline const QString SongListLinkPrefix = QStringLiteral("kavo://ZMSD/?");

    QStringList SongListUrlTags;
    QStringList Keywords;
    QString ListTitle;
    QStringList SearchUrls;
    QString SearchQueryKey = QStringLiteral("word");
    // How long a page may take: the fetch, or the browser's wait.
    int LinkedPageTimeoutMs = 30000;
    int PortalPageTimeoutMs = 120000;
    // The browser page's name, lent by the main window.
    QString PageGetterName = QStringLiteral("GetSongList");

    // On the GUI thread when a page import ends, with its answer.
    std::function<void(TBatchSongListMan *Sender, bool Ok)> OnLoadDone;

    // The three roots; an empty root leaves its prefixes empty.
    void SetRoots(const QString &PortalHomeUrl, const QString &SongListRootUrl, const QString &SearchRootUrl);
    // [General] HomeUrl, SongListRootUrl and SearchRootUrl of the portal's
    // rules file; false when it is not there.
    bool LoadSettings(const QString &FileName);

    int FindSongListUrlTag(const QString &Url) const;
    int IndexOfSearchUrl(const QString &Url) const;
    bool SetKeywordsText(const QString &Text);
    // Start an import; false for an empty address or while one runs.
    bool LoadLinkedKeywords(const QString &Url);
    bool LoadPortalSongList(const QString &Url);
    bool Loading() const { return FThread != nullptr; }

    // The linked page's title and its own-scheme keywords; false when the
    // page has no links at all.
    static bool ReadLinkedPage(const QString &Html, QString &Title, QStringList &Found);

private:
    struct Answer;
    bool Start(std::function<void(Answer &)> Work);
    void Finish(const Answer &Result);

    TUltraThread *FThread = nullptr;
    std::shared_ptr<std::atomic<bool>> FCancel;
    std::unique_ptr<QObject> FContext; // where the answer is posted
};
