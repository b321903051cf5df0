#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

// Media type of a file or link. The ordinals are stored in streams and index
// the format table, so the order never changes.
enum TMdrSongType : quint8 {
    mafMP3, mafWMA, mafRA, mafRM, mafRAM, mafMNS, mafSWF, mafM3U, mafPLS, mafWPL,
    mafRMP, mafOgg, mafWAV, mafSND, mafAU, mafAIF, mafAIFC, mafAIFF, mafDAT, mafMPG,
    mafMPEG, mafMPGA, mafMPA, mafM1V, mafMP2, mafMPE, mafAVI, mafWMV, mafASF, mafWM,
    mafWMD, mafRMJ, mafRMS, mafMND, mafRMM, mafR1M, mafROM, mafRP, mafRTX, mafRT,
    mafRMVB, mafAPE, mafCUE, mafFLAC, mafAAC, mafAC3, mafMIDI, mafWV, mafALAC, mafMPC,
};
inline constexpr int MdrSongTypeCount = mafMPC + 1;

// A stored ordinal as a type; out-of-range values give fallback.
TMdrSongType MdrSongTypeFromOrdinal(qint32 ordinal, TMdrSongType fallback = mafMP3);

enum TMdrMediaPlayType : quint8 { mptAudio, mptVideo, mptComplexAudioVideo };

// The fields of the song record that the tag writers write, as bits of a
// set: a write changes only the fields of its set.
enum TMdrTagField : int { tfTitle = 1, tfArtist = 2, tfAlbum = 4, tfYear = 8, tfGenre = 16 };
inline constexpr int MdrAllTagFields = tfTitle | tfArtist | tfAlbum | tfYear | tfGenre;

enum TMdrMediaClassifiedType : quint8 { mctCustom, mctAudio };

TMdrMediaClassifiedType MdrClassifiedTypeFromOrdinal(qint32 ordinal,
                                                     TMdrMediaClassifiedType fallback = mctAudio);

// Audio frame data of one song.
class TMdrSongFrameData : public TUltraComponent
{
public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrSongFrameData(TUltraComponent *owner = nullptr);
    const char *ClassName() const override { return "TMdrSongFrameData"; }

    qint32 BitRate = 64; // kbit/s
    qint32 SampleRate = 44100;
    bool Stereo = true;

    void AssignTo(TMdrSongFrameData &dest) const;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// The song record that format handlers fill and the library stores.
class TMdrSongData : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSongData)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrSongData(TUltraComponent *owner = nullptr);
    ~TMdrSongData() override;

    qint32 Id = 0;
    quint32 SongLength = 0; // milliseconds
    QString SongName;
    QString ReleaseDate;
    QString Genres;
    QString ArtistName;
    QString AlbumName;
    qint32 CoverId = 0;
    qint32 TrackIndex = -1; // -1: unknown
    qint32 ResArtistId = 0;
    qint32 ResAlbumId = 0;
    qint32 ResSongId = 0;
    qint32 ArtistId = 0;
    qint32 AlbumId = 0;
    qint32 SongId = 0;
    TMdrSongType SongType = mafMP3;
    qint32 Rate = 6;
    TMdrMediaClassifiedType MediaType = mctAudio;

    // Neither streamed nor copied with the record.
    TMdrSongFrameData *Frame() const { return FFrame; }

    // Copies the record except Id, CoverId, Rate and the frame data.
    void AssignTo(TMdrSongData &dest) const;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void ResetFields() override;

private:
    TMdrSongFrameData *FFrame = nullptr; // owned through the component tree
};
