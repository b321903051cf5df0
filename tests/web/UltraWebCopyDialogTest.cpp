/*
 * Runs real copies against a loopback HTTP server with the progress dialog installed, and checks
 * what the dialog shows during a copy and whether it stays afterwards. The fixture sets the
 * dialog's factory before a test and clears it afterwards, with one item already queued in the
 * copier. Tests reach the dialog by searching the application's visible top-level widgets, and
 * read its labels from inside the copier's progress event or after the run.
 */
#include "web/widgets/UltraWebCopyDialog.h"

#include "BrowserTestApp.h"
#include "LoopbackHttpServer.h"
#include "QtPrinters.h"
#include "ScopedHandler.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A dialog that exists but is hidden counts as none, so nullptr stands for both not yet shown and
// already closed.
TUltraWebCopyDialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = dynamic_cast<TUltraWebCopyDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

class WebCopyDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureBrowserApp();
        InstallWebCopyDialog();
        ASSERT_TRUE(server.start());
        // Sizes are shown in thousands, so these 120000 bytes become the "120.00 Kb" that the
        // first test expects.
        server.setReply("/song.mp3", LoopbackHttpServer::file(QByteArray(120000, 's'), 60000));
        item = copy.Items().AddItem();
        item->URL = server.url("/song.mp3");
        item->TargetDir = folder.path();
        copy.ShowDialog = true;
    }

    void TearDown() override
    {
        SetWebCopyDialogFactory({});
        // The test with the open buttons leaves its dialog on screen. It is deleted here, while
        // the copier still exists, or the next test could find it.
        if (TUltraWebCopyDialog *dialog = shownDialog())
            delete dialog;
    }

    LoopbackHttpServer server;
    QTemporaryDir folder;
    TUltraWebCopy copy;
    TUltraWebCopyItem *item = nullptr;
};

} // namespace

TEST_F(WebCopyDialogTest, ShowsTheProgressAndOffersTheFileWhenDone)
{
    copy.ShowOpenFile = true;
    copy.ShowOpenFolder = true;
    QString fileLine, progressLine, rateLine;
    int percent = -1;
    testsupport::ScopedHandler onCopyProgress(copy.OnCopyProgress, [&](TUltraWebCopy *, int, qint64, qint64 position) {
        TUltraWebCopyDialog *dialog = shownDialog();
        // Takes a single snapshot, at the first report from half of the 120000 bytes on; percent
        // doubles as the marker, being -1 until then.
        if (!dialog || position < 60000 || percent >= 0)
            return;
        fileLine = dialog->Line(0)->text();
        progressLine = dialog->Line(1)->text();
        rateLine = dialog->Line(2)->text();
        percent = dialog->ProgressBar()->value();
        EXPECT_FALSE(dialog->OpenFileButton()->isEnabled());
    });
    copy.Execute();
    EXPECT_TRUE(item->Copied);
    EXPECT_EQ(fileLine, QStringLiteral("FileName: song.mp3"));
    EXPECT_TRUE(progressLine.startsWith(QStringLiteral("Progress: "))) << progressLine.toStdString();
    EXPECT_TRUE(progressLine.endsWith(QStringLiteral(" Of 120.00 Kb"))) << progressLine.toStdString();
    EXPECT_TRUE(rateLine.startsWith(QStringLiteral("Speed: ")));
    EXPECT_GE(percent, 50);

    TUltraWebCopyDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr) << "with open buttons the dialog stays";
    EXPECT_EQ(dialog->CancelButton()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog->OpenFileButton()->isEnabled());
    EXPECT_TRUE(dialog->OpenFolderButton()->isEnabled());
    EXPECT_TRUE(dialog->Line(3)->isVisible());
}

TEST_F(WebCopyDialogTest, ClosingTheDialogCancelsAThreadedCopy)
{
    // Hides the fourth line, which the first test expects to see.
    copy.ShowTime = false;
    bool cancelled = false;
    testsupport::ScopedHandler onCopyCancel(copy.OnCopyCancel, [&](TUltraWebCopy *) { cancelled = true; });
    copy.ExecuteThreaded();
    ASSERT_TRUE(testsupport::processEventsUntil([] { return shownDialog() != nullptr; }, 60000));
    EXPECT_FALSE(shownDialog()->Line(3)->isVisible());
    shownDialog()->CancelButton()->click();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return copy.CopyCompleted(); }, 60000));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(item->Copied);
    EXPECT_FALSE(QFile::exists(folder.filePath("song.mp3")));
    testsupport::processEventsUntil([] { return shownDialog() == nullptr; }, 10000);
    EXPECT_EQ(shownDialog(), nullptr);
}

TEST_F(WebCopyDialogTest, WithoutOpenButtonsTheDialogGoesAwayAtTheEnd)
{
    // Neither ShowOpenFile nor ShowOpenFolder is set in this test, so nothing holds the dialog
    // open once the copy ends.
    server.setReply("/song.mp3", LoopbackHttpServer::file(QByteArray(1000, 's')));
    copy.Execute();
    EXPECT_TRUE(item->Copied);
    testsupport::processEventsUntil([] { return shownDialog() == nullptr; }, 10000);
    EXPECT_EQ(shownDialog(), nullptr);
}
