// The desktop's handler of "kavo://" links, written into temporary XDG
// folders and read back by the desktop's own tools.

#include "shell/UrlProtocol.h"

#include "ScopedEnvironment.h"
#include "ShellTestHome.h"
#include "TestFiles.h"
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using shell_test::ShellHome;
using testing_support::readFile;
using testsupport::runTool;
using testsupport::ToolRun;

namespace {

// Registers the link handler in temporary XDG folders and checks the result twice: by the exact
// bytes of the desktop entry and of mimeapps.list, and by what desktop-file-validate and xdg-mime
// make of them. The fixture first cuts the tests off from the real desktop. A test may then lay
// down files of its own, calls RegisterUrlProtocol and reads everything back. An assertion that
// fails in the writing helper leaves only the helper, not the test that called it.
void writeAll(const QString &file, const QByteArray &bytes)
{
    // Opening a file for writing creates no folders, and the temporary home may not have this one
    // yet.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
}

// The user's folders of ShellHome, with the desktop's shared folders and its
// name out of the way, so that only what the test writes is found.
class UrlProtocol : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // xdg-mime chooses its way of working by the desktop variables; without them it takes the
        // generic one, whatever desktop the tests run on.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            m_environment.unset(name);
        // Unset, the two search paths would fall back to the system's own folders, such as
        // /usr/share and /etc/xdg, so they are pointed into the temporary home instead.
        m_environment.set("XDG_DATA_DIRS", home.folder(QStringLiteral("shared-data")));
        m_environment.set("XDG_CONFIG_DIRS", home.folder(QStringLiteral("shared-config")));
        data = qEnvironmentVariable("XDG_DATA_HOME");
        config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // Only a path; the fixture puts no program there.
        executable = home.folder(QStringLiteral("bin")) + QStringLiteral("/kavo");
    }

    QString defaultHandler() const
    {
        return runTool(QStringLiteral("xdg-mime"),
                       {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/kavo")})
            .out;
    }
    QString entryFile() const { return data + QStringLiteral("/applications/kavo-url.desktop"); }
    QString mimeApps() const { return config + QStringLiteral("/mimeapps.list"); }

    ShellHome home;
    QString data;
    QString config;
    QString executable;

private:
    // Declared last and so destroyed first: the variables are restored while the home still
    // exists.
    testsupport::ScopedEnvironment m_environment;
};

} // namespace

