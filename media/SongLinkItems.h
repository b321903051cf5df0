#pragma once

#include "foundation/MediaEnumerations.h"
#include "foundation/UltraObjects.h"
#include "media/SongData.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

class TUltraXmlNode;
class TUltraXmlElement;

// One source URL of a found song. The same class is the URL list of a link:
// the list's own fields stay empty and its children are the entries. A list
// is sorted at creation: fastest connection first.
class TMdrOnlineSongMultiUrlItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrOnlineSongMultiUrlItem)

public:
    static constexpr qint32 RecordVersion = 2;

    explicit TMdrOnlineSongMultiUrlItem(TUltraComponent *owner = nullptr);

    QString Url;
    QString DirectUrl;
    qint32 ConnectSpeed = 0; // ms to connect; 0 when not measured
    float DownloadSpeed = 0;
    QString Referer; // neither streamed nor written to XML
    QString Cookie;

    int AddItem(TMdrOnlineSongMultiUrlItem *entry) { return Add(entry); }
    TMdrOnlineSongMultiUrlItem *GetItem(int index) const
    {
        return ItemAs<TMdrOnlineSongMultiUrlItem>(index);
    }
    TMdrOnlineSongMultiUrlItem *NewItem() { return new TMdrOnlineSongMultiUrlItem(this); }

    // Larger ConnectSpeed first; with equal speeds, URLs in case-insensitive
    // order, equal URLs (any case) being equal.
    int Compare(const TUltraLinkObject *item) const override;
    // Copies the six fields, not the children.
    void Assign(const TUltraComponent &source) override;

    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    bool SaveToXmlNode(TUltraXmlNode *node) const;
    // depth: how many levels of entries may still follow below this one.
    bool LoadFromXmlNode(const TUltraXmlElement &node, int depth = MaxXmlDepth);

    static constexpr int MaxXmlDepth = 32;

protected:
    void ResetFields() override;
};

// One found song with its URLs; its children are alternative results.
class TMdrOnlineSongLinkDataItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrOnlineSongLinkDataItem)

public:
    static constexpr qint32 RecordVersion = 6;

    explicit TMdrOnlineSongLinkDataItem(TUltraComponent *owner = nullptr);

    QDateTime KeyVerifyId; // null: none
    TMdrOnlineSongMultiUrlItem *SongUrls() const { return FSongUrls; }
    QString SongTitle;
    QString ArtistTitle;
    QString AlbumTitle;
    TMdrLinkConnectState ConnectState = lcsConnecting;
    qint32 SongFileSize = 0;
    qint32 ConnectSpeed = 0;
    TMdrSongType SongType = mafMP3;
    QString SearchSources;
    QString SearchKeyText;
    float DownloadSpeed = 0;
    TMdrSongLinkCheckMode SongLinkCheckMode = slcmDownload;
    TMdrMediaClassifiedType MediaType = mctAudio;
    bool SongLinkChecked = true;
    bool AloneThreadDownloadLimited = false;
    bool DeleteUsed = true;
    bool FilterUsed = true;
    TMdrOnlineSongItemFromType ItemFromType = osiftNone;
    bool HiSpeed = false;

    int AddItem(TMdrOnlineSongLinkDataItem *item) { return Add(item); }
    TMdrOnlineSongLinkDataItem *GetItem(int index) const
    {
        return ItemAs<TMdrOnlineSongLinkDataItem>(index);
    }
    TMdrOnlineSongLinkDataItem *NewItem() { return new TMdrOnlineSongLinkDataItem(this); }

    bool IsConnected() const { return ConnectState != lcsConnecting && ConnectState != lcsFailed; }
    // Best first: connected, more URLs, smaller file, faster download;
    // NotComparable when neither download speed is known.
    int Compare(const TUltraLinkObject *item) const override;
    // Copies everything but HiSpeed and the child results.
    void Assign(const TUltraComponent &source) override;
    void Clear() override;

    // Appends a URL and keeps the best speeds; the first URL sets SongType
    // from its extension.
    void AddUrl(const QString &url, const QString &directUrl, qint32 connectSpeed,
                float downloadSpeed);

    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    bool SaveToXmlNode(TUltraXmlNode *node) const;
    bool LoadFromXmlNode(const TUltraXmlElement &node, int depth = MaxXmlDepth);

    static constexpr int MaxXmlDepth = 32;

protected:
    void ResetFields() override;

private:
    TMdrOnlineSongMultiUrlItem *FSongUrls; // owned through the component tree
};

// A group of search results: a reply is one group whose children each carry
// one found song in their LinkItem.
class TMdrSongSearchSongLinksGroupItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSongSearchSongLinksGroupItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrSongSearchSongLinksGroupItem(TUltraComponent *owner = nullptr);

    TMdrOnlineSongLinkDataItem *LinkItem() const { return FLinkItem; }

    TMdrSongSearchSongLinksGroupItem *AddNewItem();
    TMdrSongSearchSongLinksGroupItem *InsertNewItem(int index);
    TMdrSongSearchSongLinksGroupItem *GetItem(int index) const
    {
        return ItemAs<TMdrSongSearchSongLinksGroupItem>(index);
    }

    // Copies LinkItem and a copy of every child group, recursively.
    void Assign(const TUltraComponent &source) override;
    void Clear() override;

    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    bool SaveToXmlNode(TUltraXmlNode *node) const;
    bool LoadFromXmlNode(const TUltraXmlElement &node);

    // The group as an XML text in the ANSI code page, which its declaration
    // names: the own LinkItem and the LinkItem of each direct child.
    QByteArray DataAsString() const;
    void SetDataAsString(QByteArrayView text);

private:
    TMdrOnlineSongLinkDataItem *FLinkItem; // owned through the component tree
};
