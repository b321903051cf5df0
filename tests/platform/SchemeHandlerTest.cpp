// A program as the handler of a URL scheme, written into temporary XDG
// folders and removed again; the desktop's tools read what is left.

#include "platform/SchemeHandler.h"

#include "support/ScopedEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::SchemeHandler;
using testing_support::readFile;

namespace {

// Creates missing parent folders first, since opening a file does not. A failed open or a short
// write gives false, and the file is closed, so flushed, before the caller goes on.
bool writeAll(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// Asks xdg-mime in a child process, which inherits the environment the fixture has set. A tool
// that doesn't finish within a minute gives "<no answer>", so that it can't be mistaken for the
// empty text that means no default is set.
QString defaultHandler(const QString &scheme)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    if (!process.waitForFinished(60000))
        return QStringLiteral("<no answer>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Points the XDG variables into a temporary folder before a test runs, so that both the code under
// test and the child processes read and write there instead of in the user's own settings. A test
// names its files through path().
class SchemeHandlers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The desktop variables are cleared too: a desktop's name can change which tool answers
        // and which list file counts.
        for (const char *name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_HOME",
              "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            m_environment.unset(name);
        m_environment.set("XDG_DATA_HOME", path(QStringLiteral("data")));
        m_environment.set("XDG_CONFIG_HOME", path(QStringLiteral("config")));
        m_environment.set("XDG_DATA_DIRS", path(QStringLiteral("shared-data")));
        m_environment.set("XDG_CONFIG_DIRS", path(QStringLiteral("shared-config")));
    }
    QString path(const QString &relative) const { return m_folder.filePath(relative); }

    const SchemeHandler m_links{QStringLiteral("chartlink"), QStringLiteral("chartlink-url.desktop"),
                                QStringLiteral("URL:Chart Links"), QString()};

private:
    QTemporaryDir m_folder;
    // Declared after the folder, so it is destroyed first, while the folder still exists.
    testsupport::ScopedEnvironment m_environment;
};

} // namespace

TEST_F(SchemeHandlers, TheEntryNamesTheSchemeAndRemovingItLeavesTheRestOfTheLists)
{
    const QString entry = path(QStringLiteral("data/applications/chartlink-url.desktop"));
    const QString list = path(QStringLiteral("config/mimeapps.list"));
    // The comment line and the foreign entry are there to be preserved; both must survive
    // registering and removing byte for byte.
    ASSERT_TRUE(writeAll(list, "# mine\n[Default Applications]\ntext/html=browser.desktop;\n"));
    ASSERT_EQ(platform::schemeHandlerFile(m_links), entry);
    ASSERT_TRUE(platform::registerSchemeHandler(m_links, QStringLiteral("/opt/charts/bin/Charts")));
    const QByteArray written = readFile(entry);
    EXPECT_TRUE(written.contains("\nName=URL:Chart Links\n")) << written.constData();
    EXPECT_TRUE(written.contains("\nExec=/opt/charts/bin/Charts %u\n")) << written.constData();
    EXPECT_TRUE(written.contains("\nMimeType=x-scheme-handler/chartlink;\n")) << written.constData();
    // The new line goes directly below the group's heading, ahead of the entries already there.
    EXPECT_EQ(readFile(list),
              QByteArray("# mine\n[Default Applications]\nx-scheme-handler/chartlink=chartlink-url.desktop;\n"
                         "text/html=browser.desktop;\n"));
    EXPECT_EQ(defaultHandler(QStringLiteral("chartlink")), QStringLiteral("chartlink-url.desktop"));

    ASSERT_TRUE(platform::unregisterSchemeHandler(m_links));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(readFile(list), QByteArray("# mine\n[Default Applications]\ntext/html=browser.desktop;\n"));
    EXPECT_EQ(defaultHandler(QStringLiteral("chartlink")), QString());
    // Nothing left to remove is no failure.
    EXPECT_TRUE(platform::unregisterSchemeHandler(m_links));
}

TEST_F(SchemeHandlers, RemovingKeepsADefaultNamingAnotherProgramAndCleansADesktopsOwnList)
{
    // Set after SetUp cleared it. The desktop's name in lower case is the prefix of its own list:
    // "Fancy" gives fancy-mimeapps.list.
    qputenv("XDG_CURRENT_DESKTOP", "Fancy");
    const QString ownList = path(QStringLiteral("config/fancy-mimeapps.list"));
    const QString list = path(QStringLiteral("config/mimeapps.list"));
    const QByteArray others = "[Default Applications]\nx-scheme-handler/chartlink=other.desktop;\n"
                              "x-scheme-handler/kavo=kavo-url.desktop;\n";
    ASSERT_TRUE(writeAll(list, others));
    // This list already names the handler under test, so removing has something to clean here
    // besides the general list.
    ASSERT_TRUE(writeAll(ownList, "[Default Applications]\nx-scheme-handler/chartlink=chartlink-url.desktop;\n"
                                  "[Added Associations]\ntext/plain=ed.desktop;\n"));
    ASSERT_TRUE(platform::registerSchemeHandler(m_links, QStringLiteral("/opt/charts/bin/Charts")));
    ASSERT_TRUE(platform::unregisterSchemeHandler(m_links));
    // The other program's default for the same scheme is back or untouched, and so is the entry of
    // the other scheme.
    EXPECT_EQ(readFile(list), others);
    // Only the one line goes; the heading stays although its group is now empty.
    EXPECT_EQ(readFile(ownList), QByteArray("[Default Applications]\n[Added Associations]\ntext/plain=ed.desktop;\n"));
}
