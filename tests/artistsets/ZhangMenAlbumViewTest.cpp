/*
 * Exercises the album view and the keyword-fix dialog it opens, through their real widgets.
 * EditAlbum blocks until the view is closed, so the tests queue a zero timer first; its function
 * runs in the view's event loop, edits or checks rows and ends with a button click. The
 * keyword-fix dialog is handled the same way with a second timer nested in the first. Afterwards
 * the TMdrMusicExportAlbum passed in shows what was stored, and OpenedUrls what would have gone to
 * the desktop.
 */
#include "artistsets/MusicExporter.h"
#include "artistsets/widgets/ZhangMenAlbumViewWnd.h"
#include "controls/UltraStringEditLink.h"
#include "controls/UltraStringTree.h"
#include "foundation/UltraGlobalRes.h"

#include "TemporaryHome.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// While alive, what the program hands to the desktop lands here.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // Takes over the three schemes for the whole process. "file" is among them so that a local
    // path handed to the desktop would be recorded here and not opened. Qt calls the handler by
    // its slot name, hence Q_OBJECT and the string "open".
    OpenedUrls()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1StringView(scheme), this, "open");
    }
    // Qt keeps a pointer to the handler object, so each scheme has to be released before this
    // object goes away.
    ~OpenedUrls() override
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1StringView(scheme));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &Url) { urls << Url; }
};

// Leaves the cover image and both addresses alone; tests set those themselves when they matter.
void fillFiveSongs(TMdrMusicExportAlbum &album)
{
    album.AlbumTitle = QStringLiteral("Blue");
    album.Rate = 4;
    album.SongKeywords = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four"),
                          QStringLiteral("five")};
}

// Index counts the direct children of the tree's invisible root, starting at 0.
TUltraTreeNode *row(TUltraStringTree *Tree, int Index)
{
    return Tree->RootNode()->Child(Index);
}

// Types Text into row's in-place editor and stores it.
void editRow(TUltraStringTree *Tree, TUltraTreeNode *Node, int Column, const QString &Text)
{
    // A failed ASSERT here leaves only this helper; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(Tree->EditNode(Node, Column));
    auto *link = dynamic_cast<TUltraStringEditLink *>(Tree->EditLink());
    ASSERT_NE(link, nullptr);
    link->Edit()->selectAll();
    // Backspace clears the selected text first. Without it an empty Text would type nothing, and
    // the old value would be stored again by Return.
    QTest::keyClick(link->Edit(), Qt::Key_Backspace);
    QTest::keyClicks(link->Edit(), Text);
    QTest::keyClick(link->Edit(), Qt::Key_Return);
}

} // namespace

TEST(ZhangMenAlbumView, DownloadAllKeepsTheCheckedNonEmptyRowsInOrder)
{
    TfmViewZhangMenAlbum view;
    TMdrMusicExportAlbum album;
    fillFiveSongs(album);
    album.AlbumPhotoImage = QImage(300, 200, QImage::Format_RGB32);
    // A null album is refused at once, with no timer queued that could close the view.
    EXPECT_FALSE(view.EditAlbum(nullptr));
    QTimer::singleShot(0, &view, [&] {
        EXPECT_EQ(view.edAlbumTitle->text(), QStringLiteral("Blue"));
        EXPECT_EQ(view.edAlbumRate->text(), QStringLiteral("4"));
        EXPECT_EQ(view.imgAlbumPhoto->pixmap().size(), QSize(300, 200)); // not scaled
        ASSERT_EQ(view.treeSongs->RootNodeCount(), 5);
        view.treeSongs->SetChecked(row(view.treeSongs, 1), false);
        view.treeSongs->SetChecked(row(view.treeSongs, 3), false);
        // Rows 1 and 3 are unchecked, row 4 becomes empty and row 2 becomes "THREE". Of one, two,
        // three, four, five that leaves "one" and "THREE". Row 4 is still checked, so it drops out
        // for being empty.
        editRow(view.treeSongs, row(view.treeSongs, 4), 0, QString());
        editRow(view.treeSongs, row(view.treeSongs, 2), 0, QStringLiteral("THREE"));
        view.btnOk->click();
    });
    ASSERT_TRUE(view.EditAlbum(&album));
    EXPECT_EQ(album.SongKeywords, (QStringList{QStringLiteral("one"), QStringLiteral("THREE")}));
    // The titles are rewritten along with the keywords, so both lists keep the same length and
    // order.
    EXPECT_EQ(album.SongTitles, album.SongKeywords);

    // Cancel leaves the album as it was.
    QTimer::singleShot(0, &view, [&] { view.btnCancel->click(); });
    EXPECT_FALSE(view.EditAlbum(&album));
    EXPECT_EQ(album.SongKeywords.size(), 2);
}

