#include "foundation/LocalSettings.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraWebProxy.h"

#include <QCoreApplication>

namespace {

// Reads and writes the listed keys of a group through its properties.
struct TKey {
    const char *Key;
    const char *Property;
};

void loadKeys(TUltraSettingObject &group, std::initializer_list<TKey> keys)
{
    for (const TKey &key : keys)
        group.ReadProperty(QString::fromLatin1(key.Key), key.Property);
}

void saveKeys(TUltraSettingObject &group, std::initializer_list<TKey> keys)
{
    for (const TKey &key : keys)
        group.WriteProperty(QString::fromLatin1(key.Key), key.Property);
}

} // namespace

#define KAVO_GROUP_KEYS(Class, ...)                                                          \
    void Class::LoadSettings()                                                               \
    {                                                                                        \
        TUltraSettingObject::LoadSettings();                                                 \
        loadKeys(*this, {__VA_ARGS__});                                                      \
    }                                                                                        \
    void Class::SaveSettings()                                                               \
    {                                                                                        \
        TUltraSettingObject::SaveSettings();                                                 \
        saveKeys(*this, {__VA_ARGS__});                                                      \
    }

TMdrLibrarySetting::TMdrLibrarySetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Libraries"));
}

KAVO_GROUP_KEYS(TMdrLibrarySetting, {"LibDisplayMode", "DisplayMode"})

TMdrLocalSetting::TMdrLocalSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Scan Local Computer"));
}

KAVO_GROUP_KEYS(TMdrLocalSetting,
                {"QuickSearched", "QuickSearched"},
                {"MyComputerScaned", "MyComputerScanned"},
                {"LastScanPath", "LastPath"},
                {"SkipLastPath", "SkipLast"},
                {"RemoteDiskScanned", "RemoteDiskScanned"},
                {"FileSizeFilterUsed", "FileSizeFilterUsed"},
                {"ScanMinFileSize", "MinFileSize"},
                {"DownloadOnlineSongsAskNextTime", "DownloadOnlineSongsAskNextTime"},
                {"ScanAccelerated", "ScanAccelerated"})

TMdrPlayKernelSetting::TMdrPlayKernelSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Playback"));
}

KAVO_GROUP_KEYS(TMdrPlayKernelSetting,
                {"PlayRepeated", "Repeated"},
                {"PlayShuffled", "Shuffled"},
                {"LastPlayIndex", "LastPlayIndex"},
                {"StartupPlayed", "StartupPlayed"},
                {"PlayVolume", "PlayVolume"},
                {"LastVolumeSaved", "LastVolumeSaved"},
                {"LastPlayPosSaved", "LastPlayPosSaved"})

TMdrPlaylistSetting::TMdrPlaylistSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Playlists"));
}

KAVO_GROUP_KEYS(TMdrPlaylistSetting,
                {"DisplayMode", "DisplayMode"},
                {"SongDisplayType", "SongDisplayType"},
                {"PlayAllPlaylistCleared", "PlayAllPlaylistCleared"})

TMdrMyHabitsSetting::TMdrMyHabitsSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("MyHabits"));
}

KAVO_GROUP_KEYS(TMdrMyHabitsSetting,
                {"MaxRecentlyPlayedSongCount", "MaxRecentlyPlayedSongCount"},
                {"MaxTopHitsSongCount", "MaxTopHitsSongCount"},
                {"MaxTopHitsArtistCount", "MaxTopHitsArtistCount"})

TMdrMonitorSetting::TMdrMonitorSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Monitor"));
}

#define KAVO_MONITOR_KEYS                                                                    \
    {"Mp3PlayerMonitored", "Mp3PlayerMonitored"}, {"CdromMonitored", "CdromMonitored"},      \
        {"CommonFolderMonitored", "CommonFolderMonitored"},                                  \
        {"CustomFolderMonitored", "CustomFolderMonitored"}

void TMdrMonitorSetting::LoadSettings()
{
    TUltraSettingObject::LoadSettings();
    loadKeys(*this, {KAVO_MONITOR_KEYS});
    CustomFolders.clear();
    if (!CustomFolderMonitored)
        return;
    const int count = qBound(0, ReadInteger(QStringLiteral("CustomFolderCount"), 0), MaxCustomFolders);
    for (int i = 0; i < count; ++i) {
        const QString folder = ReadString(QStringLiteral("CustomFolderItem%1").arg(i), QString());
        if (!folder.isEmpty())
            CustomFolders << folder;
    }
}

void TMdrMonitorSetting::SaveSettings()
{
    TUltraSettingObject::SaveSettings();
    saveKeys(*this, {KAVO_MONITOR_KEYS});
    // Without monitoring, folders stored earlier stay in the file untouched.
    if (!CustomFolderMonitored)
        return;
    WriteInteger(QStringLiteral("CustomFolderCount"), int(CustomFolders.size()));
    for (int i = 0; i < CustomFolders.size(); ++i)
        WriteString(QStringLiteral("CustomFolderItem%1").arg(i), CustomFolders[i]);
}

TMdrLocalSettings::TMdrLocalSettings(QObject *owner) : TUltraSettingsObject(owner)
{
    AddSetting(LibSet = new TMdrLibrarySetting(this));
    AddSetting(LocalSet = new TMdrLocalSetting(this));
    AddSetting(PlaySet = new TMdrPlayKernelSetting(this));
    AddSetting(PlaylistSet = new TMdrPlaylistSetting(this));
    AddSetting(MyHabitsSet = new TMdrMyHabitsSetting(this));
    AddSetting(MonitorSetting = new TMdrMonitorSetting(this));
}

// ---------------------------------------------------------------- globals

TMdrMediaSettings *MediaSettings = nullptr;
TMdrLocalSettings *LocalSettings = nullptr;

void InitGlobalSettings(TMdrSettingsProgram program)
{
    FreeGlobalSettings();
    InitAppPaths();
    MediaSettings = new TMdrMediaSettings(nullptr, program);
    MediaSettings->SetOptionsFileName(AppPath + AppIniName);
    MediaSettings->LoadAll();
    ApplyProxySettings();
    if (program == TMdrSettingsProgram::Seekwell)
        return;
    LocalSettings = new TMdrLocalSettings;
    LocalSettings->SetOptionsFileName(AppPath + AppIniName);
    LocalSettings->LoadAll();
}

void FreeGlobalSettings()
{
    delete LocalSettings;
    LocalSettings = nullptr;
    delete MediaSettings;
    MediaSettings = nullptr;
}

void ApplyProxySettings()
{
    if (MediaSettings)
        WebProxy().Assign(MediaSettings->GeneralSetting->Proxy());
}

bool UpdateRunAtStartup(const QString &valueName, const QStringList &params)
{
    if (!MediaSettings)
        return false;
    return TUltraShell::SetRunAtStartup(valueName, QCoreApplication::applicationFilePath(), params,
                                        MediaSettings->GeneralSetting->RunMeWhenStartup);
}

QString GetCachesFolder()
{
    QString folder = AppPath;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Caches/");
}

int ReadEngineBindPort()
{
    TUltraRegIniFile file;
    file.SetPath(AppPath + QStringLiteral("EngineParams.ini"));
    const int port = file.ReadIntegerFrom(QStringLiteral("Socket"), QStringLiteral("BindPort"),
                                          DefaultEngineBindPort);
    return port > 0 && port <= 65535 ? port : DefaultEngineBindPort;
}
