/*
 * Checks how groups of settings travel between C++ fields and an ini file. A set object holds the
 * groups and the file name: loading replaces each field with its stored value or leaves it as it
 * is, and saving writes the fields back under the section of their group. The usual order of calls
 * is to add the groups, set the file name, load, change fields and save. Two groups name a typed
 * read and write for each key, and a third goes through Qt properties by name. The files live in a
 * temporary folder that belongs to the running test.
 */
#include "foundation/UltraSettingObject.h"

#include "FoundationTestApp.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

using testing_support::readFile;

using testing_support::writeFile;

// A group as the settings catalogue writes them: fields with defaults,
// published as properties, read and written key by key.
class TTestPlaySetting : public TUltraSettingObject
{
public:
    // Reads and writes name only a key, so the section has to be set before the first load or
    // save.
    explicit TTestPlaySetting(QObject *owner = nullptr) : TUltraSettingObject(owner)
    {
        SetSection(QStringLiteral("Play"));
    }

    // The initial values double as the defaults of the file, since LoadSettings passes the present
    // field as the fallback. They must agree with kDefaultsFile, which is compared byte for byte.
    bool PlayAfterStartup = true;
    int PlayVolume = 80;
    // Three characters outside ASCII, so a save also has to convert text: kDefaultsFile holds them
    // as six bytes.
    QString FontName = QStringLiteral("新宋体");
    double CacheLimitMiniDownloadSpeed = 12288;
    // Counters for the two hooks below, read by RenamedFileReceivesTheNextSave.
    int Opened = 0;
    int Closed = 0;

    void LoadSettings() override
    {
        TUltraSettingObject::LoadSettings();
        // The fallback is what the field holds now, not the value from its declaration. A field
        // set to 1 before a load that finds no key stays 1.
        PlayAfterStartup = ReadBool(QStringLiteral("PlayAfterStartup"), PlayAfterStartup);
        PlayVolume = ReadInteger(QStringLiteral("PlayVolume"), PlayVolume);
        FontName = ReadString(QStringLiteral("FontName"), FontName);
        CacheLimitMiniDownloadSpeed = ReadFloat(QStringLiteral("CacheLimitMiniDownloadSpeed"),
                                                CacheLimitMiniDownloadSpeed);
    }
    void SaveSettings() override
    {
        TUltraSettingObject::SaveSettings();
        // The order of these calls is the order of the keys in a new file. A key that the file
        // already has keeps its place there.
        WriteBool(QStringLiteral("PlayAfterStartup"), PlayAfterStartup);
        WriteInteger(QStringLiteral("PlayVolume"), PlayVolume);
        WriteString(QStringLiteral("FontName"), FontName);
        WriteFloat(QStringLiteral("CacheLimitMiniDownloadSpeed"), CacheLimitMiniDownloadSpeed);
    }
    // A first file name opens, a different one closes and opens again, and the same name does
    // neither.
    void OpenOptionsFile() override { ++Opened; }
    void CloseOptionsFile() override { ++Closed; }
};

// A second group with its own section, which shows that two groups can share one file.
class TTestLyricSetting : public TUltraSettingObject
{
public:
    TTestLyricSetting() { SetSection(QStringLiteral("Lyrics")); }
    int LyricWndWidth = 280;
    void LoadSettings() override
    {
        TUltraSettingObject::LoadSettings();
        LyricWndWidth = ReadInteger(QStringLiteral("LyricWndWidth"), LyricWndWidth);
    }
    void SaveSettings() override
    {
        TUltraSettingObject::SaveSettings();
        WriteInteger(QStringLiteral("LyricWndWidth"), LyricWndWidth);
    }
};

// The base class owns the groups and deletes them in ClearSettings. Play and Lyrics are borrowed
// pointers and must not be used after that call.
class TTestSettings : public TUltraSettingsObject
{
public:
    TTestSettings()
    {
        // The order of adding gives both the index, so that Settings(0) is Play, and the order of
        // the sections in a new file.
        AddSetting(Play = new TTestPlaySetting);
        AddSetting(Lyrics = new TTestLyricSetting);
    }
    TTestPlaySetting *Play;
    TTestLyricSetting *Lyrics;
};

class SettingGroupsTest : public ::testing::Test
{
protected:
    void SetUp() override { testApp(); }
    // Builds a path inside the temporary folder without creating anything there.
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Each test gets a new fixture and so an empty folder, which is removed when the fixture is
    // destroyed.
    QTemporaryDir dir;
};