TEST(ZhangMenAlbumView, KeywordFixCancelKeepsRowsAndOkTakesEdits)
{
    TfmViewZhangMenAlbum view;
    TMdrMusicExportAlbum album;
    fillFiveSongs(album);
    // One keyword has full-width brackets and the other two ASCII pairs. Only the brackets and
    // their content are removed: "A (x) B (y)" becomes "A  B " with two spaces in the middle and
    // one at the end.
    album.SongKeywords = {QStringLiteral("Song（Live）Artist"), QStringLiteral("A (x) B (y)"), QStringLiteral("gone")};
    QTimer::singleShot(0, &view, [&] {
        view.treeSongs->SetChecked(row(view.treeSongs, 2), false);
        // This has to be queued before the action is triggered: trigger returns only after the
        // keyword-fix dialog has closed, and the function is what closes it.
        QTimer::singleShot(0, &view, [&] {
            auto *fix = view.findChild<TfmKeywordFixResult *>();
            // The dialog is found as a child of the view, which works only while it is open.
            ASSERT_NE(fix, nullptr);
            EXPECT_EQ(fix->NewKeywords, (QStringList{QStringLiteral("SongArtist"), QStringLiteral("A  B ")}));
            fix->btnCancel->click();
        });
        view.actDeleteKeywordBracket->trigger();
        // Cancelled: the rows stay, the album holds the checked ones.
        EXPECT_EQ(view.treeSongs->RootNodeCount(), 3);
        EXPECT_EQ(album.SongKeywords.size(), 2);

        QTimer::singleShot(0, &view, [&] {
            auto *fix = view.findChild<TfmKeywordFixResult *>();
            ASSERT_NE(fix, nullptr);
            // Only the checked rows are passed on, so the unchecked "gone" does not appear here.
            ASSERT_EQ(fix->treeKeywords->RootNodeCount(), 2);
            // Column 1 holds the new keyword and column 0 the old one; the edit replaces the
            // proposed "A  B ".
            editRow(fix->treeKeywords, fix->treeKeywords->RootNode()->Child(1), 1, QStringLiteral("A B"));
            fix->btnOk->click();
        });
        view.actDeleteKeywordBracket->trigger();
        // After OK the song rows are rebuilt from the fixed keywords, so the unchecked third row
        // is gone.
        EXPECT_EQ(view.treeSongs->RootNodeCount(), 2);
        view.btnOk->click();
    });
    ASSERT_TRUE(view.EditAlbum(&album));
    EXPECT_EQ(album.SongKeywords, (QStringList{QStringLiteral("SongArtist"), QStringLiteral("A B")}));
}

TEST(ZhangMenAlbumView, IntroOpensOnlyWebPages)
{
    OpenedUrls opened;
    TfmViewZhangMenAlbum view;
    TMdrMusicExportAlbum album;
    // Sets both addresses, opens the view, clicks the intro button and cancels. The captured
    // references stay valid because EditAlbum returns only after the timer's function has closed
    // the view.
    const auto introWith = [&](const QString &AlbumUrl, const QString &AuthorUrl) {
        album.AlbumUrl = AlbumUrl;
        album.AuthorUrl = AuthorUrl;
        QTimer::singleShot(0, &view, [&] {
            view.btnShowIntro->click();
            view.btnCancel->click();
        });
        view.EditAlbum(&album);
    };
    introWith(QString(), QString());
    EXPECT_TRUE(opened.urls.isEmpty());
    // Neither a file address nor a bare local path may reach the desktop, whichever of the two
    // fields it comes from.
    introWith(QStringLiteral("file:///etc/passwd"), QString());
    introWith(QString(), QStringLiteral("/etc/passwd"));
    EXPECT_TRUE(opened.urls.isEmpty());
    introWith(QString(), QStringLiteral("https://127.0.0.1:1/artist"));
    // With both addresses set the album's own wins; the author's address is used only when the
    // album's is empty, as in the call before.
    introWith(QStringLiteral("http://127.0.0.1:1/promotion/1"), QStringLiteral("https://127.0.0.1:1/artist"));
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1:1/artist")),
                                        QUrl(QStringLiteral("http://127.0.0.1:1/promotion/1"))}));
}

