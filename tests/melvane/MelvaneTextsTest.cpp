// Melvane's windows in English and in Chinese as a user reads them: the
// main window with its menus, the options dialog and the track editor show
// the texts of the language chosen, no caption empty and none cut; the file
// dialogs' filters too.

#include "MelvaneHome.h"
#include "WindowTexts.h"

#include "media/FormatsCore.h"
#include "melvane/MediaPlayerOptions.h"
#include "melvane/VaneMain.h"
#include "melvane/tageditor/SongProperties.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using melvane::TfmMelvane;
using melvane_test::MelvaneHome;
using testing_support::UiLanguage;

namespace {

class MelvaneTexts : public ::testing::TestWithParam<UiLanguage>
{
protected:
    void SetUp() override
    {
        // The user's choice of language, as the program keeps it.
        platform::IniFile ini(home.iniFile());
        ASSERT_TRUE(ini.writeInteger(u"Languages", u"ActiveLanguage", GetParam() == UiLanguage::Chinese ? 1 : 0));
        window = home.start();
        ASSERT_NE(window, nullptr);
    }

    static void showFramed(QWidget &shown)
    {
        shown.show();
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&shown] { return shown.windowHandle() && shown.windowHandle()->isExposed(); }));
        QApplication::processEvents();
    }

    MelvaneHome home;
    TfmMelvane *window = nullptr;
};

std::string languageName(const ::testing::TestParamInfo<UiLanguage> &info)
{
    return info.param == UiLanguage::English ? "English" : "Chinese";
}

} // namespace

TEST_P(MelvaneTexts, TheMainWindowItsOptionsAndTheTrackEditorReadInTheLanguage)
{
    showFramed(*window);
    EXPECT_TRUE(testing_support::ReadsWhole(*window, GetParam()));

    bool checked = false;
    window->OnOptionsCreated = [&](melvane::TfmOptions *dialog) {
        QTimer::singleShot(0, dialog, [&, dialog] {
            for (int page = 0; page < dialog->pcOptions->count(); ++page) {
                dialog->pcOptions->setCurrentIndex(page);
                QApplication::processEvents();
                EXPECT_TRUE(testing_support::ReadsWhole(*dialog, GetParam())) << "page " << page;
            }
            checked = true;
            dialog->reject();
        });
    };
    window->actShowOptions->trigger();
    window->OnOptionsCreated = nullptr;
    EXPECT_TRUE(checked);

    melvane::TfmSongProperties editor;
    showFramed(editor);
    EXPECT_TRUE(testing_support::ReadsWhole(editor, GetParam()));

    // The open dialogs' filters: the titles of the file types.
    TMdrFormatsCore formats;
    const QStringList filters = TMdrFormatsCore::DialogFilter(formats.Filter()).split(QStringLiteral(";;"));
    for (const QString &filter : filters)
        EXPECT_TRUE(testing_support::InLanguage(filter.left(filter.indexOf(QLatin1Char('('))), GetParam()))
            << filter.toStdString();
    // The exit question, asked in the language.
    const QString asked = melvane_test::quitQuestionAnsweredNo(window, window->actQuit);
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_TRUE(testing_support::InLanguage(asked, GetParam())) << asked.toStdString();
    home.finish();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, MelvaneTexts, ::testing::Values(UiLanguage::English, UiLanguage::Chinese),
                         languageName);