// The exact result of saving untouched fields: an empty line between the sections, true as 1 and
// the double 12288 without a decimal part. The font name is spelled out in bytes because a UTF-8
// literal would give nine of them instead of six.
const QByteArray kDefaultsFile = "[Play]\r\n"
                                 "PlayAfterStartup=1\r\n"
                                 "PlayVolume=80\r\n"
                                 "FontName=\xD0\xC2\xCB\xCE\xCC\xE5\r\n"
                                 "CacheLimitMiniDownloadSpeed=12288\r\n"
                                 "\r\n"
                                 "[Lyrics]\r\n"
                                 "LyricWndWidth=280\r\n";

} // namespace

// Loading must neither need the file nor create it. The save writes keys that still hold their
// defaults too.
TEST_F(SettingGroupsTest, MissingFileLoadsDefaultsAndSaveWritesEveryKey)
{
    TTestSettings settings;
    settings.SetOptionsFileName(file("kavo.ini"));
    settings.LoadAll();
    EXPECT_TRUE(settings.Play->PlayAfterStartup);
    EXPECT_EQ(settings.Play->PlayVolume, 80);
    EXPECT_FALSE(QFile::exists(file("kavo.ini")));
    EXPECT_EQ(settings.Play->IniFile(), nullptr); // open only inside LoadAll

    ASSERT_TRUE(settings.SaveAll());
    EXPECT_EQ(readFile(file("kavo.ini")), kDefaultsFile);
}

TEST_F(SettingGroupsTest, RoundTripKeepsValuesAndForeignKeys)
{
    // The prepared file has a comment line, a number that cannot be parsed, a key that no group
    // knows and a hexadecimal number.
    ASSERT_TRUE(writeFile(file("kavo.ini"), "; mine\r\n[Play]\r\nPlayVolume=abc\r\nForeign=1\r\n"
                                           "[Lyrics]\r\nLyricWndWidth=$140\r\n"));
    TTestSettings settings;
    settings.SetOptionsFileName(file("kavo.ini"));
    settings.LoadAll();
    EXPECT_EQ(settings.Play->PlayVolume, 80); // unreadable: the default
    // The dollar sign marks hexadecimal: $140 is 1 * 256 + 4 * 16 = 320.
    EXPECT_EQ(settings.Lyrics->LyricWndWidth, 320);

    settings.Play->PlayAfterStartup = false;
    settings.Play->PlayVolume = 35;
    settings.Play->FontName = QStringLiteral("Arial");
    // 5120.5 is exact in binary, so a difference after reading could only come from its text form.
    settings.Play->CacheLimitMiniDownloadSpeed = 5120.5;
    ASSERT_TRUE(settings.SaveAll());

    // A second set has nothing but the file to take these values from.
    TTestSettings again;
    again.SetOptionsFileName(file("kavo.ini"));
    again.LoadAll();
    EXPECT_FALSE(again.Play->PlayAfterStartup);
    EXPECT_EQ(again.Play->PlayVolume, 35);
    EXPECT_EQ(again.Play->FontName, QStringLiteral("Arial"));
    EXPECT_DOUBLE_EQ(again.Play->CacheLimitMiniDownloadSpeed, 5120.5);
    EXPECT_EQ(again.Lyrics->LyricWndWidth, 320);
    const QByteArray text = readFile(file("kavo.ini"));
    // A save edits the file instead of rebuilding it: the comment and the foreign key stay, and 35
    // replaces the unreadable text on the same line.
    EXPECT_TRUE(text.startsWith("; mine\r\n[Play]\r\nPlayVolume=35\r\nForeign=1\r\n")) << text.constData();
    // The field is written, not the old text, so $140 comes back as decimal 320.
    EXPECT_TRUE(text.contains("LyricWndWidth=320\r\n"));

    // After LoadAll the fields need no file.
    QFile::remove(file("kavo.ini"));
    EXPECT_EQ(again.Play->PlayVolume, 35);
}

