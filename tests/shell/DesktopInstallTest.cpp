// The install a desktop user starts the programs from: cmake --install of this
// build into a temporary prefix puts a launcher, AppStream metainfo and an
// icon of its own for kavo, Melvane and HitwallAX where the desktop looks for
// them, the desktop's own validators accept them, and kavo starts from the
// prefix with the data installed beside it.

#include "KavoProgram.h"
#include "QtApp.h"
#include "QtPrinters.h"
#include "ToolRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

using shell_test::KavoFolders;
using shell_test::KavoProcess;
using shell_test::ScopedEnv;
using shell_test::waitUntilListening;
using testsupport::runTool;
using testsupport::ToolRun;

namespace {

struct Launcher
{
    const char *program;
    const char *id;
    const char *windowPicture; // what its windows show, in share/kavo/Images
};

const Launcher Launchers[] = {
    {"kavo", "org.kavo.kavo", "Kavo.png"},
    {"Melvane", "org.kavo.melvane", "Melvane.png"},
    {"HitwallAX", "org.kavo.hitwallax", "HitwallAX.png"},
};

// The keys of a desktop entry's main group (no localised keys).
std::map<QString, QString> desktopEntry(const QString &file)
{
    std::map<QString, QString> keys;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return keys;
    bool inMain = false;
    for (const QByteArray &raw : in.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            inMain = line == QStringLiteral("[Desktop Entry]");
        else if (inMain && line.contains(u'=') && !line.startsWith(u'#'))
            keys.emplace(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

struct Metainfo
{
    QString id;
    QString type;
    QString launchable;
    QString icon;
};

Metainfo readMetainfo(const QString &file)
{
    Metainfo info;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return info;
    QXmlStreamReader xml(&in);
    while (xml.readNextStartElement()) {
        if (xml.name() == u"component") {
            info.type = xml.attributes().value(QLatin1String("type")).toString();
            continue; // into its children
        }
        if (xml.name() == u"id")
            info.id = xml.readElementText();
        else if (xml.name() == u"launchable" && xml.attributes().value(QLatin1String("type")) == u"desktop-id")
            info.launchable = xml.readElementText();
        else if (xml.name() == u"icon" && xml.attributes().value(QLatin1String("type")) == u"stock")
            info.icon = xml.readElementText();
        else
            xml.skipCurrentElement();
    }
    return info;
}

class DesktopInstall : public ::testing::Test
{
protected:
    // One install for the test program's cases.
    static void SetUpTestSuite()
    {
        s_prefix = std::make_unique<QTemporaryDir>();
        const ToolRun install = runTool(
            QStringLiteral(KAVO_CMAKE),
            {QStringLiteral("--install"), QStringLiteral(KAVO_BUILD_DIR), QStringLiteral("--prefix"), s_prefix->path()},
            QProcessEnvironment::systemEnvironment(), 600000);
        s_installed = install.code == 0;
        s_installLog = install.out + u'\n' + install.err;
    }
    static void TearDownTestSuite() { s_prefix.reset(); }

    void SetUp() override { ASSERT_TRUE(s_installed) << s_installLog.toStdString(); }

    static QString prefix(const QString &relative = QString())
    {
        return QFileInfo(s_prefix->path()).canonicalFilePath() + u'/' + relative;
    }
    static QString launcherFile(const Launcher &launcher)
    {
        return prefix(QStringLiteral("share/applications/%1.desktop").arg(QLatin1String(launcher.id)));
    }
    static QString metainfoFile(const Launcher &launcher)
    {
        return prefix(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(QLatin1String(launcher.id)));
    }
    // The installed program a launcher starts: its Exec, found in the
    // prefix's programs.
    static QString launchedProgram(const Launcher &launcher)
    {
        const QString exec = desktopEntry(launcherFile(launcher))[QStringLiteral("Exec")];
        return QStandardPaths::findExecutable(exec.section(u' ', 0, 0), {prefix(QStringLiteral("bin"))});
    }

    static inline std::unique_ptr<QTemporaryDir> s_prefix;
    static inline bool s_installed = false;
    static inline QString s_installLog;
};

} // namespace

TEST_F(DesktopInstall, EachLauncherIsValidAndStartsAnInstalledProgramAsAnAudioApplication)
{
    for (const Launcher &launcher : Launchers) {
        SCOPED_TRACE(launcher.program);
        const QString file = launcherFile(launcher);
        ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        const ToolRun valid = runTool(QStringLiteral("desktop-file-validate"), {file});
        EXPECT_EQ(valid.code, 0) << valid.out.toStdString() << valid.err.toStdString();
        EXPECT_EQ(valid.out + valid.err, QString()) << "no warning or hint either";

        std::map<QString, QString> entry = desktopEntry(file);
        EXPECT_EQ(entry[QStringLiteral("Type")], QStringLiteral("Application"));
        EXPECT_EQ(entry[QStringLiteral("Name")], QLatin1String(launcher.program));
        EXPECT_EQ(launchedProgram(launcher), prefix(QStringLiteral("bin/")) + QLatin1String(launcher.program));
        EXPECT_TRUE(entry[QStringLiteral("Categories")].startsWith(QStringLiteral("AudioVideo;Audio;")))
            << entry[QStringLiteral("Categories")].toStdString();
        EXPECT_EQ(entry[QStringLiteral("StartupWMClass")], QLatin1String(launcher.program));
    }
}

TEST_F(DesktopInstall, EachMetainfoIsValidAndNamesItsLauncher)
{
    for (const Launcher &launcher : Launchers) {
        SCOPED_TRACE(launcher.program);
        const QString file = metainfoFile(launcher);
        ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        const ToolRun valid =
            runTool(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), file});
        EXPECT_EQ(valid.code, 0) << valid.out.toStdString() << valid.err.toStdString();

        const Metainfo info = readMetainfo(file);
        EXPECT_EQ(info.type, QStringLiteral("desktop-application"));
        EXPECT_EQ(info.id, QLatin1String(launcher.id));
        EXPECT_EQ(info.launchable, QFileInfo(launcherFile(launcher)).fileName());
    }
    // The installed tree as a whole: metainfo, launchers and icons together.
    const ToolRun tree = runTool(QStringLiteral("appstreamcli"),
                                 {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), prefix()});
    EXPECT_EQ(tree.code, 0) << tree.out.toStdString() << tree.err.toStdString();
}

