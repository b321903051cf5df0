// Every window and dialog of kavo, in English and in Chinese, as a new user
// reads it: the texts of the language the program runs in, no caption left
// empty, and no text its control cuts. Chinese is chosen in the running
// program, so the windows made before the switch show what a live switch
// gives, and those made after it what a start in Chinese gives.

#include "shell/DownMain.h"

#include "artistsets/widgets/MelvaneWnd.h"
#include "artistsets/widgets/SongListBatchDownloadWnd.h"
#include "artistsets/widgets/ZhangMenAlbumViewWnd.h"
#include "controls/AboutWnd.h"
#include "controls/AskProblemWnd.h"
#include "controls/BkgndDIY.h"
#include "controls/CopyLinkNotifyWnd.h"
#include "controls/GlyphView.h"
#include "controls/MusicShareExportWnd.h"
#include "controls/QuickLocateWnd.h"
#include "controls/SearchSongWnd.h"
#include "controls/ShutDownNotifyWnd.h"
#include "controls/TipsForm.h"
#include "controls/UltraPanel.h"
#include "controls/UltraStringTree.h"
#include "controls/UpgradePromptWnd.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraQtTranslation.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/widgets/SelectLanguage.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "libraryui/ScanComputerWnd.h"
#include "libraryui/ScanWizardWnd.h"
#include "nowplaying/widgets/AddInputSong.h"
#include "nowplaying/widgets/AddMultiInputSongs.h"
#include "nowplaying/widgets/DownloadPathWizard.h"
#include "nowplaying/widgets/LyricSelectorWnd.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SongPropertiesWnd.h"
#include "nowplaying/widgets/WizardNavigatorWnd.h"
#include "shell/CatalogModel.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/OptionsDlg.h"
#include "shell/WizardPages.h"

#include "MainWindowFixture.h"
#include "QtApp.h"
#include "WindowTexts.h"
#include "nowplaying/NowPlayingFixtures.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using testing_support::UiLanguage;

