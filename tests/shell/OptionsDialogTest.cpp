// The options dialog offscreen in a temporary home: what it writes, and
// what it leaves as it was.

#include "shell/OptionsDlg.h"

#include "controls/GlobalResource.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraWebProxy.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/DownMain.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/TargetFolderHistory.h"

#include "ImageAssertions.h"
#include "MainWindowFixture.h"
#include "ScopedHandler.h"
#include "ShellTestHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Reads a whole file. One that can't be opened gives the marker "<missing>", so a before-and-after
// comparison tells an absent file from an empty one.
QByteArray optionsFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The sections of an ini file, each with its lines as written.
QMap<QString, QString> optionsIniSections(const QString &path)
{
    // The map keeps its keys sorted, so two files compare equal section by section whatever order
    // the sections were written in. Lines before the first header go under the empty name, and a
    // section without lines gets no entry.
    QMap<QString, QString> sections;
    QString current;
    for (const QByteArray &line : optionsFileBytes(path).split('\n')) {
        // Trimming also takes off a carriage return, so both kinds of line ending compare the
        // same. A header "[Lyrics]" then has 8 characters, and the 6 between the brackets become
        // the section name.
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(u'[') && text.endsWith(u']'))
            current = text.mid(1, text.size() - 2);
        else if (!text.isEmpty())
            sections[current] += text + u'\n';
    }
    return sections;
}

// Gives each test its own home, a saved options file and a dialog that works on the fixture's
// folder history. A test acts on the dialog through execute(), then looks at the files, the
// settings and the history that are left.
class OptionsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saving first gives the tests an options file to compare with. Startup is switched off
        // because its default is on, while a new home has no autostart entry.
        MediaSettings->GeneralSetting->RunMeWhenStartup = false;
        ASSERT_TRUE(MediaSettings->SaveAll());
        stored = MediaSettings->DownloadSetting->GetDownloadTargetFolder();
        // The history ends up knowing a second folder besides the stored one, with the stored one
        // selected again, so a test can see the selection move away and come back.
        history.SelectFolder(stored);
        history.SelectFolder(home.folder(QStringLiteral("other")));
        history.SelectFolder(stored);
        // Set after the selections above, so that historyChanges counts only what happens during
        // the test.
        history.OnChange = [this](TMdrTargetFolderHistoryItem *) { ++historyChanges; };
        dialog = std::make_unique<TfmOptions>(&history);
    }

    // Runs the dialog; inside runs while it is shown.
    bool execute(const std::function<void()> &inside)
    {
        // Execute() blocks until the dialog closes, so the work is queued beforehand on a zero
        // timer, which fires once the dialog's own event loop runs. The result is true after OK
        // and false after Cancel or a rejection.
        bool ran = false;
        QTimer::singleShot(0, dialog.get(), [&] {
            EXPECT_TRUE(dialog->isVisible());
            inside();
            ran = true;
            // Closes the dialog when inside pressed neither OK nor Cancel, or left early through a
            // failed ASSERT, which returns from the lambda alone. Without this Execute() would go
            // on waiting.
            if (dialog->isVisible())
                dialog->reject();
        });
        const bool ok = dialog->Execute();
        // Catches an Execute() that came back without running its event loop; the checks within
        // inside would otherwise be skipped unnoticed.
        EXPECT_TRUE(ran);
        return ok;
    }

    QString iniPath() const { return MediaSettings->OptionsFileName(); }
    QString shippedEngines() const
    {
        // The language folder's name brings its own trailing slash, as nothing is put between it
        // and "Engines/".
        return ShippedDataPath + UltraGlobalRes()->GetLanguageFolderName() + QStringLiteral("Engines/");
    }

    // Members are destroyed in reverse order: the dialog first, then the history it points to, and
    // the home with its folders last. Keep this order when adding fields.
    shell_test::ShellHome home;
    TMdrTargetFolderHistoryItem history;
    int historyChanges = 0;
    // The download folder as the settings return it, so later comparisons use the same spelling of
    // the path.
    QString stored;
    std::unique_ptr<TfmOptions> dialog;
};

