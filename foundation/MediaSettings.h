/*
 * Declares the groups of settings and the catalogue that holds them. A typical setting has three
 * parts: a public field with its default, a Q_PROPERTY that publishes it by name, and a key table
 * row that ties a stored key to that name. Loading runs from the file through the property into
 * the field, and saving runs the other way; fields without a property need explicit calls. The
 * program given to the catalogue reaches each group and selects the keys it keeps. No property
 * here has a NOTIFY signal, so code that holds on to a value isn't told when it changes.
 */
#pragma once

#include "foundation/MediaEnumerations.h"
#include "foundation/UltraSettingObject.h"

#include <QString>

#include <memory>
#include <span>

// A declaration is enough for a pointer and a reference, and it spares users of this header the
// proxy's own header.
class TUltraWebProxy;
class TMdrMediaSettings;

// Which program's catalogue: the search server and the library manager keep
// fewer keys (and one other default) in their own options files.
enum class TMdrSettingsProgram { Kavo, Seekwell, Melvane };

// A group of the settings catalogue: its keys are read and written through
// the group's published properties, in the order of its key table.
class TMdrMediaSetObject : public TUltraSettingObject
{
    Q_OBJECT

public:
    // The program is fixed here for the life of the object. Built without arguments, a group
    // filters its keys as Kavo's does.
    explicit TMdrMediaSetObject(QObject *owner = nullptr,
                                TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);

    // The catalogue that owns the group; none when its owner is another.
    TMdrMediaSettings *MediaSettings() const;
    // For derived groups that must decide by program outside the key tables, as the lyric group
    // does.
    TMdrSettingsProgram Program() const { return FProgram; }

    // One stored key: its name, the property that holds it, the programs
    // whose catalogues keep it and the form of an enumeration.
    enum TKeyPrograms : unsigned { kKavo = 1, kSeekwell = 2, kMelvane = 4, kAll = 7, kKavoSeekwell = 3 };
    // Filled by position in static tables, so a new member belongs at the end and needs a default.
    // Key and Property are bare pointers that own nothing; they are meant for string literals,
    // which last as long as the program runs.
    struct TKey {
        const char *Key;
        const char *Property;
        // A combination of TKeyPrograms bits. A value of 3 keeps the key in Kavo and Seekwell, 4
        // would keep it in Melvane alone, and 0 nowhere.
        unsigned Programs = kAll;
        // Of interest only to rows whose property is an enumeration. Where the ordinal is stored,
        // existing files depend on the enumerators' numbers, so add new ones at the end.
        TUltraEnumForm Form = efOrdinal;
    };

protected:
    // Called from a derived group's LoadSettings after the base version. The span accepts a table
    // of whatever length, and an empty one does nothing.
    void LoadKeys(std::span<const TKey> keys);
    void SaveKeys(std::span<const TKey> keys);

private:
    // Shared by LoadKeys and SaveKeys, which is what keeps the set of keys read equal to the set
    // written.
    bool HasKey(const TKey &key) const;

    // Has no setter, so the filter can't change between a load and the save that follows.
    TMdrSettingsProgram FProgram;
};

// Stands outside the property system: the general group reads and writes both members itself,
// under the keys MsgPrompt_ExitProgram and MsgPrompt_DeletePlaylist. A new member needs a line in
// its LoadSettings and another in its SaveSettings.
struct TMdrMsgPromptGroup {
    bool ExitProgram = true;
    bool DeletePlaylist = true;
};