namespace {

// Windows a case made and owns, freed with the case.
using Owned = std::vector<std::unique_ptr<QWidget>>;

template <typename Window> Window *own(Owned &owned, Window *window)
{
    owned.emplace_back(window);
    return window;
}

// A wizard page with its navigator at the side, as the wizard shows it.
template <typename Page> QWidget *withNavigator(Page *page, TWizardNavItemIndex item)
{
    ShowNavigator(page->fpNav, item);
    return page;
}

struct WindowCase
{
    const char *name;
    std::function<QWidget *(TfmZa3DerIrav &, Owned &)> open;
};

const WindowCase WindowCases[] = {
    {"MainWindowOnTheNowPlayingList",
     [](TfmZa3DerIrav &w, Owned &) {
         w.SelectModule(1);
         return static_cast<QWidget *>(&w);
     }},
    {"MainWindowOnTheCharts",
     [](TfmZa3DerIrav &w, Owned &) {
         w.SelectModule(0);
         return static_cast<QWidget *>(&w);
     }},
    {"MainWindowOnTheLibrary",
     [](TfmZa3DerIrav &w, Owned &) {
         w.SelectModule(2);
         return static_cast<QWidget *>(&w);
     }},
    {"DownloadCentre",
     [](TfmZa3DerIrav &w, Owned &) {
         w.DownloadCenter()->ShowCenter();
         return static_cast<QWidget *>(w.DownloadCenter());
     }},
    {"Options",
     [](TfmZa3DerIrav &w, Owned &owned) -> QWidget * {
         return own(owned, new TfmOptions(&w.DownloadCenter()->FolderHistory()));
     }},
    {"MiniPlayer",
     [](TfmZa3DerIrav &w, Owned &) -> QWidget * {
         w.MiniPlayer()->ShowBar();
         return w.MiniPlayer();
     }},
    {"LyricWindow",
     [](TfmZa3DerIrav &w, Owned &) -> QWidget * {
         w.PlayCenter()->LyricWindow()->ShowWindow(true);
         return w.PlayCenter()->LyricWindow();
     }},
    {"LyricChooser", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmLyricSelector); }},
    {"FirstWizardPage", [](TfmZa3DerIrav &w, Owned &) { return withNavigator(w.FirstWizard(), wniiFirst); }},
    {"ArtistSetWizardPage",
     [](TfmZa3DerIrav &w, Owned &) { return withNavigator(w.MelvaneWizard(), wniiDownloadMelvane); }},
    {"TargetFolderWizardPage",
     [](TfmZa3DerIrav &w, Owned &) { return withNavigator(w.DownloadPathWizard(), wniiDownloadPath); }},
    {"DownloadModeWizardPage",
     [](TfmZa3DerIrav &w, Owned &) { return withNavigator(w.DownloadModeWizard(), wniiDownloadMode); }},
    {"EndWizardPage", [](TfmZa3DerIrav &w, Owned &) { return withNavigator(w.EndWizard(), wniiEnd); }},
    {"TargetFolderPageAlone",
     [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmDownloadPathWizard); }},
    {"QuestionBox",
     [](TfmZa3DerIrav &w, Owned &owned) -> QWidget * {
         auto *box = own(owned, new TfmAskProblem);
         box->lbPrompt->setText(w.PlayCenter()->Translator.GetText(QStringLiteral("PromptDeleteSongsInNowPlayings")));
         box->SetButtons(apbYes | apbNo);
         return box;
     }},
    {"CopyLinkNotice", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmCopyLinkNotify); }},
    {"ShutDownNotice", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmShutDownNotify); }},
    {"SearchSongs", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmSearchSong); }},
    {"QuickLocate", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmQuickLocate); }},
    {"ShareExport", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmMediaShareExport); }},
    {"About", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmAbout); }},
    {"AddInputSong", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmAddInputSong); }},
    {"AddInputSongs", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmAddInputMultiSongs); }},
    {"TrackProperties", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmSongProperties); }},
    {"ScanComputer", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmScanComputer); }},
    {"UpgradePrompt", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmUpgradePrompt); }},
    {"BackgroundEditor", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmBkgndDIY); }},
    {"TipsOfTheDay", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmTips); }},
    {"SelectLanguage", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmSelectLanguage); }},
    {"ArtistSetWindow", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmMelvane); }},
    {"AlbumView", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmViewZhangMenAlbum); }},
    {"KeywordFix", [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmKeywordFixResult); }},
    {"SongListImport",
     [](TfmZa3DerIrav &, Owned &owned) -> QWidget * { return own(owned, new TfmSongListBatchDownloader); }},
};

struct TextsCase
{
    UiLanguage language;
    int window;
};

std::string caseName(const ::testing::TestParamInfo<TextsCase> &info)
{
    return std::string(info.param.language == UiLanguage::English ? "English" : "Chinese") + "_"
           + WindowCases[info.param.window].name;
}

std::vector<TextsCase> allCases()
{
    std::vector<TextsCase> cases;
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese})
        for (int i = 0; i < int(std::size(WindowCases)); ++i)
            cases.push_back({language, i});
    return cases;
}

// Chosen as the user chooses it: the languages menu of the main window.
void chooseLanguage(TfmZa3DerIrav &window, UiLanguage language)
{
    for (QAction *item : window.miLanguages->actions())
        if (item->data().toInt() == (language == UiLanguage::Chinese ? 1 : 0))
            item->trigger();
}

class WindowTexts : public shell_test::MainWindowFixture, public ::testing::WithParamInterface<TextsCase>
{
protected:
    void TearDown() override
    {
        owned.clear();
        shell_test::MainWindowFixture::TearDown();
    }

    Owned owned;
};

} // namespace

TEST_P(WindowTexts, ReadInTheirLanguageWholeAndWithEveryCaption)
{
    const TextsCase c = GetParam();
    window->show();
    chooseLanguage(*window, c.language);
    QWidget *shown = WindowCases[c.window].open(*window, owned);
    ASSERT_NE(shown, nullptr);
    shown->show();
    ASSERT_TRUE(testsupport::processEventsUntil(
        [shown] { return shown->windowHandle() && shown->windowHandle()->isExposed(); }));
    QApplication::processEvents();
    EXPECT_TRUE(testing_support::ReadsWhole(*shown, c.language));
    shown->hide();
}

INSTANTIATE_TEST_SUITE_P(Kavo, WindowTexts, ::testing::ValuesIn(allCases()), caseName);

