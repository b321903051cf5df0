/*
 * Builds the settings catalogue and moves the values of its groups between their fields and their
 * sections of the options file. A group's constructor names the section and computes defaults that
 * depend on the system or the program. LoadSettings and SaveSettings call the base and then walk
 * static key tables, which LoadKeys and SaveKeys filter by program. What the tables can't describe
 * (the proxy, two prompt switches, the lyric font and colours) is handled by explicit calls
 * between them. Loading and saving must visit the same keys, so a change on one side needs its
 * twin on the other.
 */
#include "foundation/MediaSettings.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraWebProxy.h"
#include "platform/XdgUserDirs.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// The key tables below: name, property, programs, enumeration form.
using TKey = TMdrMediaSetObject::TKey;
// The tables stand outside the class, so its nested constants need these short names.
// kKavoSeekwell is 3, the bits kKavo (1) and kSeekwell (2) together; a row without a mask gets
// kAll, which is 7.
constexpr unsigned kKavo = TMdrMediaSetObject::kKavo;
constexpr unsigned kKavoSeekwell = TMdrMediaSetObject::kKavoSeekwell;
// Goes into a row's fourth place. Rows are filled by position, so the mask has to be written out
// before it.
constexpr TUltraSettingObject::TUltraEnumForm efName = TUltraSettingObject::efName;

// Adds a "/" only where one is missing: "/home/u/Music" becomes "/home/u/Music/", and a path that
// already ends in one comes back as it was. The argument is a copy, so the caller's string doesn't
// change.
QString withTrailingSlash(QString folder)
{
    // An empty path has to stay empty; with a slash added it would turn into "/", the root of the
    // file system.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

// ---------------------------------------------------------------- group base

TMdrMediaSetObject::TMdrMediaSetObject(QObject *owner, TMdrSettingsProgram program)
    : TUltraSettingObject(owner), FProgram(program)
{
}

TMdrMediaSettings *TMdrMediaSetObject::MediaSettings() const
{
    // The cast checks the parent's real class at run time. It gives null for a group without a
    // parent too, so test the result before use.
    return qobject_cast<TMdrMediaSettings *>(parent());
}

// Tests the program's bit in the row's mask. With kKavoSeekwell (3), Kavo gives 3 & 1 = 1 and
// Seekwell 3 & 2 = 2, both true, while Melvane gives 3 & 4 = 0 and the row is skipped. The
// enumerators themselves count 0, 1, 2 and can't serve as masks, hence the switch.
bool TMdrMediaSetObject::HasKey(const TKey &key) const
{
    switch (FProgram) {
    case TMdrSettingsProgram::Kavo: return key.Programs & kKavo;
    case TMdrSettingsProgram::Seekwell: return key.Programs & kSeekwell;
    case TMdrSettingsProgram::Melvane: return key.Programs & kMelvane;
    }
    // Reached only with a value outside the three enumerators, for which no key is kept. As the
    // switch has no default label, a compiler can warn when a new program lacks its case.
    return false;
}

// Hands each row that passes HasKey to ReadProperty, with the stored name and the property name
// given separately. A row that fails is not read, so its field keeps the value it had: in Melvane
// PlayVolume stays at 80.
void TMdrMediaSetObject::LoadKeys(std::span<const TKey> keys)
{
    for (const TKey &key : keys)
        if (HasKey(key))
            ReadProperty(QString::fromLatin1(key.Key), key.Property, key.Form);
}

// Uses the same filter as LoadKeys, so a key the program doesn't keep is not written, even if its
// field was changed in memory.
void TMdrMediaSetObject::SaveKeys(std::span<const TKey> keys)
{
    for (const TKey &key : keys)
        if (HasKey(key))
            WriteProperty(QString::fromLatin1(key.Key), key.Property, key.Form);
}

// ---------------------------------------------------------------- general

TMdrMediaSetGeneral::TMdrMediaSetGeneral(QObject *owner, TMdrSettingsProgram program)
    : TMdrMediaSetObject(owner, program),
      MelvaneFolder(DefaultMelvaneFolder()),
      FProxy(std::make_unique<TUltraWebProxy>())
{
    // The proxy is given this same section through Section(), so its keys share it with the
    // group's own.
    SetSection(QStringLiteral("GeneralSetting"));
}

// Defined here, where UltraWebProxy.h is included, because the unique_ptr must see the whole class
// to delete it.
TMdrMediaSetGeneral::~TMdrMediaSetGeneral() = default;

// A data folder of "/home/u/.local/share" gives "/home/u/.local/share/Melvane/". The path is only
// put together here, not created on disk.
QString TMdrMediaSetGeneral::DefaultMelvaneFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a data location the result is empty rather than a relative "Melvane/", which would
    // depend on the working directory.
    return data.isEmpty() ? QString() : withTrailingSlash(data) + QStringLiteral("Melvane/");
}