TEST_F(OptionsDialog, OkWithoutChangesWritesNothing)
{
    const QByteArray ini = optionsFileBytes(iniPath());
    const QString engines = shippedEngines();
    const QByteArray urls = optionsFileBytes(engines + QStringLiteral("BadUrlFilters.txt"));
    const QByteArray titles = optionsFileBytes(engines + QStringLiteral("BadTitleFilters.txt"));
    // With a wrong path both readings would be the marker and compare equal, so the test first
    // makes sure that there is a file to watch.
    ASSERT_NE(urls, QByteArray("<missing>"));

    EXPECT_TRUE(execute([&] {
        EXPECT_FALSE(dialog->Changed()) << "filling the pages is no change";
        EXPECT_FALSE(dialog->windowTitle().endsWith(QStringLiteral(" - *")));
        dialog->btnOk->click();
    }));
    EXPECT_EQ(optionsFileBytes(iniPath()), ini);
    EXPECT_EQ(optionsFileBytes(engines + QStringLiteral("BadUrlFilters.txt")), urls);
    EXPECT_EQ(optionsFileBytes(engines + QStringLiteral("BadTitleFilters.txt")), titles);
    EXPECT_FALSE(QFileInfo::exists(AppPath + QStringLiteral("Languages"))) << "no copy of the shipped data was made";
}

TEST_F(OptionsDialog, AnAppliedLyricColourRewritesOnlyItsSectionAndCancelKeepsIt)
{
    // Taken by section, as Apply may rewrite the lyric settings but has to leave every other
    // section with the same lines.
    const QMap<QString, QString> before = optionsIniSections(iniPath());
    const QByteArray urls = optionsFileBytes(shippedEngines() + QStringLiteral("BadUrlFilters.txt"));
    const QString caption = dialog->windowTitle();

    EXPECT_FALSE(execute([&] {
        dialog->csLyricNormalFontColor->SetWinColor(0x123456);
        EXPECT_EQ(dialog->windowTitle(), caption + QStringLiteral(" - *"));
        // Compared for equality, not as a bit test: the colour must mark the lyric group and no
        // other.
        EXPECT_EQ(dialog->ChangedGroups(), unsigned(TfmOptions::ogLyric));
        dialog->btnApply->click();
        EXPECT_EQ(dialog->windowTitle(), caption) << "the marker goes with the save";
        EXPECT_TRUE(dialog->isVisible()) << "Apply keeps the dialog open";
        dialog->btnCancel->click();
    }));

    const QMap<QString, QString> after = optionsIniSections(iniPath());
    // The same section names on both sides are needed before the loop, because looking up a
    // missing key in a const map yields an empty string, not an error.
    ASSERT_EQ(after.keys(), before.keys());
    for (const QString &section : before.keys()) {
        if (section == QStringLiteral("Lyrics"))
            EXPECT_NE(after[section], before[section]);
        else
            EXPECT_EQ(after[section], before[section]) << section.toStdString();
    }
    // The file holds the colour as a decimal number: 0x123456 is written as 1193046.
    EXPECT_TRUE(after[QStringLiteral("Lyrics")].contains(QStringLiteral("NormalLineFontColor=%1\n").arg(0x123456)));
    EXPECT_EQ(optionsFileBytes(shippedEngines() + QStringLiteral("BadUrlFilters.txt")), urls);

    // A second settings object reads the file again, so the check is on what reached the disk and
    // not on the values in memory.
    TMdrMediaSettings reread;
    reread.SetOptionsFileName(iniPath());
    reread.LoadAll();
    EXPECT_EQ(reread.LyricSetting->NormalLineFontColor, 0x123456u) << "Cancel does not undo Apply";
}