namespace {

class InputBox : public shell_test::MainWindowFixture
{};

} // namespace

// The input box the lyric window and the play centre ask for a keyword in:
// its prompt on as many lines as it needs and none cut, in both languages.
TEST_F(InputBox, ThePromptTakesTheLinesItNeedsInBothLanguages)
{
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
        chooseLanguage(*window, language);
        const TUltraTranslator &texts = window->PlayCenter()->Translator;
        for (const char *key : {"Prompt_CachePlayReinputKeyword", "SearchHint"}) {
            SCOPED_TRACE(key);
            bool seen = false;
            answerModal([&](QWidget *modal) {
                auto *dialog = qobject_cast<QDialog *>(modal);
                if (!dialog || !dialog->findChild<QLabel *>(QStringLiteral("prompt")))
                    return false;
                seen = true;
                EXPECT_TRUE(testing_support::ReadsWhole(*dialog, language));
                dialog->reject();
                return true;
            });
            QString keyword = QStringLiteral("moon river");
            EXPECT_FALSE(
                TUltraGlobalDialogs::InputQuery(window->DisplayName(), texts.GetText(QLatin1String(key)), keyword));
            EXPECT_TRUE(seen);
        }
    }
}

namespace {

class WindowsAsSeen : public shell_test::MainWindowFixture
{
protected:
    // Shown, framed and laid out.
    static void showFramed(QWidget &shown)
    {
        shown.show();
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&shown] { return shown.windowHandle() && shown.windowHandle()->isExposed(); }));
        QApplication::processEvents();
    }

    // The frame inside the screen's free area.
    static ::testing::AssertionResult insideTheScreen(const QWidget &shown)
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = shown.frameGeometry();
        if (area.contains(frame))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << shown.objectName().toStdString() << " framed at (" << frame.x() << ", "
                                             << frame.y() << ", " << frame.width() << " x " << frame.height()
                                             << ") outside (" << area.width() << " x " << area.height() << ")";
    }

    // The frame in the middle of the screen's free area, give or take a
    // pixel of rounding and the frame's sides.
    static ::testing::AssertionResult centred(const QWidget &shown)
    {
        const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        const QPoint off = shown.frameGeometry().center() - middle;
        if (std::abs(off.x()) <= 2 && std::abs(off.y()) <= 20)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << shown.objectName().toStdString() << " is " << off.x() << ", " << off.y() << " off the middle";
    }
};

} // namespace

// The widget tests' screen is a desktop's, 1600 x 1000 with framed windows:
// every window of kavo opens inside it, the dialogs the Parts centre in its
// middle, whatever the program kept of their places.
TEST_F(WindowsAsSeen, EveryWindowOpensInsideALargeScreenCentredWhereItShouldBe)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1600, 1000));
    showFramed(*window);
    EXPECT_TRUE(insideTheScreen(*window));

    // The download centre, the first time it is shown.
    window->DownloadCenter()->ShowCenter();
    showFramed(*window->DownloadCenter());
    EXPECT_TRUE(insideTheScreen(*window->DownloadCenter()));
    EXPECT_TRUE(centred(*window->DownloadCenter()));

    // The lyric window with no place kept, and with one kept off the screen.
    TfmLyricShow *lyric = window->PlayCenter()->LyricWindow();
    lyric->ShowWindow(true);
    showFramed(*lyric);
    EXPECT_TRUE(insideTheScreen(*lyric));
    EXPECT_TRUE(centred(*lyric));
    lyric->hide();
    TUltraRegIniFile *ini = window->RegIniFile();
    for (const auto &[key, value] :
         {std::pair{"Left", -500}, std::pair{"Top", -40}, std::pair{"Width", 280}, std::pair{"Height", 360}})
        ini->WriteIntegerTo(QStringLiteral("LyricFormState"), QLatin1String(key), value);
    ini->WriteBoolTo(QStringLiteral("LyricFormState"), QStringLiteral("Saved"), true);
    lyric->ShowWindow(true);
    showFramed(*lyric);
    EXPECT_TRUE(insideTheScreen(*lyric));

    // The options dialog as Options opens it, the wizard's pages and the
    // input box: in the middle.
    answerModal([&](QWidget *modal) {
        auto *options = qobject_cast<TfmOptions *>(modal);
        if (!options)
            return false;
        EXPECT_TRUE(insideTheScreen(*options));
        EXPECT_TRUE(centred(*options));
        options->reject();
        return true;
    });
    window->ShowOptions();
    answerModal([&](QWidget *modal) {
        auto *page = qobject_cast<TfmFirstWizard *>(modal);
        if (!page)
            return false;
        EXPECT_TRUE(insideTheScreen(*page));
        EXPECT_TRUE(centred(*page));
        page->reject();
        return true;
    });
    window->FirstWizard()->Execute();
    answerModal([&](QWidget *modal) {
        auto *box = qobject_cast<QDialog *>(modal);
        if (!box || !box->findChild<QLabel *>(QStringLiteral("prompt")))
            return false;
        EXPECT_TRUE(insideTheScreen(*box));
        EXPECT_TRUE(centred(*box));
        box->reject();
        return true;
    });
    QString keyword;
    TUltraGlobalDialogs::InputQuery(window->DisplayName(), QStringLiteral("Keyword:"), keyword);

    // The mini player at the top right of the free area.
    window->MiniPlayer()->ShowBar();
    EXPECT_TRUE(insideTheScreen(*window->MiniPlayer()));
    EXPECT_EQ(window->MiniPlayer()->y(), 0);
}