// MEMBER lets the property system read and write a field directly, with no setter that could react
// to the change. The tables name these properties as text, so renaming one means changing its
// table row as well. Apart from the properties, the group holds the proxy and the prompt switches,
// which it stores by separate calls.
class TMdrMediaSetGeneral : public TMdrMediaSetObject
{
    Q_OBJECT
    Q_PROPERTY(bool RunMeWhenStartup MEMBER RunMeWhenStartup)
    Q_PROPERTY(bool TipsOfDayShowed MEMBER TipsOfDayShowed)
    Q_PROPERTY(bool UpgradeAutomatically MEMBER UpgradeAutomatically)
    Q_PROPERTY(bool DirectSoundVolumeFixed MEMBER DirectSoundVolumeFixed)
    Q_PROPERTY(bool DirectSoundUsed MEMBER DirectSoundUsed)
    Q_PROPERTY(bool CursorAutoJumpToButtonEnabled MEMBER CursorAutoJumpToButtonEnabled)
    Q_PROPERTY(QString UsedPlayerSkinName MEMBER UsedPlayerSkinName)
    Q_PROPERTY(QString MainSkinName MEMBER MainSkinName)
    Q_PROPERTY(bool MiniPlayerAlphaBlendWindowUsed MEMBER MiniPlayerAlphaBlendWindowUsed)
    Q_PROPERTY(int MiniPlayerAlphaBlendValue MEMBER MiniPlayerAlphaBlendValue)
    Q_PROPERTY(bool CatalogShowed MEMBER CatalogShowed)
    Q_PROPERTY(bool AutoUpgradeNoAsk MEMBER AutoUpgradeNoAsk)
    Q_PROPERTY(int PlayVolume MEMBER PlayVolume)
    Q_PROPERTY(bool TrayPopShow MEMBER TrayPopShow)
    Q_PROPERTY(bool DeleteMediaFileUsed MEMBER DeleteMediaFileUsed)
    Q_PROPERTY(QString MelvaneFolder MEMBER MelvaneFolder)
    Q_PROPERTY(bool CopyLinkNotifyVisible MEMBER CopyLinkNotifyVisible)
    Q_PROPERTY(bool SimplePlaylistUsed MEMBER SimplePlaylistUsed)

public:
    // Creates the proxy and works out MelvaneFolder; the remaining fields start with the values
    // written beside them.
    explicit TMdrMediaSetGeneral(QObject *owner = nullptr,
                                 TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);
    ~TMdrMediaSetGeneral() override;

    bool RunMeWhenStartup = true;
    // Owned. Its password is written only to the options file, which the
    // catalogue keeps readable by the user alone, and is never logged.
    TUltraWebProxy &Proxy() const { return *FProxy; }
    // Stored under the key ShowTipsOfDay.
    bool TipsOfDayShowed = true;
    bool UpgradeAutomatically = true;
    bool DirectSoundVolumeFixed = true;
    bool DirectSoundUsed = true;
    bool CursorAutoJumpToButtonEnabled = true;
    QString UsedPlayerSkinName;
    QString MainSkinName = QStringLiteral("Default");
    // This switch, the blend value after it and CatalogShowed are stored by Kavo and Seekwell; in
    // Melvane a load leaves them alone.
    bool MiniPlayerAlphaBlendWindowUsed = false;
    int MiniPlayerAlphaBlendValue = 220;
    bool CatalogShowed = true;
    bool AutoUpgradeNoAsk = true;
    TMdrMsgPromptGroup MsgPromptGroup;
    // From here on the fields are not stored by Melvane, and SimplePlaylistUsed is stored by Kavo
    // only.
    int PlayVolume = 80;
    bool TrayPopShow = true;
    bool DeleteMediaFileUsed = true;
    // Kavo and Seekwell can load another folder over the default; Melvane has no key for it.
    QString MelvaneFolder; // the library manager's data folder
    bool CopyLinkNotifyVisible = true;
    bool SimplePlaylistUsed = true;

    // The library manager's folder as this system has it ($XDG_DATA_HOME/Melvane/).
    static QString DefaultMelvaneFolder();

    void LoadSettings() override;
    void SaveSettings() override;

private:
    // Made in the constructor and not replaced afterwards, so Proxy() can dereference it without a
    // test.
    std::unique_ptr<TUltraWebProxy> FProxy;
};

