#pragma once

#include "library/MediaItemObject.h"
#include "library/ReferenceRegister.h"
#include "media/SongData.h"

#include <QDateTime>

#include <array>
#include <memory>
#include <vector>

class TMdrAlbumItem;
class TMdrArtistItem;
class TMdrFileItem;
class TMdrRefSongItem;

enum TMdrOnlineDownloadSongMode { odsmSearch, odsmDownload };

// Download state of a song found online.
class TMdrSongOnlineData : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSongOnlineData)

public:
    explicit TMdrSongOnlineData(TUltraComponent *owner = nullptr);

    bool Downloaded = false;
    QString TryPlayUrl;
    QString DownloadUrl;
    QDateTime DownloadTime; // null: 1900-01-01
    TMdrOnlineDownloadSongMode DownloadMode = odsmSearch;

    // Nothing set: what a new object holds.
    bool IsDefault() const;

    void Assign(const TUltraComponent &source) override;
    // No version of its own.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// The extension block a song record may carry. The programs set none of
// its fields: they are read, kept and written back.
struct TMdrSongExtInfo {
    static constexpr qint32 RecordVersion = 1;

    bool Flags1[3] = {false, false, false};
    QString Text1;
    QString Text2;
    qint32 Value1 = 0;
    QString Text3;
    QDateTime Time;
    std::array<QString, 12> Texts;
    qint32 Values[4] = {0, 0, 0, 0};
    qint64 Size = 0;
    qint32 Value2 = 0;
    qint32 Value3 = 0;
    bool Flags2[4] = {false, false, false, false};
    qint32 Value4 = 0;

    void LoadFromStream(TUltraStream &stream);
    void SaveToStream(TUltraStream &stream) const;
};

// One song of the library.
class TMdrSongItem : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrSongItem)

public:
    static constexpr qint32 RecordVersion = 3;

    explicit TMdrSongItem(TUltraComponent *owner = nullptr);
    ~TMdrSongItem() override;

    qint32 SongId = 0;
    qint32 SongLength = 0; // a CUE track: TrackEnd - TrackStart
    // The fields in an order that leaves the fewest gaps: a library holds
    // its songs by the hundred thousand.
    TMdrSongType SongType = mafMP3;
    quint8 SongSource = 0; // 1: an online song with no library file yet
    TMdrMediaClassifiedType MediaType = mctAudio;
    qint32 Rate = 6;
    QString Genres;
    qint32 TrackStart = 0;
    qint32 TrackEnd = 0; // 0: to the end of the file
    QDateTime AddTime;   // null: none

    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &title);
    qint32 FileId() const { return FFileId; }
    void SetFileId(qint32 fileId);
    qint32 ArtistId() const { return FArtistId; }
    void SetArtistId(qint32 artistId);
    qint32 AlbumId() const { return FAlbumId; }
    void SetAlbumId(qint32 albumId);
    bool IsCueTrack() const { return FIsCueTrack; }
    void SetIsCueTrack(bool value) { FIsCueTrack = value; }

    // Made when first asked for; a song without one stores the defaults.
    TMdrSongOnlineData *OnlineData();
    const TMdrSongOnlineData *OnlineDataIfAny() const;
    TMdrSongFrameData *FrameData() { return &FFrameData; }
    const TMdrSongFrameData *FrameData() const { return &FFrameData; }

    // The items the ids name, looked up once (nullptr when there is none).
    TMdrArtistItem *GetArtistItem() const;
    TMdrAlbumItem *GetAlbumItem() const;
    TMdrFileItem *GetFileItem() const;
    QString GetArtistName() const;
    QString GetAlbumName() const;
    QString GetFileName() const;
    // Title, artist and album (and the album's genres and date) joined by
    // blanks, for searching.
    QString GetSearchText() const;

    // Copies title, names, type, length, rate and genres into a song record.
    virtual void AssignToSongData(TMdrSongData &data) const;

    // The references that resolved to this song. When the song goes, those
    // that stand in a list leave it; the others forget the song.
    bool AddReference(TMdrRefSongItem *reference);
    bool RemoveReference(TMdrRefSongItem *reference);
    void DeleteReferences();
    int ReferenceCount() const { return FReferences.Count(); }

    // The extension block: a zeroed one is made when the stored flag is set
    // and none is held.
    TMdrSongExtInfo *GetExtInfo();
    bool HasExtInfo() const;
    // Copies block in when none is held; nullptr drops it.
    void SetExtInfo(const TMdrSongExtInfo *block);

    // Mode 0 by SongId; mode 1 by title, artist id and album id (title
    // alone for a song without artist).
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    QByteArrayView TitleKey() const { return FTitleKey.Of(FTitle); }

private:
    // What few songs hold: download state, the extension block and the
    // spare fields that are only kept and stored.
    struct TExtras;
    TExtras &extras();
    void dropStaleLinks() const;

    QString FTitle;
    TMdrNameKey FTitleKey;
    qint32 FFileId = 0;
    qint32 FArtistId = 0;
    qint32 FAlbumId = 0;
    mutable quint32 FLinksStamp = 0;
    bool FIsCueTrack = false;
    TMdrSongFrameData FFrameData;
    std::unique_ptr<TExtras> FExtras;
    mutable TMdrArtistItem *FArtist = nullptr;
    mutable TMdrAlbumItem *FAlbum = nullptr;
    mutable TMdrFileItem *FFile = nullptr;
    TMdrReferenceRegister<TMdrRefSongItem> FReferences;
};

// A reference to a song by id, resolved when first used and registered
// with the song it found.
class TMdrRefSongItem : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrRefSongItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrRefSongItem(TUltraComponent *owner = nullptr);
    ~TMdrRefSongItem() override;

    qint32 SongId() const { return FSongId; }
    // An id of 0 or less drops the song; a new id above 0 is resolved now.
    void SetSongId(qint32 songId);
    // Refers to song (nullptr: to none).
    void SetSongItem(TMdrSongItem *song);
    // The song, or nullptr when the id names none.
    TMdrSongItem *GetSongItem() const;

    // By the two songs' titles; -1 when either id is 0 or less.
    int Compare(const TUltraLinkObject *item) const override;
    // Only from another song reference (anything else is logged and ignored).
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    friend class TMdrSongItem;
    void dropSong();

    qint32 FSongId = 0;
    mutable TMdrSongItem *FSong = nullptr;
};

// The title key of the song a reference names (empty when none).
QByteArrayView MdrSongTitleKey(const TMdrRefSongItem *reference);
