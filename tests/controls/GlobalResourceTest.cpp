// The application's resource forms: texts, menus, tree columns and
// adapters, the tray balloon gate and the skin.

#include "controls/GlobalResource.h"
#include "controls/LocalGlobalResource.h"
#include "controls/UltraMaskedImageList.h"
#include "controls/UltraSkinManager.h"
#include "controls/UltraStringTree.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraTrayIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPalette>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>

#include "ScopedAppHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::ScopedAppHome;

namespace {

// Gives the texts in the menu's own order, so comparing them with a list checks order and count as
// well as wording.
QStringList captions(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << action->text();
    return texts;
}

// toInt turns an action without data into 0, so a tag of 0 reads like a missing one; the captions
// compared beside it tell which entry it belongs to.
QList<int> tags(const QMenu &menu)
{
    QList<int> values;
    for (const QAction *action : menu.actions())
        values << action->data().toInt();
    return values;
}

} // namespace

TEST(GlobalResource, AnswersItsTextsInTheActiveLanguage)
{
    // The form is handed this dispatcher's address. Locals are destroyed in reverse order, so
    // declaring it first keeps it alive until the form is gone.
    TUltraLangDispatcher dispatcher;
    TfmGlobalResource form(nullptr, &dispatcher);
    EXPECT_EQ(form.GetMediaTypeTitle(0), QStringLiteral("Custom"));
    EXPECT_EQ(form.GetMediaTypeTitle(1), QStringLiteral("Audio"));
    EXPECT_TRUE(form.GetMediaTypeTitle(2).isEmpty()) << "the table's other media types are not used";
    // An index below the table answers with an empty text, just as an unused one does.
    EXPECT_TRUE(form.GetMediaTypeTitle(-1).isEmpty());
    // Translate hands out the template with %s unfilled; BuildSortMenu puts the column title
    // there, which gives "Sort [Song] " below. The trailing space belongs to the text.
    EXPECT_EQ(form.Translate(QStringLiteral("OrderMenuFormatText")), QStringLiteral("Sort [%s] "));
    EXPECT_EQ(form.Translate(QStringLiteral("WebCharsetUsed")), QStringLiteral("0"));
    // The product's pages lie on the maker's server: none while it is not
    // configured (TheProductsPagesLieOnTheMakersServer).
    for (const char *key : {"ProductHomePage", "Url_Advice", "Url_Forum", "BillboardShowUrl"})
        EXPECT_TRUE(form.Translate(QLatin1String(key)).isEmpty()) << key;
    EXPECT_EQ(form.UseWizardParams()->DownloadTopCount, 25);
    EXPECT_FALSE(form.SkinUsed);
    EXPECT_TRUE(form.BalloonVisible);
    ASSERT_NE(form.MainTray(), nullptr);

    // The form already exists at this point, so the switch has to reach its texts without the form
    // being made again.
    dispatcher.SetActiveLanguage(2);
    EXPECT_EQ(form.GetMediaTypeTitle(1), QStringLiteral("歌曲"));
    EXPECT_EQ(form.Translate(QStringLiteral("WebCharset")), QStringLiteral("gb2312"));
    // The expected text comes from a second form on a fresh dispatcher, which starts in English.
    // The switch to language 2 above doesn't touch it, and the address needn't be repeated here.
    EXPECT_EQ(form.Translate(QStringLiteral("HelpHomePage")), []() {
        TUltraLangDispatcher english;
        TfmGlobalResource other(nullptr, &english);
        return other.Translate(QStringLiteral("HelpHomePage"));
    }()) << "addresses without a Chinese text fall back to the English one";
}

