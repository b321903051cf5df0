// The scan wizard over the real songs manager: a folder scan of MP3s made
// by ffmpeg, its stop, the close question and the held background scan.
#include "libraryui/ScanWizardWnd.h"

#include "FileDialogs.h"
#include "LogCapture.h"
#include "ScopedHandler.h"
#include "library/AlbumItems.h"
#include "library/FileScanner.h"
#include "library/SongsManagerFixture.h"
#include "libraryui/MediaShowPainters.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

// Runs action on the first modal widget of type W once it shows.
template <typename W> void whenModal(QObject *context, std::function<void(W *)> action)
{
    QTimer::singleShot(20, context, [context, action] {
        if (auto *modal = qobject_cast<W *>(QApplication::activeModalWidget())) {
            action(modal);
            return;
        }
        whenModal<W>(context, action);
    });
}

void answerQuestion(QObject *context, QMessageBox::ButtonRole role, bool *asked)
{
    whenModal<QMessageBox>(context, [role, asked](QMessageBox *box) {
        *asked = true;
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == role) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button of the role asked for";
    });
}

class ScanWizardTest : public SongsManagerTest
{
protected:
    // The progress the wizard showed when a file had just been added.
    struct Step
    {
        QString Count;
        int Bar;
        bool Held;
        bool operator==(const Step &other) const = default;
    };

    void SetUp() override
    {
        SongsManagerTest::SetUp();
        if (IsSkipped())
            return;
        // Four songs in two subfolders, beside a file that is no music.
        for (int i = 1; i <= 4; ++i)
            mp3(QString("Picked/sub%1/pick%2.mp3").arg(i % 2).arg(i), "Ann", "Picks", QString("Pick %1").arg(i));
        text("Picked/notes.txt", "not music");
        wizard = std::make_unique<TfmScanWizard>();
        wizard->SetSongsManager(songs.get());
        songs->OnRefreshMediaBrowser = [this](TMdrSongsManager *) {
            steps.append({wizard->labelScanCount->text(), wizard->pbScan->value(), songs->AllThreadPaused()});
            if (afterFile)
                afterFile(int(steps.size()));
        };
        wizard->OnProgress = [this](TfmScanWizard *) { counters.append(wizard->labelScanCount->text()); };
    }

    void TearDown() override
    {
        wizard.reset();
        SongsManagerTest::TearDown();
    }

    // Opens the wizard, chooses the folder scan of folder in its advanced
    // panel and starts it; returns when the dialog has closed.
    void runFolderScan(const QString &folder)
    {
        whenModal<TfmScanWizard>(&context, [folder](TfmScanWizard *shown) {
            shown->btnSwitch->click();
            shown->rgScanMode->button(1)->click();
            shown->edScanFolder->setText(folder);
            shown->btnBeginScan->click();
        });
        EXPECT_TRUE(wizard->Execute(0));
    }

    QStringList picksInLibrary() const
    {
        QStringList found;
        for (int i = 1; i <= 4; ++i)
            if (songTitled(QString("Pick %1").arg(i)))
                found.append(QString("Pick %1").arg(i));
        return found;
    }

    QObject context;
    std::unique_ptr<TfmScanWizard> wizard;
    QList<Step> steps;
    QStringList counters;
    std::function<void(int added)> afterFile;
};

TEST_F(ScanWizardTest, AFolderScanCountsDownAddsEverySongHoldsTheBackgroundScanAndCloses)
{
    // A second start while the scan runs is refused.
    afterFile = [this](int added) {
        if (added == 1)
            wizard->ScanFolder(root + "Picked/");
        EXPECT_FALSE(wizard->btnBeginScan->isEnabled());
        EXPECT_TRUE(wizard->btnStopScan->isEnabled());
    };
    // Without the trailing slash: the folder with one added.
    runFolderScan(root + "Picked");

    const QList<Step> expected = {{"3", 0, true}, {"2", 25, true}, {"1", 50, true}, {"0", 75, true}};
    EXPECT_EQ(steps, expected);
    // The counter starts at the number of music files and ends emptied.
    ASSERT_FALSE(counters.isEmpty());
    EXPECT_EQ(counters.mid(counters.indexOf("4"), 5), QStringList({"4", "3", "2", "1", "0"}));
    EXPECT_EQ(counters.last(), "");
    EXPECT_EQ(wizard->pbScan->value(), 0);
    EXPECT_EQ(picksInLibrary(), QStringList({"Pick 1", "Pick 2", "Pick 3", "Pick 4"}));
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_FALSE(wizard->Scanning());
    EXPECT_FALSE(songs->AllThreadPaused());
    EXPECT_TRUE(wizard->btnBeginScan->isEnabled());
    EXPECT_FALSE(wizard->btnStopScan->isEnabled());
}

