#pragma once

#include "NowPlayingFixtures.h"
#include "ScopedAppHome.h"
#include "ScopedHandler.h"
#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace nowplayingtest {

using BalloonHandler = testsupport::ScopedHandler<decltype(TfmGlobalResource::OnShowTrayBalloon)>;

// Keeps the texts of the balloons shown while it lives, each a warning.
inline BalloonHandler recordWarningBalloons(QStringList &texts)
{
    return BalloonHandler(GlobalResource()->OnShowTrayBalloon,
                          [&texts](const QString &, const QString &text, int, int icon) {
                              texts << text;
                              EXPECT_EQ(icon, 2) << "a warning";
                          });
}

// The balloons that name title.
inline int balloonsNaming(const QStringList &texts, const QString &title)
{
    return int(std::count_if(texts.cbegin(), texts.cend(), [&](const QString &text) { return text.contains(title); }));
}

// A local file's entry at the end of the list.
inline TMdrSimplePlaylistItem *addLocalEntry(TMdrSimplePlaylistManager &engine, const QString &file,
                                             const QString &title)
{
    TMdrSimplePlaylistItem *entry = engine.Items()->AddNew();
    entry->ItemType = spitLocalFile;
    entry->FileName = file;
    entry->Title = title;
    return entry;
}

// A play centre over settings the test prepared, made as the main window
// makes it, with its download slots as the settings count them.
inline std::unique_ptr<TfmPlayCenter> makeOnlinePlayCenter(TMdrMediaSettings &settings)
{
    auto center = std::make_unique<TfmPlayCenter>(&settings);
    center->InitAfterCreate();
    center->ApplySettings();
    center->ApplyJobCounts();
    return center;
}

// The engine of an online play centre, let to search and play from the web
// cache, and to search no lyrics.
inline TMdrSimplePlaylistManager &onlineEngine(TfmPlayCenter &center)
{
    TMdrSimplePlaylistManager &engine = *center.Playlist();
    engine.OnlinePlayAllowed = true;
    engine.CacheSongPlayAllowed = true;
    engine.LyricGetSettings()->LyricAutoSearch = false;
    return engine;
}

// A play centre over settings the test prepared, made as the main window
// makes it, that never waits for events and downloads none of its entries.
inline std::unique_ptr<TfmPlayCenter> makeQuietPlayCenter(TMdrMediaSettings &settings)
{
    auto center = std::make_unique<TfmPlayCenter>(&settings);
    center->WaitEvents = [](int) {};
    center->InitAfterCreate();
    center->ApplySettings();
    center->Playlist()->DownloadMode = TMdrPlaylistDownloadMode::pdmNone;
    return center;
}

// A quiet play centre over settings in a program folder of the test's own,
// and a folder for the songs the test makes.
class QuietPlayCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureNullAudio();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(songs.isValid());
        prepareSettings(settings, AppPath);
        center = makeQuietPlayCenter(settings);
    }

    void TearDown() override { center.reset(); }

    testing_support::ScopedAppHome home;
    QTemporaryDir songs;
    TMdrMediaSettings settings;
    std::unique_ptr<TfmPlayCenter> center;
};

} // namespace nowplayingtest