TEST(GlobalResource, SortMenusAndColumnTitlesFollowTheTree)
{
    TUltraLangDispatcher dispatcher;
    TfmGlobalResource form(nullptr, &dispatcher);
    TUltraStringTree tree;
    tree.SetColumnTitles({QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album")});

    // Four titles for three columns: the list is refused as a whole, rather than its first three
    // being taken.
    form.SetTreeColumnTitles(&tree, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_EQ(tree.ColumnTitles(), (QStringList{QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album")}))
        << "one title too many changes nothing";
    form.SetTreeColumnTitles(&tree, {QStringLiteral("Song"), QStringLiteral("Singer"), QStringLiteral("Record")});
    EXPECT_EQ(tree.ColumnTitles(), (QStringList{QStringLiteral("Song"), QStringLiteral("Singer"), QStringLiteral("Record")}));

    QMenu menu;
    // Stands in the menu beforehand to show that BuildSortMenu replaces the entries instead of
    // adding to them.
    menu.addAction(QStringLiteral("old entry"));
    std::vector<int> clicked;
    // The columns are asked for as 2, 0 but listed in column order. An entry's tag is its column,
    // not its place in the menu: "Record" is the second entry and carries tag 2.
    form.BuildSortMenu(&menu, &tree, [&](QAction *sender) { clicked.push_back(sender->data().toInt()); }, 2, {2, 0});
    EXPECT_EQ(captions(menu), (QStringList{QStringLiteral("Sort [Song] "), QStringLiteral("Sort [Record] ")}));
    EXPECT_EQ(tags(menu), (QList<int>{0, 2}));
    for (const QAction *action : menu.actions()) {
        EXPECT_TRUE(action->isCheckable());
        // An assertion that ends the test, because the next two lines go through this pointer.
        ASSERT_NE(action->actionGroup(), nullptr);
        EXPECT_TRUE(action->actionGroup()->isExclusive());
        EXPECT_EQ(action->actionGroup()->property("GroupIndex").toInt(), 2);
    }
    // Triggering the second entry and then the first logs 2, 0, the tags the handler reads from
    // its sender. The later trigger takes the check mark from the earlier one, since the group is
    // exclusive.
    menu.actions()[1]->trigger();
    menu.actions()[0]->trigger();
    EXPECT_EQ(clicked, (std::vector<int>{2, 0}));
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    EXPECT_FALSE(menu.actions()[1]->isChecked()) << "radio entries";

    dispatcher.SetActiveLanguage(2);
    // Title and language are read when the menu is built: column 1 is now "Singer", set in the
    // Chinese template. A null handler is accepted.
    form.BuildSortMenu(&menu, &tree, nullptr, 2, {1});
    EXPECT_EQ(captions(menu), QStringList{QStringLiteral("按 [Singer] 排序")});
    // The groups are children of the menu, so one left over from the first build would be counted
    // here too.
    EXPECT_EQ(menu.findChildren<QActionGroup *>().size(), 1) << "the old group went with its entries";

    form.BuildSortMenu(nullptr, &tree, nullptr, 0, {0});
    // The cast gives the null pointer the tree's type, so that the call is resolved as for a real
    // tree.
    form.BuildSortMenu(&menu, static_cast<TUltraStringTree *>(nullptr), nullptr, 0, {0});
    EXPECT_EQ(menu.actions().size(), 1) << "nothing without a menu or a tree";

    // A view over any model: the same items, titled by the model's header.
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("Song"), QStringLiteral("Singer"), QStringLiteral("Record")});
    QTreeView view;
    form.BuildSortMenu(&menu, &view, nullptr, 2, {0});
    EXPECT_EQ(menu.actions().size(), 1) << "nothing without a model";
    view.setModel(&model);
    // Still holds 2, 0 from the first menu; emptied so that the comparison below sees just the
    // click on the new one.
    clicked.clear();
    // Again out of order: 2, 1 is listed as 1, 2. Language 2 is still active, hence the Chinese
    // captions around the model's English headers.
    form.BuildSortMenu(&menu, &view, [&](QAction *sender) { clicked.push_back(sender->data().toInt()); }, 3, {2, 1});
    EXPECT_EQ(captions(menu), (QStringList{QStringLiteral("按 [Singer] 排序"), QStringLiteral("按 [Record] 排序")}));
    EXPECT_EQ(tags(menu), (QList<int>{1, 2}));
    EXPECT_EQ(menu.actions()[0]->actionGroup()->property("GroupIndex").toInt(), 3);
    menu.actions()[1]->trigger();
    EXPECT_EQ(clicked, std::vector<int>{2});
    EXPECT_TRUE(menu.actions()[1]->isChecked());
}

TEST(GlobalResource, TreeAdaptersCarryTheWindowsCallbacks)
{
    TUltraLangDispatcher dispatcher;
    // Held by pointer so that reset() below can end the form while the tree lives on.
    auto form = std::make_unique<TfmGlobalResource>(nullptr, &dispatcher);
    TUltraStringTree tree;
    tree.SetColumnTitles({QStringLiteral("Title"), QStringLiteral("Bitrate")});
    for (const char *row : {"b", "c", "a"})
        tree.AddChild(nullptr)->Texts = QStringList{QString::fromLatin1(row)};
    // One log for the callbacks that follow, so that their order is checked along with their
    // calls.
    std::vector<std::string> log;
    // The first callback can refuse a column by answering true, here column 1. The next two
    // bracket a sort, and the last is called for the nodes between them, in their sorted order.
    TUltraSkinTreeAdapter *adapter = form->AddTreeAdapter(
        &tree, [&](TUltraSkinTreeAdapter *, int column) { return column == 1; }, nullptr,
        [&](TUltraSkinTreeAdapter *) { log.push_back("before"); },
        [&](TUltraSkinTreeAdapter *) { log.push_back("after"); },
        [&](TUltraSkinTreeAdapter *sender, TUltraTreeNode *node) {
            log.push_back(sender->Tree()->Text(node, 0).toStdString());
        });
    EXPECT_EQ(form->TreeAdapterCount(), 1);
    EXPECT_EQ(adapter->Tree(), &tree);
    EXPECT_TRUE(tree.ShowSortGlyphs());
    adapter->SortByColumn(1);
    EXPECT_TRUE(log.empty()) << "refused";
    // Raises the tree's signal by hand, so the sort is reached through the adapter's connection
    // rather than by a direct call. The rows were added as b, c, a and are reported as a, b, c.
    emit tree.HeaderClicked(0);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "a", "b", "c", "after"}));

    // From here on adapter must not be used. A compare callback left on the tree could call into
    // an adapter that is gone, so it has to be cleared when the form ends.
    form.reset();
    EXPECT_FALSE(tree.OnCompareNodes) << "the freed form's adapters let the tree go";
}

TEST(GlobalResource, TrayBalloonsOnlyWhileVisible)
{
    TUltraLangDispatcher dispatcher;
    TfmGlobalResource form(nullptr, &dispatcher);
    EXPECT_TRUE(form.ShowTrayBalloon(QStringLiteral("Title"), QStringLiteral("Text"), 10, 1));
    // The flag is looked at when a balloon is asked for: the same arguments that were accepted
    // above are now refused.
    form.BalloonVisible = false;
    EXPECT_FALSE(form.ShowTrayBalloon(QStringLiteral("Title"), QStringLiteral("Text"), 10, 1));
}

TEST(GlobalResource, TheSkinComesAndGoesWithTheForm)
{
    // The cast gives null if the running application object is not a QApplication; the style sheet
    // read and compared below needs one.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Kept as a name, not a pointer: QApplication deletes a style it owns when another replaces
    // it, so a stored pointer might not be usable at the end.
    const QString styleBefore = QApplication::style()->name();
    const QColor windowBefore = QApplication::palette().color(QPalette::Window);
    const QString sheetBefore = app->styleSheet();
    {
        // Declared first in the block, so the home outlasts the dispatcher and the form. The block
        // itself makes the form end before the last three checks.
        ScopedAppHome home;
        TUltraLangDispatcher dispatcher;
        TfmGlobalResource form(nullptr, &dispatcher);
        EXPECT_TRUE(form.smMain()->Active());
        EXPECT_EQ(form.smMain()->SkinName, QStringLiteral("MacMetal (internal)"));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), TUltraSkinManager::SkinPalette().color(QPalette::Window));
        EXPECT_TRUE(app->styleSheet().contains(QStringLiteral("Background.png"))) << "the shipped skin sheet";
        EXPECT_FALSE(app->styleSheet().contains(QLatin1String(TUltraSkinManager::SkinPathMarker)));
        EXPECT_TRUE(app->styleSheet().contains(QStringLiteral("QToolTip"))) << "the tips' look";

        // Takes away the skin's rules and palette but leaves the tips' rules, so the sheet is not
        // yet the one recorded at the start.
        form.DisableSkin();
        EXPECT_FALSE(form.smMain()->Active());
        EXPECT_FALSE(app->styleSheet().contains(QStringLiteral("Background.png")));
        EXPECT_TRUE(app->styleSheet().contains(QStringLiteral("QToolTip")));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), windowBefore);
    }
    // The skin was already off, so what the form's end still had to take back is the tips' part of
    // the sheet. Equality with the recorded sheet shows that nothing of it stays.
    EXPECT_EQ(QApplication::style()->name(), styleBefore);
    EXPECT_EQ(app->styleSheet(), sheetBefore);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), windowBefore);
}

