#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"

#include "OwnFoldersTest.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Paths of a process whose folders all lie in one temporary folder.
class AppPathsTest : public OwnFoldersTest
{
protected:
    static void put(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

} // namespace

TEST_F(AppPathsTest, GlobalsFollowTheEnvironment)
{
    EXPECT_EQ(AppName, QStringLiteral("test_foundation"));
    EXPECT_EQ(AppPath, folder("home") + "/");
    EXPECT_EQ(AppImagesPath, AppPath + "Images/");
    EXPECT_EQ(AppIniName, QStringLiteral("test_foundation.ini"));
    EXPECT_EQ(SettingsIniName, QStringLiteral("Settings.ini"));
    EXPECT_EQ(LanguageIniName, QStringLiteral("Languages/Language.ini"));
    EXPECT_EQ(UserDataPath, folder("xdg") + "/kavo/");
    EXPECT_FALSE(QFileInfo::exists(UserDataPath)) << "only read, never made";
    EXPECT_EQ(ShippedDataPath, folder("shipped") + "/");

    // A second InitAppPaths finds the work done.
    qputenv("KAVO_HOME", "/nowhere");
    InitAppPaths();
    EXPECT_EQ(AppPath, folder("home") + "/");
}

TEST_F(AppPathsTest, ThePerUserCopyComesBeforeTheProgramsAndTheShippedOne)
{
    const QString name = QStringLiteral("AllLanguages.lang");
    // Nowhere: the program folder, where a new file would go.
    EXPECT_EQ(GetResourceFile(name), AppPath + name);

    put(ShippedDataPath + name);
    EXPECT_EQ(GetResourceFile(name), ShippedDataPath + name);
    put(AppPath + name);
    EXPECT_EQ(GetResourceFile(name), AppPath + name);
    put(UserDataPath + name);
    EXPECT_EQ(GetResourceFile(name), UserDataPath + name);
    EXPECT_EQ(GetProgramFile(name), AppPath + name);

    // Folders, named with Windows separators as stored texts have them.
    put(ShippedDataPath + "Languages/English/Settings.ini");
    EXPECT_EQ(GetResourceFolder(QStringLiteral("Languages\\English\\")), ShippedDataPath + "Languages/English/");
    put(UserDataPath + "Languages/English/Engines/Engines.ini");
    EXPECT_EQ(GetResourceFolder(QStringLiteral("Languages\\English\\")), UserDataPath + "Languages/English/");
    // A file of the folder's name is no folder.
    put(UserDataPath + "Images");
    EXPECT_EQ(GetResourceFolder(QStringLiteral("Images")), AppPath + "Images");
}

TEST_F(AppPathsTest, ProgramsInstalledTogetherShareOneFolder)
{
    qunsetenv("KAVO_HOME");
    // An installed executable's folder that the program cannot write to (a
    // folder under a plain file: root cannot write there either).
    put(folder("usr"));
    const QString installed = folder("usr") + "/bin/";
    const QString xdg = folder("xdg") + "/";

    auto appPathOf = [](const QString &executable) {
        ClearAppPaths();
        InitAppPathsFor(executable);
        return AppPath;
    };
    EXPECT_EQ(appPathOf(installed + "kavo"), xdg + "kavo/");
    EXPECT_EQ(AppIniName, QStringLiteral("kavo.ini"));
    EXPECT_TRUE(QFileInfo(AppPath).isDir());
    EXPECT_EQ(appPathOf(installed + "Seekwell"), xdg + "kavo/");
    EXPECT_EQ(AppName, QStringLiteral("Seekwell"));
    EXPECT_EQ(AppIniName, QStringLiteral("Seekwell.ini"));
    EXPECT_EQ(appPathOf(installed + "Melvane"), xdg + "Melvane/");

    // A writable executable folder still wins, and KAVO_HOME over both.
    QDir().mkpath(folder("portable"));
    EXPECT_EQ(appPathOf(folder("portable") + "/Seekwell"), folder("portable") + "/");
    qputenv("KAVO_HOME", QFile::encodeName(folder("home")));
    EXPECT_EQ(appPathOf(installed + "Melvane"), folder("home") + "/");
}

TEST_F(AppPathsTest, MelvaneBesideKavoInAWritableFolderKeepsItsLibraryApart)
{
    qunsetenv("KAVO_HOME");
    const QString bin = folder("bin") + "/";
    ASSERT_TRUE(QDir().mkpath(bin));
    auto appPathOf = [](const QString &executable) {
        ClearAppPaths();
        InitAppPathsFor(executable);
        return AppPath;
    };
    EXPECT_EQ(appPathOf(bin + "kavo"), bin);
    // The program file takes the name "Melvane" in that folder.
    put(bin + "Melvane");
    EXPECT_EQ(appPathOf(bin + "Melvane"), bin + "MelvaneData/");
    EXPECT_EQ(AppIniName, QStringLiteral("Melvane.ini"));
    EXPECT_TRUE(QFileInfo(AppPath).isDir()) << "made on the first start";
    EXPECT_FALSE(QFileInfo::exists(folder("xdg") + "/Melvane")) << "nothing in the per-user folder";
    // So the two programs' library files never meet.
    EXPECT_NE(AppPath + "Librarys/", bin + "Librarys/");

    // A read-only folder sends it to its per-user folder, KAVO_HOME over all.
    put(folder("ro"));
    EXPECT_EQ(appPathOf(folder("ro") + "/bin/Melvane"), folder("xdg") + "/Melvane/");
    qputenv("KAVO_HOME", QFile::encodeName(folder("home")));
    EXPECT_EQ(appPathOf(bin + "Melvane"), folder("home") + "/");
    EXPECT_EQ(AppIniName, QStringLiteral("Melvane.ini"));
}

// A program folder Melvane can no longer write to (a copy on a read-only
// medium, rights changed) that holds MelvaneData/: that folder holds the
// library, not the per-user one, which would split the library in two.
TEST_F(AppPathsTest, AReadOnlyProgramFolderHoldingMelvaneDataKeepsItAsMelvanesFolder)
{
    qunsetenv("KAVO_HOME");
    const QString bin = folder("robin") + "/";
    put(bin + "Melvane");
    put(bin + "MelvaneData/Librarys/AllFileLinks.dat");
    put(folder("xdg") + "/Melvane/Melvane.ini");
    // Root writes through the rights; an immutable folder stops it too.
    ASSERT_TRUE(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
    bool immutable = false;
    if (QFileInfo(bin).isWritable())
        immutable = QProcess::execute("chattr", {"+i", bin}) == 0;
    const auto restore = qScopeGuard([&] {
        if (immutable)
            QProcess::execute("chattr", {"-i", bin});
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (QFileInfo(bin).isWritable())
        GTEST_SKIP() << "no folder here is read-only to this user";

    ClearAppPaths();
    InitAppPathsFor(bin + "Melvane");
    EXPECT_EQ(AppPath, bin + "MelvaneData/");
    EXPECT_TRUE(QFileInfo::exists(AppPath + "Librarys/AllFileLinks.dat"));
    // Without the folder it is the per-user one, as before.
    const QString other = folder("robin2") + "/";
    put(other + "Melvane");
    ASSERT_TRUE(QFile::setPermissions(other, QFile::ReadOwner | QFile::ExeOwner));
    bool otherImmutable = false;
    if (QFileInfo(other).isWritable())
        otherImmutable = QProcess::execute("chattr", {"+i", other}) == 0;
    ClearAppPaths();
    InitAppPathsFor(other + "Melvane");
    EXPECT_EQ(AppPath, folder("xdg") + "/Melvane/");
    if (otherImmutable)
        QProcess::execute("chattr", {"-i", other});
    QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(AppPathsTest, MelvaneBesideItsProgramStartsFromTheFilesItKeptPerUserBefore)
{
    qunsetenv("KAVO_HOME");
    // Melvane ran from here before and kept its files per user.
    const QString old = folder("xdg") + "/Melvane/";
    const std::pair<QString, QByteArray> kept[] = {
        {"Melvane.ini", "[MainFormState]\r\nWidth=900\r\n"},
        {"Librarys/Songs.dat", "songs"},
    };
    for (const auto &[name, bytes] : kept) {
        put(old + name);
        QFile file(old + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QString bin = folder("bin") + "/";
    put(bin + "Melvane");

    ClearAppPaths();
    InitAppPathsFor(bin + "Melvane");
    ASSERT_EQ(AppPath, bin + "MelvaneData/");
    for (const auto &[name, bytes] : kept) {
        QFile copied(AppPath + name);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(copied.readAll(), bytes) << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(old + name)) << "the old place stays for an installed Melvane";
    }
    EXPECT_FALSE(QFileInfo::exists(bin + "MelvaneData.part"));

    // Once there, the folder is the program's: nothing is copied again.
    ASSERT_TRUE(QFile::remove(AppPath + "Librarys/Songs.dat"));
    ClearAppPaths();
    InitAppPathsFor(bin + "Melvane");
    EXPECT_FALSE(QFileInfo::exists(AppPath + "Librarys/Songs.dat"));
}

TEST_F(AppPathsTest, TheUsersCopyOfAShippedFileServesEachProgramInstalledTogether)
{
    qunsetenv("KAVO_HOME");
    put(folder("usr"));
    const QString installed = folder("usr") + "/bin/";
    const QString engines = QStringLiteral("Languages/English/Engines/Engines.ini");
    const QString suite = folder("xdg") + "/kavo/";
    const QString melvane = folder("xdg") + "/Melvane/";
    put(folder("shipped") + "/" + engines);
    put(suite + engines);
    put(melvane + engines);

    struct Case
    {
        const char *program;
        QString copies; // where the user's copies lie for it
    };
    const Case cases[] = {
        {"kavo", suite},
        {"Seekwell", suite},
        {"HitwallAX", suite},
        {"Melvane", melvane},
    };
    for (const Case &c : cases) {
        ClearAppPaths();
        InitAppPathsFor(installed + QLatin1String(c.program));
        EXPECT_EQ(GetResourceFile(engines), c.copies + engines) << c.program;
        EXPECT_EQ(GetResourceFolder(QStringLiteral("Languages/English")), c.copies + "Languages/English") << c.program;
    }
    // The same from a build tree, whose program folder is writable.
    QDir().mkpath(folder("bin"));
    ClearAppPaths();
    InitAppPathsFor(folder("bin") + "/HitwallAX");
    EXPECT_EQ(GetResourceFile(engines), suite + engines);
}

TEST_F(AppPathsTest, ServicesFillThePathsBeforeUsingThem)
{
    const QString home = folder("home") + "/";
    put(home + "EngineParams.ini");
    QFile params(home + "EngineParams.ini");
    ASSERT_TRUE(params.open(QIODevice::WriteOnly));
    params.write("[Socket]\r\nBindPort=7001\r\n");
    params.close();
    put(home + "Images/skin.png");

    struct Case
    {
        const char *name;
        std::function<QString()> use;
        QString expected;
    };
    const Case cases[] = {
        {"GetCachesFolder", [] { return GetCachesFolder(); }, home + "Caches/"},
        {"ReadEngineBindPort", [] { return QString::number(ReadEngineBindPort()); }, "7001"},
        {"GetResourceFile", [] { return GetResourceFile("Images/skin.png"); }, home + "Images/skin.png"},
        {"GetResourceFolder", [] { return GetResourceFolder("Images"); }, home + "Images"},
        {"GetProgramFile", [] { return GetProgramFile("EngineParams.ini"); }, home + "EngineParams.ini"},
    };
    for (const Case &c : cases) {
        ClearAppPaths(); // as at the start of a program that has not filled them
        EXPECT_EQ(c.use(), c.expected) << c.name;
        EXPECT_EQ(AppPath, home) << c.name;
    }
}

TEST_F(AppPathsTest, ANewPerUserProgramFolderGetsTheFirstRunFilesOnce)
{
    qunsetenv("KAVO_HOME");
    put(folder("usr"));
    const QString installed = folder("usr") + "/bin/kavo";
    const QString shipped = folder("shipped") + "/";
    QDir().mkpath(shipped);
    for (const char *name : {"FirstRun.txt", "Preset.melv"}) {
        QFile file(shipped + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    ClearAppPaths();
    InitAppPathsFor(installed);
    ASSERT_EQ(AppPath, folder("xdg") + "/kavo/");
    for (const char *name : {"FirstRun.txt", "Preset.melv"}) {
        QFile copied(AppPath + name);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(copied.readAll(), QByteArray(name));
    }
    EXPECT_TRUE(QFile::exists(shipped + "FirstRun.txt")) << "the shipped marker stays";

    // The first run deleted the marker: a later start finds the folder and
    // puts back nothing.
    ASSERT_TRUE(QFile::remove(AppPath + "FirstRun.txt"));
    ClearAppPaths();
    InitAppPathsFor(installed);
    EXPECT_FALSE(QFile::exists(AppPath + "FirstRun.txt"));

    // A folder of the program's own (KAVO_HOME, a portable copy) is not seeded.
    qputenv("KAVO_HOME", QFile::encodeName(folder("fresh")));
    ClearAppPaths();
    InitAppPathsFor(installed);
    EXPECT_EQ(AppPath, folder("fresh") + "/");
    EXPECT_FALSE(QFile::exists(AppPath + "FirstRun.txt"));
}
