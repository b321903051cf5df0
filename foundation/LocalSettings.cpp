/*
 * Loads and saves the setting groups of the local library, and holds the two process-wide settings
 * objects together with helpers for the proxy, the caches folder and the engine port. Each group
 * names its section in its constructor and ties keys of the options file to its Qt properties
 * through a table, which loadKeys and saveKeys walk after the base class has done its part.
 * InitGlobalSettings has to run before the global objects are used; they are null until then and
 * again after FreeGlobalSettings.
 */
#include "foundation/LocalSettings.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraWebProxy.h"
#include "platform/Paths.h"

#include <QCoreApplication>

#include <span>

namespace {

// Reads and writes the listed keys of a group through its properties.
struct TLocalKey {
    // The name in the options file, which may differ from the property's: LastScanPath is stored
    // for LastPath.
    const char *Key;
    // Has to match a Q_PROPERTY name of the group; it is a plain string, so the compiler does not
    // notice a mismatch.
    const char *Property;
};

void loadKeys(TUltraSettingObject &group, std::span<const TLocalKey> keys)
{
    for (const TLocalKey &key : keys)
        group.ReadProperty(QString::fromLatin1(key.Key), key.Property);
}

void saveKeys(TUltraSettingObject &group, std::span<const TLocalKey> keys)
{
    for (const TLocalKey &key : keys)
        group.WriteProperty(QString::fromLatin1(key.Key), key.Property);
}

} // namespace

TMdrLibrarySetting::TMdrLibrarySetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Libraries"));
}

namespace {
const TLocalKey kLibrarySettingKeys[] = {
    {"LibDisplayMode", "DisplayMode"},
};
} // namespace

void TMdrLibrarySetting::LoadSettings()
{
    TUltraSettingObject::LoadSettings();
    loadKeys(*this, kLibrarySettingKeys);
}

void TMdrLibrarySetting::SaveSettings()
{
    TUltraSettingObject::SaveSettings();
    saveKeys(*this, kLibrarySettingKeys);
}

TMdrLocalSetting::TMdrLocalSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Scan Local Computer"));
}

namespace {
// Keys are matched by their exact spelling, as in MyComputerScaned for MyComputerScanned. Renaming
// one here would leave values already stored under the old name unread.
const TLocalKey kLocalSettingKeys[] = {
    {"QuickSearched", "QuickSearched"},
    {"MyComputerScaned", "MyComputerScanned"},
    {"LastScanPath", "LastPath"},
    {"SkipLastPath", "SkipLast"},
    {"RemoteDiskScanned", "RemoteDiskScanned"},
    {"FileSizeFilterUsed", "FileSizeFilterUsed"},
    {"ScanMinFileSize", "MinFileSize"},
    {"DownloadOnlineSongsAskNextTime", "DownloadOnlineSongsAskNextTime"},
    {"ScanAccelerated", "ScanAccelerated"},
};
} // namespace

void TMdrLocalSetting::LoadSettings()
{
    TUltraSettingObject::LoadSettings();
    loadKeys(*this, kLocalSettingKeys);
}

void TMdrLocalSetting::SaveSettings()
{
    TUltraSettingObject::SaveSettings();
    saveKeys(*this, kLocalSettingKeys);
}

TMdrPlayKernelSetting::TMdrPlayKernelSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Playback"));
}

namespace {
const TLocalKey kPlayKernelSettingKeys[] = {
    {"PlayRepeated", "Repeated"},
    {"PlayShuffled", "Shuffled"},
    {"LastPlayIndex", "LastPlayIndex"},
    {"StartupPlayed", "StartupPlayed"},
    {"PlayVolume", "PlayVolume"},
    {"LastVolumeSaved", "LastVolumeSaved"},
    {"LastPlayPosSaved", "LastPlayPosSaved"},
};
} // namespace

void TMdrPlayKernelSetting::LoadSettings()
{
    TUltraSettingObject::LoadSettings();
    loadKeys(*this, kPlayKernelSettingKeys);
}

void TMdrPlayKernelSetting::SaveSettings()
{
    TUltraSettingObject::SaveSettings();
    saveKeys(*this, kPlayKernelSettingKeys);
}