// The keys of this group belong to Kavo and Seekwell. A Melvane catalogue creates the group all
// the same, with the defaults below, so its SearchSetting pointer is set there too.
class TMdrMediaSetSearch : public TMdrMediaSetObject
{
    Q_OBJECT
    Q_PROPERTY(bool StopSearchAfterDownload MEMBER StopSearchAfterDownload)
    Q_PROPERTY(bool AutoDownloadEnabled MEMBER AutoDownloadEnabled)
    Q_PROPERTY(int BatchSearchWaitTime MEMBER BatchSearchWaitTime)
    Q_PROPERTY(QString UsedEngines MEMBER UsedEngines)
    Q_PROPERTY(bool AutoDownFormatUsed MEMBER AutoDownFormatUsed)
    Q_PROPERTY(MdrSetMembers::TMdrAutoDownloadSongFlags UsedFormats READ UsedFormatsFlags WRITE SetUsedFormatsFlags)
    Q_PROPERTY(bool AutoDownloadEngineLimited MEMBER AutoDownloadEngineLimited)
    Q_PROPERTY(QString AutoDownloadLimitedEngines MEMBER AutoDownloadLimitedEngines)
    Q_PROPERTY(bool AutoDownAloneUrlLimited MEMBER AutoDownAloneUrlLimited)
    Q_PROPERTY(bool AutoDownDetectSongInfoExactly MEMBER AutoDownDetectSongInfoExactly)
    Q_PROPERTY(bool KeywordAlwayUseFirstDetected MEMBER KeywordAlwayUseFirstDetected)
    Q_PROPERTY(bool KeywordFixSearchDirectlyNextTime MEMBER KeywordFixSearchDirectlyNextTime)
    Q_PROPERTY(bool TryPlayAutoDeleted MEMBER TryPlayAutoDeleted)
    Q_PROPERTY(int UrlConnectCheckCountDownTickCount MEMBER UrlConnectCheckCountDownTickCount)
    Q_PROPERTY(int UrlDownloadCheckCountDownTickCount MEMBER UrlDownloadCheckCountDownTickCount)
    Q_PROPERTY(bool StopSearchTimeCountDownUsed MEMBER StopSearchTimeCountDownUsed)
    Q_PROPERTY(int StopSearchTimeTickCount MEMBER StopSearchTimeTickCount)
    Q_PROPERTY(bool PowerEnginesUsed MEMBER PowerEnginesUsed)
    Q_PROPERTY(MdrTypes::TMdrSongLinkCheckMode SongLinkCheckMode MEMBER SongLinkCheckMode)
    Q_PROPERTY(int SongLinkConnectCheckItemCount MEMBER SongLinkConnectCheckItemCount)
    Q_PROPERTY(int SongLinkDownloadCheckItemCount MEMBER SongLinkDownloadCheckItemCount)
    Q_PROPERTY(bool ExistSongsChecked MEMBER ExistSongsChecked)
    Q_PROPERTY(bool StopSearchWhenCloseWindow MEMBER StopSearchWhenCloseWindow)
    Q_PROPERTY(MdrTypes::TMdrUserSearchSongMimeType UserSearchMimeType MEMBER UserSearchMimeType)
    Q_PROPERTY(bool SearchLinkWhenValidDownloadUsed MEMBER SearchLinkWhenValidDownloadUsed)

public:
    explicit TMdrMediaSetSearch(QObject *owner = nullptr,
                                TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);

    bool StopSearchAfterDownload = true;
    bool AutoDownloadEnabled = false;
    // The key in the options file is BatchSeachWaitTime, so looking there for the property's name
    // finds nothing.
    int BatchSearchWaitTime = 60;
    QString UsedEngines;
    bool AutoDownFormatUsed = true;
    // The property of this name is declared with a flags type, not with this set type, and
    // therefore has a READ and WRITE pair instead of MEMBER. Both MP3 and WMA are in the set by
    // default.
    TMdrAutoDownloadSongFormats UsedFormats{adstMP3, adstWMA};
    bool AutoDownloadEngineLimited = false;
    QString AutoDownloadLimitedEngines;
    // Stored under the longer key AutoDownAutoDownAloneUrlLimited.
    bool AutoDownAloneUrlLimited = false;
    bool AutoDownDetectSongInfoExactly = true;
    bool KeywordAlwayUseFirstDetected = true;
    bool KeywordFixSearchDirectlyNextTime = false;
    bool TryPlayAutoDeleted = false;
    // Stored as UrlCheckCountDownTickCount, without "Connect", while the download counterpart
    // below keeps its full name. SongLinkConnectCheckItemCount is shortened in the same way, to
    // SongLinkCheckItemCount.
    int UrlConnectCheckCountDownTickCount = 30000;
    int UrlDownloadCheckCountDownTickCount = 30000;
    bool StopSearchTimeCountDownUsed = true;
    int StopSearchTimeTickCount = 180000;
    bool PowerEnginesUsed = false;
    // Stored in the default form, efOrdinal, as is UserSearchMimeType.
    TMdrSongLinkCheckMode SongLinkCheckMode = slcmDownload;
    int SongLinkConnectCheckItemCount = 10;
    int SongLinkDownloadCheckItemCount = 10;
    bool ExistSongsChecked = true;
    bool StopSearchWhenCloseWindow = true;
    TMdrUserSearchSongMimeType UserSearchMimeType = usmtAllMusic;
    bool SearchLinkWhenValidDownloadUsed = true;