// Runs inspect on the modal dialog of type Dialog that a click on button
// opens, then cancels it.
template <typename Dialog> bool inspectDialogOf(QAbstractButton *button, const std::function<void(Dialog &)> &inspect)
{
    // The click does not return while the modal dialog is open, so a timer started before it has
    // to find the dialog from inside the nested event loop. If no such dialog comes up, the click
    // returns at once and the result is false.
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        // The options dialog is itself modal and is what the first ticks may find. The cast gives
        // null for it, and the timer tries again 20 ms later.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before inspect runs, as inspect may handle events and a further tick would then
        // start it a second time.
        poll.stop();
        seen = true;
        inspect(*dialog);
        dialog->reject();
    });
    poll.start();
    button->click();
    return seen;
}

// The largest difference in any one channel, from 0 to 255, with alpha left out. 0x102030 and
// 0x142228 differ by 4, 2 and 8, so their distance is 8.
int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// How a label is drawn in a picture of its window: the colour most of its
// cell has (its background), and the pixel nearest to ink (its text).
struct LabelDrawn
{
    QRgb background = 0;
    QRgb nearestInk = 0;
};

// Goes over the cell once, counting each colour and keeping the pixel closest to ink. The cell is
// in the picture's own pixels, must lie inside it and must not be empty, since the most frequent
// colour is read without a check.
LabelDrawn labelDrawn(const QImage &window, const QRect &cell, QRgb ink)
{
    std::map<QRgb, int> counts;
    LabelDrawn drawn;
    // One more than the largest possible distance, so the first pixel is taken whatever its
    // colour.
    int nearest = 256;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            // Alpha is set to opaque, so that pixels of the same colour are counted together.
            const QRgb pixel = window.pixel(x, y) | 0xFF000000u;
            ++counts[pixel];
            if (const int distance = colourDistance(pixel, ink); distance < nearest) {
                nearest = distance;
                drawn.nearestInk = pixel;
            }
        }
    // Text covers less of a label than its background does, so the most frequent colour is the
    // background. On a tie the lowest colour value wins, as the map is sorted.
    drawn.background =
        std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
    return drawn;
}

