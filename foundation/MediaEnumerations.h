#pragma once

#include <QtCore/qobjectdefs.h>
#include <QtCore/qflags.h>

#include <initializer_list>

// Enumerations of the search, download, play-list and library domains. The
// settings catalogue stores them, so they live below the modules that use
// them, published to Qt's meta-object system (value names, ordinals) and
// brought into the global scope with their members. Each is stored as its
// ordinal unless a setting says otherwise.
namespace MdrTypes {
Q_NAMESPACE

enum TMdrLinkConnectState { lcsConnecting, lcsSuccess, lcsFailed, lcsDownloaded, lcsTryPlaying };
Q_ENUM_NS(TMdrLinkConnectState)

enum TMdrSongLinkCheckMode { slcmDownload, slcmConnect };
Q_ENUM_NS(TMdrSongLinkCheckMode)

enum TMdrOnlineSongItemFromType { osiftNone, osiftWeb, osiftP2P };
Q_ENUM_NS(TMdrOnlineSongItemFromType)

// The search type a user chooses; its ordinal is the "mime" value of a
// search request.
enum TMdrUserSearchSongMimeType { usmtAllMusic, usmtWMA, usmtMP3, usmtRM, usmtSWF, usmtNone };
Q_ENUM_NS(TMdrUserSearchSongMimeType)

enum TMdrSongSearchCacheAutoSongType { astMP3, astWMA, astRM, astSWF };
Q_ENUM_NS(TMdrSongSearchCacheAutoSongType)

enum TMdrAutoDownloadSongType { adstMP3, adstWMA, adstRM, adstSWF };
Q_ENUM_NS(TMdrAutoDownloadSongType)

// What a keyword handed over from outside should do.
enum TMdrKeywordActionType { katSearch, katPlay };
Q_ENUM_NS(TMdrKeywordActionType)

// How a downloaded song's file is named from its keyword.
enum TMdrPlayItemRenameMode { pirmNone, pirmKeySongArtist, pirmKeyArtistSong };
Q_ENUM_NS(TMdrPlayItemRenameMode)

enum TMdrSearchCacheUserMode { cumHighNet, cumLowNet, cumPlayFast, cumHighQuality };
Q_ENUM_NS(TMdrSearchCacheUserMode)

enum TMdrPlaylistDownloadMode { pdmSearchDownloadAll, pdmSearchAll, pdmDownloadAll, pdmNone };
Q_ENUM_NS(TMdrPlaylistDownloadMode)

enum TMdrPlaylistPlayMode { ppmSingleOnce, ppmSingleRepeat, ppmAllOnce, ppmAllRepeat, ppmShuffle };
Q_ENUM_NS(TMdrPlaylistPlayMode)

enum TBkgndPicAlignMode { bpamLeftTop, bpamRightTop, bpamRightBottom, bpamLeftBottom };
Q_ENUM_NS(TBkgndPicAlignMode)

enum TBkgndPicStretchMode { bpsmStretch, bpsmTile };
Q_ENUM_NS(TBkgndPicStretchMode)

enum TMdrSongListDisplayMode {
    sdmFileName, sdmFileNameSingerTitle, sdmSingerTitle, sdmSingerTitleFileName, sdmNone
};
Q_ENUM_NS(TMdrSongListDisplayMode)

// Its members share names with the play-list download mode: scoped apart.
enum class TMdrPlaylistDisplayMode {
    pdmFileName, pdmFileNameSingerTitle, pdmSingerTitle, pdmSingerTitleFileName, pdmNone
};
Q_ENUM_NS(TMdrPlaylistDisplayMode)

enum TMdrSongDisplayType { sdtAutoDetect, sdtSongName, sdtFileName };
Q_ENUM_NS(TMdrSongDisplayType)

} // namespace MdrTypes

