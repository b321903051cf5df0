/*
 * Checks a settings store that keeps its values either in an INI file or in a registry-like file
 * below the config folder. The tests cover the default location, the exact bytes written,
 * batching, and when a changed path or root key takes effect. The fixture directs the environment
 * to a temporary folder, and each change of those variables is followed by ClearAppPaths so that
 * the program's folders are worked out again. Results are often checked by reading the file
 * itself, not only through the store.
 */
#include "foundation/UltraRegIniFile.h"

#include "foundation/AppPaths.h"

#include "FoundationTestApp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

using testing_support::readFile;

// The test framework builds a new fixture for each test, so each has its own folder. TearDown runs
// before that folder is removed.
class UltraRegIniFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testApp();
        qputenv("KAVO_HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        ClearAppPaths();
    }
    void TearDown() override
    {
        qunsetenv("KAVO_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        // A null array means the variable was not set before the test, so it is removed again
        // instead of being set to an empty value.
        if (savedDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
        ClearAppPaths();
    }
    // Initialised before SetUp and the test body run, so it holds the value from outside the test.
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    QTemporaryDir dir;
};

} // namespace

TEST_F(UltraRegIniFileTest, NothingSetUsesTheProgramsIniFile)
{
    TUltraRegIniFile ini;
    EXPECT_TRUE(ini.Path().isEmpty());
    EXPECT_EQ(ini.PathType(), ptIniFile);
    EXPECT_EQ(ini.RegKey(), hkeyCurrentUser);
    EXPECT_EQ(ini.RegAccess(), RegAccessOf(keyAllAccess));
    // The first write opens the store, and only then does Path() report the default file.
    ASSERT_TRUE(ini.WriteIntegerTo(QStringLiteral("Languages"), QStringLiteral("ActiveLanguage"), 1));
    const QString expected = dir.filePath(QStringLiteral("test_foundation.ini"));
    EXPECT_EQ(ini.Path(), expected);
    EXPECT_EQ(readFile(expected), "[Languages]\r\nActiveLanguage=1\r\n");

    // Without the override: beside the executable, whose folder is writable.
    qunsetenv("KAVO_HOME");
    ClearAppPaths();
    EXPECT_EQ(TUltraRegIniFile::DefaultIniFileName(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/test_foundation.ini"));
    // The program folder's rule holds for it: an installed program whose
    // folder it cannot write keeps its file in the suite's shared folder.
    QDir().mkpath(dir.filePath(QStringLiteral("data")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    // With a plain file in place of the folder, nothing can be created below it. That holds even
    // for a user whom file permissions would not stop.
    testing_support::writeFile(dir.filePath(QStringLiteral("usr")), "a file, not a folder");
    ClearAppPaths();
    InitAppPathsFor(dir.filePath(QStringLiteral("usr/bin/Seekwell")));
    EXPECT_EQ(TUltraRegIniFile::DefaultIniFileName(), dir.filePath(QStringLiteral("data/kavo/Seekwell.ini")));
}

TEST_F(UltraRegIniFileTest, TypedValuesAndTheCurrentSection)
{
    TUltraRegIniFile ini;
    ini.SetPath(dir.filePath(QStringLiteral("a.ini")));
    // Calls without a section argument use this one. WriteFloatTo names its own section for that
    // call alone, so the reads below still find the keys of General. Key and section names match
    // regardless of case.
    ini.SetSection(QStringLiteral("General"));
    ASSERT_TRUE(ini.WriteBool(QStringLiteral("Flag"), true));
    ASSERT_TRUE(ini.WriteInteger(QStringLiteral("Count"), -3));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Name"), QStringLiteral("新宋体")));
    ASSERT_TRUE(ini.WriteFloatTo(QStringLiteral("Other"), QStringLiteral("Speed"), 12288.5));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("flag"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("COUNT"), 0), -3);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Name"), {}), QStringLiteral("新宋体"));
    EXPECT_DOUBLE_EQ(ini.ReadFloatFrom(QStringLiteral("Other"), QStringLiteral("Speed"), 0), 12288.5);
    EXPECT_EQ(ini.ReadIntegerFrom(QStringLiteral("Other"), QStringLiteral("Missing"), 6789), 6789);
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("other")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("None")));
    // The three characters are stored as two bytes each, in GBK; UTF-8 would take nine. True is
    // written as 1, and an empty line separates the sections.
    EXPECT_EQ(readFile(ini.Path()),
              "[General]\r\nFlag=1\r\nCount=-3\r\nName=\xD0\xC2\xCB\xCE\xCC\xE5\r\n\r\n[Other]\r\nSpeed=12288.5\r\n");
}

TEST_F(UltraRegIniFileTest, ChangingThePathReopensAtTheNextUse)
{
    const QString a = dir.filePath(QStringLiteral("a.ini"));
    const QString b = dir.filePath(QStringLiteral("b.ini"));
    TUltraRegIniFile writer;
    writer.SetPath(a);
    ASSERT_TRUE(writer.WriteStringTo(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("in a")));
    writer.SetPath(b);
    ASSERT_TRUE(writer.WriteStringTo(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("in b")));

    TUltraRegIniFile reader;
    reader.SetPath(a);
    EXPECT_EQ(reader.ReadStringFrom(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("in a"));
    reader.SetPath(b);
    EXPECT_EQ(reader.ReadStringFrom(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("in b"));

    // Setting the same value keeps the open store and its pending batch.
    reader.BeginUpdate();
    ASSERT_TRUE(reader.WriteStringTo(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("batched")));
    reader.SetPath(b);
    EXPECT_EQ(readFile(b), "[S]\r\nk=in b\r\n");
    EXPECT_TRUE(reader.EndUpdate());
    EXPECT_EQ(readFile(b), "[S]\r\nk=batched\r\n");

    // A stored path with Windows separators is used with "/".
    TUltraRegIniFile stored;
    // On Linux toNativeSeparators changes nothing, so the only backslash is the one before b.ini.
    // Left as it is, it would be part of a file name instead of a separator.
    stored.SetPath(QDir::toNativeSeparators(dir.path()) + QStringLiteral("\\b.ini"));
    EXPECT_EQ(stored.ReadStringFrom(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("batched"));
}

TEST_F(UltraRegIniFileTest, RegistryFormUsesTheConfigFolder)
{
    TUltraRegIniFile reg;
    reg.SetPathType(ptRegistry);
    ASSERT_TRUE(reg.WriteIntegerTo(QStringLiteral("MainFormState"), QStringLiteral("Left"), 100));
    EXPECT_EQ(reg.Path(), QStringLiteral("\\Software\\Temp\\test_foundation"));
    EXPECT_EQ(reg.ReadIntegerFrom(QStringLiteral("MainFormState"), QStringLiteral("Left"), 0), 100);
    // The section is the path without its leading backslash, followed by the section name. The
    // value is quoted here, unlike in the INI form, and the file is named after the root key.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("config/kavo/registry/HKEY_CURRENT_USER.ini"))),
              "[Software\\Temp\\test_foundation\\MainFormState]\r\nLeft=\"100\"\r\n");

    // Read access only: values are readable, writes have no effect.
    TUltraRegIniFile readOnly;
    // Uses the same default path and root key as reg, so it sees the 100 written there. The
    // refused write returns false, and reg confirms that the value is unchanged.
    readOnly.SetPathType(ptRegistry);
    readOnly.SetRegAccess(RegAccessOf(keyRead));
    EXPECT_EQ(readOnly.ReadIntegerFrom(QStringLiteral("MainFormState"), QStringLiteral("Left"), 0), 100);
    EXPECT_FALSE(readOnly.WriteIntegerTo(QStringLiteral("MainFormState"), QStringLiteral("Left"), 5));
    EXPECT_EQ(reg.ReadIntegerFrom(QStringLiteral("MainFormState"), QStringLiteral("Left"), 0), 100);

    // Another root key is another store.
    reg.SetRegKey(hkeyLocalMachine);
    EXPECT_EQ(reg.ReadIntegerFrom(QStringLiteral("MainFormState"), QStringLiteral("Left"), -1), -1);
}
