/*
 * Checks the shell and folder helpers against real files: trash and deletion, autostart entries,
 * listings, special folders, opening addresses, starting programs and selecting a file over D-Bus.
 * The fixture points the home and XDG variables into a temporary folder and sends URL schemes to a
 * recorder, so results are read from files below root or from the recorded list instead of the
 * desktop. This has to happen before the first helper is called, and TearDown puts the variables
 * and handlers back for the next test. Two tests skip themselves when an external program they
 * need is not installed.
 */
#include "FakeFileManager.h"
#include "FoundationTestApp.h"
#include "PrivateSessionBus.h"
#include "QtPrinters.h"

#include "foundation/UltraDirectories.h"
#include "foundation/UltraDirectory.h"
#include "foundation/UltraShell.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using testing_support::readFile;

// Stands in for the desktop's URL handlers, so no test starts a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in the order of the calls, which the tests compare as well.
    QList<QUrl> opened;
    // QDesktopServices finds this method by its name as text, so it has to be known to the
    // meta-object system.
    Q_INVOKABLE void open(const QUrl &url) { opened.append(url); }
};

// Creates missing parent folders and replaces an existing file. A short write counts as failure,
// and the file is closed on return, so its content is there for the code under test.
bool makeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Polls until done() holds or ms milliseconds have passed. The last call of done() decides, so a
// condition that comes true just as the time runs out still counts.
template <typename Predicate>
bool waitFor(Predicate done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        // Events run only if an application object exists. D-Bus calls to an object in this
        // process arrive through them, so sleeping alone would wait in vain.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return done();
}

