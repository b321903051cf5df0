#pragma once

#include "library/MediaCenterTypes.h"
#include "library/MediaItemObject.h"
#include "media/SongData.h"

#include <QDateTime>

class TMdrDirectoryItem;
class TMdrSongItem;

// One file of the library.
class TMdrFileItem : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrFileItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrFileItem(TUltraComponent *owner = nullptr);

    qint32 FileId = 0;
    qint32 DirId = 0;
    TMdrSongType SongType = mafMP3;
    qint32 SongId = 0;
    qint32 FileSize = 0; // bytes when the file was added
    qint32 SongLength = 0;

    // The full path as stored ("\" is read as "/" when the file is used).
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &fileName);
    // The path in the form the file system takes.
    QString LocalPath() const;

    // The folder with DirId and the song with SongId (nullptr when absent).
    TMdrDirectoryItem *GetDirectoryItem() const;
    TMdrSongItem *GetSongItem() const;

    // Mode 0 by FileId; mode 1 by the path and then DirId, paths that differ
    // only in case kept apart.
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    // The path part of the sort key.
    QByteArrayView PathKey() const;

private:
    QString FFileName;
    TMdrNameKey FPathKey;
    mutable TMdrDirectoryItem *FDirectory = nullptr;
    mutable TMdrSongItem *FSong = nullptr;
    mutable quint32 FLinksStamp = 0;
};

// A folder's reference to a library file, by id.
class TMdrRefFileItem : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrRefFileItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrRefFileItem(TUltraComponent *owner = nullptr);

    qint32 FileId() const { return FFileId; }
    // Stores the id; an id above 0 is resolved at once.
    void SetFileId(qint32 fileId);
    // The file, or nullptr (logged) when the id names none.
    TMdrFileItem *GetFileItem() const;

    // By FileId.
    int Compare(const TUltraLinkObject *item) const override;
    // Only from another file reference (anything else is logged and ignored).
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    TMdrFileItem *findFile() const;

    qint32 FFileId = 0;
    qint32 FSpare = 0;
    mutable TMdrFileItem *FFile = nullptr;
    mutable quint32 FLinksStamp = 0;
};

// A folder of the library: its title, its path and its files, sorted and
// indexed by file id.
class TMdrDirectoryItem : public TMdrNamedCatalogObject
{
    ULTRA_CLASS(TMdrDirectoryItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrDirectoryItem(TUltraComponent *owner = nullptr);

    qint32 DirId = 0;
    TMdrShareDirTypes ShareTypes;
    QDateTime CreateTime;

    const QString &DirTitle() const { return Name(); }
    // Sets the title (and the catalog title) without sorting the parent.
    void SetDirTitle(const QString &title) { SetName(title); }
    const QString &Directory() const { return FDirectory; }
    void SetDirectory(const QString &path);

    int GetFileCount() const { return Count(); }
    // The file of the reference at index; nullptr for a dangling one.
    TMdrFileItem *GetFile(int index) const;
    TMdrRefFileItem *FindFileRef(qint32 fileId) const;
    // The first reference whose file is named fileName (no folder), or -1.
    int IndexOfFileName(const QString &fileName) const;

    // Mode 0 by DirId; mode 1 by title, a blank and the path.
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    QByteArrayView PathKey() const;

protected:
    bool NumberedIndex() const override { return true; }
    bool GetIndexNumber(const TUltraLinkObject *child, quintptr &id, qint64 &number) const override;

private:
    QString FDirectory;
    TMdrNameKey FPathKey;
};