// Every colour button of the Lyric page, at a dark and at a light colour:
// the colour dialog it opens draws its labels (Hue, Red, HTML, Basic
// colors, ...) in the palette's text colour on its window colour, not in
// the button's colour.
TEST_F(OptionsDialog, ColourDialogsReadInThePalettesColoursWhateverTheButtonsColour)
{
    struct Colour
    {
        const char *name;
        quint32 winColor; // 0x00BBGGRR
    };
    const Colour colours[] = {
        {"black", 0x000000}, {"dark green", 0x004000}, {"white", 0xFFFFFF}, {"light yellow", 0x80FFFF}};
    EXPECT_FALSE(execute([&] {
        dialog->pcOptions->setCurrentIndex(4);
        for (TOptionsColorSelector *button :
             {dialog->csLyricNormalFontColor, dialog->csLyricFocusFontColor, dialog->csLyricBkgndColor}) {
            for (const Colour &colour : colours) {
                SCOPED_TRACE(button->objectName().toStdString() + " at " + colour.name);
                button->SetWinColor(colour.winColor);
                QApplication::processEvents();
                const QImage face = button->grab().toImage();
                // The lowest byte is red and the third is blue, the reverse of QRgb. Light yellow,
                // 0x80FFFF, becomes red 255, green 255, blue 128.
                const QColor shown(qRgb(colour.winColor & 0xFF, colour.winColor >> 8 & 0xFF, colour.winColor >> 16));
                // The sample is taken 4 logical pixels from the left edge at half height. The
                // picture is in device pixels, so the 4 is scaled while the height already is in
                // them.
                EXPECT_TRUE(
                    testing_support::PixelIs(face, 4 * face.devicePixelRatio(), face.height() / 2, shown.rgb(), 2))
                    << "the button shows its colour";
                const bool seen = inspectDialogOf<QColorDialog>(button, [](QColorDialog &colours) {
                    const QImage picture = colours.grab().toImage();
                    const qreal scale = picture.devicePixelRatio();
                    int checked = 0;
                    for (QLabel *label : colours.findChildren<QLabel *>()) {
                        // Hidden or blank labels have no text in the picture to measure.
                        if (!label->isVisible() || label->text().trimmed().isEmpty())
                            continue;
                        // The application's palette for this kind of widget, not the label's own:
                        // a label inherits from its parents, so its own palette could carry the
                        // button's colour and the check would agree with the very mistake it looks
                        // for.
                        const QPalette palette = QApplication::palette(label);
                        const QRgb window = palette.color(QPalette::Window).rgb();
                        const QRgb text = palette.color(QPalette::WindowText).rgb();
                        const QRect cell(label->mapTo(&colours, QPoint(0, 0)), label->size());
                        // Widget positions are logical and the picture is in device pixels. At a
                        // ratio of 2, a cell of 40 by 12 at (10, 20) is looked up as 80 by 24 at
                        // (20, 40).
                        const LabelDrawn drawn = labelDrawn(
                            picture, QRectF(QPointF(cell.topLeft()) * scale, QSizeF(cell.size()) * scale).toRect(),
                            text);
                        // The skin draws the window's colour with a grain.
                        EXPECT_LE(colourDistance(drawn.background, window), 16)
                            << label->text().toStdString() << " on "
                            << testing_support::ColorText(drawn.background).toStdString() << ", the window colour is "
                            << testing_support::ColorText(window).toStdString();
                        // Wider than the background's limit, because thin smoothed strokes may
                        // have no pixel in the full text colour.
                        EXPECT_LE(colourDistance(drawn.nearestInk, text), 64)
                            << label->text().toStdString() << " drawn at best in "
                            << testing_support::ColorText(drawn.nearestInk).toStdString() << ", the text colour is "
                            << testing_support::ColorText(text).toStdString();
                        ++checked;
                    }
                    // Keeps the test from passing when the loop found no labels, or only a few of
                    // them.
                    EXPECT_GE(checked, 9) << "Hue, Sat, Val, Red, Green, Blue, HTML, Basic and Custom colors";
                    // This asks about the whole test so far, so after one failure the dialogs
                    // opened later are dumped too.
                    if (::testing::Test::HasFailure())
                        testing_support::DumpImage(picture, QStringLiteral("colour-dialog"));
                });
                EXPECT_TRUE(seen);
                EXPECT_EQ(button->WinColor(), colour.winColor) << "cancelled, the colour stays";
            }
        }
        dialog->btnCancel->click();
    }));
}

// The font button names the face the lyric window draws with, and the font
// dialog opens at it: a Windows face kept in the settings is its stand-in.
TEST_F(OptionsDialog, TheFontDialogOpensAtTheFontTheButtonNames)
{
    EXPECT_FALSE(execute([&] {
        dialog->pcOptions->setCurrentIndex(4);
        QFont kept(QStringLiteral("新宋体"));
        kept.setPointSize(11);
        dialog->SetLyricFont(kept);
        // The settings keep one face while the button names the one drawn in its place. The rest
        // of the test relies on this text, hence the ASSERT.
        ASSERT_EQ(dialog->btnLyricFont->text(), QStringLiteral("WenQuanYi Micro Hei, 11"));
        QFont opened;
        // The font is copied out while the font dialog is open, since the dialog is cancelled as
        // soon as the inspection ends.
        EXPECT_TRUE(inspectDialogOf<QFontDialog>(dialog->btnLyricFont,
                                                 [&](QFontDialog &fonts) { opened = fonts.currentFont(); }));
        EXPECT_EQ(opened.family(), QStringLiteral("WenQuanYi Micro Hei"));
        EXPECT_EQ(opened.pointSize(), 11);
        EXPECT_EQ(dialog->LyricFont().family(), QStringLiteral("新宋体")) << "cancelled, the kept face stays";
        // Neither a font set from code nor a cancelled font dialog counts as a change by the user.
        EXPECT_FALSE(dialog->Changed());
        dialog->btnCancel->click();
    }));
}