namespace {
// The keys are cut into three tables because other values come between them: the proxy's after
// this one, the two prompt switches after the next.
const TKey kGeneralKeys1[] = {
    {"RunMeWhenStartup", "RunMeWhenStartup"},
};
// The left name is the key in the options file, the right one the property. They can differ, as
// ShowTipsOfDay and TipsOfDayShowed do. Changing a left name loses what users have stored under
// it. Both are strings looked up at run time, so the compiler won't report a property that no
// longer exists.
const TKey kGeneralKeys2[] = {
    {"ShowTipsOfDay", "TipsOfDayShowed"},
    {"UpgradeAutomatically", "UpgradeAutomatically"},
    {"DirectSoundVolumeFixed", "DirectSoundVolumeFixed"},
    {"DirectSoundUsed", "DirectSoundUsed"},
    {"CursorAutoJumpToButtonEnabled", "CursorAutoJumpToButtonEnabled"},
    {"UsedPlayerSkinName", "UsedPlayerSkinName"}, {"MainSkinName", "MainSkinName"},
    {"MiniPlayerAlphaBlendWindowUsed", "MiniPlayerAlphaBlendWindowUsed", kKavoSeekwell},
    {"MiniPlayerAlphaBlendValue", "MiniPlayerAlphaBlendValue", kKavoSeekwell},
    {"CatalogShowed", "CatalogShowed", kKavoSeekwell},
    {"AutoUpgradeNoAsk", "AutoUpgradeNoAsk"},
};
// Melvane keeps none of these, and Seekwell all but the last: the mask kKavo is 1, and 1 & 2 = 0.
const TKey kGeneralKeys3[] = {
    {"PlayVolume", "PlayVolume", kKavoSeekwell},
    {"TrayPopShow", "TrayPopShow", kKavoSeekwell},
    {"DeleteMediaFileUsed", "DeleteMediaFileUsed", kKavoSeekwell},
    {"MelvaneFolder", "MelvaneFolder", kKavoSeekwell},
    {"CopyLinkNotifyVisible", "CopyLinkNotifyVisible", kKavoSeekwell},
    {"SimplePlaylistUsed", "SimplePlaylistUsed", kKavo},
};
} // namespace

void TMdrMediaSetGeneral::LoadSettings()
{
    TMdrMediaSetObject::LoadSettings();
    LoadKeys(kGeneralKeys1);
    // No program mask applies to this call, so the proxy is loaded in all three programs.
    FProxy->LoadFromIni(IniFile(), Section());
    LoadKeys(kGeneralKeys2);
    // The prompt switches sit in a plain struct and have no property, so a table row can't reach
    // them. The present value is passed along as the fallback for a missing key.
    MsgPromptGroup.ExitProgram = ReadBool(QStringLiteral("MsgPrompt_ExitProgram"), MsgPromptGroup.ExitProgram);
    MsgPromptGroup.DeletePlaylist =
        ReadBool(QStringLiteral("MsgPrompt_DeletePlaylist"), MsgPromptGroup.DeletePlaylist);
    LoadKeys(kGeneralKeys3);
}

void TMdrMediaSetGeneral::SaveSettings()
{
    TMdrMediaSetObject::SaveSettings();
    SaveKeys(kGeneralKeys1);
    FProxy->SaveToIni(IniFile(), Section());
    SaveKeys(kGeneralKeys2);
    // These two key names are spelled out here and in LoadSettings; change them together.
    WriteBool(QStringLiteral("MsgPrompt_ExitProgram"), MsgPromptGroup.ExitProgram);
    WriteBool(QStringLiteral("MsgPrompt_DeletePlaylist"), MsgPromptGroup.DeletePlaylist);
    SaveKeys(kGeneralKeys3);
}