// A main window kept larger than the screen, or partly off it, comes back
// whole inside it.
TEST_F(WindowsAsSeen, AKeptPlaceOffTheScreenComesBackInsideIt)
{
    TUltraRegIniFile *ini = window->RegIniFile();
    for (const auto &[key, value] :
         {std::pair{"Left", 1400}, std::pair{"Top", -30}, std::pair{"Width", 2000}, std::pair{"Height", 700}})
        ini->WriteIntegerTo(QStringLiteral("MainFormState"), QLatin1String(key), value);
    ini->WriteBoolTo(QStringLiteral("MainFormState"), QStringLiteral("Saved"), true);
    ini->WriteIntegerTo(QStringLiteral("MainFormState"), QStringLiteral("WindowState"), 0);
    restartWindow();
    showFramed(*window);
    EXPECT_TRUE(insideTheScreen(*window));
    EXPECT_EQ(window->height(), 700) << "a height that fits is kept";
}

// At 1x, and again at 2x (QT_SCALE_FACTOR=2), in both languages: the options
// dialog's tabs, labels and controls whole and inside it; the play panel
// whole with its format icon drawn without its colour key.
TEST_F(WindowsAsSeen, OptionsAndPlayPanelShowWholeAtBothScales)
{
    showFramed(*window);
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
        SCOPED_TRACE(language == UiLanguage::English ? "English" : "Chinese");
        chooseLanguage(*window, language);
        TfmOptions options(&window->DownloadCenter()->FolderHistory());
        showFramed(options);
        EXPECT_EQ(options.size(), QSize(592, 423));
        for (int page = 0; page < options.pcOptions->count(); ++page) {
            options.pcOptions->setCurrentIndex(page);
            QApplication::processEvents();
            EXPECT_TRUE(testing_support::ReadsWhole(options, language)) << "page " << page;
        }
        EXPECT_TRUE(testing_support::NoColourKey(options.grab().toImage()));
    }

    // A song playing: title, time, bit rate and the format icon. The song is
    // named in Chinese, the language the window runs in now.
    const QString song = nowplayingtest::sharedSong(QStringLiteral("晴天.mp3"), 20);
    ASSERT_FALSE(song.isEmpty());
    window->PlayCenter()->AddLocalFile(song, 0);
    window->PlayCenter()->PlayIndex(0);
    ASSERT_TRUE(testsupport::processEventsUntil([this] {
        return engine().Playing() && !window->lbSongTime->text().isEmpty()
               && !window->gvPlayingFormat->Glyph().isNull();
    }));
    QApplication::processEvents();
    EXPECT_TRUE(testing_support::ReadsWhole(*window, UiLanguage::Chinese));
    EXPECT_TRUE(testing_support::NoColourKey(window->pnlBackground->grab().toImage()));
}

