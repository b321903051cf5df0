#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

#include <memory>

class TMdrAlbumItem;
class TMdrArtistItem;
class TMdrFormatsCore;
class TMdrLocalManager;
class TMdrMediaCenter;
class TMdrSongData;
class TMdrSongFrameData;

// Reads what the library keeps of one media file (type, names, date,
// length) from its tags, fills the names it lacks, and finds or makes the
// artist and album a new song hangs from.
//
// SetFileName touches no library object and may run on a worker thread (the
// getter has a formats core of its own); FillUntitled and
// EnsureArtistAndAlbum belong to the library's thread.
class TMdrSongGetter : public TUltraComponent
{
public:
    explicit TMdrSongGetter(TUltraComponent *owner = nullptr);
    ~TMdrSongGetter() override;
    const char *ClassName() const override { return "TMdrSongGetter"; }

    const QString &FileName() const { return FFileName; }
    // Reads a readable file into Data; an unreadable one leaves FileName
    // empty and Data as it was. knownSize: the size a listing gave, so that
    // the file is opened only to be read.
    void SetFileName(const QString &fileName, qint64 knownSize = -1);
    // Takes a record another getter read from fileName (on another thread)
    // as if this one had read it.
    void SetReadData(const QString &fileName, const TMdrSongData &data);
    // The size of the file the last SetFileName read.
    qint64 FileSize() const { return FFileSize; }
    // Forgets the file; Data keeps its values.
    void ClearFileName() { FFileName.clear(); }

    TMdrMediaCenter *MediaCenter() const { return FMediaCenter; }
    // Also takes the center's local manager.
    void SetMediaCenter(TMdrMediaCenter *center);
    TMdrLocalManager *LocalManager() const { return FLocalManager; }
    void SetLocalManager(TMdrLocalManager *manager) { FLocalManager = manager; }

    TMdrSongData &Data() const { return *FData; }
    // Handed to new songs; never filled here.
    TMdrSongFrameData &FrameData() const { return *FFrameData; }

    TMdrArtistItem *ArtistItem = nullptr;
    TMdrAlbumItem *AlbumItem = nullptr;
    bool ArtistAdded = false;
    // Also take a track number from the file name.
    bool FileNameDetected = false;

    // Empty names become the untitled texts (the title: the file's name),
    // then the names are normalised ("AC/DC" becomes "AC DC").
    void FillUntitled();
    // Finds or makes the artist and album of Data (hints: ids, -1 none);
    // the artist's id, -1 without artist name or when no album could be
    // made.
    int EnsureArtistAndAlbum(qint32 artistHint, qint32 albumHint);

    // The first part of a file name ("03 - Song", "Artist - 12 - Song")
    // made of digits only, as a track number; -1 when none.
    static qint32 TrackIndexOfFileName(const QString &fileName);

private:
    QString FFileName;
    qint64 FFileSize = 0;
    TMdrMediaCenter *FMediaCenter = nullptr;
    TMdrLocalManager *FLocalManager = nullptr;
    std::unique_ptr<TMdrSongData> FData;
    std::unique_ptr<TMdrSongFrameData> FFrameData;
    std::unique_ptr<TMdrFormatsCore> FFormats;
};