// ---------------------------------------------------------------- search

TMdrMediaSetSearch::TMdrMediaSetSearch(QObject *owner, TMdrSettingsProgram program)
    : TMdrMediaSetObject(owner, program)
{
    SetSection(QStringLiteral("SearchSetting"));
}

// Turns the set into the flags type that the UsedFormats property is declared with. The bits pass
// over unchanged, so the enumerators of both types must use the same bit positions.
MdrSetMembers::TMdrAutoDownloadSongFlags TMdrMediaSetSearch::UsedFormatsFlags() const
{
    return MdrSetMembers::TMdrAutoDownloadSongFlags::fromInt(int(UsedFormats.Bits()));
}

// As the property's WRITE function, this is where a loaded UsedFormats value arrives. It replaces
// the whole set and doesn't add to it.
void TMdrMediaSetSearch::SetUsedFormatsFlags(MdrSetMembers::TMdrAutoDownloadSongFlags value)
{
    UsedFormats = TMdrAutoDownloadSongFormats::FromBits(unsigned(value.toInt()));
}

namespace {
// Each row carries kKavoSeekwell, so Melvane neither loads nor saves this table. Some stored names
// differ from their property, for instance AutoDownEngineLimited and AutoDownloadEngineLimited.
const TKey kSearchKeys[] = {
    {"StopSearchAfterDownload", "StopSearchAfterDownload", kKavoSeekwell},
    {"AutoDownloadEnabled", "AutoDownloadEnabled", kKavoSeekwell},
    {"BatchSeachWaitTime", "BatchSearchWaitTime", kKavoSeekwell},
    {"UsedEngines", "UsedEngines", kKavoSeekwell},
    {"AutoDownFormatUsed", "AutoDownFormatUsed", kKavoSeekwell},
    {"UsedFormats", "UsedFormats", kKavoSeekwell},
    {"AutoDownEngineLimited", "AutoDownloadEngineLimited", kKavoSeekwell},
    {"AutoDownLimitedEngines", "AutoDownloadLimitedEngines", kKavoSeekwell},
    {"AutoDownAutoDownAloneUrlLimited", "AutoDownAloneUrlLimited", kKavoSeekwell},
    {"AutoDownDetectSongInfoExactly", "AutoDownDetectSongInfoExactly", kKavoSeekwell},
    {"KeywordAlwayUseFirstDetected", "KeywordAlwayUseFirstDetected", kKavoSeekwell},
    {"KeywordFixSearchDirectlyNextTime", "KeywordFixSearchDirectlyNextTime", kKavoSeekwell},
    {"TryPlayAutoDeleted", "TryPlayAutoDeleted", kKavoSeekwell},
    {"UrlCheckCountDownTickCount", "UrlConnectCheckCountDownTickCount", kKavoSeekwell},
    {"UrlDownloadCheckCountDownTickCount", "UrlDownloadCheckCountDownTickCount", kKavoSeekwell},
    {"StopSearchTimeCountDownUsed", "StopSearchTimeCountDownUsed", kKavoSeekwell},
    {"StopSearchTimeTickCount", "StopSearchTimeTickCount", kKavoSeekwell},
    {"PowerEnginesUsed", "PowerEnginesUsed", kKavoSeekwell},
    {"SongLinkCheckMode", "SongLinkCheckMode", kKavoSeekwell},
    {"SongLinkCheckItemCount", "SongLinkConnectCheckItemCount", kKavoSeekwell},
    {"SongLinkDownloadCheckItemCount", "SongLinkDownloadCheckItemCount", kKavoSeekwell},
    {"ExistSongsChecked", "ExistSongsChecked", kKavoSeekwell},
    {"StopSearchWhenCloseWindow", "StopSearchWhenCloseWindow", kKavoSeekwell},
    {"UserSearchMimeType", "UserSearchMimeType", kKavoSeekwell},
    {"SearchLinkWhenValidDownloadUsed", "SearchLinkWhenValidDownloadUsed", kKavoSeekwell},
};
} // namespace