TEST(GlobalResource, ClosesOnlyWhileTheProgramExits)
{
    TUltraLangDispatcher dispatcher;
    // Made with new and not as a local, because an accepted Close deletes the form. The QPointer
    // turns null at that moment and so can be asked without touching freed memory.
    auto *form = new TfmGlobalResource(nullptr, &dispatcher);
    QPointer<TfmGlobalResource> guard(form);
    EXPECT_FALSE(form->Close());
    // A deferred delete waits for the event loop, which this test doesn't run, so such events are
    // delivered by hand. After the refused Close the form must survive this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(guard.isNull());

    CreateUltraGlobalRes();
    // With the exiting flag set, the same call is accepted. It queues the deletion, which the next
    // delivery carries out.
    UltraGlobalRes()->SetExiting(true);
    EXPECT_TRUE(form->Close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    FreeUltraGlobalRes();
}

TEST(LocalGlobalResource, RatingTitlesAndMenus)
{
    ScopedAppHome home;
    TUltraLangDispatcher dispatcher;
    TfmLocalGlobalResource form(nullptr, &dispatcher);
    // The free function LibraryText reads through this pointer, so it follows the form that is
    // alive and the form's language.
    EXPECT_EQ(LibraryTexts(), &form.langGlobal);
    EXPECT_EQ(LibraryText(QStringLiteral("UntitledArtist")), QStringLiteral("Untitled Artist"));
    EXPECT_FALSE(form.FirstRunParams()->AutoScanLibrary);
    EXPECT_FALSE(form.FirstRunParams()->AutoMonitorFolders);

    struct Case {
        int score;
        const char *title;
    };
    // The expected titles follow score / 2 in whole numbers: 9 gives 4 and 11 gives 5, while 1 and
    // -1 both give 0, "None". 12 gives 6 and -2 gives -1, both outside the titles, hence empty.
    const Case cases[] = {{0, "None"}, {1, "None"}, {-1, "None"}, {2, "Star 1"}, {9, "Star 4"},
                          {10, "Star 5"}, {11, "Star 5"}, {12, ""}, {-2, ""}};
    for (const Case &c : cases)
        EXPECT_EQ(form.GetRatingTitle(c.score), QString::fromUtf8(c.title)) << c.score;

    QMenu menu;
    int chosen = -1;
    form.BuildRatingMenu(&menu, 3, true, [&](QAction *sender) { chosen = sender->data().toInt(); });
    EXPECT_EQ(captions(menu), (QStringList{QStringLiteral("Star 5"), QStringLiteral("Star 4"), QStringLiteral("Star 3"),
                                           QStringLiteral("Star 2"), QStringLiteral("Star 1"), QStringLiteral("None")}));
    // The tags are whole stars, whereas GetRatingTitle takes doubled scores: "Star 5" has tag 5
    // here but score 10 there.
    EXPECT_EQ(tags(menu), (QList<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(menu.actions()[0]->property("ImageIndex").toInt(), 5);
    EXPECT_FALSE(menu.actions()[0]->icon().isNull()) << "the shipped rating pictures";
    // Six pictures for the tags 0 to 5; an entry's ImageIndex is its number of stars.
    EXPECT_EQ(form.ilRating()->Count(), 6);
    EXPECT_EQ(form.ilRating()->Height(), 16);
    EXPECT_EQ(form.ilRating()->Width(), 80);
    // The entries count down from 5, so the one at place 3 has tag 5 - 3 = 2.
    menu.actions()[3]->trigger();
    EXPECT_EQ(chosen, 2);

    // Without pictures the property is missing altogether rather than 0, which is a valid picture
    // index. Six entries and not twelve show that the old ones were replaced.
    form.BuildRatingMenu(&menu, 1, false, nullptr);
    EXPECT_EQ(menu.actions().size(), 6);
    EXPECT_TRUE(menu.actions()[0]->icon().isNull());
    EXPECT_FALSE(menu.actions()[0]->property("ImageIndex").isValid());

    dispatcher.SetActiveLanguage(2);
    EXPECT_EQ(form.GetRatingTitle(10), QStringLiteral("五星 等级"));
    EXPECT_EQ(LibraryText(QStringLiteral("UntitledArtist")), QStringLiteral("未命名歌手"));
}

TEST(LocalGlobalResource, LibraryTextsGoWithTheForm)
{
    {
        TfmLocalGlobalResource form;
        EXPECT_NE(LibraryTexts(), nullptr);
    }
    // The form's end has to withdraw the pointer, which would otherwise lead to a destroyed
    // member. Asking for a text is still allowed then and gives an empty one.
    EXPECT_EQ(LibraryTexts(), nullptr);
    EXPECT_TRUE(LibraryText(QStringLiteral("Rate1")).isEmpty());
}

// The library's form follows the program's languages: one left from global
// resources that have ended is made anew for the next ones.
TEST(LocalGlobalResource, AFormLeftFromEndedGlobalResourcesIsMadeAnew)
{
    ScopedAppHome home;
    CreateUltraGlobalRes();
    TfmLocalGlobalResource *first = CreateLocalGlobalResource();
    EXPECT_EQ(CreateLocalGlobalResource(), first) << "made once";
    // Ends the dispatcher that first was made for, while the library's form itself has not been
    // freed by the test.
    FreeUltraGlobalRes();

    CreateUltraGlobalRes();
    // Don't use first after this call: the form it points to has been replaced.
    TfmLocalGlobalResource *second = CreateLocalGlobalResource();
    ASSERT_NE(second, nullptr);
    // Compares dispatchers and not the two form pointers, because a new form may get the address
    // of a freed one.
    EXPECT_EQ(second->langGlobal.Dispatcher(), GlobalLangDispatcher());
    GlobalLangDispatcher()->SetActiveLanguage(2);
    EXPECT_EQ(second->GetRatingTitle(10), QStringLiteral("五星 等级"));
    // The library's form goes before the global resources, whose dispatcher it uses.
    FreeLocalGlobalResource();
    FreeUltraGlobalRes();
}

TEST(GlobalResource, TheProductsPagesLieOnTheMakersServer)
{
    ScopedAppHome home;
    CreateUltraGlobalRes();
    ASSERT_TRUE(home.writeLanguageGeneral("WebServerUrl=https://maker.example/kavo/\r\n"));
    {
        // The block ends the form before FreeUltraGlobalRes takes away the dispatcher it was
        // given.
        TfmGlobalResource form(nullptr, GlobalLangDispatcher());
        const QString page = form.Translate(QStringLiteral("ProductHomePage"));
        EXPECT_TRUE(page.startsWith(QStringLiteral("https://maker.example/kavo/"))) << page.toStdString();
        // The configured address ends in a slash and the page's path follows it directly: "kavo/"
        // and "advice/index.html" give "kavo/advice/index.html".
        EXPECT_EQ(form.Translate(QStringLiteral("Url_Advice")),
                  QStringLiteral("https://maker.example/kavo/advice/index.html"));
        EXPECT_EQ(form.Translate(QStringLiteral("Url_Forum")),
                  QStringLiteral("https://maker.example/kavo/forums/index.html"));
        EXPECT_EQ(form.Translate(QStringLiteral("BillboardShowUrl")),
                  QStringLiteral("https://maker.example/kavo/billboard/billboard1.htm"));
    }
    FreeUltraGlobalRes();
}
