// The program folder, languages, lyric chooser and null audio of the lyric
// tests: set up once, before the first test.

#include "LyricSite.h"
#include "NowPlayingFixtures.h"

#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/widgets/LyricSelectorWnd.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LyricEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A failed ASSERT returns from SetUp at once, so no path is ever derived from an invalid
        // temporary folder.
        ASSERT_TRUE(m_home.isValid());
        qputenv("KAVO_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("home"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        ClearAppPaths();
        InitAppPaths();
        CreateUltraGlobalRes();
        CreateGlobalResource();
        prepareLanguageFolder();
        InstallLyricSelector();
        nowplayingtest::ensureNullAudio();
    }

    void TearDown() override
    {
        FreeLyricSelector();
        FreeGlobalResource();
        EXPECT_TRUE(TLyricQuickGetter::FinishWorkers(60000));
    }

private:
    // Belongs to the environment object, which outlives TearDown, so the folder is still on disk
    // while the resources are freed.
    QTemporaryDir m_home;
};

// This initialiser runs before main, so the environment is registered by the time the tests start.
// googletest takes ownership of the pointer, so nothing here deletes it.
const auto *environment = ::testing::AddGlobalTestEnvironment(new LyricEnvironment);

} // namespace