TEST_F(ScanWizardTest, StopMidwayAddsTheCurrentFileEndsAndStaysOpen)
{
    afterFile = [this](int added) {
        // Pressed while the wizard handles events before the third file.
        if (added == 2)
            QTimer::singleShot(0, wizard->btnStopScan, &QPushButton::click);
    };
    bool stayedOpen = false;
    whenModal<TfmScanWizard>(&context, [this, &stayedOpen](TfmScanWizard *shown) {
        shown->btnSwitch->click();
        shown->rgScanMode->button(1)->click();
        shown->edScanFolder->setText(root + "Picked/");
        shown->btnBeginScan->click();
        // The folder scan has returned: the dialog is still up, emptied.
        stayedOpen = shown->isVisible();
        EXPECT_EQ(shown->labelScanCount->text(), "");
        EXPECT_EQ(shown->edScanFileName->text(), "");
        EXPECT_EQ(shown->pbScan->value(), 0);
        EXPECT_TRUE(shown->btnBeginScan->isEnabled());
        EXPECT_FALSE(songs->AllThreadPaused());
        shown->btnClose->click();
    });
    EXPECT_TRUE(wizard->Execute(0));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(steps.size(), 3);
    EXPECT_EQ(picksInLibrary().size(), 3);
    EXPECT_FALSE(wizard->isVisible());
}

TEST_F(ScanWizardTest, ClosingAnsweredNoScansOn)
{
    bool asked = false;
    afterFile = [this, &asked](int added) {
        if (added == 1) {
            answerQuestion(&context, QMessageBox::NoRole, &asked);
            QTimer::singleShot(0, wizard->btnClose, &QPushButton::click);
        }
    };
    runFolderScan(root + "Picked/");
    EXPECT_TRUE(asked);
    EXPECT_EQ(steps.size(), 4);
    EXPECT_EQ(picksInLibrary().size(), 4);
    EXPECT_FALSE(wizard->isVisible());
}

TEST_F(ScanWizardTest, ClosingAnsweredYesStopsAfterTheCurrentFileAndCloses)
{
    bool asked = false;
    afterFile = [this, &asked](int added) {
        if (added == 1) {
            answerQuestion(&context, QMessageBox::YesRole, &asked);
            QTimer::singleShot(0, wizard->btnClose, &QPushButton::click);
        }
    };
    runFolderScan(root + "Picked/");
    EXPECT_TRUE(asked);
    EXPECT_EQ(steps.size(), 2);
    EXPECT_EQ(picksInLibrary().size(), 2);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_FALSE(wizard->Scanning());
    EXPECT_FALSE(songs->AllThreadPaused());
}

TEST_F(ScanWizardTest, TheBackgroundScanIsHeldWhileTheFolderScanRunsAndGoesOnAfter)
{
    ScopedEnv env;
    useTestHome(env, root + "home/", root + "systemp", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    TUltraScanFrame *frame = center->LocalMan()->ScanFrame();
    frame->Volumes.MountInfo = QString("1 0 8:1 / %1 rw - ext4 /dev/x1 rw\n").arg(root + "disk");
    frame->Volumes.SysPath = root + "nosys";
    // Enough folders that the walk is still going when the wizard starts.
    for (int i = 0; i < 300; ++i)
        QDir().mkpath(root + QString("disk/walk/d%1").arg(i));
    mp3("disk/walk/d299/late.mp3", "Bob", "Walked", "Walked");

    TMdrLocalManager *local = center->LocalMan();
    QList<bool> frameHeld;
    afterFile = [&](int) {
        if (local->Scanning.load())
            frameHeld.append(frame->Paused());
    };
    songs->StartScan();
    runFolderScan(root + "Picked/");
    EXPECT_EQ(picksInLibrary().size(), 4);
    EXPECT_FALSE(frameHeld.contains(false));
    EXPECT_FALSE(frame->Paused());
    // Resumed: the walk reaches its end and its find lands in the library.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !local->Scanning.load(); }, 120000));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return songs->PendingFiles() == 0; }, 120000));
    EXPECT_NE(songTitled("Walked"), nullptr);
}

TEST_F(ScanWizardTest, ACoverBesideTheMusicIsTheAlbumsAfterAFolderRescan)
{
    runFolderScan(root + "Picked/");
    ASSERT_NE(albumNamed("Picks"), nullptr);
    EXPECT_TRUE(albumNamed("Picks")->CoverFileName().isEmpty());

    // A cover put beside the songs of one folder, then the folder scanned
    // again: the album takes it and its views show it.
    QImage green(120, 90, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    const QString cover = root + "Picked/sub0/cover.jpg";
    ASSERT_TRUE(green.save(cover));
    counters.clear();
    runFolderScan(root + "Picked/");
    TMdrAlbumItem *picks = albumNamed("Picks");
    ASSERT_NE(picks, nullptr);
    EXPECT_EQ(picks->CoverFileName(), cover);
    const QImage shown = MediaShowCover(picks->Cover, picks->CheckCoverFile());
    ASSERT_FALSE(shown.isNull());
    EXPECT_NEAR(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)).green(), 200, 8);
    // The picture was no step of the count.
    EXPECT_TRUE(counters.contains("4"));
    EXPECT_FALSE(counters.contains("5"));
    // And a cover there before the first scan goes at once: a new album.
    mp3("Fresh/one.mp3", "Cid", "Fresh", "Fresh One");
    ASSERT_TRUE(green.save(root + "Fresh/Folder.jpg"));
    runFolderScan(root + "Fresh/");
    ASSERT_NE(albumNamed("Fresh"), nullptr);
    EXPECT_EQ(albumNamed("Fresh")->CoverFileName(), root + "Fresh/Folder.jpg");
}