void TMdrMediaSetSearch::LoadSettings()
{
    TMdrMediaSetObject::LoadSettings();
    LoadKeys(kSearchKeys);
}

void TMdrMediaSetSearch::SaveSettings()
{
    TMdrMediaSetObject::SaveSettings();
    SaveKeys(kSearchKeys);
}

// ---------------------------------------------------------------- download

TMdrMediaSetDownload::TMdrMediaSetDownload(QObject *owner, TMdrSettingsProgram program)
    : TMdrMediaSetObject(owner, program), FDownloadTargetFolder(DefaultDownloadTargetFolder())
{
    SetSection(QStringLiteral("DownloadSetting"));
}

// An empty answer from xdgUserDir stays empty, since withTrailingSlash adds nothing to it.
QString TMdrMediaSetDownload::DefaultDownloadTargetFolder()
{
    return withTrailingSlash(platform::xdgUserDir(u"MUSIC"));
}

// This is the property's WRITE function, so a folder that LoadKeys takes from the options file
// passes the same test as one set by code.
void TMdrMediaSetDownload::SetDownloadTargetFolder(const QString &value)
{
    // A folder on a Windows drive ("c:\mp3\") has no place here.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]?"));
    // The separator after the colon is optional in the pattern, so "D:" and "c:mp3" give the
    // default just as "D:/mp3" does, while "/data/mp3" is kept. An accepted folder is stored as
    // given; the slash is added to the default only.
    const QString folder = value.isEmpty() || drive.match(value).hasMatch() ? DefaultDownloadTargetFolder() : value;
    if (folder != FDownloadTargetFolder)
        FDownloadTargetFolder = folder;
}

namespace {
// The last two rows are for Kavo alone and the others for Kavo and Seekwell, which leaves Melvane
// nothing to load or save.
const TKey kDownloadKeys[] = {
    {"DownloadTargetFolder", "DownloadTargetFolder", kKavoSeekwell},
    {"PlayWhenDownloadComplete", "PlayWhenDownloadComplete", kKavoSeekwell},
    {"PlayCompleteMode", "PlayCompleteMode", kKavoSeekwell},
    {"MoveSongsToNewFolder", "MoveSongsToNewFolder", kKavoSeekwell},
    {"DeleteSongWhenReDownload", "DeleteSongWhenReDownload", kKavoSeekwell},
    {"DownloadSelectorVisible", "DownloadSelectorVisible", kKavoSeekwell},
    {"MaxDownloadJobCount", "MaxDownloadJobCount", kKavoSeekwell},
    {"MaxDownloadThreadCount", "MaxDownloadThreadCount", kKavoSeekwell},
    {"MaxDownloadRetryCount", "MaxDownloadRetryCount", kKavoSeekwell},
    {"DownloadCacheAfterStartup", "DownloadCacheAfterStartup", kKavoSeekwell},
    {"InputKeywordWhenReSearchCache", "InputKeywordWhenReSearchCache", kKavoSeekwell},
    {"SearchJobCount", "SearchJobCount", kKavoSeekwell},
    {"DownloadJobCount", "DownloadJobCount", kKavoSeekwell},
    {"DownloadThreadCount", "DownloadThreadCount", kKavoSeekwell},
    {"AutoUsePlayPlayPanelBkgndOfMelvane", "AutoUsePlayPlayPanelBkgndOfMelvane", kKavoSeekwell},
    {"TargetFolderMode", "TargetFolderMode", kKavoSeekwell},
    {"TargetFileNameMode", "TargetFileNameMode", kKavoSeekwell},
    {"DownloadShowVisible", "DownloadShowVisible", kKavoSeekwell},
    {"DownloadFirst", "DownloadFirst", kKavo},
    {"SelectTargetBeforeDownload", "SelectTargetBeforeDownload", kKavo},
};
} // namespace

void TMdrMediaSetDownload::LoadSettings()
{
    TMdrMediaSetObject::LoadSettings();
    LoadKeys(kDownloadKeys);
}

