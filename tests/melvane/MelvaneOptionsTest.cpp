// Melvane's options dialog over the running program's settings: what OK,
// Apply and the library commands write, and what they leave alone.

#include "MelvaneHome.h"

#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraWebProxy.h"
#include "library/FileItems.h"
#include "library/LocalManager.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"
#include "libraryui/LocalManLoader.h"
#include "melvane/MediaPlayerOptions.h"
#include "melvane/VaneMain.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using melvane::TfmMelvane;
using melvane::TfmOptions;
using melvane_test::MelvaneHome;

namespace {

// A new fixture, and so a new home with default settings and an empty library, is made for each
// test. window and songs are borrowed from the run that home holds.
class MelvaneOptions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = home.start();
        // A fatal failure in SetUp keeps the test body from running, so the tests use window and
        // songs without checking them.
        ASSERT_NE(window, nullptr);
        songs = window->Loader()->SongsManager();
    }

    QByteArray iniBytes() const
    {
        QFile file(home.iniFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Opens the options through the window; during runs inside the dialog's
    // loop, which it ends itself.
    void withOptions(std::function<void(TfmOptions *)> during)
    {
        // The hook gets the dialog before its loop runs, so the zero timer puts during off until
        // that loop is going. With the dialog as context, the call is dropped if the dialog goes
        // first. during must close the dialog, or trigger() below does not return.
        window->OnOptionsCreated = [during](TfmOptions *dialog) {
            QTimer::singleShot(0, dialog, [dialog, during] { during(dialog); });
        };
        window->actShowOptions->trigger();
        // Cleared so that a later opening does not run a callback whose captured locals are gone.
        window->OnOptionsCreated = nullptr;
    }

    int songCount() const { return melvane_test::librarySongCount(songs); }

    // Imports tagged MP3s and waits until they are in the library.
    void importSongs(const QStringList &files) { ASSERT_TRUE(melvane_test::importSongs(songs, files)); }

    QStringList makeSongs(int count) { return melvane_test::makeTaggedSongs(home, count); }

    MelvaneHome home;
    TfmMelvane *window = nullptr;
    TMdrSongsManager *songs = nullptr;
};

} // namespace

TEST_F(MelvaneOptions, OkWithNothingChangedWritesNothing)
{
    // Puts the current settings into the file first, so that before is a settled state to compare
    // with.
    MediaSettings->SaveAll();
    const QByteArray before = iniBytes();
    // The time stamp catches a rewrite with the very same bytes, which comparing contents would
    // miss.
    const QDateTime stamp = QFileInfo(home.iniFile()).lastModified();
    TfmOptions dialog(window);
    dialog.SetSongsManager(songs);
    dialog.LoadPages();
    // Queued before Execute() and run by its loop; a direct click here would come before the
    // dialog is executing.
    QTimer::singleShot(0, &dialog, [&] { dialog.btnOk->click(); });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(iniBytes(), before);
    EXPECT_EQ(QFileInfo(home.iniFile()).lastModified(), stamp);
    EXPECT_FALSE(dialog.Changed());
}

