#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"

#include "FoundationTestApp.h"
#include "OwnFoldersTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A program folder of its own for every test, with no shipped data and no
// per-user copies unless the test puts them there.
class LanguageTest : public OwnFoldersTest
{
protected:
    // Ini texts are stored in the ANSI code page with CRLF, as on Windows.
    static void writeIni(const QString &path, const char *utf8)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(platform::toAnsi(QString::fromUtf8(utf8).replace("\n", "\r\n")));
    }
    static int savedChoice()
    {
        platform::IniFile settings(AppPath + AppIniName);
        return settings.readInteger(u"Languages", u"ActiveLanguage", -99);
    }
};

const char *const TwoLanguages = "[Languages]\nLanguageCount=2\nLang0=English\nLang1=Chinese\n"
                                 "[English]\nTitle=English\nLanguage=English\nLangId=$0409\n"
                                 "[Chinese]\nTitle=简体中文\nLanguage=Chinese\nLangId=0804\n";

} // namespace

TEST_F(LanguageTest, StartUpChoice)
{
    const struct {
        const char *what;
        const char *index;    // nullptr: no index file
        const char *settings; // nullptr: no settings file
        int userLangId;
        int entries;
        int active;
        int translatorLanguage;
        const char *languagePath;
    } cases[] = {
        { "saved choice", TwoLanguages, "[Languages]\nActiveLanguage=1\n", 0x0409, 2, 1, 2, "Languages/ChineseGB/" },
        { "system language match", TwoLanguages, nullptr, 2052, 2, 1, 2, "Languages/ChineseGB/" },
        { "no match: the default entry", TwoLanguages, "[Other]\nx=1\n", 0x0411, 2, 0, 1, "Languages/English/" },
        { "index file preset wins over the system language",
          "[Languages]\nLanguageCount=2\nLang0=English\nLang1=Chinese\nActiveLanguage=0\n"
          "[English]\nLangId=0409\n[Chinese]\nLangId=0804\n",
          nullptr, 2052, 2, 0, 1, "Languages/English/" },
        { "missing index file", nullptr, nullptr, 2052, 0, 0, 1, "Languages/English/" },
        { "bad LangId reads as 1033",
          "[Languages]\nLanguageCount=2\nLang0=A\nLang1=B\n[A]\nLangId=$0804\n[B]\nLangId=zz\n",
          nullptr, 1033, 2, 1, 2, "Languages/ChineseGB/" },
        { "skipped Lang key leaves no gap",
          "[Languages]\nLanguageCount=3\nLang0=English\nLang2=Chinese\n[English]\nLangId=0409\n[Chinese]\nLangId=$0804\n",
          nullptr, 2052, 2, 1, 2, "Languages/ChineseGB/" },
        { "saved index beyond the translator's languages is kept, not activated", TwoLanguages,
          "[Languages]\nActiveLanguage=5\n", 2052, 2, 5, 1, "Languages/English/" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(AppPath).removeRecursively();
        QDir().mkpath(AppPath);
        if (c.index)
            writeIni(AppPath + LanguageIniName, c.index);
        if (c.settings)
            writeIni(AppPath + AppIniName, c.settings);

        TfmUltraGlobalRes res(nullptr, c.userLangId);
        EXPECT_EQ(res.Languages.Count(), c.entries);
        EXPECT_EQ(ActiveLanguageIndex, c.active);
        EXPECT_EQ(res.LangDispatcher.ActiveLanguage(), c.translatorLanguage);
        EXPECT_EQ(savedChoice(), c.active);
        EXPECT_EQ(res.GetLanguageFolderName(), QLatin1String(c.languagePath));
    }
}

TEST_F(LanguageTest, EntriesOfTheIndexFile)
{
    writeIni(AppPath + LanguageIniName,
             "[Languages]\nLanguageCount=3\nLang0=English\nLang1=\nLang2=Chinese\nActiveLanguage=1\n"
             "[English]\nTitle=English\nLanguage=English\n[Chinese]\nTitle=简体中文\nLanguage=Chinese\nLangId=$0804\n");
    TMdrLanguageItem root;
    ASSERT_TRUE(root.LoadLanguages());
    ASSERT_EQ(root.Count(), 2);
    EXPECT_EQ(root.GetLanguageItem(0)->LangId, 1033); // missing: "$0409"
    EXPECT_EQ(root.GetLanguageItem(1)->Title, QStringLiteral("简体中文"));
    EXPECT_EQ(root.GetLanguageItem(1)->LangId, 2052);
    EXPECT_EQ(root.GetLanguageItem(2), nullptr);
    EXPECT_EQ(root.GetLanguageItem(-1), nullptr);
    EXPECT_EQ(root.DefaultIndex, 1);
    EXPECT_EQ(root.ActiveIndex, -1);

    for (const auto &[text, id] : std::initializer_list<std::pair<const char *, int>> {
             { "0804", 2052 }, { "$0804", 2052 }, { "", 1033 }, { "$", 1033 }, { "x1", 1033 }, { "0409 ", 1033 } })
        EXPECT_EQ(TMdrLanguageItem::ParseLangId(QString::fromLatin1(text)), id) << text;

    // Missing index file: False, the indexes as they were.
    root.ActiveIndex = 3;
    EXPECT_FALSE(root.LoadLanguages(folder("none.ini"), AppPath + AppIniName));
    EXPECT_EQ(root.ActiveIndex, 3);
    EXPECT_EQ(root.Count(), 0);
}

TEST_F(LanguageTest, CombinedFileAddsALanguageAndFormsAreRetranslated)
{
    writeIni(AppPath + LanguageIniName,
             "[Languages]\nLanguageCount=3\nLang0=English\nLang1=Chinese\nLang2=Japanese\n"
             "[English]\nLangId=0409\n[Chinese]\nLangId=0804\n[Japanese]\nLangId=0411\n");
    // A per-user combined file comes before the program's.
    QDir().mkpath(UserDataPath);
    QFile lang(UserDataPath + "AllLanguages.lang");
    ASSERT_TRUE(lang.open(QIODevice::WriteOnly));
    lang.write("; three languages\n[English]\nlangGlobal.MsgDlgOk = OK!\nfmMain.Caption=Player\n"
               "[Chinese]\nfmMain.Caption=播放器\n"
               "[Japanese]\nlangGlobal.LanguagePath=Languages\\\\Japanese\\\\\nlangGlobal.SettingsIniFileName=\n"
               "Caption=プレーヤー\nbroken line\n=no key\nMultiLine=a\\nb\\tc\\\\d\n[Japanese]\nCaption=second\n");
    lang.close();

    TfmUltraGlobalRes res(nullptr, 0x0411);
    // At start the dispatcher knew two languages only: the choice is saved but
    // the interface stays English.
    EXPECT_EQ(ActiveLanguageIndex, 2);
    EXPECT_EQ(res.LangDispatcher.LanguageCount(), 3);
    EXPECT_EQ(res.LangDispatcher.ActiveLanguage(), 1);
    EXPECT_EQ(res.Translate("MsgDlgOk"), QStringLiteral("OK!"));
    EXPECT_EQ(res.Translate("MsgDlgCancel"), QStringLiteral("&Cancel"));

    TUltraTranslator form(QStringLiteral("fmMain"), &res.LangDispatcher);
    form.AddText("Caption", { "Main", "主窗口" });
    QStringList captions;
    form.OnChangeLanguage = [&](TUltraTranslator *t) { captions << t->GetText("Caption"); };

    EXPECT_EQ(res.GetLanguageFolderName(), QStringLiteral("Languages/English/"));
    // The main window's second InitLanguage activates it.
    res.InitLanguage(0x0409);
    EXPECT_EQ(res.LangDispatcher.ActiveLanguage(), 3);
    EXPECT_EQ(res.GetLanguageFolderName(), QStringLiteral("Languages/Japanese/"));
    EXPECT_EQ(res.GetSettingsIniFileName(), QStringLiteral("Settings.ini"));
    EXPECT_EQ(res.Translate("MsgDlgOk"), QStringLiteral("&Ok")); // built-in, first language
    EXPECT_EQ(res.Translate("MultiLine"), QStringLiteral("a\nb\tc\\d"));

    res.SetActiveLanguage(1);
    EXPECT_EQ(savedChoice(), 1);
    EXPECT_EQ(res.GetSettingsIniFileName(), QStringLiteral("Languages/ChineseGB/Settings.ini"));
    EXPECT_EQ(res.Translate("MsgDlgCancel"), QStringLiteral("取消(&C)"));
    res.SetActiveLanguage(1); // no change, no re-translation
    res.SetActiveLanguage(7); // beyond the list: saved, not activated
    EXPECT_EQ(savedChoice(), 7);
    EXPECT_EQ(res.LangDispatcher.ActiveLanguage(), 2);
    EXPECT_EQ(captions, (QStringList { "プレーヤー", "播放器" }));

    // A file that names no language changes nothing.
    EXPECT_FALSE(res.LangDispatcher.LoadFromText("x=1\n"));
    EXPECT_EQ(res.LangDispatcher.LanguageCount(), 3);
}

TEST_F(LanguageTest, ShippedIndexFileHasEnglishAndChinese)
{
    qputenv("KAVO_DATA_DIR", KAVO_SOURCE_DIR "/data");
    ClearAppPaths();
    InitAppPaths();
    TfmUltraGlobalRes res(nullptr, 2052);
    ASSERT_EQ(res.Languages.Count(), 2);
    EXPECT_EQ(res.Languages.GetLanguageItem(0)->LangId, 0x0409);
    EXPECT_EQ(res.Languages.GetLanguageItem(1)->LangId, 0x0804);
    EXPECT_EQ(res.Languages.GetLanguageItem(1)->Title, QStringLiteral("简体中文"));
    EXPECT_EQ(ActiveLanguageIndex, 1);
    EXPECT_EQ(res.LangDispatcher.LanguageNames(), (QStringList { "English", "Chinese" }));
    EXPECT_EQ(res.GetSettingsIniFileName(), QStringLiteral("Languages/ChineseGB/Settings.ini"));
    EXPECT_EQ(res.Translate("MsgDlgOk"), QStringLiteral("确定(&O)"));
}

// Qt's own texts (its dialogs' labels, its standard buttons) follow the
// language the program chose, never the system's: none of Qt's translations
// for English, even on a Chinese system; Qt's Chinese from the start when
// Chinese was chosen, switched both ways with the language, and gone with
// the form.
TEST_F(LanguageTest, QtsOwnTextsFollowTheChosenLanguage)
{
    testApp();
    if (!TUltraQtTranslation::Available(QLocale(QLocale::Chinese, QLocale::China)))
        GTEST_SKIP() << "Qt's Chinese translation is not installed in " << TUltraQtTranslation::Folder().toStdString()
                     << " (qt6-translations-l10n)";
    const auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    const auto chinese = [](const QString &text) {
        return std::any_of(text.cbegin(), text.cend(),
                           [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    writeIni(AppPath + LanguageIniName, TwoLanguages);
    {
        writeIni(AppPath + AppIniName, "[Languages]\nActiveLanguage=0\n");
        TfmUltraGlobalRes res(nullptr, 2052);
        EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
        EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
        res.SetActiveLanguage(1);
        EXPECT_TRUE(chinese(lookIn())) << lookIn().toStdString();
        EXPECT_EQ(cancel(), QStringLiteral("取消"));
        res.SetActiveLanguage(0);
        EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
        res.SetActiveLanguage(1);
    }
    EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
    {
        writeIni(AppPath + AppIniName, "[Languages]\nActiveLanguage=1\n");
        TfmUltraGlobalRes res(nullptr, 0x0409);
        EXPECT_EQ(cancel(), QStringLiteral("取消"));
    }
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
}