TEST_F(SettingGroupsTest, EmptyNameGivesDefaultsAndWritesNothing)
{
    TTestSettings settings;
    // 1 differs from the default 80, so the check after LoadAll shows that loading without a file
    // name leaves the field alone.
    settings.Play->PlayVolume = 1;
    settings.LoadAll();
    EXPECT_EQ(settings.Play->PlayVolume, 1);
    EXPECT_FALSE(settings.SaveAll());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // A group without a store reads defaults and writes nothing.
    TTestPlaySetting alone;
    // The fallback 7 comes back, not the 80 that the field of this group holds.
    EXPECT_EQ(alone.ReadInteger(QStringLiteral("PlayVolume"), 7), 7);
    // There is nothing to compare here; the call just has to return without a store behind it.
    alone.WriteInteger(QStringLiteral("PlayVolume"), 9);
}

TEST_F(SettingGroupsTest, RenamedFileReceivesTheNextSave)
{
    TTestSettings settings;
    settings.SetOptionsFileName(file("old.ini"));
    EXPECT_EQ(settings.Play->OptionsFileName(), file("old.ini"));
    EXPECT_EQ(settings.Play->Opened, 1);
    settings.LoadAll();
    // Renaming changes where the next save goes. The fields keep their values, so new.ini receives
    // them although it was never loaded.
    settings.SetOptionsFileName(file("new.ini"));
    EXPECT_EQ(settings.Play->Closed, 1);
    EXPECT_EQ(settings.Play->Opened, 2);
    settings.SetOptionsFileName(file("new.ini")); // same name: no hooks
    EXPECT_EQ(settings.Play->Opened, 2);
    ASSERT_TRUE(settings.SaveAll());
    // old.ini never came into being: the load does not create it, and the only save came after the
    // rename.
    EXPECT_FALSE(QFile::exists(file("old.ini")));
    EXPECT_EQ(readFile(file("new.ini")), kDefaultsFile);
}

TEST_F(SettingGroupsTest, FailedSaveKeepsTheOldFile)
{
    const QString path = file("kavo.ini");
    ASSERT_TRUE(writeFile(path, "[Play]\r\nPlayVolume=10\r\n"));
    TTestSettings settings;
    settings.SetOptionsFileName(path);
    settings.LoadAll();
    settings.Play->PlayVolume = 99;
    {
        // Writes beyond 40 bytes fail, as on a full disk.
        testing_support::FileSizeLimit limit(40);
        // The new content passes the limit in its third line: 8 + 15 + 20 = 43 bytes. The limit
        // ends with this block, so the later save can succeed.
        EXPECT_FALSE(settings.SaveAll());
    }
    EXPECT_EQ(readFile(path), "[Play]\r\nPlayVolume=10\r\n");
    // The failed save left the field at 99, so saving can simply be repeated.
    EXPECT_TRUE(settings.SaveAll());
    // PlayVolume was in the file and keeps its line; PlayAfterStartup was missing and is added
    // behind it.
    EXPECT_TRUE(readFile(path).startsWith("[Play]\r\nPlayVolume=99\r\nPlayAfterStartup=1\r\n"));
}

