/*
 * Checks that the settings objects of several programs load, default, save and protect their ini
 * files as expected, along with the engine port, proxy and log-in start helpers that go with them.
 * Most tests share one path: point a settings object at a file in a temporary folder, load or
 * change it, save, then compare fields, raw bytes or file permissions. The fixture redirects the
 * environment before the application paths are computed and puts it back afterwards, so the order
 * in its set-up and tear-down matters. File texts are compared byte for byte, so a new key, a
 * changed default or another key order in the settings code also needs a change in the expected
 * texts here.
 */
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraWebProxy.h"
#include "platform/CodePage.h"
#include "support/LogCapture.h"

#include "FoundationTestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using testing_support::readFile;

using testing_support::writeFile;

// Turns the line ends of the literals below into those of the stored files: "a\nb\n" becomes
// "a\r\nb\r\n". The input must use bare \n, because a \r\n already in it would become \r\r\n. The
// parameter is a copy, so the caller's bytes stay as they were.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Gives the permission bits of a file, or 0 when stat fails, so a missing file fails a comparison
// with 0600 instead of passing unnoticed.
unsigned fileMode(const QString &path)
{
    struct stat st {};
    // The mask drops the file type bits: a regular file with mode 0100600 gives 0600.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Every folder the settings look at lies in one temporary folder.
class SettingsTest : public ::testing::Test
{
protected:
    // Runs before each test body. The old values are read first, then the variables are replaced,
    // and the paths are computed last, because they must come from the temporary folders and not
    // from the user's own.
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs. m_saved is then empty
        // and no variable is touched.
        ASSERT_TRUE(m_dir.isValid());
        // Must come before the qputenv calls below, which overwrite these values. The names are
        // string literals, so the pointers kept in m_saved stay valid until TearDown.
        for (const char *name : {"HOME", "KAVO_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            m_saved.append({name, qgetenv(name)});
        qputenv("HOME", QFile::encodeName(path("home")));
        qputenv("KAVO_HOME", QFile::encodeName(path("app")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
        // Drops paths left from an earlier initialisation, so that the next call starts from the
        // variables just set.
        ClearAppPaths();
        InitAppPaths();
    }
    // Undoes SetUp after each test. It also runs after tests that never called InitGlobalSettings,
    // or that freed the settings themselves, so FreeGlobalSettings has to cope with having nothing
    // to free.
    void TearDown() override
    {
        FreeGlobalSettings();
        for (const auto &[name, value] : m_saved)
            qputenv(name, value);
        // Comes after the variables are restored, so no path into the temporary folder, which is
        // about to be deleted, outlives the test.
        ClearAppPaths();
    }

    // Builds a path inside the temporary folder without creating anything there, so "home" or
    // "new/kavo.ini" need not exist. Names are read as Latin-1, so keep them to ASCII.
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // The ini file that most tests load and save. It does not exist until a test writes it or a
    // save creates it.
    QString options() const { return path("kavo.ini"); }

    // Removed with its contents when the fixture object is destroyed. The framework makes a new
    // fixture object for each test, so each one starts with an empty folder.
    QTemporaryDir m_dir;
    // Variable names with the values they had before SetUp changed them.
    QList<std::pair<const char *, QByteArray>> m_saved;
};

// A fresh file, key by key, as the catalogue's tables give it.
QByteArray freshCatalogue(const QString &musicFolder, const QString &melvaneFolder)
{
    // Key order, section order and the blank line before each section after the first are part of
    // the expected result, since the caller compares the whole text. The two folders go in as
    // UTF-8 and must already end in a slash, while the font name passes through platform::toAnsi.
    // Line ends are converted once, over the joined text.
    return crlf(
        "[GeneralSetting]\n"
        "RunMeWhenStartup=1\n"
        "ProxyUsed=0\n"
        "ProxyAddress=\n"
        "ProxyPort=80\n"
        "ProxyUserName=\n"
        "ProxyPassword=\n"
        "ShowTipsOfDay=1\n"
        "UpgradeAutomatically=1\n"
        "DirectSoundVolumeFixed=1\n"
        "DirectSoundUsed=1\n"
        "CursorAutoJumpToButtonEnabled=1\n"
        "UsedPlayerSkinName=\n"
        "MainSkinName=Default\n"
        "MiniPlayerAlphaBlendWindowUsed=0\n"
        "MiniPlayerAlphaBlendValue=220\n"
        "CatalogShowed=1\n"
        "AutoUpgradeNoAsk=1\n"
        "MsgPrompt_ExitProgram=1\n"
        "MsgPrompt_DeletePlaylist=1\n"
        "PlayVolume=80\n"
        "TrayPopShow=1\n"
        "DeleteMediaFileUsed=1\n"
        "MelvaneFolder=" + melvaneFolder.toUtf8() + "\n"
        "CopyLinkNotifyVisible=1\n"
        "SimplePlaylistUsed=1\n"
        "\n[SearchSetting]\n"
        "StopSearchAfterDownload=1\n"
        "AutoDownloadEnabled=0\n"
        "BatchSeachWaitTime=60\n"
        "UsedEngines=\n"
        "AutoDownFormatUsed=1\n"
        "UsedFormats=[adstMP3,adstWMA]\n"
        "AutoDownEngineLimited=0\n"
        "AutoDownLimitedEngines=\n"
        "AutoDownAutoDownAloneUrlLimited=0\n"
        "AutoDownDetectSongInfoExactly=1\n"
        "KeywordAlwayUseFirstDetected=1\n"
        "KeywordFixSearchDirectlyNextTime=0\n"
        "TryPlayAutoDeleted=0\n"
        "UrlCheckCountDownTickCount=30000\n"
        "UrlDownloadCheckCountDownTickCount=30000\n"
        "StopSearchTimeCountDownUsed=1\n"
        "StopSearchTimeTickCount=180000\n"
        "PowerEnginesUsed=0\n"
        "SongLinkCheckMode=0\n"
        "SongLinkCheckItemCount=10\n"
        "SongLinkDownloadCheckItemCount=10\n"
        "ExistSongsChecked=1\n"
        "StopSearchWhenCloseWindow=1\n"
        "UserSearchMimeType=0\n"
        "SearchLinkWhenValidDownloadUsed=1\n"
        "\n[DownloadSetting]\n"
        "DownloadTargetFolder=" + musicFolder.toUtf8() + "\n"
        "PlayWhenDownloadComplete=1\n"
        "PlayCompleteMode=0\n"
        "MoveSongsToNewFolder=0\n"
        "DeleteSongWhenReDownload=1\n"
        "DownloadSelectorVisible=0\n"
        "MaxDownloadJobCount=5\n"
        "MaxDownloadThreadCount=30\n"
        "MaxDownloadRetryCount=10\n"
        "DownloadCacheAfterStartup=1\n"
        "InputKeywordWhenReSearchCache=1\n"
        "SearchJobCount=1\n"
        "DownloadJobCount=3\n"
        "DownloadThreadCount=2\n"
        "AutoUsePlayPlayPanelBkgndOfMelvane=1\n"
        "TargetFolderMode=2\n"
        "TargetFileNameMode=2\n"
        "DownloadShowVisible=0\n"
        "DownloadFirst=1\n"
        "SelectTargetBeforeDownload=1\n"
        "\n[DirectPlay]\n"
        "KeywordActionType=0\n"
        "PlayNowCheckTickCount=5000\n"
        "PlayLaterCheckTickCount=30000\n"
        "CacheSongLinkCheckCountDown=3000\n"
        "CacheSongLinkCheckItemCount=5\n"
        "CacheValidResultSongCount=10\n"
        "ReduceCheckLimitTickCount=20000\n"
        "CacheCheckStopTickCount=30000\n"
        "CacheLimitMiniDownloadSpeed=12288\n"
        "CacheReduceLimitMiniDownloadSpeed=5120\n"
        "CacheAutoDownSongTypes=[astMP3,astWMA]\n"
        "CacheFileSizeLimited=1\n"
        "CacheFileLimitMiniSize_MP3=3670016\n"
        "CacheFileLimitMiniSize_WMA=0\n"
        "CacheFileLimitLargeSize_MP3=10485760\n"
        "CacheFileLimitLargeSize_WMA=3145728\n"
        "CacheDownloadThreadCount=5\n"
        "CacheUserMode=0\n"
        "CacheDoneMoveToDownloaded=1\n"
        "MinValidResultSongCount=3\n"
        "AfterStartupDownloadCachesCleared=1\n"
        "\n[Play]\n"
        "PlayAfterStartup=1\n"
        "DeleteLyricWhenDeletePlayItem=1\n"
        "PlaylistDownloadMode=0\n"
        "PlaylistPlayMode=3\n"
        "ShowSongInfoInMSN=0\n"
        "CatalogMyPlaylistVisible=0\n"
        "\n[Lyrics]\n"
        "LyricShowVisible=0\n"
        "LyricWndWidth=280\n"
        "FontSize=11\n"
        "FontName=" + platform::toAnsi(QStringLiteral("新宋体")) + "\n"
        "FocusLineFontColor=57344\n"
        "NormalLineFontColor=32768\n"
        "BkgndColor=0\n"
        "InMiniBarVisible=0\n"
        "DefaultLyricAutoSelect=1\n"
        "LyricAutoSearch=1\n"
        "LyricStayOnTop=0\n"
        "LyricAlphaBlend=0\n"
        "\n[Background]\n"
        "PlayPanel_AlignMode=bpamLeftTop\n"
        "PlayPanel_StretchMode=bpsmStretch\n"
        "PlayPanel_BkgndPic=\n"
        "PlayPanel_FixAreaLeft=125\n"
        "PlayPanel_FixAreaRight=200\n");
}

// Every key away from its default, with unknown keys, a comment and an
// unknown section that a save must keep.
const QByteArray kEveryKeySet = crlf(
    "; written by hand\n"
    "[GeneralSetting]\n"
    "RunMeWhenStartup=0\n"
    "ProxyUsed=1\n"
    "ProxyAddress=proxy.example\n"
    "ProxyPort=3128\n"
    "ProxyUserName=alice\n"
    "ProxyPassword=s3cret!\n"
    "ShowTipsOfDay=0\n"
    "UpgradeAutomatically=0\n"
    "DirectSoundVolumeFixed=0\n"
    "DirectSoundUsed=0\n"
    "CursorAutoJumpToButtonEnabled=0\n"
    "UsedPlayerSkinName=Blue\n"
    "MainSkinName=Dark\n"
    "MiniPlayerAlphaBlendWindowUsed=1\n"
    "MiniPlayerAlphaBlendValue=128\n"
    "CatalogShowed=0\n"
    "AutoUpgradeNoAsk=0\n"
    "UnknownGeneralKey=kept\n"
    "MsgPrompt_ExitProgram=0\n"
    "MsgPrompt_DeletePlaylist=0\n"
    "PlayVolume=33\n"
    "TrayPopShow=0\n"
    "DeleteMediaFileUsed=0\n"
    "MelvaneFolder=/opt/melvane/\n"
    "CopyLinkNotifyVisible=0\n"
    "SimplePlaylistUsed=0\n"
    "[SearchSetting]\n"
    "StopSearchAfterDownload=0\n"
    "AutoDownloadEnabled=1\n"
    "BatchSeachWaitTime=90\n"
    "UsedEngines=Baidu,Sogou\n"
    "AutoDownFormatUsed=0\n"
    "UsedFormats=[,adstRM,adstSWF]\n"
    "AutoDownEngineLimited=1\n"
    "AutoDownLimitedEngines=Baidu\n"
    "AutoDownAutoDownAloneUrlLimited=1\n"
    "AutoDownDetectSongInfoExactly=0\n"
    "KeywordAlwayUseFirstDetected=0\n"
    "KeywordFixSearchDirectlyNextTime=1\n"
    "TryPlayAutoDeleted=1\n"
    "UrlCheckCountDownTickCount=1000\n"
    "UrlDownloadCheckCountDownTickCount=2000\n"
    "StopSearchTimeCountDownUsed=0\n"
    "StopSearchTimeTickCount=3000\n"
    "PowerEnginesUsed=1\n"
    "SongLinkCheckMode=1\n"
    "SongLinkCheckItemCount=4\n"
    "SongLinkDownloadCheckItemCount=6\n"
    "ExistSongsChecked=0\n"
    "StopSearchWhenCloseWindow=0\n"
    "UserSearchMimeType=4\n"
    "SearchLinkWhenValidDownloadUsed=0\n"
    "[DownloadSetting]\n"
    "DownloadTargetFolder=/srv/songs/\n"
    "PlayWhenDownloadComplete=0\n"
    "PlayCompleteMode=1\n"
    "MoveSongsToNewFolder=1\n"
    "DeleteSongWhenReDownload=0\n"
    "DownloadSelectorVisible=1\n"
    "MaxDownloadJobCount=7\n"
    "MaxDownloadThreadCount=8\n"
    "MaxDownloadRetryCount=9\n"
    "DownloadCacheAfterStartup=0\n"
    "InputKeywordWhenReSearchCache=0\n"
    "SearchJobCount=2\n"
    "DownloadJobCount=4\n"
    "DownloadThreadCount=6\n"
    "AutoUsePlayPlayPanelBkgndOfMelvane=0\n"
    "TargetFolderMode=0\n"
    "TargetFileNameMode=1\n"
    "DownloadShowVisible=1\n"
    "DownloadFirst=0\n"
    "SelectTargetBeforeDownload=0\n"
    "[DirectPlay]\n"
    "KeywordActionType=1\n"
    "PlayNowCheckTickCount=11\n"
    "PlayLaterCheckTickCount=12\n"
    "CacheSongLinkCheckCountDown=13\n"
    "CacheSongLinkCheckItemCount=14\n"
    "CacheValidResultSongCount=15\n"
    "ReduceCheckLimitTickCount=16\n"
    "CacheCheckStopTickCount=17\n"
    "CacheLimitMiniDownloadSpeed=1234.5\n"
    "CacheReduceLimitMiniDownloadSpeed=0.25\n"
    "CacheAutoDownSongTypes=[,astRM]\n"
    "CacheFileSizeLimited=0\n"
    "CacheFileLimitMiniSize_MP3=18\n"
    "CacheFileLimitMiniSize_WMA=19\n"
    "CacheFileLimitLargeSize_MP3=20\n"
    "CacheFileLimitLargeSize_WMA=21\n"
    "CacheDownloadThreadCount=22\n"
    "CacheUserMode=3\n"
    "CacheDoneMoveToDownloaded=0\n"
    "MinValidResultSongCount=23\n"
    "AfterStartupDownloadCachesCleared=0\n"
    "[Play]\n"
    "PlayAfterStartup=0\n"
    "DeleteLyricWhenDeletePlayItem=0\n"
    "PlaylistDownloadMode=3\n"
    "PlaylistPlayMode=4\n"
    "ShowSongInfoInMSN=1\n"
    "CatalogMyPlaylistVisible=1\n"
    "[Unknown Section]\n"
    "Anything=at all\n"
    "[Lyrics]\n"
    "LyricShowVisible=1\n"
    "LyricWndWidth=300\n"
    "FontSize=14\n"
    "FontName=Sans\n"
    "FocusLineFontColor=16711935\n"
    "NormalLineFontColor=255\n"
    "BkgndColor=65793\n"
    "InMiniBarVisible=1\n"
    "DefaultLyricAutoSelect=0\n"
    "LyricAutoSearch=0\n"
    "LyricStayOnTop=1\n"
    "LyricAlphaBlend=1\n"
    "[Background]\n"
    "PlayPanel_AlignMode=bpamRightBottom\n"
    "PlayPanel_StretchMode=bpsmTile\n"
    "PlayPanel_BkgndPic=/pics/a.jpg\n"
    "PlayPanel_FixAreaLeft=1\n"
    "PlayPanel_FixAreaRight=2\n");

} // namespace

// Follows a settings object from a missing file to its first save. The defaults are checked twice,
// as fields after loading and then as text in the file that the save creates, so a default changed
// in the settings code has to be changed in freshCatalogue too.
TEST_F(SettingsTest, FreshFileGetsEveryDefault)
{
    TMdrMediaSettings settings;
    settings.SetOptionsFileName(options());
    settings.LoadAll();
    EXPECT_FALSE(QFile::exists(options())); // loading writes nothing
    EXPECT_TRUE(settings.GeneralSetting->RunMeWhenStartup);
    EXPECT_EQ(settings.GeneralSetting->Proxy().ProxyPort(), 80);
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(settings.SearchSetting->UsedFormats, (TMdrAutoDownloadSongFormats{adstMP3, adstWMA}));
    EXPECT_EQ(settings.DirectPlaySetting->AutoDownSongTypes,
              (TMdrSongSearchCacheAutoSongFormats{astMP3, astWMA}));
    EXPECT_EQ(settings.PlaySetting->PlaylistPlayMode, ppmAllRepeat);
    EXPECT_EQ(settings.LyricSetting->FontName, QStringLiteral("新宋体"));
    EXPECT_EQ(settings.BackgroundSetting->PlayPanel_StretchMode, bpsmStretch);
    // Each load and save starts from the catalogue, but a group can also find its way back to the
    // catalogue it belongs to.
    EXPECT_EQ(settings.GeneralSetting->MediaSettings(), &settings);

    // The expected folders come from the fixture's HOME and XDG_DATA_HOME. Both carry a trailing
    // slash, which the file must show as well.
    const QString music = path("home") + QStringLiteral("/Music/");
    const QString melvane = path("data") + QStringLiteral("/Melvane/");
    EXPECT_EQ(settings.DownloadSetting->GetDownloadTargetFolder(), music);
    EXPECT_EQ(settings.GeneralSetting->MelvaneFolder, melvane);

    ASSERT_TRUE(settings.SaveAll());
    // Compared as std::string, so that a mismatch is printed as readable text.
    EXPECT_EQ(readFile(options()).toStdString(), freshCatalogue(music, melvane).toStdString());
}

// Takes a file in which the known keys differ from their defaults through load, field checks and
// save. Because the values are not the defaults, a key that is never read shows up as a wrong
// field, and one that is written wrongly shows up in the final text comparison.
TEST_F(SettingsTest, EveryKeySetLoadsAndUnknownKeysSurvive)
{
    ASSERT_TRUE(writeFile(options(), kEveryKeySet));
    TMdrMediaSettings s;
    s.SetOptionsFileName(options());
    s.LoadAll();

    // The group references in this test point into s, so they show its current values and must not
    // be used after it is gone.
    const TMdrMediaSetGeneral &g = *s.GeneralSetting;
    EXPECT_FALSE(g.RunMeWhenStartup);
    EXPECT_TRUE(g.Proxy().ProxyUsed());
    EXPECT_EQ(g.Proxy().ProxyAddress(), QStringLiteral("proxy.example"));
    EXPECT_EQ(g.Proxy().ProxyPort(), 3128);
    EXPECT_EQ(g.Proxy().ProxyUserName(), QStringLiteral("alice"));
    EXPECT_EQ(g.Proxy().ProxyPassword(), QStringLiteral("s3cret!"));
    // Passes only if each flag in the chain is false. A failure does not say which one was true,
    // so look at the keys set to 0 in the file text.
    EXPECT_FALSE(g.TipsOfDayShowed || g.UpgradeAutomatically || g.DirectSoundVolumeFixed
                 || g.DirectSoundUsed || g.CursorAutoJumpToButtonEnabled || g.CatalogShowed
                 || g.AutoUpgradeNoAsk || g.TrayPopShow || g.DeleteMediaFileUsed
                 || g.CopyLinkNotifyVisible || g.SimplePlaylistUsed);
    EXPECT_EQ(g.UsedPlayerSkinName, QStringLiteral("Blue"));
    EXPECT_EQ(g.MainSkinName, QStringLiteral("Dark"));
    EXPECT_TRUE(g.MiniPlayerAlphaBlendWindowUsed);
    EXPECT_EQ(g.MiniPlayerAlphaBlendValue, 128);
    EXPECT_FALSE(g.MsgPromptGroup.ExitProgram);
    EXPECT_FALSE(g.MsgPromptGroup.DeletePlaylist);
    EXPECT_EQ(g.PlayVolume, 33);
    EXPECT_EQ(g.MelvaneFolder, QStringLiteral("/opt/melvane/"));

    const TMdrMediaSetSearch &se = *s.SearchSetting;
    EXPECT_FALSE(se.StopSearchAfterDownload);
    EXPECT_TRUE(se.AutoDownloadEnabled);
    // The stored key is spelled BatchSeachWaitTime, unlike the field. The spelling in the file has
    // to stay, or values already saved would no longer be found.
    EXPECT_EQ(se.BatchSearchWaitTime, 90);
    EXPECT_EQ(se.UsedEngines, QStringLiteral("Baidu,Sogou"));
    EXPECT_FALSE(se.AutoDownFormatUsed);
    // Stored as "[,adstRM,adstSWF]": the empty name before the first comma adds no member, which
    // leaves two formats.
    EXPECT_EQ(se.UsedFormats, (TMdrAutoDownloadSongFormats{adstRM, adstSWF}));
    EXPECT_TRUE(se.AutoDownloadEngineLimited);
    EXPECT_EQ(se.AutoDownloadLimitedEngines, QStringLiteral("Baidu"));
    EXPECT_TRUE(se.AutoDownAloneUrlLimited);
    EXPECT_FALSE(se.AutoDownDetectSongInfoExactly);
    EXPECT_FALSE(se.KeywordAlwayUseFirstDetected);
    EXPECT_TRUE(se.KeywordFixSearchDirectlyNextTime);
    EXPECT_TRUE(se.TryPlayAutoDeleted);
    EXPECT_EQ(se.UrlConnectCheckCountDownTickCount, 1000);
    EXPECT_EQ(se.UrlDownloadCheckCountDownTickCount, 2000);
    EXPECT_FALSE(se.StopSearchTimeCountDownUsed);
    EXPECT_EQ(se.StopSearchTimeTickCount, 3000);
    EXPECT_TRUE(se.PowerEnginesUsed);
    // Enums such as this one are stored as numbers: 1 in the file is slcmConnect here, and 4 is
    // usmtSWF for UserSearchMimeType below.
    EXPECT_EQ(se.SongLinkCheckMode, slcmConnect);
    EXPECT_EQ(se.SongLinkConnectCheckItemCount, 4);
    EXPECT_EQ(se.SongLinkDownloadCheckItemCount, 6);
    EXPECT_FALSE(se.ExistSongsChecked);
    EXPECT_FALSE(se.StopSearchWhenCloseWindow);
    EXPECT_EQ(se.UserSearchMimeType, usmtSWF);
    EXPECT_FALSE(se.SearchLinkWhenValidDownloadUsed);

    const TMdrMediaSetDownload &d = *s.DownloadSetting;
    EXPECT_EQ(d.GetDownloadTargetFolder(), QStringLiteral("/srv/songs/"));
    // Joined with "or" for the flags that must be false. The flags that must be true are joined
    // with "and" in the next check, so one wrong flag fails either line.
    EXPECT_FALSE(d.PlayWhenDownloadComplete || d.DeleteSongWhenReDownload || d.DownloadCacheAfterStartup
                 || d.InputKeywordWhenReSearchCache || d.AutoUsePlayPlayPanelBkgndOfMelvane
                 || d.DownloadFirst || d.SelectTargetBeforeDownload);
    EXPECT_TRUE(d.MoveSongsToNewFolder && d.DownloadSelectorVisible && d.DownloadShowVisible);
    EXPECT_EQ(d.PlayCompleteMode, 1);
    EXPECT_EQ(d.MaxDownloadJobCount, 7);
    EXPECT_EQ(d.MaxDownloadThreadCount, 8);
    EXPECT_EQ(d.MaxDownloadRetryCount, 9);
    EXPECT_EQ(d.SearchJobCount, 2);
    EXPECT_EQ(d.DownloadJobCount, 4);
    EXPECT_EQ(d.DownloadThreadCount, 6);
    EXPECT_EQ(d.TargetFolderMode, 0);
    EXPECT_EQ(d.TargetFileNameMode, 1);

    const TMdrMediaSetDirectPlay &p = *s.DirectPlaySetting;
    EXPECT_EQ(p.KeywordActionType, katPlay);
    EXPECT_EQ(p.PlayNowCheckTickCount, 11);
    EXPECT_EQ(p.PlayLaterCheckTickCount, 12);
    EXPECT_EQ(p.CacheSongLinkConnectCheckCountDown, 13);
    EXPECT_EQ(p.CacheSongLinkConnectCheckItemCount, 14);
    EXPECT_EQ(p.CacheValidResultSongCount, 15);
    EXPECT_EQ(p.ReduceCheckLimitTickCount, 16);
    EXPECT_EQ(p.CacheCheckStopTickCount, 17);
    // 1234.5 and 0.25 have exact binary forms, so they can be written back with the same digits,
    // which the whole-file comparison below relies on.
    EXPECT_FLOAT_EQ(p.CacheLimitMiniDownloadSpeed, 1234.5f);
    EXPECT_FLOAT_EQ(p.CacheReduceLimitMiniDownloadSpeed, 0.25f);
    // "[,astRM]" holds one name after an empty one, so the set has a single member.
    EXPECT_EQ(p.AutoDownSongTypes, (TMdrSongSearchCacheAutoSongFormats{astRM}));
    EXPECT_FALSE(p.CacheFileSizeLimited || p.CacheDoneMoveToDownloaded || p.AfterStartupDownloadCachesCleared);
    EXPECT_EQ(p.CacheFileLimitMiniSize_MP3, 18);
    EXPECT_EQ(p.CacheFileLimitMiniSize_WMA, 19);
    EXPECT_EQ(p.CacheFileLimitLargeSize_MP3, 20);
    EXPECT_EQ(p.CacheFileLimitLargeSize_WMA, 21);
    EXPECT_EQ(p.CacheDownloadThreadCount, 22);
    // The file holds 3, the number of cumHighQuality. The default is 0, cumHighNet.
    EXPECT_EQ(p.CacheUserMode, cumHighQuality);
    EXPECT_EQ(p.MinValidResultSongCount, 23);

    const TMdrMediaSetPlay &pl = *s.PlaySetting;
    EXPECT_FALSE(pl.PlayAfterStartup || pl.DeleteLyricWhenDeletePlayItem);
    EXPECT_EQ(pl.PlaylistDownloadMode, pdmNone);
    EXPECT_EQ(pl.PlaylistPlayMode, ppmShuffle);
    EXPECT_TRUE(pl.ShowSongInfoInMSN && pl.CatalogMyPlaylistVisible);

    const TMdrLyricSettings &l = *s.LyricSetting;
    EXPECT_TRUE(l.LyricShowVisible && l.LyricInMiniBarVisible && l.StayOnTop && l.AlphaBlend);
    EXPECT_FALSE(l.DefaultLyricAutoSelect || l.LyricAutoSearch);
    EXPECT_EQ(l.LyricWndWidth, 300);
    EXPECT_EQ(l.FontSize, 14);
    EXPECT_EQ(l.FontName, QStringLiteral("Sans"));
    // The file holds colours in decimal: 16711935 is 0xFF00FF, 255 is 0xFF and 65793 is 0x010101.
    EXPECT_EQ(l.FocusLineFontColor, 0xFF00FFu);
    EXPECT_EQ(l.NormalLineFontColor, 0xFFu);
    EXPECT_EQ(l.BkgndColor, 0x010101u);

    const TMdrBackgroundSettings &b = *s.BackgroundSetting;
    // Unlike the numbered enums, the background modes are stored by name, here as
    // "bpamRightBottom".
    EXPECT_EQ(b.PlayPanel_AlignMode, bpamRightBottom);
    EXPECT_EQ(b.PlayPanel_StretchMode, bpsmTile);
    EXPECT_EQ(b.PlayPanel_BkgndPicFileName, QStringLiteral("/pics/a.jpg"));
    EXPECT_EQ(b.PlayPanel_FixAreaLeft, 1);
    EXPECT_EQ(b.PlayPanel_FixAreaRight, 2);

    // Saving what was read gives the same file back, unknown lines and all.
    ASSERT_TRUE(s.SaveAll());
    // The input has no blank lines between its sections, while a fresh file does. Equality
    // therefore also shows that a save edits an existing file in place and leaves its layout
    // alone, with [Unknown Section] still between [Play] and [Lyrics].
    EXPECT_EQ(readFile(options()).toStdString(), kEveryKeySet.toStdString());

    // A second catalogue reads its own save the same way.
    TMdrMediaSettings again;
    // Reads the file that s has just written. The set is then compared with the one still held by
    // s, through se.
    again.SetOptionsFileName(options());
    again.LoadAll();
    EXPECT_EQ(again.SearchSetting->UsedFormats, se.UsedFormats);
    EXPECT_EQ(again.GeneralSetting->Proxy().ProxyPassword(), QStringLiteral("s3cret!"));
}

// Feeds one unusable value at a time to the loader. Each file holds a single key, so the other
// fields checked are simply missing from it, and the same list of defaults is right for each case.
TEST_F(SettingsTest, UnreadableValuesTakeTheirDefaults)
{
    // The cases cover an empty set, a set of unknown names, enum numbers outside their range, text
    // where a number belongs, an empty folder, Windows drive paths with either kind of slash, a
    // decimal comma, and enum names that are empty, unknown or given as a number.
    // PlaylistPlayMode=5 lies just past 4, which is a valid mode.
    struct Case {
        // Section name without its brackets; the loop adds them.
        const char *section;
        // The complete "key=value" text, which also labels a failure.
        const char *line;
    } cases[] = {
        {"SearchSetting", "UsedFormats="},
        {"SearchSetting", "UsedFormats=[nothing,known]"},
        {"SearchSetting", "SongLinkCheckMode=7"},
        {"SearchSetting", "UserSearchMimeType=-1"},
        {"SearchSetting", "BatchSeachWaitTime=sixty"},
        {"DownloadSetting", "DownloadTargetFolder="},
        {"DownloadSetting", "DownloadTargetFolder=c:\\mp3\\"},
        {"DownloadSetting", "DownloadTargetFolder=D:/Songs/"},
        {"DirectPlay", "CacheUserMode=abc"},
        {"DirectPlay", "CacheLimitMiniDownloadSpeed=12,5"},
        {"Background", "PlayPanel_AlignMode="},
        {"Background", "PlayPanel_AlignMode=bpamCentre"},
        {"Background", "PlayPanel_StretchMode=3"},
        {"Play", "PlaylistPlayMode=5"},
    };
    const QString music = path("home") + QStringLiteral("/Music/");
    for (const Case &c : cases) {
        // The checks below are shared by the cases, so a failure message needs this line to tell
        // which case it came from.
        SCOPED_TRACE(c.line);
        // Starting from a QByteArray makes the + signs join bytes; two plain literals could not be
        // added. The file is replaced for each case.
        ASSERT_TRUE(writeFile(options(), QByteArray("[") + c.section + "]\r\n" + c.line + "\r\n"));
        // A new object for each case, so a value from the case before cannot pass for a default.
        TMdrMediaSettings s;
        s.SetOptionsFileName(options());
        s.LoadAll();
        // An empty list and a list with only unknown names both give the default pair, not an
        // empty set.
        EXPECT_EQ(s.SearchSetting->UsedFormats, (TMdrAutoDownloadSongFormats{adstMP3, adstWMA}));
        EXPECT_EQ(s.SearchSetting->SongLinkCheckMode, slcmDownload);
        EXPECT_EQ(s.SearchSetting->UserSearchMimeType, usmtAllMusic);
        EXPECT_EQ(s.SearchSetting->BatchSearchWaitTime, 60);
        EXPECT_EQ(s.DownloadSetting->GetDownloadTargetFolder(), music);
        EXPECT_EQ(s.DirectPlaySetting->CacheUserMode, cumHighNet);
        // "12,5" is refused as a whole: it is read neither as 12 nor as 12.5. The default 12288
        // has an exact float form, so plain equality works.
        EXPECT_EQ(s.DirectPlaySetting->CacheLimitMiniDownloadSpeed, 12288.0f);
        EXPECT_EQ(s.BackgroundSetting->PlayPanel_AlignMode, bpamLeftTop);
        EXPECT_EQ(s.BackgroundSetting->PlayPanel_StretchMode, bpsmStretch);
        EXPECT_EQ(s.PlaySetting->PlaylistPlayMode, ppmAllRepeat);
    }
}

// Saves and loads while both Qt's default locale and the C locale ask for decimal commas, then
// checks the text in between as well as the values read back.
TEST_F(SettingsTest, SetsEnumsColoursAndFloatsRoundTrip)
{
    // A desktop whose locale writes decimal commas changes nothing stored.
    const QLocale oldLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Called with null, setlocale only reports the current locale. The name is copied into a
    // string because the next call may overwrite the buffer it points to.
    const std::string oldC = std::setlocale(LC_NUMERIC, nullptr);
    // Without that locale on the machine, setlocale returns null and changes nothing. The test
    // then still runs under Qt's German default.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // when installed
    {
        // Nothing is loaded first, so fields not set below are saved with their defaults.
        TMdrMediaSettings s;
        s.SetOptionsFileName(options());
        s.SearchSetting->UsedFormats = {};
        s.DirectPlaySetting->AutoDownSongTypes = {astSWF};
        s.DirectPlaySetting->CacheLimitMiniDownloadSpeed = 0.1f;
        s.BackgroundSetting->PlayPanel_AlignMode = bpamRightBottom;
        // The top byte, 0x12, is filled on purpose so that the check after loading can tell
        // whether it was dropped.
        s.LyricSetting->FocusLineFontColor = 0x12345678;
        s.DownloadSetting->SetDownloadTargetFolder(QString());
        ASSERT_TRUE(s.SaveAll());
    }
    const QByteArray text = readFile(options());
    // With the line ends included on both sides, the search matches a complete line, here a key
    // with nothing after the equals sign.
    EXPECT_NE(text.indexOf("\r\nUsedFormats=\r\n"), -1);
    // A set that holds MP3 starts with its name, as in "[astMP3,astWMA]", while one without it
    // starts with a comma.
    EXPECT_NE(text.indexOf("\r\nCacheAutoDownSongTypes=[,astSWF]\r\n"), -1);
    EXPECT_NE(text.indexOf("\r\nPlayPanel_AlignMode=bpamRightBottom\r\n"), -1);
    // Only the beginning is checked, because 0.1 has no exact float form and further digits may
    // follow.
    EXPECT_NE(text.indexOf("\r\nCacheLimitMiniDownloadSpeed=0.1"), -1);
    // The count works because UsedFormats was saved empty; its default pair would add a second
    // comma.
    EXPECT_EQ(text.count(','), 1); // the set's alone: no decimal comma

    // Loaded before the locales are put back, so reading is tested under decimal commas too.
    TMdrMediaSettings s;
    s.SetOptionsFileName(options());
    s.LoadAll();
    // An empty set does not survive the round trip: it is stored as "UsedFormats=", which loads as
    // the default pair.
    EXPECT_EQ(s.SearchSetting->UsedFormats, (TMdrAutoDownloadSongFormats{adstMP3, adstWMA}));
    EXPECT_EQ(s.DirectPlaySetting->AutoDownSongTypes, (TMdrSongSearchCacheAutoSongFormats{astSWF}));
    EXPECT_FLOAT_EQ(s.DirectPlaySetting->CacheLimitMiniDownloadSpeed, 0.1f);
    EXPECT_EQ(s.BackgroundSetting->PlayPanel_AlignMode, bpamRightBottom);
    // The alpha byte is cleared on reading; the colour bytes stay.
    EXPECT_EQ(s.LyricSetting->FocusLineFontColor, 0x345678u);

    // Both locales belong to the whole process, so they are put back for the tests that run later.
    std::setlocale(LC_NUMERIC, oldC.c_str());
    QLocale::setDefault(oldLocale);
}

// Saves a proxy password three ways, to a fresh file, over a file with loosened permissions and
// into a folder that does not exist yet. After each save the file mode must be 0600, and at the
// end the captured log is searched for the password.
TEST_F(SettingsTest, OptionsFileIsTheUsersAloneAndThePasswordIsNotLogged)
{
    // Created before the first settings object, so that the saves and the load below all happen
    // while it is listening.
    testsupport::LogCapture log;
    const QString password = QStringLiteral("pa55-w0rd");
    {
        TMdrMediaSettings s;
        s.SetOptionsFileName(options());
        s.GeneralSetting->Proxy().SetProxyPassword(password);
        ASSERT_TRUE(s.SaveAll());
    }
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(fileMode(options()), 0600u);

    // A file that others could read is closed to them before the next save.
    ASSERT_EQ(::chmod(QFile::encodeName(options()).constData(), 0644), 0);
    // A second object, so the password checked next must have come from the file.
    TMdrMediaSettings s;
    s.SetOptionsFileName(options());
    s.LoadAll();
    EXPECT_EQ(s.GeneralSetting->Proxy().ProxyPassword(), password);
    // The mode was 0644 until here, so the check after this save shows that an existing file is
    // tightened and not just a new one.
    ASSERT_TRUE(s.SaveAll());
    EXPECT_EQ(fileMode(options()), 0600u);

    // A file in a new folder is created closed as well.
    const QString nested = path("new/folder/kavo.ini");
    // The same object is pointed at another file. Neither "new" nor "new/folder" exists yet, so
    // the save has to create both.
    s.SetOptionsFileName(nested);
    ASSERT_TRUE(s.SaveAll());
    EXPECT_EQ(fileMode(nested), 0600u);
    // The password was loaded from the other file and not changed since, so a save writes values
    // that are unchanged as well.
    EXPECT_NE(readFile(nested).indexOf("ProxyPassword=pa55-w0rd"), -1);

    EXPECT_FALSE(log.contains(password.toStdString()));
}

// Saves every group of a fresh settings object of the kind given into file,
// with files that may not grow beyond a few bytes; exits with 0 when the
// save failed.
template <typename Settings>
[[noreturn]] void saveUnderASizeLimit(const QString &file)
{
    // By default this signal kills a process that writes past its file size limit. Ignored, it
    // leaves the write to fail with an error, which SaveAll can then report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit in bytes. The header "[GeneralSetting]" alone takes up 16, so a media
    // settings file cannot be written in full.
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Settings settings;
    settings.SetOptionsFileName(file);
    // Leaves at once, without running destructors or exit handlers that the forked child shares
    // with the test program. The code is 1 when the save unexpectedly succeeds.
    std::_Exit(settings.SaveAll() ? 1 : 0);
}

// In a child process, so that the limit stays there.
template <typename Settings>
void failingSave(const QString &file)
{
    // In the "fast" style the child is forked here and goes straight to the statement. The
    // "threadsafe" style would start the program again and run SetUp anew, so the child would save
    // into a temporary folder of its own and the parent's file checks would prove nothing.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The child must exit normally with code 0, so being killed by a signal fails the test too.
    // The empty pattern accepts any error output.
    EXPECT_EXIT(saveUnderASizeLimit<Settings>(file), ::testing::ExitedWithCode(0), "");
}

// Makes saves fail partway in a child process, then looks at the folder from the parent. It covers
// both kinds of settings for a new file, and the media settings for a file that already exists.
TEST_F(SettingsTest, ASaveThatFailsLeavesNoNewFileAndTheOldOneWhole)
{
    failingSave<TMdrMediaSettings>(path("new/kavo.ini"));
    failingSave<TMdrLocalSettings>(path("new/local.ini"));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be found.
    // The list is also empty if the folder was never created.
    EXPECT_EQ(QDir(path("new")).entryList(QDir::Files | QDir::Hidden), QStringList());

    // This text is 17 bytes long, one more than the limit, so even the old content could not be
    // written again in the child.
    ASSERT_TRUE(writeFile(options(), "[Other]\r\nKept=1\r\n"));
    failingSave<TMdrMediaSettings>(options());
    // Neither cut short nor mixed with new keys: the old bytes must be there unchanged.
    EXPECT_EQ(readFile(options()), "[Other]\r\nKept=1\r\n");
}

// The same settings class saves a different set of keys for each program. One program is checked
// for missing keys and the other against its complete file.
TEST_F(SettingsTest, OtherProgramsKeepTheirOwnKeys)
{
    // The second argument picks the program, which decides the keys that are saved and some of the
    // defaults.
    TMdrMediaSettings seekwell(nullptr, TMdrSettingsProgram::Seekwell);
    seekwell.SetOptionsFileName(path("Seekwell.ini"));
    ASSERT_TRUE(seekwell.SaveAll());
    const QByteArray server = readFile(path("Seekwell.ini"));
    // These keys do appear in the fresh file of the default program, as freshCatalogue shows.
    for (const char *absent : {"SimplePlaylistUsed", "DownloadFirst", "SelectTargetBeforeDownload",
                               "CatalogMyPlaylistVisible"})
        EXPECT_EQ(server.indexOf(absent), -1) << absent;
    // Shows that the [DirectPlay] section is still written, so the missing keys above are not due
    // to an empty or partial save.
    EXPECT_NE(server.indexOf("\r\nCacheUserMode=0\r\n"), -1);

    TMdrMediaSettings melvane(nullptr, TMdrSettingsProgram::Melvane);
    // True before any load for a default-program object's fresh file, where the key is 1; here the
    // default is false, and the file below must say 0.
    EXPECT_FALSE(melvane.PlaySetting->PlayAfterStartup);
    melvane.SetOptionsFileName(path("Melvane.ini"));
    ASSERT_TRUE(melvane.SaveAll());
    // Comparing the complete text also proves what is absent: just two sections are written, and
    // [GeneralSetting] lacks keys such as PlayVolume and CatalogShowed.
    EXPECT_EQ(readFile(path("Melvane.ini")).toStdString(),
              (crlf("[GeneralSetting]\n"
                                     "RunMeWhenStartup=1\n"
                                     "ProxyUsed=0\n"
                                     "ProxyAddress=\n"
                                     "ProxyPort=80\n"
                                     "ProxyUserName=\n"
                                     "ProxyPassword=\n"
                                     "ShowTipsOfDay=1\n"
                                     "UpgradeAutomatically=1\n"
                                     "DirectSoundVolumeFixed=1\n"
                                     "DirectSoundUsed=1\n"
                                     "CursorAutoJumpToButtonEnabled=1\n"
                                     "UsedPlayerSkinName=\n"
                                     "MainSkinName=Default\n"
                                     "AutoUpgradeNoAsk=1\n"
                                     "MsgPrompt_ExitProgram=1\n"
                                     "MsgPrompt_DeletePlaylist=1\n"
                                     "\n[Play]\n"
                                     "PlayAfterStartup=0\n"
                                     "DeleteLyricWhenDeletePlayItem=1\n")).toStdString());
}

// ---------------------------------------------------------------- local library

TEST_F(SettingsTest, LocalSettingsDefaultsAndRoundTrip)
{
    // The file does not exist yet, so the values checked first are the defaults.
    TMdrLocalSettings local;
    local.SetOptionsFileName(options());
    local.LoadAll();
    EXPECT_EQ(local.PlaySet->LastPlayIndex, -1);
    EXPECT_EQ(local.PlaySet->PlayVolume, 80);
    EXPECT_EQ(local.LocalSet->MinFileSize, 512000);
    EXPECT_EQ(local.LibSet->DisplayMode, sdmFileName);
    // The full name keeps this enum apart from the one used for PlaylistDownloadMode, whose names,
    // such as pdmNone, share the same prefix.
    EXPECT_EQ(local.PlaylistSet->DisplayMode, TMdrPlaylistDisplayMode::pdmFileName);
    EXPECT_EQ(local.PlaylistSet->SongDisplayType, sdtAutoDetect);
    EXPECT_EQ(local.MyHabitsSet->MaxTopHitsArtistCount, 20);
    EXPECT_FALSE(local.MonitorSetting->CustomFolderMonitored);

    // From here fields in each group are moved off their defaults, so that the second object below
    // can only match by reading the file.
    local.LibSet->DisplayMode = sdmSingerTitleFileName;
    local.LocalSet->LastPath = QStringLiteral("/media/歌曲");
    local.LocalSet->ScanAccelerated = true;
    local.PlaySet->LastPlayIndex = 12;
    local.PlaylistSet->DisplayMode = TMdrPlaylistDisplayMode::pdmSingerTitle;
    local.PlaylistSet->SongDisplayType = sdtFileName;
    local.MyHabitsSet->MaxRecentlyPlayedSongCount = 99;
    local.MonitorSetting->CustomFolderMonitored = true;
    local.MonitorSetting->CustomFolders = {QStringLiteral("/a"), QStringLiteral("/b")};
    ASSERT_TRUE(local.SaveAll());
    EXPECT_EQ(fileMode(options()), 0600u);
    const QByteArray text = readFile(options());
    // Some pieces span several lines and so fix the order of keys within a section too. They also
    // pin the stored enum numbers: 3 for sdmSingerTitleFileName and 2 for both pdmSingerTitle and
    // sdtFileName. For LastScanPath only the key is looked for; its non-ASCII value is checked
    // after loading.
    for (const char *line : {"[Libraries]\r\nLibDisplayMode=3\r\n", "[Scan Local Computer]\r\n",
                             "\r\nMyComputerScaned=0\r\n", "\r\nLastScanPath=", "[Playback]\r\nPlayRepeated=1\r\n",
                             "[Playlists]\r\nDisplayMode=2\r\nSongDisplayType=2\r\n", "[MyHabits]\r\n",
                             "\r\nCustomFolderCount=2\r\nCustomFolderItem0=/a\r\nCustomFolderItem1=/b\r\n"})
        EXPECT_NE(text.indexOf(line), -1) << line;

    TMdrLocalSettings back;
    back.SetOptionsFileName(options());
    back.LoadAll();
    EXPECT_EQ(back.LibSet->DisplayMode, sdmSingerTitleFileName);
    EXPECT_EQ(back.LocalSet->LastPath, QStringLiteral("/media/歌曲"));
    EXPECT_TRUE(back.LocalSet->ScanAccelerated);
    EXPECT_EQ(back.PlaySet->LastPlayIndex, 12);
    EXPECT_EQ(back.PlaylistSet->DisplayMode, TMdrPlaylistDisplayMode::pdmSingerTitle);
    EXPECT_EQ(back.PlaylistSet->SongDisplayType, sdtFileName);
    EXPECT_EQ(back.MyHabitsSet->MaxRecentlyPlayedSongCount, 99);
    // The items must come back in the order they were saved, from CustomFolderItem0 upwards.
    EXPECT_EQ(back.MonitorSetting->CustomFolders, QStringList({"/a", "/b"}));
}

// The stored folder list is used only while monitoring is on, but it must survive a load and save
// with monitoring off, so that the user's folders are still there when it is switched on again.
TEST_F(SettingsTest, CustomFoldersOnlyWhileMonitored)
{
    // Item 1 is empty on purpose, and the count of 3 includes it.
    const QByteArray stored = crlf("[Monitor]\n"
                                   "CustomFolderMonitored=0\n"
                                   "CustomFolderCount=3\n"
                                   "CustomFolderItem0=/one\n"
                                   "CustomFolderItem1=\n"
                                   "CustomFolderItem2=/three\n");
    ASSERT_TRUE(writeFile(options(), stored));
    TMdrLocalSettings local;
    local.SetOptionsFileName(options());
    // Put in by hand to show that loading replaces the list even when it takes no folders from the
    // file.
    local.MonitorSetting->CustomFolders = {QStringLiteral("/stale")};
    local.LoadAll();
    EXPECT_TRUE(local.MonitorSetting->CustomFolders.isEmpty());
    ASSERT_TRUE(local.SaveAll());
    // The list in memory is empty at this point, yet the count and the three items are still in
    // the file, including the empty one. A save that wrote the list from memory would have lost
    // them.
    EXPECT_NE(readFile(options()).indexOf("CustomFolderCount=3\r\nCustomFolderItem0=/one\r\n"
                                         "CustomFolderItem1=\r\nCustomFolderItem2=/three\r\n"),
              -1);

    // Monitored: the empty item is skipped.
    local.MonitorSetting->CustomFolderMonitored = true;
    local.MonitorSetting->SaveSettings(); // no store: writes nothing
    // A separate value: the replacements below leave stored as it is.
    QByteArray monitored = stored;
    monitored.replace("CustomFolderMonitored=0", "CustomFolderMonitored=1");
    ASSERT_TRUE(writeFile(options(), monitored));
    local.LoadAll();
    // An empty item does not end the list: reading goes on to item 2, and two folders come from a
    // count of three.
    EXPECT_EQ(local.MonitorSetting->CustomFolders, QStringList({"/one", "/three"}));

    // A count far beyond what any file holds reads only what is there.
    monitored.replace("CustomFolderCount=3", "CustomFolderCount=2147483647");
    // 2147483647 is the largest 32-bit signed integer, so it is still a valid number. The count
    // therefore cannot be trusted as a loop length or a size to reserve.
    ASSERT_TRUE(writeFile(options(), monitored));
    local.LoadAll();
    EXPECT_EQ(local.MonitorSetting->CustomFolders, QStringList({"/one", "/three"}));
}

// ---------------------------------------------------------------- services

TEST_F(SettingsTest, EngineBindPort)
{
    // Joined without a separator, because AppPath already ends in a slash.
    const QString params = AppPath + QStringLiteral("EngineParams.ini");
    // No file has been written yet, so this is the default port.
    EXPECT_EQ(ReadEngineBindPort(), 6789);
    // The accepted cases show that upper and lower case and spaces around the equals sign do not
    // matter. Text, a number above 65535, a negative number and a key in another section give
    // 6789.
    struct Case {
        const char *text;
        int port;
    } cases[] = {
        {"[Socket]\r\nBindPort=7001\r\n", 7001},
        {"[socket]\r\nbindport = 7002\r\n", 7002},
        {"[Socket]\r\nBindPort=seven\r\n", 6789},
        {"[Socket]\r\nBindPort=70000\r\n", 6789},
        {"[Socket]\r\nBindPort=-5\r\n", 6789},
        {"[Other]\r\nBindPort=7003\r\n", 6789},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeFile(params, c.text));
        EXPECT_EQ(ReadEngineBindPort(), c.port) << c.text;
    }
    // The server rewrites the file while the program runs: seen at once.
    ASSERT_TRUE(writeFile(params, "[Socket]\r\nBindPort=7001\r\n"));
    // The last case left the result at 6789, so 7001 can only come from reading the file again.
    EXPECT_EQ(ReadEngineBindPort(), 7001);
    ASSERT_TRUE(QFile::remove(params));
    // Falls back to the default instead of keeping the 7001 read just before.
    EXPECT_EQ(ReadEngineBindPort(), 6789);
}

// Walks through the program's start-up: the folders, the global settings objects, the proxy passed
// on to web access, and the entry that starts the program at log-in. The steps build on each
// other, so their order has to stay.
TEST_F(SettingsTest, StartUpStepProxyAndFolders)
{
    testApp(); // the start-at-log-in entry names the running executable
    EXPECT_EQ(GetCachesFolder(), AppPath + QStringLiteral("Caches/"));
    EXPECT_FALSE(GetCachesFolder().contains(QStringLiteral("//")));

    // One ini file serves both global objects: the proxy keys are read by MediaSettings and the
    // [Playback] section by LocalSettings. It has to be written before InitGlobalSettings loads
    // it.
    ASSERT_TRUE(writeFile(AppPath + AppIniName,
                         crlf("[GeneralSetting]\nProxyUsed=1\nProxyAddress=127.0.0.1\nProxyPort=8080\n"
                              "[Playback]\nLastPlayIndex=4\n")));
    InitGlobalSettings();
    ASSERT_NE(MediaSettings, nullptr);
    ASSERT_NE(LocalSettings, nullptr);
    EXPECT_EQ(MediaSettings->OptionsFileName(), AppPath + AppIniName);
    EXPECT_EQ(LocalSettings->PlaySet->LastPlayIndex, 4);
    // ApplyProxySettings has not been called here, so the initialisation itself must have passed
    // the stored proxy on.
    EXPECT_TRUE(WebProxy().ProxyUsed());
    EXPECT_EQ(WebProxy().ProxyAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(WebProxy().ProxyPort(), 8080);

    MediaSettings->GeneralSetting->Proxy().SetProxyUsed(false);
    // Carries the changed setting over to WebProxy; the checks above showed it switched on.
    ApplyProxySettings();
    EXPECT_FALSE(WebProxy().ProxyUsed());

    MediaSettings->GeneralSetting->RunMeWhenStartup = true;
    // Adds or removes the log-in entry according to RunMeWhenStartup. A true result means the
    // update worked, not that the entry exists, so the removal below expects true as well.
    EXPECT_TRUE(UpdateRunAtStartup(QStringLiteral("kavo"), {QStringLiteral("-tray")}));
    EXPECT_TRUE(TUltraShell::IsRunAtStartup(QStringLiteral("kavo")));
    MediaSettings->GeneralSetting->RunMeWhenStartup = false;
    EXPECT_TRUE(UpdateRunAtStartup(QStringLiteral("kavo"), {}));
    EXPECT_FALSE(TUltraShell::IsRunAtStartup(QStringLiteral("kavo")));

    // Called again without freeing first, so it must replace the objects from the first call. This
    // program has no local settings, and the pointer from before must not be left behind.
    InitGlobalSettings(TMdrSettingsProgram::Seekwell);
    EXPECT_EQ(LocalSettings, nullptr);
    FreeGlobalSettings();
    // WebProxy keeps its state outside the settings objects, so freeing those does not clear it.
    // The empty snapshot keeps this test's address and port from reaching later tests.
    WebProxy().SetSnapshot({});
}