void TMdrMediaSetDownload::SaveSettings()
{
    TMdrMediaSetObject::SaveSettings();
    SaveKeys(kDownloadKeys);
}

// ---------------------------------------------------------------- direct play

TMdrMediaSetDirectPlay::TMdrMediaSetDirectPlay(QObject *owner, TMdrSettingsProgram program)
    : TMdrMediaSetObject(owner, program)
{
    SetSection(QStringLiteral("DirectPlay"));
}

// The same bridge as UsedFormatsFlags in the search group, with the same need for matching bits.
MdrSetMembers::TMdrSongSearchCacheAutoSongFlags TMdrMediaSetDirectPlay::AutoDownSongTypesFlags() const
{
    return MdrSetMembers::TMdrSongSearchCacheAutoSongFlags::fromInt(int(AutoDownSongTypes.Bits()));
}

// Goes by way of unsigned because FromBits is fed raw bits, while toInt() gives a signed number.
void TMdrMediaSetDirectPlay::SetAutoDownSongTypesFlags(MdrSetMembers::TMdrSongSearchCacheAutoSongFlags value)
{
    AutoDownSongTypes = TMdrSongSearchCacheAutoSongFormats::FromBits(unsigned(value.toInt()));
}

namespace {
// CacheAutoDownSongTypes is stored for the property AutoDownSongTypes and so passes through the
// pair of functions above; the other rows reach their fields directly.
const TKey kDirectPlayKeys[] = {
    {"KeywordActionType", "KeywordActionType", kKavoSeekwell},
    {"PlayNowCheckTickCount", "PlayNowCheckTickCount", kKavoSeekwell},
    {"PlayLaterCheckTickCount", "PlayLaterCheckTickCount", kKavoSeekwell},
    {"CacheSongLinkCheckCountDown", "CacheSongLinkConnectCheckCountDown", kKavoSeekwell},
    {"CacheSongLinkCheckItemCount", "CacheSongLinkConnectCheckItemCount", kKavoSeekwell},
    {"CacheValidResultSongCount", "CacheValidResultSongCount", kKavoSeekwell},
    {"ReduceCheckLimitTickCount", "ReduceCheckLimitTickCount", kKavoSeekwell},
    {"CacheCheckStopTickCount", "CacheCheckStopTickCount", kKavoSeekwell},
    {"CacheLimitMiniDownloadSpeed", "CacheLimitMiniDownloadSpeed", kKavoSeekwell},
    {"CacheReduceLimitMiniDownloadSpeed", "CacheReduceLimitMiniDownloadSpeed", kKavoSeekwell},
    {"CacheAutoDownSongTypes", "AutoDownSongTypes", kKavoSeekwell},
    {"CacheFileSizeLimited", "CacheFileSizeLimited", kKavoSeekwell},
    {"CacheFileLimitMiniSize_MP3", "CacheFileLimitMiniSize_MP3", kKavoSeekwell},
    {"CacheFileLimitMiniSize_WMA", "CacheFileLimitMiniSize_WMA", kKavoSeekwell},
    {"CacheFileLimitLargeSize_MP3", "CacheFileLimitLargeSize_MP3", kKavoSeekwell},
    {"CacheFileLimitLargeSize_WMA", "CacheFileLimitLargeSize_WMA", kKavoSeekwell},
    {"CacheDownloadThreadCount", "CacheDownloadThreadCount", kKavoSeekwell},
    {"CacheUserMode", "CacheUserMode", kKavoSeekwell},
    {"CacheDoneMoveToDownloaded", "CacheDoneMoveToDownloaded", kKavoSeekwell},
    {"MinValidResultSongCount", "MinValidResultSongCount", kKavoSeekwell},
    {"AfterStartupDownloadCachesCleared", "AfterStartupDownloadCachesCleared", kKavoSeekwell},
};
} // namespace

void TMdrMediaSetDirectPlay::LoadSettings()
{
    TMdrMediaSetObject::LoadSettings();
    LoadKeys(kDirectPlayKeys);
}

void TMdrMediaSetDirectPlay::SaveSettings()
{
    TMdrMediaSetObject::SaveSettings();
    SaveKeys(kDirectPlayKeys);
}

