#pragma once

#include "foundation/UltraObjects.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QTimer;
class TUltraThread;
class TUltraWebScanData;

// An album read from a portal page: its fields, one search keyword per song
// and the photo.
class TMdrMusicExportAlbum : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMusicExportAlbum)

public:
    explicit TMdrMusicExportAlbum(TUltraComponent *owner = nullptr);

    QString AlbumPhotoUrl;
    QString AlbumTitle;
    QString AlbumUrl;
    QString AuthorName;
    QString AuthorUrl;
    QString Tags;
    qint32 Rate = 0;
    QString AlbumIntro;
    QStringList SongKeywords;
    QImage AlbumPhotoImage;
    QStringList SongTitles;

    // Fetches AlbumPhotoUrl (http and https only) and decodes it in memory;
    // the photo is empty unless that worked.
    bool DownloadPhoto(int TimeoutMs = 30000);

    void ResetFields() override;
    void Assign(const TUltraComponent &Source) override;
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;
};

// Reads album pages of the portal named by the rules file's home page.
// A scan of an address runs on a thread into an album of its own; the
// importer's album changes when it ends, on the GUI thread.
class TMdrZhangMenExpert : public TUltraItemObject
{
    ULTRA_CLASS(TMdrZhangMenExpert)

public:
    explicit TMdrZhangMenExpert(TUltraComponent *owner = nullptr);
    // Cuts a running scan off; OnScanDone is not called.
    ~TMdrZhangMenExpert() override;

    TMdrMusicExportAlbum *AlbumItem() const { return FAlbumItem; }
    QString ZhangMenHomeUrl;
    // Scheme, host and port of the home page; empty: no page is an album.
    QString ZhangMenRootUrl() const { return FRootUrl; }
    void SetZhangMenHomeUrl(const QString &Url);
    // How long a scan of an address may take, photo included.
    int PageTimeoutMs = 30000;
    // On the GUI thread when a scan of an address ends, with its answer.
    std::function<void(TMdrZhangMenExpert *Sender, bool Ok)> OnScanDone;

    // Always false, as callers expect; reads the home page and the rules.
    bool LoadSettings(const QString &FileName);
    bool IsPromotionUrl(const QString &Url) const;
    // With Html alone the text is scanned now and the answer returned. With
    // an address the scan starts and true means it started; false when
    // both are empty or a scan is running.
    bool ScanAlbumPage(const QString &Url, const QString &Html);
    bool Scanning() const { return FCancel != nullptr; }
    static QString NormalizeKeyword(const QString &Text);
    // A photo hit made an address: http(s) addresses stand, "//host" takes
    // the root's scheme, anything else is a path under the root.
    static QString ResolvePhotoUrl(const QString &Text, const QString &Root);

private:
    struct Job;
    void Finish(bool Ok, TMdrMusicExportAlbum &Found);
    void StopThread();

    TMdrMusicExportAlbum *FAlbumItem;
    std::unique_ptr<TUltraWebScanData> FScanner;
    QString FRulesFile;
    QString FRootUrl;
    TUltraThread *FThread = nullptr;
    std::shared_ptr<std::atomic<bool>> FCancel;
    QTimer *FTimeout = nullptr;
    std::unique_ptr<QObject> FContext; // where the answer is posted
};

class TMdrMusicSiteImporter;

// One music site the generic importer reads: where its album and artist
// pages lie, and a scanner that fills the site's own album from a page.
class TMdrMusicSiteImportItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMusicSiteImportItem)

public:
    explicit TMdrMusicSiteImportItem(TUltraComponent *owner = nullptr);
    ~TMdrMusicSiteImportItem() override;

    // The importer whose list holds this item; none otherwise.
    TMdrMusicSiteImporter *Importer() const;
    QString SiteName;
    QString AlbumUrlTag;
    QString ShortAlbumUrlTag;
    QString RootUrl;
    QString ArtistUrlTag;
    QString ArtistRootUrl;
    TMdrMusicExportAlbum *AlbumItem() const { return FAlbumItem; }
    // Made at first use, bound to AlbumItem.
    TUltraWebScanData *ScanData();

    // The six texts; the album and the scanner stay.
    void Assign(const TUltraComponent &Source) override;