TEST_F(ScanWizardTest, MusicWithANameNoTextCanHoldIsCountedAndNamed)
{
    // A Latin-1 name under UTF-8, of a song and of a folder: no QString
    // names them, so they cannot be added; a text file beside is no music.
    const QByteArray folder = QFile::encodeName(root + "Picked/");
    mp3("Picked/latin.mp3", "Ann", "Picks", "Latin");
    text("Picked/other.txt", "not music");
    const std::pair<QByteArray, QByteArray> renames[] = {
        {"latin.mp3", "caf\xE9.mp3"}, {"sub1", "d\xEEr"}, {"other.txt", "n\xF6te.txt"}};
    for (const auto &[from, to] : renames)
        ASSERT_EQ(std::rename((folder + from).constData(), (folder + to).constData()), 0);
    // Named back at the end: no QString can remove them.
    const auto nameBack = qScopeGuard([&] {
        for (const auto &[from, to] : renames)
            std::rename((folder + to).constData(), (folder + from).constData());
    });

    testsupport::LogCapture log;
    runFolderScan(root + "Picked/");
    // The songs of sub0 are added; the two songs below "d\xEEr" and the
    // Latin-1 song are named.
    EXPECT_EQ(picksInLibrary(), QStringList({"Pick 2", "Pick 4"}));
    QStringList unnamed = wizard->UnnamedFiles();
    unnamed.sort();
    EXPECT_EQ(unnamed, QStringList({root + "Picked/caf\\xE9.mp3", root + "Picked/d\\xEEr/pick1.mp3",
                                    root + "Picked/d\\xEEr/pick3.mp3"}));
    EXPECT_TRUE(log.contains(QString(root + "Picked/caf\\xE9.mp3").toStdString()));
    EXPECT_EQ(log.count("not added, its name is not valid"), 3);
    // A new opening starts with none.
    whenModal<TfmScanWizard>(&context, [](TfmScanWizard *shown) { shown->btnClose->click(); });
    wizard->Execute(0);
    EXPECT_TRUE(wizard->UnnamedFiles().isEmpty());
}