// The album lies on a tab page of its own, "Album", with the song list's
// label above the songs and the tip below them, in the active language.
TEST(ZhangMenAlbumView, TheAlbumPageShowsTheSongListLabelAndTheTip)
{
    TemporaryHome home;
    CreateUltraGlobalRes();
    // The expected texts are tied to the language number, so it is set explicitly before the view
    // is built.
    UltraGlobalRes()->SetActiveLanguage(0);
    {
        // The inner block ends the view's life before FreeUltraGlobalRes takes away the resources
        // its texts come from.
        TfmViewZhangMenAlbum view;
        ASSERT_EQ(view.pcZhangMen->count(), 1);
        EXPECT_EQ(view.pcZhangMen->widget(0), view.tsAlbumItem);
        for (QWidget *onPage :
             std::initializer_list<QWidget *>{view.imgAlbumPhoto, view.edAlbumTitle, view.edZhangMenTargetFolder,
                                              view.lbSongList, view.treeSongs, view.lbTips})
            EXPECT_TRUE(view.tsAlbumItem->isAncestorOf(onPage)) << onPage->objectName().toStdString();
        EXPECT_FALSE(view.tsAlbumItem->isAncestorOf(view.btnOk));
        const QString tip = QStringLiteral("Tips: Click the song list edit song title, delete or fix error keyword.");
        const auto expectTexts = [&](const QString &Page, const QString &List, const QString &Tips) {
            EXPECT_EQ(view.pcZhangMen->tabText(0), Page);
            EXPECT_EQ(view.lbSongList->text(), List);
            EXPECT_EQ(view.lbTips->text(), Tips);
        };
        expectTexts(QStringLiteral("Album"), QStringLiteral("Song List:"), tip);
        // Positions are compared only after the window is exposed, when the layout has placed the
        // widgets. geometry() is relative to the parent, so the comparisons below need label, tree
        // and tip to share one parent.
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(view.lbSongList->isVisible());
        EXPECT_TRUE(view.lbTips->isVisible());
        EXPECT_LT(view.lbSongList->geometry().bottom(), view.treeSongs->geometry().top());
        EXPECT_GT(view.lbTips->geometry().top(), view.treeSongs->geometry().bottom());

        // The open view must change its texts by itself on a language switch, and change them back
        // again.
        UltraGlobalRes()->SetActiveLanguage(1);
        expectTexts(QStringLiteral("专辑"), QStringLiteral("歌曲列表："),
                    QStringLiteral("温馨提示：双击歌曲行可直接编辑，删除不喜欢的歌曲，修正错误的关键字"));
        UltraGlobalRes()->SetActiveLanguage(0);
        expectTexts(QStringLiteral("Album"), QStringLiteral("Song List:"), tip);
    }
    FreeUltraGlobalRes();
}

// Whatever the scale (run again at QT_SCALE_FACTOR=2, where the 1600 x
// 1000 screen is 800 x 500): the album view lies in the screen's free area
// with "Download All" and "Cancel" on it, and the keyword-fix dialog shows
// the old keywords whole.
TEST(ZhangMenAlbumView, FitsTheScreenAtBothScales)
{
    TfmViewZhangMenAlbum view;
    TMdrMusicExportAlbum album;
    fillFiveSongs(album);
    const QString longKeyword = QStringLiteral("The Longest Song Title Of The Album (Live At The Hall)");
    album.SongKeywords.append(longKeyword);
    // Checks the window with its frame against the screen area left free by panels, then that Part
    // is visible and lies wholly within the window.
    const auto inside = [](QWidget &Window, QWidget *Part) {
        const QRect area = Window.screen()->availableGeometry();
        EXPECT_TRUE(area.contains(Window.frameGeometry()))
            << Window.objectName().toStdString() << " framed at " << Window.frameGeometry().x() << ","
            << Window.frameGeometry().y() << " " << Window.frameGeometry().width() << "x"
            << Window.frameGeometry().height() << " on " << area.width() << "x" << area.height();
        EXPECT_TRUE(Part->isVisible()) << Part->objectName().toStdString();
        // Part may sit several widgets deep, so its corner is translated into window coordinates
        // before the comparison.
        const QRect part(Part->mapTo(&Window, QPoint(0, 0)), Part->size());
        EXPECT_TRUE(Window.rect().contains(part)) << Part->objectName().toStdString();
    };
    // These flags prove that both timer functions got past their waits; a failed ASSERT inside a
    // lambda leaves only that lambda.
    bool seen = false, fixSeen = false;
    QTimer::singleShot(0, &view, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Lets resize and layout events still pending after the exposure run before sizes are
        // measured.
        QApplication::processEvents();
        seen = true;
        inside(view, view.btnOk);
        inside(view, view.btnCancel);
        QTimer::singleShot(0, &view, [&] {
            auto *fix = view.findChild<TfmKeywordFixResult *>();
            ASSERT_NE(fix, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(fix));
            QApplication::processEvents();
            fixSeen = true;
            inside(*fix, fix->btnOk);
            TUltraStringTree *tree = fix->treeKeywords;
            // The old-keyword column must be at least as wide as the longest keyword drawn in the
            // tree's font, or the text would be cut.
            EXPECT_GE(tree->header()->sectionSize(0), tree->fontMetrics().horizontalAdvance(longKeyword));
            fix->btnCancel->click();
        });
        view.actDeleteKeywordBracket->trigger();
        view.btnCancel->click();
    });
    EXPECT_FALSE(view.EditAlbum(&album));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(fixSeen);
}

#include "ZhangMenAlbumViewTest.moc"
