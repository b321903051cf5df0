#pragma once

#include "foundation/MediaEnumerations.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraSettingObject.h"

#include <QString>
#include <QStringList>

class TMdrLibrarySetting : public TUltraSettingObject
{
    Q_OBJECT
    Q_PROPERTY(MdrTypes::TMdrSongListDisplayMode DisplayMode MEMBER DisplayMode)

public:
    explicit TMdrLibrarySetting(QObject *owner = nullptr);
    TMdrSongListDisplayMode DisplayMode = sdmFileName;
    void LoadSettings() override;
    void SaveSettings() override;
};

class TMdrLocalSetting : public TUltraSettingObject
{
    Q_OBJECT
    Q_PROPERTY(bool QuickSearched MEMBER QuickSearched)
    Q_PROPERTY(bool MyComputerScanned MEMBER MyComputerScanned)
    Q_PROPERTY(QString LastPath MEMBER LastPath)
    Q_PROPERTY(bool SkipLast MEMBER SkipLast)
    Q_PROPERTY(bool RemoteDiskScanned MEMBER RemoteDiskScanned)
    Q_PROPERTY(bool FileSizeFilterUsed MEMBER FileSizeFilterUsed)
    Q_PROPERTY(int MinFileSize MEMBER MinFileSize)
    Q_PROPERTY(bool DownloadOnlineSongsAskNextTime MEMBER DownloadOnlineSongsAskNextTime)
    Q_PROPERTY(bool ScanAccelerated MEMBER ScanAccelerated)

public:
    explicit TMdrLocalSetting(QObject *owner = nullptr);
    bool QuickSearched = false;
    bool MyComputerScanned = false;
    QString LastPath;
    bool SkipLast = false;
    bool RemoteDiskScanned = false;
    bool FileSizeFilterUsed = true;
    int MinFileSize = 512000; // bytes
    bool DownloadOnlineSongsAskNextTime = true;
    bool ScanAccelerated = false;
    void LoadSettings() override;
    void SaveSettings() override;
};

class TMdrPlayKernelSetting : public TUltraSettingObject
{
    Q_OBJECT
    Q_PROPERTY(bool Repeated MEMBER Repeated)
    Q_PROPERTY(bool Shuffled MEMBER Shuffled)
    Q_PROPERTY(int LastPlayIndex MEMBER LastPlayIndex)
    Q_PROPERTY(bool StartupPlayed MEMBER StartupPlayed)
    Q_PROPERTY(int PlayVolume MEMBER PlayVolume)
    Q_PROPERTY(bool LastVolumeSaved MEMBER LastVolumeSaved)
    Q_PROPERTY(bool LastPlayPosSaved MEMBER LastPlayPosSaved)

public:
    explicit TMdrPlayKernelSetting(QObject *owner = nullptr);
    bool Repeated = true;
    bool Shuffled = false;
    int LastPlayIndex = -1;
    bool StartupPlayed = false;
    int PlayVolume = 80;
    bool LastVolumeSaved = true;
    bool LastPlayPosSaved = true;
    void LoadSettings() override;
    void SaveSettings() override;
};

class TMdrPlaylistSetting : public TUltraSettingObject
{
    Q_OBJECT
    Q_PROPERTY(MdrTypes::TMdrPlaylistDisplayMode DisplayMode MEMBER DisplayMode)
    Q_PROPERTY(MdrTypes::TMdrSongDisplayType SongDisplayType MEMBER SongDisplayType)
    Q_PROPERTY(bool PlayAllPlaylistCleared MEMBER PlayAllPlaylistCleared)

public:
    explicit TMdrPlaylistSetting(QObject *owner = nullptr);
    TMdrPlaylistDisplayMode DisplayMode = TMdrPlaylistDisplayMode::pdmFileName;
    TMdrSongDisplayType SongDisplayType = sdtAutoDetect;
    bool PlayAllPlaylistCleared = true;
    void LoadSettings() override;
    void SaveSettings() override;
};

class TMdrMyHabitsSetting : public TUltraSettingObject
{
    Q_OBJECT
    Q_PROPERTY(int MaxRecentlyPlayedSongCount MEMBER MaxRecentlyPlayedSongCount)
    Q_PROPERTY(int MaxTopHitsSongCount MEMBER MaxTopHitsSongCount)
    Q_PROPERTY(int MaxTopHitsArtistCount MEMBER MaxTopHitsArtistCount)

public:
    explicit TMdrMyHabitsSetting(QObject *owner = nullptr);
    int MaxRecentlyPlayedSongCount = 50;
    int MaxTopHitsSongCount = 50;
    int MaxTopHitsArtistCount = 20;
    void LoadSettings() override;
    void SaveSettings() override;
};

class TMdrMonitorSetting : public TUltraSettingObject
{
    Q_OBJECT
    Q_PROPERTY(bool Mp3PlayerMonitored MEMBER Mp3PlayerMonitored)
    Q_PROPERTY(bool CdromMonitored MEMBER CdromMonitored)
    Q_PROPERTY(bool CommonFolderMonitored MEMBER CommonFolderMonitored)
    Q_PROPERTY(bool CustomFolderMonitored MEMBER CustomFolderMonitored)

public:
    explicit TMdrMonitorSetting(QObject *owner = nullptr);
    bool Mp3PlayerMonitored = true;
    bool CdromMonitored = true;
    bool CommonFolderMonitored = true;
    bool CustomFolderMonitored = false;
    // Read and written only while CustomFolderMonitored is set.
    QStringList CustomFolders;
    void LoadSettings() override;
    void SaveSettings() override;

    // Stored counts beyond this are no list of ours.
    static constexpr int MaxCustomFolders = 4096;
};

// The settings of the local library, in the options file of the catalogue.
class TMdrLocalSettings : public TUltraSettingsObject
{
    Q_OBJECT

public:
    explicit TMdrLocalSettings(QObject *owner = nullptr);

    TMdrLibrarySetting *LibSet;
    TMdrLocalSetting *LocalSet;
    TMdrPlayKernelSetting *PlaySet;
    TMdrPlaylistSetting *PlaylistSet;
    TMdrMyHabitsSetting *MyHabitsSet;
    TMdrMonitorSetting *MonitorSetting;
};

// The two settings objects of the running program, made by InitGlobalSettings.
extern TMdrMediaSettings *MediaSettings;
extern TMdrLocalSettings *LocalSettings;

// The start-up step: creates and loads the catalogue (in AppPath + AppIniName,
// the application paths being made first when missing), copies its proxy to
// the global one and, except in the search server, creates and loads the
// local-library settings from the same file.
void InitGlobalSettings(TMdrSettingsProgram program = TMdrSettingsProgram::Kavo);
void FreeGlobalSettings();

// Copies the catalogue's proxy into the process-wide proxy setting.
void ApplyProxySettings();

// Writes or removes the start-at-log-in entry by RunMeWhenStartup.
bool UpdateRunAtStartup(const QString &valueName, const QStringList &params);

// AppPath + "Caches/".
QString GetCachesFolder();
// The file lies in the caches folder: a copy of the program's own, not one
// of the user's.
bool IsInCachesFolder(const QString &fileName);

// The port of the local search server: [Socket] BindPort of AppPath +
// "EngineParams.ini", read anew at every call; 6789 when the file or key is
// missing or holds no port number.
int ReadEngineBindPort();
inline constexpr int DefaultEngineBindPort = 6789;