TEST_F(UrlProtocol, TheEntryIsValidAndBecomesTheSchemesDefault)
{
    ASSERT_TRUE(RegisterUrlProtocol(executable));
    EXPECT_EQ(UrlProtocolDesktopFile(), entryFile());
    const ToolRun valid = runTool(QStringLiteral("desktop-file-validate"), {entryFile()});
    EXPECT_EQ(valid.code, 0);
    // The validator can print warnings and still return 0, so its output is checked as well as its
    // code.
    EXPECT_EQ(valid.out + valid.err, QString()) << "no warning either";
    const QByteArray entry = readFile(entryFile());
    // The line breaks on both sides pin the whole line. %u is where the desktop puts the one
    // address it opens.
    EXPECT_TRUE(entry.contains("\nExec=" + QFile::encodeName(executable) + " %u\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("\nNoDisplay=true\n"));
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/kavo;\n"));
    EXPECT_EQ(defaultHandler(), QStringLiteral("kavo-url.desktop"));

    // Each start writes it again; nothing changes.
    const QByteArray list = readFile(mimeApps());
    const QDateTime written = QFileInfo(entryFile()).lastModified();
    ASSERT_TRUE(RegisterUrlProtocol(executable));
    EXPECT_EQ(readFile(entryFile()), entry);
    // An equal time shows that the file was left alone; equal bytes alone would also pass after a
    // rewrite.
    EXPECT_EQ(QFileInfo(entryFile()).lastModified(), written);
    EXPECT_EQ(readFile(mimeApps()), list);
}

TEST_F(UrlProtocol, TheUsersOwnHandlerStaysTheDefault)
{
    // The other handler has to exist as an entry of its own; a default that names no installed
    // entry is replaced, as the next test shows.
    writeAll(data + QStringLiteral("/applications/other.desktop"),
             "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n"
             "MimeType=x-scheme-handler/kavo;\n");
    const QByteArray list = "[Added Associations]\ntext/plain=other.desktop;\n\n"
                            "[Default Applications]\nx-scheme-handler/kavo=other.desktop;\n";
    writeAll(mimeApps(), list);
    ASSERT_TRUE(RegisterUrlProtocol(executable));
    // Compared byte for byte, so the user's list isn't even reordered.
    EXPECT_EQ(readFile(mimeApps()), list);
    EXPECT_EQ(defaultHandler(), QStringLiteral("other.desktop"));
    EXPECT_TRUE(QFileInfo::exists(entryFile())) << "the entry is written all the same";
}

TEST_F(UrlProtocol, ADefaultNamingNothingInstalledGivesWayAndTheRestIsKept)
{
    // No gone.desktop is written anywhere, which makes this default a dangling one.
    writeAll(mimeApps(), "# mine\n[Default Applications]\ntext/html=browser.desktop;\n"
                         "x-scheme-handler/kavo=gone.desktop;\n\n[Added Associations]\ntext/plain=ed.desktop;\n");
    ASSERT_TRUE(RegisterUrlProtocol(executable));
    // The old line is dropped and the new one goes directly below the group's header, ahead of
    // text/html. The comment, the blank line and the other group stay as they were.
    EXPECT_EQ(readFile(mimeApps()),
              QByteArray("# mine\n[Default Applications]\nx-scheme-handler/kavo=kavo-url.desktop;\n"
                         "text/html=browser.desktop;\n\n[Added Associations]\n"
                         "text/plain=ed.desktop;\n"));
    EXPECT_EQ(defaultHandler(), QStringLiteral("kavo-url.desktop"));

    // A list without the group gets it at its end.
    writeAll(mimeApps(), "[Added Associations]\ntext/plain=ed.desktop;");
    // With the entry removed, the second registration has to write it anew. The list above also
    // lacks its last line break, which must be added before the blank line and the new group.
    QFile::remove(entryFile());
    ASSERT_TRUE(RegisterUrlProtocol(executable));
    EXPECT_EQ(readFile(mimeApps()), QByteArray("[Added Associations]\ntext/plain=ed.desktop;\n\n"
                                               "[Default Applications]\nx-scheme-handler/kavo=kavo-url.desktop;\n"));
}

TEST_F(UrlProtocol, AProgramPathWithBlanksAndQuotesIsQuoted)
{
    // Holds the characters that need care in an Exec line: blanks, quotes, a dollar sign and a
    // percent sign.
    const QString odd = home.folder(QStringLiteral("my \"music\" programs")) + QStringLiteral("/kavo $1 100%");
    ASSERT_TRUE(RegisterUrlProtocol(odd));
    const ToolRun valid = runTool(QStringLiteral("desktop-file-validate"), {entryFile()});
    EXPECT_EQ(valid.code, 0) << valid.out.toStdString();
    EXPECT_EQ(valid.out + valid.err, QString());
    const QString folder = home.folder(QStringLiteral("my \"music\" programs"));
    // Quoted as one word; inside the quotes '"' '$' and '\' take a backslash,
    // which the file's own escaping doubles; '%' is doubled.
    QString quoted = folder;
    // The literal is two backslashes and a quote, so my "music" programs turns into my \\"music\\"
    // programs.
    quoted.replace(u'"', QStringLiteral("\\\\\""));
    // Likewise /kavo $1 100% is expected as /kavo \\$1 100%%, with the closing quote before the
    // %u, which must stay outside the quoted word.
    const QByteArray expected = "\nExec=\"" + QFile::encodeName(quoted) + "/kavo \\\\$1 100%%\" %u\n";
    EXPECT_TRUE(readFile(entryFile()).contains(expected)) << readFile(entryFile()).constData();
    EXPECT_EQ(defaultHandler(), QStringLiteral("kavo-url.desktop"));

    // A relative path is refused.
    EXPECT_FALSE(RegisterUrlProtocol(QStringLiteral("relative/kavo")));
}