    void LoadSettings() override;
    void SaveSettings() override;

private:
    // These can be private because the property code that moc generates belongs to the class.
    // Other code works with UsedFormats itself.
    MdrSetMembers::TMdrAutoDownloadSongFlags UsedFormatsFlags() const;
    void SetUsedFormatsFlags(MdrSetMembers::TMdrAutoDownloadSongFlags value);
};

// The target folder is the one setting here behind a getter and a setter, because it has a rule to
// keep; the others are open fields. Melvane stores nothing of this group.
class TMdrMediaSetDownload : public TMdrMediaSetObject
{
    Q_OBJECT
    Q_PROPERTY(QString DownloadTargetFolder READ GetDownloadTargetFolder WRITE SetDownloadTargetFolder)
    Q_PROPERTY(bool PlayWhenDownloadComplete MEMBER PlayWhenDownloadComplete)
    Q_PROPERTY(int PlayCompleteMode MEMBER PlayCompleteMode)
    Q_PROPERTY(bool MoveSongsToNewFolder MEMBER MoveSongsToNewFolder)
    Q_PROPERTY(bool DeleteSongWhenReDownload MEMBER DeleteSongWhenReDownload)
    Q_PROPERTY(bool DownloadSelectorVisible MEMBER DownloadSelectorVisible)
    Q_PROPERTY(int MaxDownloadJobCount MEMBER MaxDownloadJobCount)
    Q_PROPERTY(int MaxDownloadThreadCount MEMBER MaxDownloadThreadCount)
    Q_PROPERTY(int MaxDownloadRetryCount MEMBER MaxDownloadRetryCount)
    Q_PROPERTY(bool DownloadCacheAfterStartup MEMBER DownloadCacheAfterStartup)
    Q_PROPERTY(bool InputKeywordWhenReSearchCache MEMBER InputKeywordWhenReSearchCache)
    Q_PROPERTY(int SearchJobCount MEMBER SearchJobCount)
    Q_PROPERTY(int DownloadJobCount MEMBER DownloadJobCount)
    Q_PROPERTY(int DownloadThreadCount MEMBER DownloadThreadCount)
    Q_PROPERTY(bool AutoUsePlayPlayPanelBkgndOfMelvane MEMBER AutoUsePlayPlayPanelBkgndOfMelvane)
    Q_PROPERTY(int TargetFolderMode MEMBER TargetFolderMode)
    Q_PROPERTY(int TargetFileNameMode MEMBER TargetFileNameMode)
    Q_PROPERTY(bool DownloadShowVisible MEMBER DownloadShowVisible)
    Q_PROPERTY(bool DownloadFirst MEMBER DownloadFirst)
    Q_PROPERTY(bool SelectTargetBeforeDownload MEMBER SelectTargetBeforeDownload)

public:
    // Looks up the Music folder at once, so the target folder has its default before any load.
    explicit TMdrMediaSetDownload(QObject *owner = nullptr,
                                  TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);

    // Returns a reference to the field, so the text changes when the setter runs; copy it if the
    // old folder is still needed.
    const QString &GetDownloadTargetFolder() const { return FDownloadTargetFolder; }
    // An empty folder stands for the default.
    void SetDownloadTargetFolder(const QString &value);
    bool PlayWhenDownloadComplete = true;
    int PlayCompleteMode = 0;
    bool MoveSongsToNewFolder = false;
    bool DeleteSongWhenReDownload = true;
    bool DownloadSelectorVisible = false;
    int MaxDownloadJobCount = 5;
    int MaxDownloadThreadCount = 30;
    int MaxDownloadRetryCount = 10;
    bool DownloadCacheAfterStartup = true;
    bool InputKeywordWhenReSearchCache = true;
    int SearchJobCount = 1;
    // A key of its own beside MaxDownloadJobCount; this class doesn't compare the two, whose
    // defaults are 3 and 5.
    int DownloadJobCount = 3;
    int DownloadThreadCount = 2;
    bool AutoUsePlayPlayPanelBkgndOfMelvane = true;
    // A plain int, like TargetFileNameMode and PlayCompleteMode, so the table rows give it no
    // enumeration form.
    int TargetFolderMode = 2;
    int TargetFileNameMode = 2;
    bool DownloadShowVisible = false;
    // This and SelectTargetBeforeDownload are stored by Kavo only; Seekwell's load leaves them as
    // they are.
    bool DownloadFirst = true;
    bool SelectTargetBeforeDownload = true;