// Each program has an icon of its own, named after its launcher, in the
// metainfo too; in the hicolor theme in each size its folder names, the
// 48-pixel one the picture its windows show.
TEST_F(DesktopInstall, EachLauncherHasItsOwnIconInTheHicolorThemeInEachSizeItsFolderNames)
{
    QStringList icons;
    for (const Launcher &launcher : Launchers) {
        SCOPED_TRACE(launcher.program);
        const QString icon = desktopEntry(launcherFile(launcher))[QStringLiteral("Icon")];
        EXPECT_EQ(icon, QLatin1String(launcher.id));
        EXPECT_EQ(readMetainfo(metainfoFile(launcher)).icon, icon);
        icons.append(icon);

        QList<int> sizes;
        QDirIterator it(prefix(QStringLiteral("share/icons/hicolor")), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString folder = it.next();
            const QString file = folder + QStringLiteral("/apps/") + icon + QStringLiteral(".png");
            ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
            const int size = QFileInfo(folder).fileName().section(u'x', 0, 0).toInt();
            EXPECT_EQ(QImage(file).size(), QSize(size, size)) << file.toStdString();
            sizes.append(size);
        }
        // Menus take 48 pixels; software centres want 64 and more.
        for (const int needed : {48, 64, 128})
            EXPECT_TRUE(sizes.contains(needed)) << needed;

        const QImage window(prefix(QStringLiteral("share/kavo/Images/")) + QLatin1String(launcher.windowPicture));
        ASSERT_FALSE(window.isNull()) << launcher.windowPicture;
        EXPECT_EQ(QImage(prefix(QStringLiteral("share/icons/hicolor/48x48/apps/")) + icon + QStringLiteral(".png")),
                  window);
    }
    icons.removeDuplicates();
    EXPECT_EQ(icons.size(), 3) << icons.join(u' ').toStdString();
    // No two programs look alike in a menu.
    QList<QImage> pictures;
    for (const QString &icon : icons)
        pictures.append(
            QImage(prefix(QStringLiteral("share/icons/hicolor/48x48/apps/")) + icon + QStringLiteral(".png")));
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0], pictures[2]);
    EXPECT_NE(pictures[1], pictures[2]);
}

TEST_F(DesktopInstall, KavoStartsFromThePrefixWithTheDataInstalledBesideIt)
{
    testsupport::ensureQtApp();
    KavoFolders folders;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.folder("run")};
    QProcessEnvironment environment = folders.environment();
    // The shipped data is found beside the program, never through the build.
    environment.remove(QStringLiteral("KAVO_DATA_DIR"));
    const QString program = launchedProgram(Launchers[0]);
    ASSERT_FALSE(program.isEmpty());

    KavoProcess kavo(program, {}, environment);
    ASSERT_TRUE(waitUntilListening(kavo));
    ASSERT_TRUE(kavo.signal(SIGTERM));
    EXPECT_EQ(kavo.finish(), 0);

    // Its handler of kavo:// links starts the installed program and shows the
    // picture the install put under share/kavo.
    QFile handler(folders.folder("data") + QStringLiteral("/applications/kavo-url.desktop"));
    ASSERT_TRUE(handler.open(QIODevice::ReadOnly));
    const QByteArray entry = handler.readAll();
    EXPECT_TRUE(entry.contains("\nExec=" + QFile::encodeName(program) + " %u\n")) << entry.constData();
    EXPECT_TRUE(
        entry.contains("\nIcon=" + QFile::encodeName(prefix(QStringLiteral("share/kavo/Images/Kavo.png"))) + "\n"))
        << entry.constData();
    EXPECT_TRUE(QFileInfo::exists(folders.home(QStringLiteral("kavo.ini"))));
}
