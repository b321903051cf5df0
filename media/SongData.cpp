/*
 * Holds, copies and streams the descriptive record of a song. Both record classes write a version
 * number, then their own fields in a fixed order, then the base part, and loading reads the same
 * sequence back. Enum ordinals pass through the two conversion functions on loading, so a damaged
 * number can't become a value outside its enum. The song record creates its frame data as an owned
 * component, but its own copying and streaming pass the frame by.
 */
#include "media/SongData.h"

#include "foundation/UltraStream.h"

// Both bounds are tested before the cast because the enum is one byte wide. There are 50 types, so
// 49 gives mafMPC and 50 gives the fallback; a bare cast of 300 would wrap to 44 and pass for
// mafAAC.
TMdrSongType MdrSongTypeFromOrdinal(qint32 ordinal, TMdrSongType fallback)
{
    return ordinal >= 0 && ordinal < MdrSongTypeCount ? static_cast<TMdrSongType>(ordinal)
                                                      : fallback;
}

// Tests the accepted values by name instead of by range, so a new enumerator must be added here
// too, or its stored ordinal loads as the fallback.
TMdrMediaClassifiedType MdrClassifiedTypeFromOrdinal(qint32 ordinal,
                                                     TMdrMediaClassifiedType fallback)
{
    return ordinal == mctCustom || ordinal == mctAudio
               ? static_cast<TMdrMediaClassifiedType>(ordinal)
               : fallback;
}

// ---------------------------------------------------------------- frame data

TMdrSongFrameData::TMdrSongFrameData(TUltraComponent *owner) : TUltraComponent(owner)
{
}

void TMdrSongFrameData::AssignTo(TMdrSongFrameData &dest) const
{
    dest.Assign(*this);
}

void TMdrSongFrameData::Assign(const TUltraComponent &source)
{
    // The base part is copied from a source of any class; the frame fields follow only if the
    // source is frame data as well.
    TUltraComponent::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrSongFrameData *>(&source)) {
        BitRate = other->BitRate;
        SampleRate = other->SampleRate;
        Stereo = other->Stereo;
    }
}

void TMdrSongFrameData::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == 1) {
        BitRate = stream.ReadInteger();
        SampleRate = stream.ReadInteger();
        Stereo = stream.ReadBoolean();
    }
    TUltraComponent::LoadFromStream(stream);
}

void TMdrSongFrameData::SaveToStream(TUltraStream &stream) const
{
    // Loading compares this number with a literal 1, so raising RecordVersion also needs a new
    // branch in LoadFromStream.
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(BitRate);
    stream.WriteInteger(SampleRate);
    stream.WriteBoolean(Stereo);
    TUltraComponent::SaveToStream(stream);
}

// ---------------------------------------------------------------- song record

ULTRA_REGISTER_CLASS(TMdrSongData)

TMdrSongData::TMdrSongData(TUltraComponent *owner)
    : TUltraItemObject(owner), FFrame(new TMdrSongFrameData(this))
{
    // The qualified name shows that this class's version runs here: during construction a virtual
    // call can't reach an override in a derived class.
    TMdrSongData::ResetFields();
}

TMdrSongData::~TMdrSongData() = default; // the frame goes with the owned components

void TMdrSongData::ResetFields()
{
    Id = 0;
    SongLength = 0;
    SongName.clear();
    ReleaseDate.clear();
    Genres.clear();
    ArtistName.clear();
    AlbumName.clear();
    CoverId = 0;
    TrackIndex = -1;
    ResArtistId = ResAlbumId = ResSongId = 0;
    ArtistId = AlbumId = SongId = 0;
    SongType = mafMP3;
    Rate = 6;
    MediaType = mctAudio;
}

void TMdrSongData::AssignTo(TMdrSongData &dest) const
{
    dest.Assign(*this);
}

void TMdrSongData::Assign(const TUltraComponent &source)
{
    TUltraItemObject::Assign(source);
    const auto *other = dynamic_cast<const TMdrSongData *>(&source);
    if (!other)
        return;
    SongLength = other->SongLength;
    SongName = other->SongName;
    ArtistName = other->ArtistName;
    AlbumName = other->AlbumName;
    ReleaseDate = other->ReleaseDate;
    Genres = other->Genres;
    TrackIndex = other->TrackIndex;
    ResArtistId = other->ResArtistId;
    ResAlbumId = other->ResAlbumId;
    ResSongId = other->ResSongId;
    ArtistId = other->ArtistId;
    AlbumId = other->AlbumId;
    SongId = other->SongId;
    SongType = other->SongType;
    MediaType = other->MediaType;
}

void TMdrSongData::LoadFromStream(TUltraStream &stream)
{
    // Without this reset, a record of another version would leave the values of the previously
    // loaded song in place.
    ResetFields();
    if (stream.ReadInteger() == 1) {
        Id = stream.ReadInteger();
        SongLength = static_cast<quint32>(stream.ReadInteger());
        SongName = stream.ReadString();
        ReleaseDate = stream.ReadString();
        Genres = stream.ReadString();
        ArtistName = stream.ReadString();
        AlbumName = stream.ReadString();
        CoverId = stream.ReadInteger();
        TrackIndex = stream.ReadInteger();
        ResArtistId = stream.ReadInteger();
        ResAlbumId = stream.ReadInteger();
        ResSongId = stream.ReadInteger();
        ArtistId = stream.ReadInteger();
        AlbumId = stream.ReadInteger();
        SongId = stream.ReadInteger();
        SongType = MdrSongTypeFromOrdinal(stream.ReadInteger());
        Rate = stream.ReadInteger();
        MediaType = MdrClassifiedTypeFromOrdinal(stream.ReadInteger());
    }
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrSongData::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(Id);
    // The unsigned length travels as a signed number and the cast on loading restores it:
    // 3000000000 is written as -1294967296 and read back as 3000000000.
    stream.WriteInteger(static_cast<qint32>(SongLength));
    stream.WriteString(SongName);
    stream.WriteString(ReleaseDate);
    stream.WriteString(Genres);
    stream.WriteString(ArtistName);
    stream.WriteString(AlbumName);
    stream.WriteInteger(CoverId);
    stream.WriteInteger(TrackIndex);
    stream.WriteInteger(ResArtistId);
    stream.WriteInteger(ResAlbumId);
    stream.WriteInteger(ResSongId);
    stream.WriteInteger(ArtistId);
    stream.WriteInteger(AlbumId);
    stream.WriteInteger(SongId);
    stream.WriteInteger(SongType);
    stream.WriteInteger(Rate);
    stream.WriteInteger(MediaType);
    TUltraItemObject::SaveToStream(stream);
}