TEST_F(SettingGroupsTest, OwnerOnlyOptionsFile)
{
    TTestSettings settings;
    // Set before the save that creates the file, whose permissions are checked below.
    settings.SetOwnerOnly(true);
    settings.SetOptionsFileName(file("kavo.ini"));
    ASSERT_TRUE(settings.SaveAll());
    // Qt reports the rights of the current user under flags of their own, so the value is masked
    // before it is compared.
    EXPECT_EQ(QFile::permissions(file("kavo.ini"))
                  & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                     | QFileDevice::ReadOther),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(SettingGroupsTest, SetOwnsItsGroups)
{
    TTestSettings settings;
    EXPECT_EQ(settings.SettingCount(), 2);
    EXPECT_EQ(settings.Settings(0), settings.Play);
    // The valid indexes are 0 and 1; one past the end and a negative one both give null.
    EXPECT_EQ(settings.Settings(2), nullptr);
    EXPECT_EQ(settings.Settings(-1), nullptr);
    // A QPointer turns null when its object is destroyed, which shows the deletion without
    // touching freed memory.
    QPointer<TUltraSettingObject> group = settings.Settings(1);
    settings.ClearSettings();
    EXPECT_EQ(settings.SettingCount(), 0);
    EXPECT_TRUE(group.isNull());
}

namespace setting_test {

// Fields published as properties, stored through the property helpers.
class TTestSearchSetting : public TUltraSettingObject
{
    Q_OBJECT
    Q_PROPERTY(bool AutoDownloadEnabled MEMBER AutoDownloadEnabled)
    Q_PROPERTY(int BatchSearchWaitTime MEMBER BatchSearchWaitTime)
    Q_PROPERTY(QString UsedEngines MEMBER UsedEngines)
    Q_PROPERTY(float CacheLimitMiniDownloadSpeed MEMBER CacheLimitMiniDownloadSpeed)
    Q_PROPERTY(TMdrPlaylistPlayMode PlaylistPlayMode MEMBER PlaylistPlayMode)
    Q_PROPERTY(TBkgndPicAlignMode AlignMode MEMBER AlignMode)
    Q_PROPERTY(TSongTypes UsedFormats READ GetUsedFormats WRITE SetUsedFormats)
    Q_PROPERTY(QStringList NotStored MEMBER NotStored)

public:
    // Stored as a number counted from 0, so ppmAllRepeat is 3 in the file. The last value is 4,
    // which makes a stored 9 unreadable.
    enum TMdrPlaylistPlayMode { ppmSingleOnce, ppmSingleRepeat, ppmAllOnce, ppmAllRepeat, ppmShuffle };
    Q_ENUM(TMdrPlaylistPlayMode)
    enum TBkgndPicAlignMode { bpamLeftTop, bpamRightTop, bpamRightBottom, bpamLeftBottom };
    // Registers the enumerator names with the meta-object system; the efName form needs them to
    // turn a value into text and back.
    Q_ENUM(TBkgndPicAlignMode)
    enum TSongType { adstMP3 = 1 << 0, adstWMA = 1 << 1, adstRM = 1 << 2 };
    // Each type has its own bit, so MP3 and WMA together are 1 | 2 = 3. The file holds the names
    // instead, as [adstMP3,adstWMA].
    Q_DECLARE_FLAGS(TSongTypes, TSongType)
    Q_FLAG(TSongTypes)

    TTestSearchSetting() { SetSection(QStringLiteral("SearchSetting")); }
    TSongTypes GetUsedFormats() const { return UsedFormats; }
    void SetUsedFormats(TSongTypes value) { UsedFormats = value; }

    bool AutoDownloadEnabled = false;
    int BatchSearchWaitTime = 60;
    QString UsedEngines;
    float CacheLimitMiniDownloadSpeed = 12288;
    TMdrPlaylistPlayMode PlaylistPlayMode = ppmAllRepeat;
    TBkgndPicAlignMode AlignMode = bpamLeftTop;
    TSongTypes UsedFormats = TSongTypes(adstMP3 | adstWMA);
    // A string list is a type that ReadProperty refuses, as the end of the test below checks.
    QStringList NotStored;
    // Turns false once ReadProperty refuses a name in kPlain, and no later load sets it back. A
    // missing file does not count as a refusal.
    bool Known = true;

    void LoadSettings() override
    {
        TUltraSettingObject::LoadSettings();
        // ReadProperty stands to the left of &&, so the remaining properties are still read after
        // one has failed.
        for (const char *name : kPlain)
            Known = ReadProperty(QString::fromLatin1(name), name) && Known;
        // Here the key differs from the property name, and the value is stored by name instead of
        // by number.
        ReadProperty(QStringLiteral("PlayPanel_AlignMode"), "AlignMode", efName);
    }
    void SaveSettings() override
    {
        TUltraSettingObject::SaveSettings();
        for (const char *name : kPlain)
            WriteProperty(QString::fromLatin1(name), name);
        WriteProperty(QStringLiteral("PlayPanel_AlignMode"), "AlignMode", efName);
    }

    // Each entry serves as both key and property name, so it must match a Q_PROPERTY above. The
    // order is that of the keys in a new file.
    static constexpr const char *kPlain[] = {"AutoDownloadEnabled", "BatchSearchWaitTime", "UsedEngines",
                                             "CacheLimitMiniDownloadSpeed", "PlaylistPlayMode",
                                             "UsedFormats"};
};

} // namespace setting_test

using setting_test::TTestSearchSetting;

TEST_F(SettingGroupsTest, PublishedPropertiesLoadAndSaveInTheirForms)
{
    TUltraSettingsObject settings;
    // AddSetting hands the group to the set, so the test does not delete it.
    auto *search = new TTestSearchSetting;
    settings.AddSetting(search);
    settings.SetOptionsFileName(file("kavo.ini"));
    settings.LoadAll();
    EXPECT_TRUE(search->Known);
    EXPECT_EQ(search->UsedFormats, TTestSearchSetting::TSongTypes(TTestSearchSetting::adstMP3 | TTestSearchSetting::adstWMA));
    ASSERT_TRUE(settings.SaveAll());
    // One form for each type: false is 0, an empty text leaves nothing after the equals sign, and
    // a whole float has no decimal part.
    EXPECT_EQ(readFile(file("kavo.ini")), "[SearchSetting]\r\n"
                                         "AutoDownloadEnabled=0\r\n"
                                         "BatchSearchWaitTime=60\r\n"
                                         "UsedEngines=\r\n"
                                         "CacheLimitMiniDownloadSpeed=12288\r\n"
                                         "PlaylistPlayMode=3\r\n"
                                         "UsedFormats=[adstMP3,adstWMA]\r\n"
                                         "PlayPanel_AlignMode=bpamLeftTop\r\n");

    search->AutoDownloadEnabled = true;
    search->BatchSearchWaitTime = 5;
    search->UsedEngines = QStringLiteral("百度,Sogou");
    search->CacheLimitMiniDownloadSpeed = 5120.5f;
    search->PlaylistPlayMode = TTestSearchSetting::ppmShuffle;
    search->AlignMode = TTestSearchSetting::bpamRightBottom;
    search->UsedFormats = TTestSearchSetting::adstRM;
    ASSERT_TRUE(settings.SaveAll());

    TUltraSettingsObject again;
    auto *read = new TTestSearchSetting;
    again.AddSetting(read);
    again.SetOptionsFileName(file("kavo.ini"));
    again.LoadAll();
    EXPECT_TRUE(read->AutoDownloadEnabled);
    EXPECT_EQ(read->BatchSearchWaitTime, 5);
    EXPECT_EQ(read->UsedEngines, QStringLiteral("百度,Sogou"));
    EXPECT_FLOAT_EQ(read->CacheLimitMiniDownloadSpeed, 5120.5f);
    EXPECT_EQ(read->PlaylistPlayMode, TTestSearchSetting::ppmShuffle);
    EXPECT_EQ(read->AlignMode, TTestSearchSetting::bpamRightBottom);
    EXPECT_EQ(read->UsedFormats, TTestSearchSetting::TSongTypes(TTestSearchSetting::adstRM));

    // Unreadable values keep the defaults.
    ASSERT_TRUE(writeFile(file("kavo.ini"), "[SearchSetting]\r\nPlaylistPlayMode=9\r\nUsedFormats=\r\n"
                                           "PlayPanel_AlignMode=bpamNowhere\r\nBatchSearchWaitTime=x\r\n"));
    // A new group starts from the defaults of the class, so a value that is wrongly accepted would
    // show.
    TUltraSettingsObject broken;
    auto *defaults = new TTestSearchSetting;
    broken.AddSetting(defaults);
    broken.SetOptionsFileName(file("kavo.ini"));
    broken.LoadAll();
    EXPECT_EQ(defaults->PlaylistPlayMode, TTestSearchSetting::ppmAllRepeat);
    // An empty text is unreadable and does not mean an empty set of formats.
    EXPECT_EQ(defaults->UsedFormats, TTestSearchSetting::TSongTypes(TTestSearchSetting::adstMP3 | TTestSearchSetting::adstWMA));
    EXPECT_EQ(defaults->AlignMode, TTestSearchSetting::bpamLeftTop);
    EXPECT_EQ(defaults->BatchSearchWaitTime, 60);
    ASSERT_TRUE(writeFile(file("kavo.ini"), "[SearchSetting]\r\nUsedFormats=[bogus]\r\n"));
    // Loading the same set again reads the file afresh, so this call meets the unknown flag name.
    broken.LoadAll();
    EXPECT_EQ(defaults->UsedFormats, TTestSearchSetting::TSongTypes(TTestSearchSetting::adstMP3 | TTestSearchSetting::adstWMA));

    // The first name is a property of a type that is not stored, the second is no property at all.
    EXPECT_FALSE(defaults->ReadProperty(QStringLiteral("NotStored"), "NotStored"));
    EXPECT_FALSE(defaults->ReadProperty(QStringLiteral("Missing"), "Missing"));
}

#include "UltraSettingObjectTest.moc"