    // The user's Music folder, with a trailing "/".
    static QString DefaultDownloadTargetFolder();

    void LoadSettings() override;
    void SaveSettings() override;

private:
    // Private so that changes go through SetDownloadTargetFolder, which swaps an empty or Windows
    // folder for the default.
    QString FDownloadTargetFolder;
};

// As in the search group, no key is kept by Melvane. The size limits are separate fields for MP3
// and WMA, so a limit for another format needs its own field, property and table row.
class TMdrMediaSetDirectPlay : public TMdrMediaSetObject
{
    Q_OBJECT
    Q_PROPERTY(MdrTypes::TMdrKeywordActionType KeywordActionType MEMBER KeywordActionType)
    Q_PROPERTY(int PlayNowCheckTickCount MEMBER PlayNowCheckTickCount)
    Q_PROPERTY(int PlayLaterCheckTickCount MEMBER PlayLaterCheckTickCount)
    Q_PROPERTY(int CacheSongLinkConnectCheckCountDown MEMBER CacheSongLinkConnectCheckCountDown)
    Q_PROPERTY(int CacheSongLinkConnectCheckItemCount MEMBER CacheSongLinkConnectCheckItemCount)
    Q_PROPERTY(int CacheValidResultSongCount MEMBER CacheValidResultSongCount)
    Q_PROPERTY(int ReduceCheckLimitTickCount MEMBER ReduceCheckLimitTickCount)
    Q_PROPERTY(int CacheCheckStopTickCount MEMBER CacheCheckStopTickCount)
    Q_PROPERTY(float CacheLimitMiniDownloadSpeed MEMBER CacheLimitMiniDownloadSpeed)
    Q_PROPERTY(float CacheReduceLimitMiniDownloadSpeed MEMBER CacheReduceLimitMiniDownloadSpeed)
    Q_PROPERTY(MdrSetMembers::TMdrSongSearchCacheAutoSongFlags AutoDownSongTypes READ AutoDownSongTypesFlags WRITE SetAutoDownSongTypesFlags)
    Q_PROPERTY(bool CacheFileSizeLimited MEMBER CacheFileSizeLimited)
    Q_PROPERTY(int CacheFileLimitMiniSize_MP3 MEMBER CacheFileLimitMiniSize_MP3)
    Q_PROPERTY(int CacheFileLimitMiniSize_WMA MEMBER CacheFileLimitMiniSize_WMA)
    Q_PROPERTY(int CacheFileLimitLargeSize_MP3 MEMBER CacheFileLimitLargeSize_MP3)
    Q_PROPERTY(int CacheFileLimitLargeSize_WMA MEMBER CacheFileLimitLargeSize_WMA)
    Q_PROPERTY(int CacheDownloadThreadCount MEMBER CacheDownloadThreadCount)
    Q_PROPERTY(MdrTypes::TMdrSearchCacheUserMode CacheUserMode MEMBER CacheUserMode)
    Q_PROPERTY(bool CacheDoneMoveToDownloaded MEMBER CacheDoneMoveToDownloaded)
    Q_PROPERTY(int MinValidResultSongCount MEMBER MinValidResultSongCount)
    Q_PROPERTY(bool AfterStartupDownloadCachesCleared MEMBER AfterStartupDownloadCachesCleared)

public:
    explicit TMdrMediaSetDirectPlay(QObject *owner = nullptr,
                                    TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);