TMdrPlaylistSetting::TMdrPlaylistSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Playlists"));
}

namespace {
const TLocalKey kPlaylistSettingKeys[] = {
    {"DisplayMode", "DisplayMode"},
    {"SongDisplayType", "SongDisplayType"},
    {"PlayAllPlaylistCleared", "PlayAllPlaylistCleared"},
};
} // namespace

void TMdrPlaylistSetting::LoadSettings()
{
    TUltraSettingObject::LoadSettings();
    loadKeys(*this, kPlaylistSettingKeys);
}

void TMdrPlaylistSetting::SaveSettings()
{
    TUltraSettingObject::SaveSettings();
    saveKeys(*this, kPlaylistSettingKeys);
}

TMdrMyHabitsSetting::TMdrMyHabitsSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("MyHabits"));
}

namespace {
const TLocalKey kMyHabitsSettingKeys[] = {
    {"MaxRecentlyPlayedSongCount", "MaxRecentlyPlayedSongCount"},
    {"MaxTopHitsSongCount", "MaxTopHitsSongCount"},
    {"MaxTopHitsArtistCount", "MaxTopHitsArtistCount"},
};
} // namespace

void TMdrMyHabitsSetting::LoadSettings()
{
    TUltraSettingObject::LoadSettings();
    loadKeys(*this, kMyHabitsSettingKeys);
}

void TMdrMyHabitsSetting::SaveSettings()
{
    TUltraSettingObject::SaveSettings();
    saveKeys(*this, kMyHabitsSettingKeys);
}

TMdrMonitorSetting::TMdrMonitorSetting(QObject *owner) : TUltraSettingObject(owner)
{
    SetSection(QStringLiteral("Monitor"));
}

namespace {
// The folder list is not in this table because it spans a count and numbered keys; LoadSettings
// and SaveSettings handle it themselves.
const TLocalKey kMonitorKeys[] = {
    {"Mp3PlayerMonitored", "Mp3PlayerMonitored"},
    {"CdromMonitored", "CdromMonitored"},
    {"CommonFolderMonitored", "CommonFolderMonitored"},
    {"CustomFolderMonitored", "CustomFolderMonitored"},
};
} // namespace

void TMdrMonitorSetting::LoadSettings()
{
    TUltraSettingObject::LoadSettings();
    loadKeys(*this, kMonitorKeys);
    // Emptied before the early return, so that a reload with monitoring off does not keep folders
    // of an earlier load. The flag tested next comes from loadKeys, which therefore has to run
    // first.
    CustomFolders.clear();
    if (!CustomFolderMonitored)
        return;
    // The bounds keep a damaged count from driving the loop: -3 becomes 0 and 5000 becomes 4096.
    const int count = qBound(0, ReadInteger(QStringLiteral("CustomFolderCount"), 0), MaxCustomFolders);
    for (int i = 0; i < count; ++i) {
        // Empty items are dropped and the rest move up: with a count of 3 and item 1 empty, items
        // 0 and 2 become a list of two, which the next save numbers 0 and 1.
        const QString folder = ReadString(QStringLiteral("CustomFolderItem%1").arg(i), QString());
        if (!folder.isEmpty())
            CustomFolders << folder;
    }
}

void TMdrMonitorSetting::SaveSettings()
{
    TUltraSettingObject::SaveSettings();
    saveKeys(*this, kMonitorKeys);
    // Without monitoring, folders stored earlier stay in the file untouched.
    if (!CustomFolderMonitored)
        return;
    // The count is what shortens a stored list: this method removes no surplus items, and
    // LoadSettings stops at the count.
    WriteInteger(QStringLiteral("CustomFolderCount"), int(CustomFolders.size()));
    for (int i = 0; i < CustomFolders.size(); ++i)
        WriteString(QStringLiteral("CustomFolderItem%1").arg(i), CustomFolders[i]);
}