TEST_F(MelvaneOptions, TheCursorBoxAloneStoresNothingAndWithAnotherGeneralControlItIsStored)
{
    const bool cursor = MediaSettings->GeneralSetting->CursorAutoJumpToButtonEnabled;
    TfmOptions dialog(window);
    dialog.SetSongsManager(songs);
    dialog.LoadPages();
    QTimer::singleShot(0, &dialog, [&] {
        // The click changes the box but marks no group as changed, so OK finds nothing to store
        // and the setting keeps its old value.
        dialog.cbCursorAutoJumpToButtonEnabled->click();
        dialog.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.ChangedGroups(), 0u);
    EXPECT_EQ(MediaSettings->GeneralSetting->CursorAutoJumpToButtonEnabled, cursor);

    // A second dialog loads the unchanged setting again, so one click on the box once more means
    // !cursor.
    TfmOptions again(window);
    again.SetSongsManager(songs);
    again.LoadPages();
    QTimer::singleShot(0, &again, [&] {
        again.cbCursorAutoJumpToButtonEnabled->click();
        // This box marks the General group, and with it the cursor box is stored as well.
        again.cbUpgradeAutomatically->click();
        again.btnOk->click();
    });
    EXPECT_TRUE(again.Execute());
    EXPECT_EQ(MediaSettings->GeneralSetting->CursorAutoJumpToButtonEnabled, !cursor);
    // The file must hold the opposite of the starting value: if cursor was true, "0" is expected,
    // else "1".
    EXPECT_EQ(platform::IniFile(home.iniFile()).value(u"GeneralSetting", u"CursorAutoJumpToButtonEnabled"),
              cursor ? QStringLiteral("0") : QStringLiteral("1"));
}

TEST_F(MelvaneOptions, APlayChangeAppliedClearsTheMarkKeepsTheDialogAndReachesTheFile)
{
    // The click below toggles, so it turns shuffle on only from this state.
    ASSERT_FALSE(LocalSettings->PlaySet->Shuffled);
    QString marked, applied;
    bool openAfterApply = false;
    unsigned groups = 0;
    // Title, groups and visibility are copied out inside the callback, since the dialog is not at
    // hand once withOptions returns. The groups are read before Apply, while the change is still
    // pending.
    withOptions([&](TfmOptions *dialog) {
        dialog->cbPlayShuffle->click();
        marked = dialog->windowTitle();
        groups = dialog->ChangedGroups();
        dialog->btnApply->click();
        applied = dialog->windowTitle();
        openAfterApply = dialog->isVisible();
        dialog->btnCancel->click();
    });
    EXPECT_EQ(marked, melvane_test::inActiveLanguage("Options - *", "选项 - *"));
    // Equality, not a bit test: no group besides ogPlay may be marked.
    EXPECT_EQ(groups, unsigned(TfmOptions::ogPlay));
    EXPECT_EQ(applied, melvane_test::inActiveLanguage("Options", "选项"));
    EXPECT_TRUE(openAfterApply);
    EXPECT_TRUE(LocalSettings->PlaySet->Shuffled);
    // Cancel keeps what Apply saved; the file has it through the window's
    // apply step.
    EXPECT_EQ(platform::IniFile(home.iniFile()).value(u"Playback", u"PlayShuffled"), QStringLiteral("1"));
}

TEST_F(MelvaneOptions, TheProxyPasswordIsMaskedAndThePortRunsFromOneTo65535)
{
    // Set before LoadPages(), which fills the edits from the settings.
    MediaSettings->GeneralSetting->Proxy().SetProxyPassword(QStringLiteral("s3cret"));
    TfmOptions dialog(window);
    dialog.SetSongsManager(songs);
    dialog.LoadPages();
    EXPECT_EQ(dialog.edProxyPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.edProxyPassword->text(), QStringLiteral("s3cret"));
    // text() gives the real value while displayText() gives what is drawn, so the two must differ.
    EXPECT_NE(dialog.edProxyPassword->displayText(), QStringLiteral("s3cret"));
    EXPECT_EQ(dialog.edProxyPort->minimum(), 1);
    EXPECT_EQ(dialog.edProxyPort->maximum(), 65535);
    // Nothing set a port in this home, so this is the default shown.
    EXPECT_EQ(dialog.edProxyPort->value(), 80);

    QTimer::singleShot(0, &dialog, [&] {
        dialog.edProxyPassword->setText(QStringLiteral("other"));
        dialog.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
    // The key stays in the settings file, which only its owner may read.
    EXPECT_EQ(MediaSettings->GeneralSetting->Proxy().ProxyPassword(), QStringLiteral("other"));
    // Masks out all but the two read bits: owner-only 0600 leaves nothing, while 0644 would leave
    // both and fail.
    EXPECT_EQ(QFileInfo(home.iniFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(MelvaneOptions, TheAutostartEntryIsWrittenOrRemovedOnlyWhenTheAppliedBoxSaysSo)
{
    // A fresh install: the setting's default asks for the entry, yet none
    // exists, and the box says so.
    ASSERT_TRUE(MediaSettings->GeneralSetting->RunMeWhenStartup);
    // The entry's path is built from the name "Sonvia", not "Melvane"; the checks below all look
    // at this one file.
    const QString entry = TUltraShell::AutostartFile(QStringLiteral("Sonvia"));
    // Makes sure the path lies in the test's own config folder before anything is written or
    // removed there.
    EXPECT_TRUE(entry.startsWith(home.folder("user/.config"))) << entry.toStdString();
    ASSERT_FALSE(QFileInfo::exists(entry));

    // Opened and cancelled, also with the box ticked: nothing written.
    bool shownTicked = true;
    // shownTicked starts as true, so finding it false afterwards also proves that the callback
    // ran.
    withOptions([&](TfmOptions *dialog) {
        shownTicked = dialog->cbAutoStartWhenSystemStartup->isChecked();
        dialog->cbAutoStartWhenSystemStartup->click();
        dialog->btnCancel->click();
    });
    EXPECT_FALSE(shownTicked);
    EXPECT_FALSE(QFileInfo::exists(entry));
    // OK with another General control changed and the box left alone:
    // still none.
    withOptions([&](TfmOptions *dialog) {
        // This stores the General group while RunMeWhenStartup is still true by default. The entry
        // must not appear from that, as the box itself was not touched.
        dialog->cbUpgradeAutomatically->click();
        dialog->btnOk->click();
    });
    EXPECT_FALSE(QFileInfo::exists(entry));

    // Ticked and OK: the entry, valid for the desktop, starts the program
    // in the tray.
    withOptions([&](TfmOptions *dialog) {
        // The box follows the entry's existence, so it opens unticked here and one click ticks it.
        dialog->cbAutoStartWhenSystemStartup->click();
        dialog->btnOk->click();
    });
    ASSERT_TRUE(QFileInfo::exists(entry));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" -s"))) << text.toStdString();
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    // Also false when the tool cannot be started, so a missing validator fails the test instead of
    // skipping it.
    ASSERT_TRUE(validate.waitForFinished(60000)) << "desktop-file-validate missing";
    // The exit code below has a meaning only after a normal exit.
    EXPECT_EQ(validate.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();

    // Opened again, it shows the entry; unticked and OK: none.
    withOptions([&](TfmOptions *dialog) {
        shownTicked = dialog->cbAutoStartWhenSystemStartup->isChecked();
        dialog->cbAutoStartWhenSystemStartup->click();
        dialog->btnOk->click();
    });
    EXPECT_TRUE(shownTicked);
    EXPECT_FALSE(QFileInfo::exists(entry));
    // Unticking must clear the setting as well as remove the file.
    EXPECT_FALSE(MediaSettings->GeneralSetting->RunMeWhenStartup);
}

TEST_F(MelvaneOptions, DeletingTheLibraryAsksAndNoLeavesItWhole)
{
    const QStringList files = makeSongs(2);
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    importSongs(files);
    ASSERT_EQ(songCount(), 2);
    // Has the library on disk before the deletion, which the next check confirms.
    songs->SaveNow(false);
    ASSERT_TRUE(QFile::exists(AppPath + "Librarys/MediaLinksSetting.dat"));

    TfmOptions dialog(window);
    dialog.SetSongsManager(songs);
    dialog.SetLocalManager(window->Loader()->LocalManager());
    dialog.LoadPages();
    QString question;
    // Armed before the click, because the count is checked right after it and the question must be
    // answered by then. The button is found by its role, so the answer does not depend on the
    // language.
    melvane_test::answerModal(&dialog, [&question](QWidget *modal) {
        question = melvane_test::messageText(modal);
        return melvane_test::pressMessageButton(modal, QMessageBox::NoRole);
    });
    dialog.btnDeleteLocalLibrary->click();
    EXPECT_EQ(songCount(), 2);
    // The question the person reads, in the program's language.
    EXPECT_EQ(question, melvane_test::inActiveLanguage("Are you sure clear librarys?", "您确定要清空数据库？"));

    // Each answerModal call serves one window and its timer then deletes itself, so the second
    // question needs a call of its own.
    melvane_test::answerModal(
        &dialog, [](QWidget *modal) { return melvane_test::pressMessageButton(modal, QMessageBox::YesRole); });
    dialog.btnDeleteLocalLibrary->click();
    // Read with no wait in between: the library must be empty by the time the click returns.
    EXPECT_EQ(songCount(), 0);
    // No automatic scan fills it again.
    EXPECT_TRUE(songs->LocalMan()->MyComputerScanned.load());
    EXPECT_TRUE(QFile::exists(files[0])) << "only the library goes, never the music";
}

TEST_F(MelvaneOptions, InvalidSongsAreRemovedAfterTheQuestion)
{
    const QStringList files = makeSongs(2);
    if (files.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    importSongs(files);
    // Removed behind the library's back, so its entry stays until the command runs; the count of 2
    // below confirms that.
    ASSERT_TRUE(QFile::remove(files[1]));
    TfmOptions dialog(window);
    dialog.SetSongsManager(songs);
    dialog.LoadPages();
    QString question;
    melvane_test::answerModal(&dialog, [&question](QWidget *modal) {
        question = melvane_test::messageText(modal);
        return melvane_test::pressMessageButton(modal, QMessageBox::YesRole);
    });
    // This pointer is kept across the click, so the later count shows the same list after the
    // removal.
    const TMdrAllFileLinks *entries = songs->MediaManager()->GetFiles();
    ASSERT_EQ(entries->GetFileCount(), 2);
    dialog.btnDeleteIvalidLocalSongs->click();
    EXPECT_EQ(question, melvane_test::inActiveLanguage("This operation will do long time, are you sure continue?",
                                                       "这个操作将持续较长时间，您确定要继续吗？"));
    // The entry of the file that is gone leaves; the other stays.
    ASSERT_EQ(entries->GetFileCount(), 1);
    // Checks which entry is left, as a count of 1 would also fit if the wrong one had been
    // removed.
    EXPECT_EQ(entries->GetFile(0)->LocalPath(), files[0]);
}

TEST_F(MelvaneOptions, StopScanSetsBothScanFlags)
{
    TMdrLocalManager *local = songs->LocalMan();
    // Both flags are cleared first, so finding them true later can come only from the button.
    local->MyComputerScanned = false;
    local->QuickSearched = false;
    {
        TfmOptions dialog(window);
        dialog.SetSongsManager(songs);
        dialog.LoadPages();
        // The dialog is never executed and OK is not pressed: the button acts at once. The inner
        // block destroys the dialog before finish() shuts down the window it was given.
        dialog.btnStopLocalScan->click();
    }
    EXPECT_TRUE(local->MyComputerScanned.load());
    EXPECT_TRUE(local->QuickSearched.load());
    // The next start reads them: no automatic scan again.
    home.finish();
    // Opened after finish(), so it reads what the ending run saved. window, songs and local must
    // not be used from here on.
    platform::IniFile ini(home.iniFile());
    // The key in the file is spelled "MyComputerScaned", unlike the field MyComputerScanned; the
    // lookup has to use the file's spelling.
    EXPECT_EQ(ini.value(u"Scan Local Computer", u"MyComputerScaned"), QStringLiteral("1"));
    EXPECT_EQ(ini.value(u"Scan Local Computer", u"QuickSearched"), QStringLiteral("1"));
}