// Home and XDG folders of the test in a temporary folder.
class Shell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        root = temp.path();
        // The old values are taken before the first qputenv below, or TearDown would restore the
        // folders of the test.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            saved.append({name, qgetenv(name)});
        qputenv("HOME", root.toUtf8() + "/home");
        qputenv("XDG_CONFIG_HOME", root.toUtf8() + "/config");
        qputenv("XDG_DATA_HOME", root.toUtf8() + "/data");
        qputenv("XDG_CACHE_HOME", root.toUtf8() + "/cache");
        // Just the home folder is made here. The config, data and cache folders start out missing,
        // so whoever writes there has to create them.
        QDir().mkpath(root + "/home");
        // The schemes that OpenWebPage must refuse are covered too: if one slipped through, it
        // would show up in the recorder and not start a program.
        for (const char *scheme : {"file", "http", "https", "ftp", "mailto", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    }
    void TearDown() override
    {
        // The handlers point to a member of this fixture and must be gone before it is destroyed.
        for (const char *scheme : {"file", "http", "https", "ftp", "mailto", "javascript"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        for (const auto &entry : saved) {
            // A null value stands for a variable that was not set. It has to be removed again,
            // since setting it to an empty text is not the same.
            if (entry.second.isNull())
                qunsetenv(entry.first);
            else
                qputenv(entry.first, entry.second);
        }
    }

    QTemporaryDir temp;
    // Has no slash at its end, so the paths in the tests add their own.
    QString root;
    // The names are string literals, so keeping bare pointers to them is enough.
    QList<QPair<const char *, QByteArray>> saved;
    UrlRecorder recorder;
};

TEST_F(Shell, DeletesToTheTrashOrForGood)
{
    const QString song = root + "/music/a.mp3";
    const QString folder = root + "/music/album";
    ASSERT_TRUE(makeFile(song, "tune"));
    ASSERT_TRUE(makeFile(folder + "/b.mp3"));

    // The flags tell the cases apart: with 2 the file turns up in the trash, without it nothing
    // does, and with 4 a folder is refused.
    EXPECT_TRUE(TUltraShell::DeletePath(song, 1 | 2 | 4));
    EXPECT_FALSE(QFile::exists(song));
    // The trash lies below XDG_DATA_HOME and keeps two files for each entry: the data itself and
    // an info file with the path it came from.
    EXPECT_EQ(readFile(root + "/data/Trash/files/a.mp3"), QByteArray("tune"));
    EXPECT_TRUE(readFile(root + "/data/Trash/info/a.mp3.trashinfo").contains("Path=" + song.toUtf8()));

    EXPECT_FALSE(TUltraShell::DeletePath(folder, 1 | 4)); // files only
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The folder still holds b.mp3, so this also shows that a folder is deleted with its content.
    EXPECT_TRUE(TUltraShell::DeletePath(folder, 1));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(root + "/data/Trash/files/album"));

    // A link is removed as a link; what it points to stays.
    ASSERT_TRUE(makeFile(root + "/outside/keep.mp3"));
    // QFile::link takes the target first and the name of the new link second.
    ASSERT_TRUE(QFile::link(root + "/outside", root + "/music/link"));
    EXPECT_TRUE(TUltraShell::DeletePath(root + "/music/link", 1));
    // Asks for the link itself: exists() would follow it and also answer false for a link whose
    // target is gone.
    EXPECT_FALSE(QFileInfo(root + "/music/link").isSymLink());
    EXPECT_TRUE(QFile::exists(root + "/outside/keep.mp3"));

    EXPECT_FALSE(TUltraShell::DeletePath(root + "/music/missing", 3));
    EXPECT_FALSE(TUltraShell::DeletePath(QString(), 3));
}

TEST_F(Shell, RunAtStartupWritesAValidAutostartEntry)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";

    // The middle arguments each hold something special in an Exec line: a space, quotes, a dollar
    // sign, backticks, a percent sign or a backslash. The first and last need no quoting and must
    // stay bare.
    const QStringList params = {"-SearchKey", "a b", "say \"hi\"", "$HOME", "`id`", "50%", "back\\slash", "-s"};
    ASSERT_TRUE(TUltraShell::SetRunAtStartup("kavo", "/opt/my kavo/kavo", params, true));
    const QString file = root + "/config/autostart/kavo.desktop";
    EXPECT_EQ(TUltraShell::AutostartFile("kavo"), file);
    EXPECT_EQ(TUltraDirectories::Startup(), root + "/config/autostart/");
    EXPECT_TRUE(TUltraShell::IsRunAtStartup("kavo"));

    // Worked through for back\slash: quoting makes two backslashes of the one, and value escaping
    // makes four of the two. A percent sign is doubled because a single one starts a field code.
    // The expected text begins and ends with a line break, so the whole Exec line has to match.
    const QByteArray entry = readFile(file);
    // Quoting escapes " ` $ \ with a backslash, and the value escaping doubles
    // every backslash once more.
    EXPECT_TRUE(entry.contains(R"(
Exec="/opt/my kavo/kavo" -SearchKey "a b" "say \\"hi\\"" "\\$HOME" "\\`id\\`" "50%%" "back\\\\slash" -s
)"))
        << entry.constData();

    QProcess validate;
    validate.start(validator, {file});
    ASSERT_TRUE(validate.waitForFinished(10000));
    const QByteArray output = validate.readAllStandardOutput() + validate.readAllStandardError();
    EXPECT_EQ(validate.exitCode(), 0) << output.constData();
    EXPECT_FALSE(output.contains("error")) << output.constData();

    // With false as the last argument the entry is removed; the program and its arguments play no
    // part in the checks that follow.
    ASSERT_TRUE(TUltraShell::SetRunAtStartup("kavo", "/opt/my kavo/kavo", params, false));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(TUltraShell::IsRunAtStartup("kavo"));
    EXPECT_TRUE(TUltraShell::SetRunAtStartup("kavo", "", {}, false)); // already absent

    // The name becomes part of a file name, so it may not contain path parts. A line break in an
    // argument would start a new line in the entry.
    EXPECT_FALSE(TUltraShell::SetRunAtStartup("../kavo", "/opt/kavo", {}, true));
    EXPECT_FALSE(TUltraShell::SetRunAtStartup("a/b", "/opt/kavo", {}, true));
    EXPECT_FALSE(TUltraShell::SetRunAtStartup("kavo", "kavo", {}, true)); // not absolute
    EXPECT_FALSE(TUltraShell::SetRunAtStartup("kavo", "/opt/kavo", {"a\nb"}, true));
    EXPECT_FALSE(QFile::exists(file));
    // This is where ../kavo would have ended up, one folder above autostart.
    EXPECT_FALSE(QFileInfo::exists(root + "/config/kavo.desktop"));
}

TEST_F(Shell, ListingNeverFollowsALink)
{
    const QString tree = root + "/tree";
    ASSERT_TRUE(makeFile(tree + "/a/b/song.mp3"));
    ASSERT_TRUE(makeFile(tree + "/x.MP3"));
    ASSERT_TRUE(makeFile(tree + "/c.txt"));
    ASSERT_TRUE(makeFile(tree + "/mp3"));  // no extension
    ASSERT_TRUE(makeFile(tree + "/.hidden.wma"));
    ASSERT_TRUE(makeFile(root + "/outside/secret.mp3"));
    // The loop leads back to the top of the tree, so a walk that followed links would meet the
    // same files again and again.
    ASSERT_TRUE(QFile::link(tree, tree + "/a/loop"));
    ASSERT_TRUE(QFile::link(root + "/outside", tree + "/out"));

    TUltraDirectory lister;
    EXPECT_EQ(lister.Options(), udoFullNames | udoRecursive);
    lister.SetExtFilter(".mp3;.wma;");
    // The filter is kept in upper case and matches in either case, which is why .mp3 finds x.MP3
    // below.
    EXPECT_EQ(lister.ExtFilter(), QStringLiteral(".MP3;.WMA;"));
    lister.SetDirectory(tree);
    EXPECT_EQ(lister.Directory(), tree + "/");
    // Sorted full paths, with the hidden file included. The file named mp3 is missing because it
    // has no extension, and nothing comes from behind the two links.
    EXPECT_EQ(lister.Files(), (QStringList{tree + "/.hidden.wma", tree + "/a/b/song.mp3", tree + "/x.MP3"}));

    // Without an extension filter the list is empty; it does not hold every file.
    TUltraDirectory unfiltered;
    unfiltered.SetDirectory(tree + "/");
    EXPECT_TRUE(unfiltered.Files().isEmpty());

    QStringList names;
    EXPECT_TRUE(TUltraDirectory::ListNames(tree + "/*.mp3", faArchive, names));
    EXPECT_EQ(names, QStringList{"x.MP3"});
    names.clear();
    // The mask *.* also takes names without a dot, such as a and mp3. With faAnyFile, folders and
    // hidden files are listed as well.
    EXPECT_TRUE(TUltraDirectory::ListNames(tree + "/*.*", faAnyFile, names));
    EXPECT_EQ(names, (QStringList{".hidden.wma", "a", "c.txt", "mp3", "out", "x.MP3"}));
    names.clear();
    // Attribute 0 drops the folder a and the hidden file. The link out stays, although it points
    // to a folder.
    EXPECT_TRUE(TUltraDirectory::ListNames(tree + "/*", 0, names));
    EXPECT_EQ(names, (QStringList{"c.txt", "mp3", "out", "x.MP3"}));
    // The result tells whether something matched, so a mask without matches and a missing folder
    // both give false.
    EXPECT_FALSE(TUltraDirectory::ListNames(tree + "/*.ogg", faAnyFile, names));
    EXPECT_FALSE(TUltraDirectory::ListNames(root + "/nowhere/*.*", faAnyFile, names));

    // Removes one separator at the end, a slash or a backslash, and leaves other text alone.
    EXPECT_EQ(TUltraDirectory::ExcludeBackslash("/a/b/"), QStringLiteral("/a/b"));
    EXPECT_EQ(TUltraDirectory::ExcludeBackslash("/a/b"), QStringLiteral("/a/b"));
    EXPECT_EQ(TUltraDirectory::ExcludeBackslash("C:\\a\\"), QStringLiteral("C:\\a"));
}

TEST_F(Shell, ListMatchingFilesAppliesMasksAndAttributes)
{
    const QString tree = root + "/scan";
    ASSERT_TRUE(makeFile(tree + "/a.mp3"));
    ASSERT_TRUE(makeFile(tree + "/B.MP3"));
    ASSERT_TRUE(makeFile(tree + "/notes.txt"));
    ASSERT_TRUE(makeFile(tree + "/pop/c.mp3"));
    ASSERT_TRUE(makeFile(tree + "/pop/live/d.mp3"));
    ASSERT_TRUE(makeFile(tree + "/rock/e.mp3"));
    ASSERT_TRUE(makeFile(tree + "/.cache/f.mp3"));
    ASSERT_TRUE(makeFile(root + "/outside/g.mp3"));
    ASSERT_TRUE(QFile::link(tree, tree + "/pop/loop"));
    ASSERT_TRUE(QFile::link(root + "/outside", tree + "/out"));
    // Takes the write permission away, which makes this the one file that the faReadOnly search
    // below can find.
    QFile::setPermissions(tree + "/rock/e.mp3", QFile::ReadOwner);

    QStringList files;
    EXPECT_TRUE(ListMatchingFiles(tree + "/*.mp3", faAnyFile, files, uamAny, ulmFullNames | ulmRecursive));
    // The walk goes level by level: first the files of the top folder, then those of .cache, pop
    // and rock, then pop/live. Upper case sorts first, so B.MP3 stands before a.mp3.
    EXPECT_EQ(files, (QStringList{tree + "/B.MP3", tree + "/a.mp3", tree + "/.cache/f.mp3", tree + "/pop/c.mp3",
                                  tree + "/rock/e.mp3", tree + "/pop/live/d.mp3"}));

    files.clear(); // names only, this folder only
    ListMatchingFiles(tree + "/*.*", faAnyFile, files, uamAny, 0);
    // The link out is listed like a file, while the real folders are left out.
    EXPECT_EQ(files, (QStringList{"B.MP3", "a.mp3", "notes.txt", "out"}));

    files.clear(); // only folders matching the subfolder mask are searched
    // The top folder does not match the subfolder mask, so a.mp3 and B.MP3 are missing, yet the
    // walk still passes through it to reach pop.
    ListMatchingFiles(tree + "/*.mp3", faAnyFile, files, uamAny, ulmFullNames | ulmRecursive | ulmMaskedSubfolders,
                      tree + "/pop/*");
    EXPECT_EQ(files, (QStringList{tree + "/pop/c.mp3", tree + "/pop/live/d.mp3"}));

    files.clear(); // read-only files: all bits of the attribute set
    ListMatchingFiles(tree + "/*.mp3", faReadOnly | faArchive, files, uamAll, ulmRecursive);
    EXPECT_EQ(files, QStringList{"e.mp3"});

    files.clear(); // hidden folders only when asked for
    ListMatchingFiles(tree + "/f.mp3", faArchive, files, uamAny, ulmRecursive);
    EXPECT_TRUE(files.isEmpty());
    // The search before left the list empty, so it needs no clearing here. With faHidden added,
    // the walk enters .cache and finds the file.
    ListMatchingFiles(tree + "/f.mp3", faArchive | faHidden, files, uamAny, ulmRecursive);
    EXPECT_EQ(files, QStringList{"f.mp3"});

    files.clear();
    // The function alone picks from the files that fit the mask; c.mp3 is the one whose name
    // starts with c.
    ListMatchingFiles(tree + "/*.mp3", faAnyFile, files, uamFunc, ulmRecursive,
                      {}, [](int, const QFileInfo &entry) { return entry.fileName().startsWith('c'); });
    EXPECT_EQ(files, QStringList{"c.mp3"});
    files.clear();
    ListMatchingFiles(tree + "/*.mp3", faAnyFile, files, uamFunc, 0); // no function: no match
    EXPECT_TRUE(files.isEmpty());
}

TEST_F(Shell, DeletingATreeKeepsWhatTheFilterKeeps)
{
    const QString tree = root + "/tree";
    ASSERT_TRUE(makeFile(tree + "/a/b/keep.mp3"));
    ASSERT_TRUE(makeFile(tree + "/a/b/gone.mp3"));
    ASSERT_TRUE(makeFile(tree + "/a/gone.txt"));
    ASSERT_TRUE(makeFile(tree + "/c/gone.wma"));
    ASSERT_TRUE(makeFile(root + "/outside/secret.mp3"));
    ASSERT_TRUE(QFile::link(tree, tree + "/a/loop"));
    ASSERT_TRUE(QFile::link(root + "/outside", tree + "/out"));

    QStringList asked;
    // Returning true lets a file be deleted and false keeps it. The list of names shows afterwards
    // which files the walk asked about.
    const auto keepOne = [&](const QString &file, int attributes) {
        asked.append(file);
        EXPECT_EQ(attributes & faDirectory, 0);
        return !file.endsWith("keep.mp3");
    };
    // The result is false because one file was kept, although everything else was removed.
    EXPECT_FALSE(TUltraDirectory::DeleteFolderFiltered(tree + "/", false, keepOne));
    EXPECT_TRUE(QFile::exists(tree + "/a/b/keep.mp3"));
    EXPECT_FALSE(QFile::exists(tree + "/a/b/gone.mp3"));
    EXPECT_FALSE(QFile::exists(tree + "/a/gone.txt"));
    // A folder goes once it is empty. The folders a and a/b have to stay, since they lead to the
    // kept file.
    EXPECT_FALSE(QFileInfo::exists(tree + "/c"));
    EXPECT_FALSE(QFileInfo(tree + "/a/loop").isSymLink());
    EXPECT_FALSE(QFileInfo(tree + "/out").isSymLink());
    EXPECT_TRUE(QFile::exists(root + "/outside/secret.mp3"));
    // Had the walk gone through the link out, the filter would have been asked about this file.
    EXPECT_FALSE(asked.contains(root + "/outside/secret.mp3"));

    // Stop on error: the walk ends at the first kept file.
    ASSERT_TRUE(makeFile(tree + "/z/later.mp3"));
    // Just a/b/keep.mp3 and z/later.mp3 are left. The walk reaches a before z and stops there, so
    // later.mp3 survives although the filter would let it go.
    EXPECT_FALSE(TUltraDirectory::DeleteFolderFiltered(tree, true, keepOne));
    EXPECT_TRUE(QFile::exists(tree + "/z/later.mp3"));

    EXPECT_TRUE(TUltraDirectory::DeleteFolder(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFile::exists(root + "/outside/secret.mp3"));

    // A folder given as a link is unlinked, not emptied.
    ASSERT_TRUE(QFile::link(root + "/outside", root + "/alias"));
    EXPECT_TRUE(TUltraDirectory::DeleteFolder(root + "/alias"));
    EXPECT_TRUE(QFile::exists(root + "/outside/secret.mp3"));
    EXPECT_FALSE(TUltraDirectory::DeleteFolder(root + "/nowhere"));
}

TEST_F(Shell, SpecialFoldersComeFromXdg)
{
    // The file covers both forms of a value, one relative to $HOME and one absolute. It leaves out
    // the documents folder, so Personal() below has to fall back to a default.
    ASSERT_TRUE(makeFile(root + "/config/user-dirs.dirs",
                          "# written by xdg-user-dirs-update\n"
                          "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                          "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                          "XDG_TEMPLATES_DIR=\"/srv/Vorlagen\"\n"));
    const QString home = root + "/home";
    // Folder paths come back with a slash at the end, whether or not the source has one.
    EXPECT_EQ(TUltraDirectories::Desktop(), home + "/Schreibtisch/");
    EXPECT_EQ(TUltraDirectories::Music(), home + "/Musik/");
    EXPECT_EQ(TUltraDirectories::Templates(), QStringLiteral("/srv/Vorlagen/"));
    EXPECT_EQ(TUltraDirectories::Personal(), home + "/Documents/");
    EXPECT_EQ(TUltraDirectories::ApplicationData(), root + "/data/");
    EXPECT_EQ(TUltraDirectories::Cache(), root + "/cache/");
    EXPECT_EQ(TUltraDirectories::Programs(), root + "/data/applications/");
    EXPECT_EQ(TUltraDirectories::ShellFolder(usfStartup), root + "/config/autostart/");
    // Cookies and the Windows directory have no counterpart here and give an empty text.
    EXPECT_TRUE(TUltraDirectories::Cookies().isEmpty());
    EXPECT_TRUE(TUltraDirectories::WindowsDirectory().isEmpty());
    EXPECT_TRUE(TUltraDirectories::TempPath().endsWith('/'));
    EXPECT_TRUE(TUltraDirectories::CurrentDirectory().endsWith('/'));
    // A number that belongs to no folder gives an empty text as well.
    EXPECT_TRUE(TUltraDirectories::ShellFolder(99).isEmpty());
}

TEST_F(Shell, OpensOnlyWebAndFileAddresses)
{
    ASSERT_TRUE(makeFile(root + "/home/a b.mp3"));
    EXPECT_TRUE(OpenWebPage("https://music.example/a?b=1"));
    EXPECT_TRUE(OpenWebPage("www.example.cn/x"));
    EXPECT_TRUE(ShellExecuteFile("http://example.cn/"));
    EXPECT_TRUE(ShellExecuteFile(root + "/home/a b.mp3"));
    EXPECT_TRUE(TUltraShell::ExploreFolder(root + "/home"));
    // help.htm was never created: OpenWebPage passes a local path on unchecked, while
    // ShellExecuteFile below refuses a missing file.
    EXPECT_TRUE(OpenWebPage(root + "/home/help.htm"));
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl("https://music.example/a?b=1"), QUrl("http://www.example.cn/x"),
                                            QUrl("http://example.cn/"),
                                            QUrl::fromLocalFile(root + "/home/a b.mp3"),
                                            QUrl::fromLocalFile(root + "/home"),
                                            QUrl::fromLocalFile(root + "/home/help.htm")}));
    // Emptied so that the last check of this test speaks for the refused calls alone.
    recorder.opened.clear();

    EXPECT_FALSE(OpenWebPage("javascript:alert(1)"));
    EXPECT_FALSE(OpenWebPage("ftp://files.example/"));
    EXPECT_FALSE(OpenWebPage("mailto:a@b.cn"));
    EXPECT_FALSE(OpenWebPage(""));
    EXPECT_FALSE(ShellExecuteFile(root + "/home/missing.mp3"));
    // A file is not a folder, so ExploreFolder refuses it even though it exists.
    EXPECT_FALSE(TUltraShell::ExploreFolder(root + "/home/a b.mp3"));
    EXPECT_FALSE(TUltraShell::SelectInExplorer(root + "/home/missing.mp3"));
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(Shell, ProgramsStartWithArgumentLists)
{
    const QString script = root + "/home/echo-args";
    const QString out = root + "/home/args.txt";
    // The script writes one argument per line into a temporary file and then renames it. The wait
    // below looks just for the name, so it cannot catch a half-written file.
    ASSERT_TRUE(makeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" '" + out.toUtf8()
                                      + "'\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A shell would split or run these texts. They have to reach the script unchanged, as three
    // arguments.
    const QStringList params = {"a b", "; touch pwned", "$(id)"};
    ASSERT_TRUE(ShellExecuteFile(script, params));
    // The program runs on its own after the call returns, so its output has to be waited for.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(out); }));
    EXPECT_EQ(readFile(out), QByteArray("a b\n; touch pwned\n$(id)\n"));
    EXPECT_FALSE(QFile::exists(root + "/home/pwned"));

    // A file that is not executable is not run with parameters.
    ASSERT_TRUE(makeFile(root + "/home/data.txt"));
    EXPECT_FALSE(ShellExecuteFile(root + "/home/data.txt", {"x"}));
    // An address cannot take arguments, so the call fails instead of dropping them.
    EXPECT_FALSE(ShellExecuteFile("http://example.cn/", {"x"}));
}

TEST_F(Shell, SelectsAFileInTheFileManagerOverDBus)
{
    if (testsupport::PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    testApp(); // D-Bus delivers through the event loop
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_FALSE(bus.address().isEmpty());
    // Has to be set before the first use of sessionBus(), because Qt connects once and then keeps
    // that connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

    const QString song = root + "/home/Music/a b.mp3";
    ASSERT_TRUE(makeFile(song));

    // No file manager on the bus: the folder is opened instead.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_TRUE(TUltraShell::SelectInExplorer(song));
    // The recorder gets the folder and not the song, so the selection is lost but the right place
    // is still shown.
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(root + "/home/Music")});

    FakeFileManager manager;
    // The object is exported before the service name is claimed, so a caller that finds the name
    // also finds the object.
    ASSERT_TRUE(manager.exportOn(bus.address(), "fake-file-manager"));
    ASSERT_TRUE(manager.claimService());
    recorder.opened.clear();
    EXPECT_TRUE(TUltraShell::SelectInExplorer(song));
    // The call reaches the fake manager through the event loop, which waitFor keeps running.
    EXPECT_TRUE(waitFor([&] { return !manager.shown.isEmpty(); }));
    // The address is sent fully encoded, so the space in a b.mp3 arrives as %20.
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded)});
    // With a file manager on the bus, the folder must not be opened as well.
    EXPECT_TRUE(recorder.opened.isEmpty());
}

} // namespace

#include "UltraShellTest.moc"