    TMdrKeywordActionType KeywordActionType = katSearch;
    int PlayNowCheckTickCount = 5000;
    int PlayLaterCheckTickCount = 30000;
    // Stored as CacheSongLinkCheckCountDown; the item count after it also loses "Connect" in the
    // file.
    int CacheSongLinkConnectCheckCountDown = 3000;
    int CacheSongLinkConnectCheckItemCount = 5;
    int CacheValidResultSongCount = 10;
    int ReduceCheckLimitTickCount = 20000;
    int CacheCheckStopTickCount = 30000;
    // A float, like its property, so a stored fraction isn't cut off. The defaults are whole
    // numbers: 12288 is 12 * 1024 and 5120 is 5 * 1024.
    float CacheLimitMiniDownloadSpeed = 12288;
    float CacheReduceLimitMiniDownloadSpeed = 5120;
    // Published through the pair of flags functions below and stored under the key
    // CacheAutoDownSongTypes.
    TMdrSongSearchCacheAutoSongFormats AutoDownSongTypes{astMP3, astWMA};
    bool CacheFileSizeLimited = true;
    int CacheFileLimitMiniSize_MP3 = 3670016;  // 3.5 MiB
    int CacheFileLimitMiniSize_WMA = 0;
    // As an int, a limit can't go above 2147483647, one byte short of 2 GiB.
    int CacheFileLimitLargeSize_MP3 = 10485760; // 10 MiB
    int CacheFileLimitLargeSize_WMA = 3145728;  // 3 MiB
    int CacheDownloadThreadCount = 5;
    TMdrSearchCacheUserMode CacheUserMode = cumHighNet;
    bool CacheDoneMoveToDownloaded = true;
    int MinValidResultSongCount = 3;
    bool AfterStartupDownloadCachesCleared = true;

    void LoadSettings() override;
    void SaveSettings() override;

private:
    // This and its setter undo each other, so a set that is loaded and saved again keeps the same
    // bits.
    MdrSetMembers::TMdrSongSearchCacheAutoSongFlags AutoDownSongTypesFlags() const;
    void SetAutoDownSongTypesFlags(MdrSetMembers::TMdrSongSearchCacheAutoSongFlags value);
};

// The constructor's initialiser for PlayAfterStartup takes the place of the one written at the
// field, which is how the default comes to depend on the program. That field and
// DeleteLyricWhenDeletePlayItem are the two that Melvane stores.
class TMdrMediaSetPlay : public TMdrMediaSetObject
{
    Q_OBJECT
    Q_PROPERTY(bool PlayAfterStartup MEMBER PlayAfterStartup)
    Q_PROPERTY(bool DeleteLyricWhenDeletePlayItem MEMBER DeleteLyricWhenDeletePlayItem)
    Q_PROPERTY(MdrTypes::TMdrPlaylistDownloadMode PlaylistDownloadMode MEMBER PlaylistDownloadMode)
    Q_PROPERTY(MdrTypes::TMdrPlaylistPlayMode PlaylistPlayMode MEMBER PlaylistPlayMode)
    Q_PROPERTY(bool ShowSongInfoInMSN MEMBER ShowSongInfoInMSN)
    Q_PROPERTY(bool CatalogMyPlaylistVisible MEMBER CatalogMyPlaylistVisible)

public:
    explicit TMdrMediaSetPlay(QObject *owner = nullptr,
                              TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);

    bool PlayAfterStartup = true; // false in the library manager
    bool DeleteLyricWhenDeletePlayItem = true;
    TMdrPlaylistDownloadMode PlaylistDownloadMode = pdmSearchDownloadAll;
    TMdrPlaylistPlayMode PlaylistPlayMode = ppmAllRepeat;
    bool ShowSongInfoInMSN = false;
    // Stored by Kavo only, unlike the three settings before it, which Seekwell stores too.
    bool CatalogMyPlaylistVisible = false;

    void LoadSettings() override;
    void SaveSettings() override;
};

// Stored in two ways: the fields with a property go through key tables, while the font's size and
// name and the three colours go through LoadFontAndColors and SaveFontAndColors. A new field of
// the second kind needs a line in both. In Melvane the group loads and saves none of its keys.
class TMdrLyricSettings : public TMdrMediaSetObject
{
    Q_OBJECT
    Q_PROPERTY(bool LyricShowVisible MEMBER LyricShowVisible)
    Q_PROPERTY(int LyricWndWidth MEMBER LyricWndWidth)
    Q_PROPERTY(bool LyricInMiniBarVisible MEMBER LyricInMiniBarVisible)
    Q_PROPERTY(bool DefaultLyricAutoSelect MEMBER DefaultLyricAutoSelect)
    Q_PROPERTY(bool LyricAutoSearch MEMBER LyricAutoSearch)
    Q_PROPERTY(bool StayOnTop MEMBER StayOnTop)
    Q_PROPERTY(bool AlphaBlend MEMBER AlphaBlend)

public:
    explicit TMdrLyricSettings(QObject *owner = nullptr,
                               TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);