private:
    void ScanHit(TUltraWebScanData *Sender);

    TMdrMusicExportAlbum *FAlbumItem;
    std::unique_ptr<TUltraWebScanData> FScanData;
};

// Sites read alike; AlbumItem is a reference the user of the importer sets.
class TMdrMusicSiteImporter : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMusicSiteImporter)

public:
    explicit TMdrMusicSiteImporter(TUltraComponent *owner = nullptr);

    TUltraItemObject *SiteItems() const { return FSiteItems; }
    TMdrMusicSiteImportItem *AddSiteItem();
    TMdrMusicSiteImportItem *GetSiteItem(int Index) const;
    TMdrMusicExportAlbum *AlbumItem = nullptr;

private:
    TUltraItemObject *FSiteItems;
};

// The albums the rules file offers; each child is one.
class TMdrMusicExportPresetAlbum : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMusicExportPresetAlbum)

public:
    explicit TMdrMusicExportPresetAlbum(TUltraComponent *owner = nullptr);

    QString AlbumUrl;
    QString AlbumTitle;

    TMdrMusicExportPresetAlbum *AddItem();
    TMdrMusicExportPresetAlbum *GetItem(int Index) const { return ItemAs<TMdrMusicExportPresetAlbum>(Index); }
    TUltraLinkObject *CreateItemByClassName(QStringView ClassName) override;
    void ResetFields() override;
};

class TMdrMusicExportAlbumPresets : public TUltraComponent
{
public:
    explicit TMdrMusicExportAlbumPresets(TUltraComponent *owner = nullptr);

    TMdrMusicExportPresetAlbum *AlbumItems() const { return FAlbumItems.get(); }
    bool LoadPresets(const QString &RulesFile);

private:
    std::unique_ptr<TMdrMusicExportPresetAlbum> FAlbumItems;
};

// The import history; each child is one album.
class TMdrMusicExportAlbumHistoryItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMusicExportAlbumHistoryItem)

public:
    explicit TMdrMusicExportAlbumHistoryItem(TUltraComponent *owner = nullptr);

    QString AlbumUrl;
    QString AlbumTitle;

    TMdrMusicExportAlbumHistoryItem *AddItem();
    TMdrMusicExportAlbumHistoryItem *InsertItem(int Index);
    TMdrMusicExportAlbumHistoryItem *GetItem(int Index) const { return ItemAs<TMdrMusicExportAlbumHistoryItem>(Index); }
    int IndexOfUrl(const QString &Url) const;
    TUltraLinkObject *CreateItemByClassName(QStringView ClassName) override;
    void ResetFields() override;
};

// The presets first, then the imported albums, newest first.
class TMdrMusicExportAlbumsHistory : public TUltraComponent
{
public:
    explicit TMdrMusicExportAlbumsHistory(TUltraComponent *owner = nullptr);

    TMdrMusicExportAlbumPresets *AlbumPresets() const { return FPresets.get(); }
    TMdrMusicExportAlbumHistoryItem *HistoryItems() const { return FHistory.get(); }
    int MaxAlbumHistoryCount = 30;
    QString RulesFile;    // the portal rules, for the presets
    QString SettingsFile; // where imported albums are kept

    bool LoadHistory();
    bool SaveHistory();
    bool AddAlbum(const QString &Url, const QString &Title);
    void CopyPresetsToHistory();

private:
    int PresetCount() const;

    std::unique_ptr<TMdrMusicExportAlbumPresets> FPresets;
    std::unique_ptr<TMdrMusicExportAlbumHistoryItem> FHistory;
};

// Every "(...)" or full-width bracketed part removed, one after another; an
// opening bracket with no closing one after it ends the removal.
QString RemoveBracketedText(const QString &Text);