// Sizes round down to an item of the box. 3670016 bytes are 3.5 MB and give item 1, which stands
// for 2 MB; one byte under 2 MB gives item 0. Zero and negative sizes stay at the first item, and
// sizes past 10 MB at the last, item 5.
TEST_F(OptionsDialog, SizeBoxesMapBytesToItemsAndBack)
{
    EXPECT_EQ(TfmOptions::SizeItemOfBytes(3670016), 1);
    EXPECT_EQ(TfmOptions::SizeItemOfBytes(0), 0);
    EXPECT_EQ(TfmOptions::SizeItemOfBytes(-5), 0);
    EXPECT_EQ(TfmOptions::SizeItemOfBytes(2097151), 0);
    EXPECT_EQ(TfmOptions::SizeItemOfBytes(2097152), 1);
    EXPECT_EQ(TfmOptions::SizeItemOfBytes(10485760), 5);
    // Needs 64-bit arithmetic: cut down to 32 bits this size would be 0 and land on the first
    // item.
    EXPECT_EQ(TfmOptions::SizeItemOfBytes(qint64(1) << 40), 5);
    EXPECT_EQ(TfmOptions::BytesOfSizeItem(0), 1048576);
    EXPECT_EQ(TfmOptions::BytesOfSizeItem(3), 6291456);

    // These are set after the fixture built the dialog, so the texts checked below also show that
    // the pages are filled when the dialog is executed.
    MediaSettings->DirectPlaySetting->CacheFileLimitMiniSize_MP3 = 3670016;
    MediaSettings->DirectPlaySetting->CacheFileLimitLargeSize_MP3 = 99 * 1048576;
    MediaSettings->DownloadSetting->MoveSongsToNewFolder = true;
    EXPECT_TRUE(execute([&] {
        EXPECT_EQ(dialog->cbMP3LimitMinSize->currentText(), QStringLiteral("2M ( 64 bps )"));
        EXPECT_EQ(dialog->cbMP3LimitMaxSize->currentText(), QStringLiteral("10M ( 320 bps )"));
        // Clicked twice, the box ends as it began, but the page has been touched. OK without a
        // change writes nothing, and here it has to store what the size boxes show.
        dialog->cbAfterStartupDownloadCachesCleared->click();
        dialog->cbAfterStartupDownloadCachesCleared->click();
        dialog->btnOk->click();
    }));
    // The stored sizes are now those of the items shown: 3.5 MB went down to 2 MB, and 99 MB to 10
    // MB.
    EXPECT_EQ(MediaSettings->DirectPlaySetting->CacheFileLimitMiniSize_MP3, 2097152);
    EXPECT_EQ(MediaSettings->DirectPlaySetting->CacheFileLimitLargeSize_MP3, 10485760);
    EXPECT_FALSE(MediaSettings->DownloadSetting->MoveSongsToNewFolder) << "the hidden box stores False";
    // The filter lists were not changed: no copy of them hides the shipped ones.
    EXPECT_FALSE(QFileInfo::exists(AppPath + QStringLiteral("Languages")));
    EXPECT_EQ(TfmOptions::UrlFiltersFile(false), shippedEngines() + QStringLiteral("BadUrlFilters.txt"));
}

TEST_F(OptionsDialog, APickedFolderIsForgottenOnCancel)
{
    const QString picked = home.folder(QStringLiteral("picked"));
    // Answers in place of a folder chooser, which would wait for a user.
    testsupport::ScopedHandler onSelectFolder(dialog->OnSelectFolder, [&](const QString &title, const QString &) {
        EXPECT_EQ(title, QStringLiteral("Select Download Folder"));
        return picked;
    });
    EXPECT_FALSE(execute([&] {
        dialog->btnSelectDownloadPath->click();
        EXPECT_EQ(dialog->cbDownloadTargetFolder->currentText(), picked);
        // Picking selects the folder in the shared history at once, before OK, which is why Cancel
        // has something to take back.
        EXPECT_EQ(history.ItemIndex(), history.IndexOfFolder(picked));
        EXPECT_TRUE(dialog->ChangedGroups() & TfmOptions::ogDownload);
        // Picking may have called the listener already; from here only the calls made by Cancel
        // count.
        historyChanges = 0;
        dialog->btnCancel->click();
    }));
    EXPECT_EQ(MediaSettings->DownloadSetting->GetDownloadTargetFolder(), stored);
    EXPECT_EQ(history.ItemIndex(), history.IndexOfFolder(stored));
    // If the folder were unknown, both sides of the check above could be the same negative index,
    // so the index itself is checked too.
    EXPECT_GE(history.ItemIndex(), 0);
    EXPECT_EQ(historyChanges, 1) << "the history tells its listeners";
}

