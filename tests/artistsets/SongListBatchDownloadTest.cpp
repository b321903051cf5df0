/*
 * Drives the batch song-list dialog without a user, to check what it writes back into the
 * TBatchSongListMan it was given. Each test fills a man, hands it over with SetSongsMan and queues
 * a zero timer before calling Execute. The timer's function runs inside the dialog's own event
 * loop, clicks the real buttons and closes it, after which the man's Keywords are compared.
 */
#include "artistsets/BatchSongListMan.h"
#include "artistsets/widgets/SongListBatchDownloadWnd.h"
#include "controls/UltraStringTree.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Walks on from the first node with GetNext, and gives null when the tree holds no row at Index.
TUltraTreeNode *rowAt(TUltraStringTree *Tree, int Index)
{
    TUltraTreeNode *node = Tree->GetFirst();
    for (int i = 0; node && i < Index; ++i)
        node = Tree->GetNext(node);
    return node;
}

} // namespace

TEST(SongListBatchDownloader, SelectNoneThenInvertEndsCheckedAndOkKeepsTheCheckedRowsInOrder)
{
    TBatchSongListMan man;
    man.ListTitle = QStringLiteral("<b>My List</b>");
    man.Keywords = {QStringLiteral("one"), QStringLiteral("two"), QString(), QStringLiteral("four")};
    TfmSongListBatchDownloader dialog;
    dialog.SetSongsMan(&man);
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.edSongListTitle->text(), QStringLiteral("<b>My List</b>"));
        // The title carries tags on purpose: in plain-text format the label shows them literally.
        EXPECT_EQ(dialog.edSongListTitle->textFormat(), Qt::PlainText);
        ASSERT_EQ(dialog.treeSongs->RootNodeCount(), 4);
        EXPECT_EQ(dialog.treeSongs->CheckedNodes().size(), 4u);
        dialog.sSpeedButton1->click();
        EXPECT_TRUE(dialog.treeSongs->CheckedNodes().empty());
        dialog.btnSelectInvert->click();
        EXPECT_EQ(dialog.treeSongs->CheckedNodes().size(), 4u);
        // This second inversion unchecks the rows again, so the Select All click has something to
        // change.
        dialog.btnSelectInvert->click();
        dialog.btnSelectAll->click();
        dialog.treeSongs->SetChecked(rowAt(dialog.treeSongs, 1), false);
        dialog.btnOk->click();
    });
    ASSERT_TRUE(dialog.Execute());
    // All four rows were checked, then "two" was unchecked; the empty third keyword is dropped as
    // well, which leaves "one" and "four".
    EXPECT_EQ(man.Keywords, QStringList({QStringLiteral("one"), QStringLiteral("four")}));
}

TEST(SongListBatchDownloader, CancelKeepsTheKeywordsAndAnEmptyManShowsNoRows)
{
    TBatchSongListMan man;
    man.ListTitle = QStringLiteral("List");
    man.Keywords = {QStringLiteral("a"), QStringLiteral("b")};
    TfmSongListBatchDownloader dialog;
    dialog.SetSongsMan(&man);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.sSpeedButton1->click();
        dialog.btnCancel->click();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(man.Keywords, QStringList({QStringLiteral("a"), QStringLiteral("b")}));

    TBatchSongListMan empty;
    empty.ListTitle = QStringLiteral("Not shown");
    dialog.SetSongsMan(&empty);
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.treeSongs->RootNodeCount(), 0);
        EXPECT_TRUE(dialog.edSongListTitle->text().isEmpty());
        dialog.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(empty.Keywords.isEmpty());
}