    bool LyricShowVisible = false;
    int LyricWndWidth = 280;
    int FontSize = 11;
    QString FontName;
    unsigned FontStyle = 0; // not stored
    // The zeros of the two font colours don't outlast construction: SetDefaultFontAndColors puts
    // in 0xE000 and 0x8000. It sets the font's size and name and the background too, so change
    // those defaults there.
    quint32 FocusLineFontColor = 0;
    quint32 NormalLineFontColor = 0;
    quint32 BkgndColor = 0;
    bool LyricInMiniBarVisible = false;
    bool DefaultLyricAutoSelect = true;
    bool LyricAutoSearch = true;
    // Stored as LyricStayOnTop, and AlphaBlend as LyricAlphaBlend.
    bool StayOnTop = false;
    bool AlphaBlend = false;

    void LoadSettings() override;
    void SaveSettings() override;

private:
    // Meant for the constructor; run after a load, it would replace the user's font and colours in
    // memory.
    void SetDefaultFontAndColors();
    void LoadFontAndColors();
    void SaveFontAndColors();
};

// The one group whose enumerations are stored with efName, so the enumerator names of the two
// modes are part of the file format.
class TMdrBackgroundSettings : public TMdrMediaSetObject
{
    Q_OBJECT
    Q_PROPERTY(MdrTypes::TBkgndPicAlignMode PlayPanel_AlignMode MEMBER PlayPanel_AlignMode)
    Q_PROPERTY(MdrTypes::TBkgndPicStretchMode PlayPanel_StretchMode MEMBER PlayPanel_StretchMode)
    Q_PROPERTY(QString PlayPanel_BkgndPicFileName MEMBER PlayPanel_BkgndPicFileName)
    Q_PROPERTY(int PlayPanel_FixAreaLeft MEMBER PlayPanel_FixAreaLeft)
    Q_PROPERTY(int PlayPanel_FixAreaRight MEMBER PlayPanel_FixAreaRight)

public:
    explicit TMdrBackgroundSettings(QObject *owner = nullptr,
                                    TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);

    TBkgndPicAlignMode PlayPanel_AlignMode = bpamLeftTop;
    TBkgndPicStretchMode PlayPanel_StretchMode = bpsmStretch;
    // Stored under the shorter key PlayPanel_BkgndPic.
    QString PlayPanel_BkgndPicFileName;
    int PlayPanel_FixAreaLeft = 125;
    int PlayPanel_FixAreaRight = 200;

    // A new setting with a property needs only a row in the key table; neither of these two
    // functions has to change.
    void LoadSettings() override;
    void SaveSettings() override;
};

// The settings catalogue: seven groups in one options file.
class TMdrMediaSettings : public TUltraSettingsObject
{
    Q_OBJECT

public:
    // Creates all the groups, so the pointers below are set once it returns. The groups then hold
    // their defaults, as their constructors load nothing.
    explicit TMdrMediaSettings(QObject *owner = nullptr,
                               TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);

    TMdrSettingsProgram Program() const { return FProgram; }

    // The groups are made with the catalogue as their owner. Use these pointers, but don't delete
    // them or point them elsewhere, and don't keep them longer than the catalogue.
    TMdrMediaSetGeneral *GeneralSetting;
    TMdrMediaSetSearch *SearchSetting;
    TMdrMediaSetDownload *DownloadSetting;
    TMdrMediaSetDirectPlay *DirectPlaySetting;
    TMdrMediaSetPlay *PlaySetting;
    TMdrLyricSettings *LyricSetting;
    TMdrBackgroundSettings *BackgroundSetting;

private:
    // Each group has its own copy of this value, taken at construction. A setter here would leave
    // those copies behind.
    TMdrSettingsProgram FProgram;
};