TEST_F(OptionsDialog, TheSameFolderWithATrailingSlashIsNoNewFolder)
{
    const QString folder = home.folder(QStringLiteral("Songs"));
    MediaSettings->DownloadSetting->SetDownloadTargetFolder(folder + u'/');
    // Read back instead of assumed, so the later comparison holds for whatever form the settings
    // give the path.
    const QString kept = MediaSettings->DownloadSetting->GetDownloadTargetFolder();
    const int count = history.Count();
    EXPECT_TRUE(execute([&] {
        dialog->cbDownloadTargetFolder->setEditText(folder);
        // Typing marks a change even though the text names the same folder; the two paths are
        // matched only when OK is pressed, and then neither settings nor history move.
        EXPECT_TRUE(dialog->Changed());
        dialog->btnOk->click();
    }));
    EXPECT_EQ(MediaSettings->DownloadSetting->GetDownloadTargetFolder(), kept);
    EXPECT_EQ(history.Count(), count);

    // Letter case counts, as the file system sees it.
    const QString other = home.folder(QString()) + QStringLiteral("/songs");
    EXPECT_TRUE(execute([&] {
        dialog->cbDownloadTargetFolder->setEditText(other);
        dialog->btnOk->click();
    }));
    // The settings keep a cleaned path with one slash at its end; cleaning also folds a double
    // slash that joining the two parts may have left.
    EXPECT_EQ(MediaSettings->DownloadSetting->GetDownloadTargetFolder(), QDir::cleanPath(other) + u'/');
    EXPECT_TRUE(QFileInfo(other).isDir()) << "a new folder is made";
    EXPECT_EQ(history.Count(), count + 1);
}

TEST_F(OptionsDialog, TheProxyPasswordIsNeverShown)
{
    MediaSettings->GeneralSetting->Proxy().SetProxyPassword(QStringLiteral("secret"));
    // No button is pressed here, so execute() rejects the dialog and the result is false. The
    // field holds the real password, and its echo mode alone hides it on screen.
    EXPECT_FALSE(execute([&] {
        EXPECT_EQ(dialog->edProxyPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog->edProxyPassword->text(), QStringLiteral("secret"));
    }));
}

