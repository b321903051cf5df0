// The dialogs that pick music to add open in the user's music folder, then
// where the user chose last, whichever of them chose it; never in the
// working folder.

#include "controls/MusicDialogs.h"

#include "FileDialogs.h"
#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Walks the music dialogs through a chain of choices and checks which folder each one opens in.
// The fixture puts the home, configuration and working folders into a temporary directory, so the
// user's real ones play no part. Its helpers create what they name: asking for a folder's path
// also makes the folder. The test then runs a table of steps, each preparing the disk, setting the
// answer for the next file dialog, opening one of three dialogs and comparing start folder and
// result.
class MusicDialogs : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        environment.set("HOME", folder("home"));
        environment.set("XDG_CONFIG_HOME", folder("config"));
        // The dialogs must not start where the program was started.
        QDir::setCurrent(folder("working"));
    }

    // Leaves the temporary folder before dir is destroyed, as the working folder belongs to the
    // whole process.
    void TearDown() override { QDir::setCurrent(previousWorking); }

    QString folder(const QString &name) const
    {
        const QString path = QDir::cleanPath(dir.filePath(name));
        QDir().mkpath(path);
        return path;
    }

    QString file(const QString &name) const
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("ID3");
        return path;
    }

    // Writes the file in which XDG desktops name the user's folders; line may start with $HOME, as
    // in $HOME/Songs.
    void setMusicFolder(const QString &line) const
    {
        QFile dirs(folder("config") + "/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("# written by the test\nXDG_MUSIC_DIR=\"" + line.toUtf8() + "\"\n");
    }

    QTemporaryDir dir;
    testsupport::ScopedEnvironment environment;
    // Read when the fixture is constructed, before SetUp changes the working folder.
    const QString previousWorking = QDir::currentPath();
};

enum class Dialog { Folder, Files, File };

TEST_F(MusicDialogs, OpenInTheMusicFolderThenWhereTheUserChoseLast)
{
    const QString home = folder("home");
    // Just a path so far: the folder is made by the step that names it as the music folder.
    const QString songs = home + "/Songs";
    const QString album = folder("discs/Album");
    const QString single = file("singles/Night/one.mp3");
    const QString nightFolder = QFileInfo(single).absolutePath();

    struct TStep
    {
        const char *what;
        std::function<void()> before;
        Dialog dialog;
        QString answer; // empty: cancelled
        QString openedIn;
        QString result;
    };
    // The order matters, since each step starts from the choice the earlier ones left behind. A
    // cancelled dialog leaves that choice alone, and a chosen file counts as its folder.
    const TStep steps[] = {
        {"no music folder yet: the home folder", [] {}, Dialog::Folder, QString(), home, QString()},
        {"the default music folder once it exists", [&] { folder("home/Music"); }, Dialog::Files, QString(),
         home + "/Music", QString()},
        {"the music folder the user's folders name",
         [&] {
             setMusicFolder("$HOME/Songs");
             folder("home/Songs");
         },
         Dialog::Folder, album, songs, album},
        {"the folder chosen last, in a file dialog too", [] {}, Dialog::Files, single, album, single},
        {"the folder of the file chosen last, then cancelled", [] {}, Dialog::Folder, QString(), nightFolder,
         QString()},
        {"the same folder after that cancel", [] {}, Dialog::File, single, nightFolder, single},
        {"a chosen folder that went away: the music folder", [&] { QDir(dir.filePath("singles")).removeRecursively(); },
         Dialog::File, QString(), songs, QString()},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        QString openedIn;
        // Must come before the dialog opens: it supplies the answer and notes the start folder.
        testsupport::answerNextFileDialog(step.answer, &openedIn);
        QString result;
        switch (step.dialog) {
        case Dialog::Folder: result = TMdrMusicDialogs::GetFolder(nullptr, "Add Folder"); break;
        // value(0) gives an empty string for an empty list, so a cancelled dialog compares like
        // the other two.
        case Dialog::Files: result = TMdrMusicDialogs::GetFiles(nullptr, "Add Files").value(0); break;
        case Dialog::File: result = TMdrMusicDialogs::GetFile(nullptr, "Add File"); break;
        }
        EXPECT_EQ(openedIn, step.openedIn);
        EXPECT_EQ(result, step.result);
        EXPECT_NE(openedIn, QDir::currentPath());
    }
}

} // namespace