TMdrLocalSettings::TMdrLocalSettings(QObject *owner) : TUltraSettingsObject(owner)
{
    // The file is the catalogue's too: kept readable by the user alone.
    SetOwnerOnly(true);
    // AddSetting registers the group with the container, while the member keeps typed access to
    // the same object. A new group needs both.
    AddSetting(LibSet = new TMdrLibrarySetting(this));
    AddSetting(LocalSet = new TMdrLocalSetting(this));
    AddSetting(PlaySet = new TMdrPlayKernelSetting(this));
    AddSetting(PlaylistSet = new TMdrPlaylistSetting(this));
    AddSetting(MyHabitsSet = new TMdrMyHabitsSetting(this));
    AddSetting(MonitorSetting = new TMdrMonitorSetting(this));
}

// ---------------------------------------------------------------- globals

TMdrMediaSettings *MediaSettings = nullptr;
// Stays null when the program is Seekwell, so code shared with that program has to test it before
// use.
TMdrLocalSettings *LocalSettings = nullptr;

void InitGlobalSettings(TMdrSettingsProgram program)
{
    // A repeated call starts over: the earlier objects are deleted first, and pointers kept to
    // them or their groups become invalid.
    FreeGlobalSettings();
    // Comes before the first use of AppPath and AppIniName, which make up the file name below.
    InitAppPaths();
    MediaSettings = new TMdrMediaSettings(nullptr, program);
    MediaSettings->SetOptionsFileName(AppPath + AppIniName);
    MediaSettings->LoadAll();
    // Has to follow LoadAll; before it, GeneralSetting would not yet hold the stored proxy.
    ApplyProxySettings();
    if (program == TMdrSettingsProgram::Seekwell)
        return;
    LocalSettings = new TMdrLocalSettings;
    LocalSettings->SetOptionsFileName(AppPath + AppIniName);
    LocalSettings->LoadAll();
}

void FreeGlobalSettings()
{
    // Deleting null does nothing, so this may run before any InitGlobalSettings or twice in a row.
    // The pointers are reset because ApplyProxySettings and UpdateRunAtStartup test MediaSettings
    // for null.
    delete LocalSettings;
    LocalSettings = nullptr;
    delete MediaSettings;
    MediaSettings = nullptr;
}

void ApplyProxySettings()
{
    // This is a one-time copy: after the proxy in GeneralSetting changes, it has to be called
    // again for WebProxy to follow.
    if (MediaSettings)
        WebProxy().Assign(MediaSettings->GeneralSetting->Proxy());
}

bool UpdateRunAtStartup(const QString &valueName, const QStringList &params)
{
    // Without loaded settings the user's wish is unknown, so the start-up entry is left as it is.
    if (!MediaSettings)
        return false;
    return TUltraShell::SetRunAtStartup(valueName, QCoreApplication::applicationFilePath(), params,
                                        MediaSettings->GeneralSetting->RunMeWhenStartup);
}

QString GetCachesFolder()
{
    // Lets this be called before InitGlobalSettings has run.
    InitAppPaths();
    QString folder = AppPath;
    // An empty AppPath gets no slash: the result is then the relative "Caches/" and not "/Caches/"
    // at the root of the file system.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Caches/");
}

bool IsInCachesFolder(const QString &fileName)
{
    // The closing slash makes the prefix end at a folder boundary: with /a/Caches/ the file
    // /a/Caches/x.mp3 matches, but /a/CachesOld/x.mp3 does not. Both paths go through
    // comparablePath, so that they are compared in the same form.
    const QString caches = platform::withTrailingSlash(platform::comparablePath(GetCachesFolder()));
    return !fileName.isEmpty() && platform::comparablePath(fileName).startsWith(caches);
}

int ReadEngineBindPort()
{
    InitAppPaths();
    TUltraRegIniFile file;
    file.SetPath(AppPath + QStringLiteral("EngineParams.ini"));
    const int port = file.ReadIntegerFrom(QStringLiteral("Socket"), QStringLiteral("BindPort"),
                                          DefaultEngineBindPort);
    // Port 0, negative numbers and values above 65535 give the default: 70000 becomes 6789, while
    // 8080 stays.
    return port > 0 && port <= 65535 ? port : DefaultEngineBindPort;
}