TEST_F(OptionsDialog, TheAutostartEntryComesAndGoes)
{
    const QString entry = TUltraShell::AutostartFile(QStringLiteral("KAVO"));
    // Stops the test before it writes or deletes anything if the entry would lie outside the
    // configuration folder set in the environment.
    ASSERT_TRUE(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME"))) << entry.toStdString();
    ASSERT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(execute([&] {
        dialog->cbAutoStartWhenSystemStartup->click();
        dialog->btnOk->click();
    }));
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(MediaSettings->GeneralSetting->RunMeWhenStartup);
    // A line of the entry has to end with the -s argument, so the line break is part of the text
    // searched for.
    EXPECT_TRUE(optionsFileBytes(entry).contains(" -s\n")) << optionsFileBytes(entry).toStdString();
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    // False also when the program could not be started, so desktop-file-validate has to be
    // installed where the tests run.
    ASSERT_TRUE(validate.waitForFinished(60000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();

    // The same dialog is run a second time: it must show the box ticked now that the entry exists,
    // and unticking it removes the file.
    EXPECT_TRUE(execute([&] {
        EXPECT_TRUE(dialog->cbAutoStartWhenSystemStartup->isChecked());
        dialog->cbAutoStartWhenSystemStartup->click();
        dialog->btnOk->click();
    }));
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(OptionsDialog, OnAFreshInstallTheBoxShowsNoEntryAndOnlyTickingItWritesOne)
{
    // The setting's default asks for the entry; none exists yet.
    MediaSettings->GeneralSetting->RunMeWhenStartup = true;
    const QString entry = TUltraShell::AutostartFile(QStringLiteral("KAVO"));
    ASSERT_FALSE(QFileInfo::exists(entry));
    // Starts with the value the test must not find, so that a lambda that never ran would fail the
    // check below.
    bool shownTicked = true;
    EXPECT_FALSE(execute([&] {
        shownTicked = dialog->cbAutoStartWhenSystemStartup->isChecked();
        dialog->cbAutoStartWhenSystemStartup->click();
        dialog->btnCancel->click();
    }));
    EXPECT_FALSE(shownTicked);
    EXPECT_FALSE(QFileInfo::exists(entry));
    // Another General control applied: the entry stays absent.
    EXPECT_TRUE(execute([&] {
        // Saves the General page with the startup box unticked. The setting was true, but it
        // follows the box as shown, so it becomes false and no entry is written.
        dialog->cbUpgradeAutomatically->click();
        dialog->btnOk->click();
    }));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(MediaSettings->GeneralSetting->RunMeWhenStartup);
}

// kavo's "Options" everywhere it is offered: one dialog, applied at once.
class OptionsInTheMainWindow : public shell_test::MainWindowFixture
{};

TEST_F(OptionsInTheMainWindow, EveryOptionsEntryOpensTheDialogAndAChangeAppliesAtOnce)
{
    ASSERT_TRUE(window->actShowOptions->isEnabled());
    EXPECT_TRUE(window->mmMain->actions().contains(window->actShowOptions));
    EXPECT_TRUE(window->pmTrayIcon->actions().contains(window->actShowOptions));
    EXPECT_NE(window->pnlPlayToolbar->findChild<QToolButton *>(QStringLiteral("btnShowOptions")), nullptr);
    TfmPlayCenter *center = window->PlayCenter();
    ASSERT_NE(center, nullptr);
    EXPECT_TRUE(center->pmPlaylist->actions().contains(center->actShowOptions));
    EXPECT_TRUE(center->pmWantToDo->actions().contains(center->actShowOptions));

    // The two rounds below each flip the same box, so the start has to be known: on, then off
    // after the first, and on again after the second.
    ASSERT_TRUE(GlobalResource()->BalloonVisible);
    int opened = 0;
    TfmOptions *first = nullptr;
    // Queues what to do with the next dialog, so it has to be called before the action is
    // triggered, which returns only once the dialog is closed. inside is copied because the
    // parameter is gone when the timer fires; the other captures are locals of the test, which
    // live long enough.
    const auto answer = [&](const std::function<void(TfmOptions &)> &inside) {
        QTimer::singleShot(0, window.get(), [&, inside] {
            TfmOptions *dialog = window->Options();
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->isVisible());
            // Remembers the dialog of the first round, so that the second round can tell whether
            // the window reused it or made another.
            if (!first)
                first = dialog;
            EXPECT_EQ(dialog, first) << "one dialog, kept";
            ++opened;
            inside(*dialog);
        });
    };
    answer([&](TfmOptions &dialog) {
        // Asked for again while open: the same dialog stays, unnested.
        EXPECT_FALSE(window->ShowOptions());
        EXPECT_TRUE(dialog.isVisible());
        dialog.cbTrayPopShow->click();
        dialog.btnOk->click();
    });
    window->actShowOptions->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(MediaSettings->GeneralSetting->TrayPopShow);
    EXPECT_FALSE(GlobalResource()->BalloonVisible) << "applied when saved";

    // The play centre's entry, and the folder history is the download
    // centre's.
    answer([&](TfmOptions &dialog) {
        // Equal counts show that the dialog lists the download centre's folders and not a history
        // of its own.
        EXPECT_EQ(dialog.cbDownloadTargetFolder->count(), centre().FolderHistory().Count());
        dialog.cbTrayPopShow->click();
        dialog.btnOk->click();
    });
    center->actShowOptions->trigger();
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(GlobalResource()->BalloonVisible);
}

} // namespace