TEST_F(ScanWizardTest, EveryOpeningIsSimpleAndContinueRestartsTheWholeComputerScan)
{
    ScopedEnv env;
    useTestHome(env, root + "home/", root + "systemp", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    TMdrLocalManager *local = center->LocalMan();
    local->ScanFrame()->Volumes.MountInfo = QString("1 0 8:1 / %1 rw - ext4 /dev/x1 rw\n").arg(root + "Picked");
    local->ScanFrame()->Volumes.SysPath = root + "nosys";
    ASSERT_TRUE(platform::IniFile(local->IniFileName).setValue(u"Scan Local Computer", u"ScanMode", u"1"));
    local->MyComputerScanned.store(true);

    // Left in the advanced layout with the folder chosen.
    whenModal<TfmScanWizard>(&context, [](TfmScanWizard *shown) {
        EXPECT_FALSE(shown->Advanced());
        EXPECT_EQ(shown->height(), TfmScanWizard::SimpleHeight);
        shown->btnSwitch->click();
        EXPECT_EQ(shown->btnSwitch->text(), "<<");
        EXPECT_EQ(shown->height(), TfmScanWizard::SimpleHeight + TfmScanWizard::AdvanceHeight);
        shown->rgScanMode->button(1)->click();
        EXPECT_TRUE(shown->edScanFolder->isVisible());
        shown->btnClose->click();
    });
    wizard->Execute(0);

    whenModal<TfmScanWizard>(&context, [](TfmScanWizard *shown) {
        EXPECT_FALSE(shown->Advanced());
        EXPECT_EQ(shown->btnSwitch->text(), ">>");
        EXPECT_TRUE(shown->btnContinue->isVisible());
        EXPECT_EQ(shown->ScanMode(), 0);
        EXPECT_FALSE(shown->edScanFolder->isVisibleTo(shown));
        shown->rgScanMode->button(1)->click();
        shown->btnContinue->click();
    });
    wizard->Execute(1);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(local->ScanMode.load(), lfsmMyComputer);
    EXPECT_EQ(platform::IniFile(local->IniFileName).value(u"Scan Local Computer", u"ScanMode").value_or(""), "0");
    // The scanned mark was forgotten: the walk finds the folder's songs.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !local->Scanning.load(); }, 120000));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return songs->PendingFiles() == 0; }, 120000));
    EXPECT_EQ(picksInLibrary().size(), 4);
}

// A chosen folder that is not there, as a click into the field makes it
// (the home folder with a typed path behind it, "<home>//<folder>"), or
// none: the wizard says so, stays open and scans nothing; the message goes
// with the next edit. Ticking "The chosen folder" and the message move no
// control under the pointer.
TEST_F(ScanWizardTest, AChosenFolderThatIsNotThereIsToldAndNothingIsScanned)
{
    runFolderScan(root + "Picked");
    ASSERT_EQ(picksInLibrary().size(), 4);
    const QStringList before = describe();
    steps.clear();

    bool told = false;
    whenModal<TfmScanWizard>(&context, [&](TfmScanWizard *shown) {
        shown->btnSwitch->click();
        QApplication::processEvents();
        const auto places = [shown] {
            QList<QRect> rects;
            for (QWidget *control : std::initializer_list<QWidget *>{shown->btnSelectFolder, shown->edScanFileName,
                                                                     shown->pbScan, shown->btnBeginScan})
                rects.append(QRect(control->mapTo(shown, QPoint(0, 0)), control->size()));
            return rects;
        };
        const QList<QRect> placed = places();
        shown->rgScanMode->button(1)->click();
        QApplication::processEvents();
        EXPECT_TRUE(shown->edScanFolder->isVisible());
        EXPECT_EQ(places(), placed) << "the folder field takes no control's place";
        EXPECT_FALSE(shown->lbFolderMissing->isVisible());

        shown->edScanFolder->setText(QDir::homePath() + "/" + root + "Picked");
        shown->btnBeginScan->click();
        QApplication::processEvents();
        told = shown->lbFolderMissing->isVisible();
        EXPECT_EQ(shown->lbFolderMissing->text(), "The folder does not exist.");
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(shown->btnBeginScan->isEnabled());
        EXPECT_EQ(places(), placed) << "the message moves no control";

        shown->edScanFolder->clear();
        EXPECT_FALSE(shown->lbFolderMissing->isVisible()) << "an edit takes the message away";
        shown->btnBeginScan->click();
        EXPECT_TRUE(shown->lbFolderMissing->isVisible()) << "no folder at all";
        shown->edScanFolder->setText(root + "Picked/notes.txt");
        shown->btnBeginScan->click();
        EXPECT_TRUE(shown->lbFolderMissing->isVisible()) << "a file is no folder";
        shown->btnClose->click();
    });
    wizard->Execute(0);
    EXPECT_TRUE(told);
    EXPECT_TRUE(steps.isEmpty()) << "no file was added";
    EXPECT_EQ(describe(), before);

    // The next opening starts without the message.
    whenModal<TfmScanWizard>(&context, [](TfmScanWizard *shown) {
        shown->btnSwitch->click();
        EXPECT_FALSE(shown->lbFolderMissing->isVisible());
        shown->btnClose->click();
    });
    wizard->Execute(0);
}

TEST_F(ScanWizardTest, TheFolderDialogPicksIntoTheEdit)
{
    // The edit starts at home.
    EXPECT_EQ(wizard->edScanFolder->text(), QDir::homePath() + "/");
    QDir().mkpath(root + "chosen");
    QString startSeen = "unset";
    testsupport::ScopedHandler onChooseFolder(wizard->ChooseFolder, [&](QWidget *, const QString &start) {
        startSeen = start;
        return root + "chosen";
    });
    wizard->edScanFolder->setText(root + "missing");
    wizard->SelectFolder();
    EXPECT_EQ(startSeen, "");
    EXPECT_EQ(wizard->edScanFolder->text(), root + "chosen");
    wizard->SelectFolder();
    EXPECT_EQ(startSeen, root + "chosen");

    // The real chooser: a folder dialog opened on the edit's folder.
    wizard->ChooseFolder = &TfmScanWizard::PickFolder;
    QDir().mkpath(root + "chosen/inner");
    bool shown = false;
    whenModal<QFileDialog>(&context, [&](QFileDialog *dialog) {
        shown = true;
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(root + "chosen").absolutePath());
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        testsupport::chooseInFileDialog(dialog, root + "chosen/inner");
    });
    wizard->SelectFolder();
    EXPECT_TRUE(shown);
    EXPECT_EQ(QDir(wizard->edScanFolder->text()).absolutePath(), QDir(root + "chosen/inner").absolutePath());
}

} // namespace