// ---------------------------------------------------------------- play

TMdrMediaSetPlay::TMdrMediaSetPlay(QObject *owner, TMdrSettingsProgram program)
    : TMdrMediaSetObject(owner, program),
      PlayAfterStartup(program != TMdrSettingsProgram::Melvane)
{
    SetSection(QStringLiteral("Play"));
}

namespace {
// The first two rows have no mask and are kept by all three programs. Melvane thus stores its own
// PlayAfterStartup, which the constructor starts as false there and as true elsewhere.
const TKey kPlayKeys[] = {
    {"PlayAfterStartup", "PlayAfterStartup"},
    {"DeleteLyricWhenDeletePlayItem", "DeleteLyricWhenDeletePlayItem"},
    {"PlaylistDownloadMode", "PlaylistDownloadMode", kKavoSeekwell},
    {"PlaylistPlayMode", "PlaylistPlayMode", kKavoSeekwell},
    {"ShowSongInfoInMSN", "ShowSongInfoInMSN", kKavoSeekwell},
    {"CatalogMyPlaylistVisible", "CatalogMyPlaylistVisible", kKavo},
};
} // namespace

void TMdrMediaSetPlay::LoadSettings()
{
    TMdrMediaSetObject::LoadSettings();
    LoadKeys(kPlayKeys);
}

void TMdrMediaSetPlay::SaveSettings()
{
    TMdrMediaSetObject::SaveSettings();
    SaveKeys(kPlayKeys);
}

// ---------------------------------------------------------------- lyrics

TMdrLyricSettings::TMdrLyricSettings(QObject *owner, TMdrSettingsProgram program)
    : TMdrMediaSetObject(owner, program)
{
    SetSection(QStringLiteral("Lyrics"));
    // Done before any load, so that missing keys have values to fall back on and Melvane, which
    // loads none of them, has them as well.
    SetDefaultFontAndColors();
}

// 0xE000 and 0x8000 fill only the second-lowest byte, with 224 and 128. Their top byte is 0, so
// the mask in LoadFontAndColors leaves both as they are.
void TMdrLyricSettings::SetDefaultFontAndColors()
{
    FontSize = 11;
    FontName = QStringLiteral("新宋体");
    FocusLineFontColor = 0xE000;
    NormalLineFontColor = 0x8000;
    BkgndColor = 0;
}

// Reads the five values that have no property. None of these calls looks at the program, so the
// caller has to.
void TMdrLyricSettings::LoadFontAndColors()
{
    FontSize = ReadInteger(QStringLiteral("FontSize"), FontSize);
    FontName = ReadString(QStringLiteral("FontName"), FontName);
    // The alpha byte is the control's business, not the user's.
    FocusLineFontColor =
        quint32(ReadInteger(QStringLiteral("FocusLineFontColor"), int(FocusLineFontColor))) & 0xFFFFFF;
    // The cast comes before the mask so that the mask works on unsigned bits: a stored -1 is
    // 0xFFFFFFFF and becomes 0xFFFFFF.
    NormalLineFontColor =
        quint32(ReadInteger(QStringLiteral("NormalLineFontColor"), int(NormalLineFontColor))) & 0xFFFFFF;
    // Unlike the two font colours, this one keeps all four bytes.
    BkgndColor = quint32(ReadInteger(QStringLiteral("BkgndColor"), int(BkgndColor)));
}

void TMdrLyricSettings::SaveFontAndColors()
{
    WriteInteger(QStringLiteral("FontSize"), FontSize);
    WriteString(QStringLiteral("FontName"), FontName);
    // WriteInteger is given an int, so a colour with its top bit set goes out negative: a
    // BkgndColor of 0xFF000000 is written as -16777216, and the cast to quint32 on loading
    // restores the same bits.
    WriteInteger(QStringLiteral("FocusLineFontColor"), int(FocusLineFontColor));
    WriteInteger(QStringLiteral("NormalLineFontColor"), int(NormalLineFontColor));
    WriteInteger(QStringLiteral("BkgndColor"), int(BkgndColor));
}