namespace {

// The catalogue's nodes that are shown, each against the cell it is drawn
// in: the width the view's delegate asks for its picture and its name.
::testing::AssertionResult catalogueNamesWhole(const QTreeView &tree)
{
    QStringList cut;
    const QAbstractItemModel &model = *tree.model();
    const QRect viewport = tree.viewport()->rect();
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            if (tree.isRowHidden(row, parent))
                continue;
            const QModelIndex node = model.index(row, 0, parent);
            const QRect cell = tree.visualRect(node);
            const int needed = tree.sizeHintForIndex(node).width();
            if (!viewport.contains(cell) || cell.width() < needed)
                cut << QStringLiteral("\"%1\" needs %2 px, has %3 (%4..%5) in a viewport %6 wide")
                           .arg(node.data().toString())
                           .arg(needed)
                           .arg(cell.width())
                           .arg(cell.left())
                           .arg(cell.right())
                           .arg(viewport.width());
            if (tree.isExpanded(node))
                walk(node);
        }
    };
    walk(QModelIndex());
    if (cut.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << cut.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// At 1x, and again at 2x, in both languages: with the library's node shown,
// the catalogue at the width the window opens at shows every name whole (the
// roots, the library's seven views), also after a switch of the language
// either way; the window keeps its size and reads whole around it.
TEST_F(WindowsAsSeen, CatalogueNamesShowWholeAtBothScales)
{
    // As it comes, without the library's node: its names fit the width the
    // catalogue always had, which it keeps.
    showFramed(*window);
    EXPECT_TRUE(catalogueNamesWhole(*window->treeCatalog));
    EXPECT_LE(window->treeCatalog->width(), TfmZa3DerIrav::CatalogWidth);

    MediaSettings->GeneralSetting->SimplePlaylistUsed = false;
    for (UiLanguage first : {UiLanguage::English, UiLanguage::Chinese}) {
        const UiLanguage second = first == UiLanguage::English ? UiLanguage::Chinese : UiLanguage::English;
        chooseLanguage(*window, first);
        restartWindow();
        showFramed(*window);
        const QSize opened = window->size();
        const QModelIndex library = window->CatalogModel()->RootIndex(TMdrCatalogModel::crLocalMan);
        ASSERT_FALSE(window->treeCatalog->isRowHidden(library.row(), QModelIndex()));
        ASSERT_EQ(window->CatalogModel()->rowCount(library), 7);
        for (UiLanguage language : {first, second}) {
            SCOPED_TRACE(language == UiLanguage::English ? "English" : "Chinese");
            chooseLanguage(*window, language);
            QApplication::processEvents();
            const QString albums = window->CatalogModel()->index(0, 0, library).data().toString();
            EXPECT_TRUE(testing_support::InLanguage(albums, language)) << albums.toStdString();
            EXPECT_TRUE(catalogueNamesWhole(*window->treeCatalog));
            EXPECT_EQ(window->size(), opened);
            window->SelectModule(1);
            QApplication::processEvents();
            EXPECT_TRUE(testing_support::ReadsWhole(*window, language));
        }
    }
}

// Every window kavo opens carries its icon in the title bar and the task
// bar, as the main window does: the windows and dialogs of the table above,
// the scan wizard of the library view, and Qt's own boxes and dialogs.
TEST_F(WindowsAsSeen, EveryWindowCarriesTheProgramsIcon)
{
    showFramed(*window);
    ASSERT_FALSE(window->windowIcon().isNull());
    Owned owned;
    std::vector<std::pair<std::string, QWidget *>> windows;
    for (const WindowCase &c : WindowCases)
        windows.emplace_back(c.name, c.open(*window, owned));
    windows.emplace_back("ScanWizard", own(owned, new TfmScanWizard));
    for (const auto &[name, shown] : windows) {
        SCOPED_TRACE(name);
        ASSERT_NE(shown, nullptr);
        showFramed(*shown);
        EXPECT_TRUE(shown->isWindow());
        EXPECT_FALSE(shown->windowIcon().isNull());
        EXPECT_FALSE(shown->windowHandle()->icon().isNull()) << "what the window manager is given";
        shown->hide();
    }
    for (const char *name : {"QuestionBoxOfQt", "FileDialogOfQt"}) {
        SCOPED_TRACE(name);
        bool seen = false;
        answerModal([&](QWidget *modal) {
            if (!modal)
                return false;
            seen = true;
            EXPECT_FALSE(modal->windowIcon().isNull());
            EXPECT_FALSE(modal->windowHandle()->icon().isNull());
            modal->close();
            return true;
        });
        if (std::string(name) == "QuestionBoxOfQt")
            QMessageBox::question(window.get(), window->DisplayName(), QStringLiteral("Go on?"));
        else
            QFileDialog::getExistingDirectory(window.get(), window->DisplayName(), home.folder(QStringLiteral("any")),
                                              QFileDialog::DontUseNativeDialog);
        EXPECT_TRUE(seen);
    }
}

// At 1x, and again at 2x, in both languages: the "Media Library" window
// (the download centre) at the size it opens at shows its catalogue's
// names whole, the focused one (drawn bold) too, also after a switch of the
// language while it is open.
TEST_F(WindowsAsSeen, TheMediaLibraryWindowsNamesShowWholeAtBothScales)
{
    showFramed(*window);
    TfmDownloadCenter *centre = window->DownloadCenter();
    for (UiLanguage first : {UiLanguage::English, UiLanguage::Chinese}) {
        chooseLanguage(*window, first);
        restartWindow();
        showFramed(*window);
        centre = window->DownloadCenter();
        centre->ShowCenter();
        showFramed(*centre);
        const QSize opened = centre->size();
        for (UiLanguage language : {first, first == UiLanguage::English ? UiLanguage::Chinese : UiLanguage::English}) {
            SCOPED_TRACE(language == UiLanguage::English ? "English" : "Chinese");
            chooseLanguage(*window, language);
            QApplication::processEvents();
            QAbstractItemModel *nodes = centre->treeCatalog->model();
            ASSERT_EQ(nodes->rowCount(), 2);
            EXPECT_TRUE(testing_support::InLanguage(nodes->index(0, 0).data().toString(), language));
            for (int row = 0; row < nodes->rowCount(); ++row) {
                centre->treeCatalog->setCurrentIndex(nodes->index(row, 0));
                QApplication::processEvents();
                EXPECT_TRUE(catalogueNamesWhole(*centre->treeCatalog)) << "node " << row << " focused";
            }
            EXPECT_EQ(centre->size(), opened);
        }
        centre->hide();
    }
}

// Qt's own dialogs speak the language kavo runs in, whatever the system's:
// the folder dialog of "Add Folder" with Qt's texts in Chinese, and in
// English after a switch at run time, and back.
TEST_F(WindowsAsSeen, QtsOwnDialogsSpeakTheProgramsLanguage)
{
    if (!TUltraQtTranslation::Available(QLocale(QLocale::Chinese, QLocale::China)))
        GTEST_SKIP() << "Qt's Chinese translation is not installed in " << TUltraQtTranslation::Folder().toStdString()
                     << " (qt6-translations-l10n)";
    showFramed(*window);
    for (UiLanguage language : {UiLanguage::Chinese, UiLanguage::English, UiLanguage::Chinese}) {
        SCOPED_TRACE(language == UiLanguage::English ? "English" : "Chinese");
        chooseLanguage(*window, language);
        QStringList texts;
        bool seen = false;
        answerModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            seen = true;
            for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
                if (const auto *label = dialog->findChild<QLabel *>(QLatin1String(name)))
                    texts << label->text();
            if (const auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
                for (const QAbstractButton *button : buttons->buttons())
                    texts << button->text();
            dialog->reject();
            return true;
        });
        window->PlayCenter()->actAddLocalFolderSongs->trigger();
        ASSERT_TRUE(seen);
        ASSERT_EQ(texts.size(), 5) << texts.join(u'|').toStdString();
        for (const QString &text : std::as_const(texts))
            EXPECT_TRUE(testing_support::InLanguage(text, language)) << text.toStdString();
        // The labels as Qt has them (the accept button's follows the folder).
        if (language == UiLanguage::English) {
            EXPECT_EQ(texts.mid(0, 3), QStringList({"Look in:", "Directory:", "Files of type:"}));
        }
    }
}
