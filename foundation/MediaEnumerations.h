#pragma once

#include <QtGlobal>

#include <initializer_list>

// Enumerations of the search and download domain. The settings catalogue
// stores them, so they live below the media module that defines the items
// using them. Each is stored as its ordinal.

enum TMdrLinkConnectState : quint8 {
    lcsConnecting, lcsSuccess, lcsFailed, lcsDownloaded, lcsTryPlaying
};

enum TMdrSongLinkCheckMode : quint8 { slcmDownload, slcmConnect };

enum TMdrOnlineSongItemFromType : quint8 { osiftNone, osiftWeb, osiftP2P };

// The search type a user chooses; its ordinal is the "mime" value of a
// search request.
enum TMdrUserSearchSongMimeType : quint8 {
    usmtAllMusic, usmtWMA, usmtMP3, usmtRM, usmtSWF, usmtNone
};

enum TMdrSongSearchCacheAutoSongType : quint8 { astMP3, astWMA, astRM, astSWF };

enum TMdrAutoDownloadSongType : quint8 { adstMP3, adstWMA, adstRM, adstSWF };

// What a keyword handed over from outside should do.
enum TMdrKeywordActionType : quint8 { katSearch, katPlay };

// How a downloaded song's file is named from its keyword.
enum TMdrPlayItemRenameMode : quint8 { pirmNone, pirmKeySongArtist, pirmKeyArtistSong };

enum TMdrSearchCacheUserMode : quint8 { cumHighNet, cumLowNet, cumPlayFast, cumHighQuality };

// A set of members 0..7 of one of the enumerations above: bit N is member N.
template <typename Enum> class TMdrEnumSet
{
public:
    constexpr TMdrEnumSet() = default;
    constexpr TMdrEnumSet(std::initializer_list<Enum> members)
    {
        for (Enum m : members)
            FBits |= quint8(1u << unsigned(m));
    }
    static constexpr TMdrEnumSet FromBits(quint32 bits)
    {
        TMdrEnumSet set;
        set.FBits = quint8(bits);
        return set;
    }
    constexpr quint32 Bits() const { return FBits; }
    constexpr bool Contains(Enum m) const { return FBits & (1u << unsigned(m)); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Include(Enum m) { FBits |= quint8(1u << unsigned(m)); }
    constexpr void Exclude(Enum m) { FBits &= quint8(~(1u << unsigned(m))); }
    constexpr bool operator==(const TMdrEnumSet &) const = default;

private:
    quint8 FBits = 0;
};

using TMdrSongSearchCacheAutoSongFormats = TMdrEnumSet<TMdrSongSearchCacheAutoSongType>;
using TMdrAutoDownloadSongFormats = TMdrEnumSet<TMdrAutoDownloadSongType>;

// A stored ordinal as an enumeration value; out of range gives fallback.
template <typename Enum> constexpr Enum MdrEnumFromOrdinal(qint64 ordinal, Enum last, Enum fallback)
{
    return ordinal >= 0 && ordinal <= qint64(last) ? static_cast<Enum>(ordinal) : fallback;
}