using MdrTypes::TMdrLinkConnectState;
using MdrTypes::TMdrSongLinkCheckMode;
using MdrTypes::TMdrOnlineSongItemFromType;
using MdrTypes::TMdrUserSearchSongMimeType;
using MdrTypes::TMdrSongSearchCacheAutoSongType;
using MdrTypes::TMdrAutoDownloadSongType;
using MdrTypes::TMdrKeywordActionType;
using MdrTypes::TMdrPlayItemRenameMode;
using MdrTypes::TMdrSearchCacheUserMode;
using MdrTypes::TMdrPlaylistDownloadMode;
using MdrTypes::TMdrPlaylistPlayMode;
using MdrTypes::TBkgndPicAlignMode;
using MdrTypes::TBkgndPicStretchMode;
using MdrTypes::TMdrSongListDisplayMode;
using MdrTypes::TMdrPlaylistDisplayMode;
using MdrTypes::TMdrSongDisplayType;
using enum MdrTypes::TMdrLinkConnectState;
using enum MdrTypes::TMdrSongLinkCheckMode;
using enum MdrTypes::TMdrOnlineSongItemFromType;
using enum MdrTypes::TMdrUserSearchSongMimeType;
using enum MdrTypes::TMdrSongSearchCacheAutoSongType;
using enum MdrTypes::TMdrAutoDownloadSongType;
using enum MdrTypes::TMdrKeywordActionType;
using enum MdrTypes::TMdrPlayItemRenameMode;
using enum MdrTypes::TMdrSearchCacheUserMode;
using enum MdrTypes::TMdrPlaylistDownloadMode;
using enum MdrTypes::TMdrPlaylistPlayMode;
using enum MdrTypes::TBkgndPicAlignMode;
using enum MdrTypes::TBkgndPicStretchMode;
using enum MdrTypes::TMdrSongListDisplayMode;
using enum MdrTypes::TMdrSongDisplayType;

// The members of the two format sets as flags (member N = 1 << N), under
// the members' names, so that sets are stored as the names they hold.
namespace MdrSetMembers {
Q_NAMESPACE

enum TMdrAutoDownloadSongTypeFlag { adstMP3 = 1 << 0, adstWMA = 1 << 1, adstRM = 1 << 2, adstSWF = 1 << 3 };
Q_DECLARE_FLAGS(TMdrAutoDownloadSongFlags, TMdrAutoDownloadSongTypeFlag)
Q_FLAG_NS(TMdrAutoDownloadSongFlags)

enum TMdrSongSearchCacheAutoSongTypeFlag { astMP3 = 1 << 0, astWMA = 1 << 1, astRM = 1 << 2, astSWF = 1 << 3 };
Q_DECLARE_FLAGS(TMdrSongSearchCacheAutoSongFlags, TMdrSongSearchCacheAutoSongTypeFlag)
Q_FLAG_NS(TMdrSongSearchCacheAutoSongFlags)

} // namespace MdrSetMembers

// A set of members 0..7 of one of the enumerations above: bit N is member N.
template <typename Enum> class TMdrEnumSet
{
public:
    constexpr TMdrEnumSet() = default;
    constexpr TMdrEnumSet(std::initializer_list<Enum> members)
    {
        for (Enum m : members)
            Include(m);
    }
    static constexpr TMdrEnumSet FromBits(unsigned bits)
    {
        TMdrEnumSet set;
        set.FBits = static_cast<unsigned char>(bits);
        return set;
    }
    constexpr unsigned Bits() const { return FBits; }
    constexpr bool Contains(Enum m) const { return FBits & (1u << unsigned(m)); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Include(Enum m) { FBits = static_cast<unsigned char>(FBits | (1u << unsigned(m))); }
    constexpr void Exclude(Enum m) { FBits = static_cast<unsigned char>(FBits & ~(1u << unsigned(m))); }
    constexpr bool operator==(const TMdrEnumSet &) const = default;

private:
    unsigned char FBits = 0;
};

using TMdrSongSearchCacheAutoSongFormats = TMdrEnumSet<TMdrSongSearchCacheAutoSongType>;
using TMdrAutoDownloadSongFormats = TMdrEnumSet<TMdrAutoDownloadSongType>;

// A stored ordinal as an enumeration value; out of range gives fallback.
template <typename Enum> constexpr Enum MdrEnumFromOrdinal(long long ordinal, Enum last, Enum fallback)
{
    return ordinal >= 0 && ordinal <= static_cast<long long>(last) ? static_cast<Enum>(ordinal) : fallback;
}