namespace {
const TKey kLyricKeys1[] = {
    {"LyricShowVisible", "LyricShowVisible", kKavoSeekwell},
    {"LyricWndWidth", "LyricWndWidth", kKavoSeekwell},
};
// StayOnTop and AlphaBlend are stored with "Lyric" in front, while LyricInMiniBarVisible is stored
// without it.
const TKey kLyricKeys2[] = {
    {"InMiniBarVisible", "LyricInMiniBarVisible", kKavoSeekwell},
    {"DefaultLyricAutoSelect", "DefaultLyricAutoSelect", kKavoSeekwell},
    {"LyricAutoSearch", "LyricAutoSearch", kKavoSeekwell},
    {"LyricStayOnTop", "StayOnTop", kKavoSeekwell},
    {"LyricAlphaBlend", "AlphaBlend", kKavoSeekwell},
};
} // namespace

void TMdrLyricSettings::LoadSettings()
{
    TMdrMediaSetObject::LoadSettings();
    // The tables would skip their rows for Melvane by themselves, but LoadFontAndColors has no
    // filter and would read keys that Melvane doesn't keep.
    if (Program() == TMdrSettingsProgram::Melvane)
        return;
    LoadKeys(kLyricKeys1);
    LoadFontAndColors();
    LoadKeys(kLyricKeys2);
}

void TMdrLyricSettings::SaveSettings()
{
    TMdrMediaSetObject::SaveSettings();
    // Has to match the test in LoadSettings; without it the five font and colour keys would end up
    // in Melvane's file.
    if (Program() == TMdrSettingsProgram::Melvane)
        return;
    SaveKeys(kLyricKeys1);
    SaveFontAndColors();
    SaveKeys(kLyricKeys2);
}

// ---------------------------------------------------------------- background

TMdrBackgroundSettings::TMdrBackgroundSettings(QObject *owner, TMdrSettingsProgram program)
    : TMdrMediaSetObject(owner, program)
{
    SetSection(QStringLiteral("Background"));
}

namespace {
// The two modes are enumerations and ask for efName; the other rows hold a text or a number and
// leave the form at its default.
const TKey kBackgroundKeys[] = {
    {"PlayPanel_AlignMode", "PlayPanel_AlignMode", kKavoSeekwell, efName},
    {"PlayPanel_StretchMode", "PlayPanel_StretchMode", kKavoSeekwell, efName},
    {"PlayPanel_BkgndPic", "PlayPanel_BkgndPicFileName", kKavoSeekwell},
    {"PlayPanel_FixAreaLeft", "PlayPanel_FixAreaLeft", kKavoSeekwell},
    {"PlayPanel_FixAreaRight", "PlayPanel_FixAreaRight", kKavoSeekwell},
};
} // namespace

void TMdrBackgroundSettings::LoadSettings()
{
    TMdrMediaSetObject::LoadSettings();
    LoadKeys(kBackgroundKeys);
}

void TMdrBackgroundSettings::SaveSettings()
{
    TMdrMediaSetObject::SaveSettings();
    SaveKeys(kBackgroundKeys);
}

// ---------------------------------------------------------------- catalogue

TMdrMediaSettings::TMdrMediaSettings(QObject *owner, TMdrSettingsProgram program)
    : TUltraSettingsObject(owner), FProgram(program)
{
    // The file keeps the proxy's password.
    SetOwnerOnly(true);
    // Each group gets the catalogue as its owner, which is what MediaSettings() looks for, and the
    // same program, so that all of them filter alike. The group pointers have no value before
    // these lines and must not be used earlier in the constructor.
    AddSetting(GeneralSetting = new TMdrMediaSetGeneral(this, program));
    AddSetting(SearchSetting = new TMdrMediaSetSearch(this, program));
    AddSetting(DownloadSetting = new TMdrMediaSetDownload(this, program));
    AddSetting(DirectPlaySetting = new TMdrMediaSetDirectPlay(this, program));
    AddSetting(PlaySetting = new TMdrMediaSetPlay(this, program));
    AddSetting(LyricSetting = new TMdrLyricSettings(this, program));
    AddSetting(BackgroundSetting = new TMdrBackgroundSettings(this, program));
}

