// Tips of the day: the tips file, the control that draws a tip, the dialog.

#include "controls/TipsForm.h"
#include "controls/UltraFont.h"
#include "controls/UltraGradient.h"
#include "controls/UltraPanel.h"
#include "controls/UltraTips.h"
#include "controls/UltraWizardHeader.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraTranslation.h"
#include "platform/CodePage.h"

#include "ImageAssertions.h"
#include "ScopedAppHome.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

using testing_support::PixelIs;
using testing_support::RegionHasInk;
using testing_support::RegionIs;
using testing_support::ScopedAppHome;

namespace {

// Writes text as a tips file in the ANSI code page, as the programs read it.
void writeTips(const QString &path, const QString &text)
{
    // Writing a file does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A failed ASSERT leaves only this helper, not the test that called it, and needs a function
    // returning void.
    ASSERT_TRUE(testing_support::writeFile(path, platform::toAnsi(text)));
}

// One flat colour per picture lets a test tell from the drawn pixels which file was used. The
// folder must exist already, so call this after writeTips.
void writePicture(const QString &path, QRgb colour)
{
    // Deliberately smaller than the 240-pixel square the control draws into, so that the drawing
    // test also proves the stretching.
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path));
}

// The second tip names a picture that no test writes, which leads to the default picture.
const QString EnglishTips = QStringLiteral(
    "[General]\r\nTipCount=2\r\nDefaultTipImage=Default.png\r\n"
    "[TipItem0]\r\nTitle=First tip\r\nContent=Text of the first tip\r\nImage=First.png\r\n"
    "[TipItem1]\r\nTitle=Second tip\r\nContent=Text of the second\r\nImage=Missing.png\r\n");
// The text is written in the ANSI code page, so these characters also check that the reader
// decodes it the same way.
const QString ChineseTips = QStringLiteral(
    "[General]\r\nTipCount=1\r\nDefaultTipImage=Default.png\r\n"
    "[TipItem0]\r\nTitle=搜索歌曲\r\nContent=输入歌名或歌手，然后按回车键。\r\nImage=\r\n");

} // namespace

TEST(UltraTipsData, ReadsTheTipsOfEachLanguage)
{
    ScopedAppHome home;
    writeTips(home.path(QStringLiteral("Languages/English/Tips/Tips.ini")), EnglishTips);
    writePicture(home.path(QStringLiteral("Languages/English/Tips/First.png")), 0xFFFF0000);
    writePicture(home.path(QStringLiteral("Languages/English/Tips/Default.png")), 0xFF00FF00);
    writeTips(home.path(QStringLiteral("Languages/ChineseGB/Tips/Tips.ini")), ChineseTips);

    TUltraTipsData english;
    english.IniFileName = home.path(QStringLiteral("Languages/English/Tips/Tips.ini"));
    ASSERT_TRUE(english.LoadTips());
    ASSERT_EQ(english.TipCount(), 2);
    EXPECT_EQ(english.Tips()->GetItem(0)->Title, QStringLiteral("First tip"));
    EXPECT_EQ(english.Tips()->GetItem(0)->Content, QStringLiteral("Text of the first tip"));
    // A picture that is found has its name replaced by the full path; one that is not found keeps
    // the name from the file, and ImageFound tells the two apart.
    EXPECT_EQ(english.Tips()->GetItem(0)->Image, home.path(QStringLiteral("Languages/English/Tips/First.png")));
    EXPECT_TRUE(english.Tips()->GetItem(0)->ImageFound);
    EXPECT_EQ(english.Tips()->GetItem(1)->Image, QStringLiteral("Missing.png")) << "kept as written";
    EXPECT_FALSE(english.Tips()->GetItem(1)->ImageFound);
    // Each item points back to the data that owns it, so the data must stay where it is while its
    // items are in use.
    EXPECT_EQ(english.Tips()->GetItem(1)->TipsData, &english);
    EXPECT_EQ(english.DefaultImage.size(), QSize(60, 60));
    EXPECT_EQ(english.CurrentIndex, 0);

    TUltraTipsData chinese;
    chinese.IniFileName = home.path(QStringLiteral("Languages/ChineseGB/Tips/Tips.ini"));
    ASSERT_TRUE(chinese.LoadTips());
    ASSERT_EQ(chinese.TipCount(), 1);
    EXPECT_EQ(chinese.Tips()->GetItem(0)->Title, QStringLiteral("搜索歌曲"));
    EXPECT_EQ(chinese.Tips()->GetItem(0)->Content, QStringLiteral("输入歌名或歌手，然后按回车键。"));
    // A missing default picture leaves a null image and does not make LoadTips fail.
    EXPECT_TRUE(chinese.DefaultImage.isNull()) << "its default picture is missing";
}

TEST(UltraTipsData, BoundsWhatTheFileClaims)
{
    ScopedAppHome home;
    const QString file = home.path(QStringLiteral("tips.ini"));
    struct Case {
        const char *name;
        QString text;
        int count;
    };
    // The count is the smaller of what the file claims and the unbroken run of sections from
    // TipItem0. With TipCount=3 but no TipItem1 the first row gives 1, and TipItem2 is not
    // reached; a claim of 2000000000 with two sections gives 2.
    const Case cases[] = {
        {"a missing section ends the list",
         QStringLiteral("[General]\nTipCount=3\n[TipItem0]\nTitle=a\n[TipItem2]\nTitle=c\n"), 1},
        {"a huge count reads only what is there",
         QStringLiteral("[General]\nTipCount=2000000000\n[TipItem0]\nTitle=a\n[TipItem1]\nTitle=b\n"), 2},
        {"no count, no tips", QStringLiteral("[TipItem0]\nTitle=a\n"), 0},
        {"a negative count, no tips", QStringLiteral("[General]\nTipCount=-5\n[TipItem0]\nTitle=a\n"), 0},
        {"a picture outside the folder is not looked for",
         QStringLiteral("[General]\nTipCount=1\n[TipItem0]\nImage=../../etc/hostname\n"), 1},
    };
    for (const Case &c : cases) {
        writeTips(file, c.text);
        // A new object for each row, so that no tips are carried over from the row before.
        TUltraTipsData data;
        data.IniFileName = file;
        // True means that a tips file was read, not that it held tips: the rows with none succeed
        // as well.
        ASSERT_TRUE(data.LoadTips()) << c.name;
        EXPECT_EQ(data.TipCount(), c.count) << c.name;
    }
    TUltraTipsData outside;
    outside.IniFileName = file;
    // The file still holds the text of the last row, the one with the picture outside the folder.
    // That row must therefore stay last in the table.
    outside.LoadTips();
    EXPECT_EQ(outside.Tips()->GetItem(0)->Image, QStringLiteral("../../etc/hostname"));
    EXPECT_FALSE(outside.Tips()->GetItem(0)->ImageFound);
}

TEST(UltraTipsData, FallsBackToTheProgramsTipsFile)
{
    ScopedAppHome home;
    writeTips(home.path(QStringLiteral("Tips/Tips.ini")),
              QStringLiteral("[General]\nTipCount=1\n[TipItem0]\nTitle=Fallback\n"));
    TUltraTipsData data;
    // This file is not written, so the tip can only come from Tips/Tips.ini in the home folder.
    data.IniFileName = home.path(QStringLiteral("Languages/English/Tips/Tips.ini"));
    ASSERT_TRUE(data.LoadTips());
    ASSERT_EQ(data.TipCount(), 1);
    EXPECT_EQ(data.Tips()->GetItem(0)->Title, QStringLiteral("Fallback"));

    // Nothing at all: false, and the tips already read stay.
    QFile::remove(home.path(QStringLiteral("Tips/Tips.ini")));
    TUltraTipsData none;
    none.IniFileName = home.path(QStringLiteral("none.ini"));
    // Added by hand, so that a failed load that emptied the list would be noticed.
    none.Tips()->AddTip()->Title = QStringLiteral("kept");
    // Asked after the removal above: a tips file that still turns up belongs to the installed
    // program, and it decides which outcome is right.
    const bool shippedFallback = QFileInfo(GetResourceFile(QStringLiteral("Tips/Tips.ini"))).isFile();
    if (!shippedFallback) {
        EXPECT_FALSE(none.LoadTips());
        EXPECT_EQ(none.TipCount(), 1);
    } else {
        EXPECT_TRUE(none.LoadTips()) << "the shipped tips file";
        // More than the one tip added by hand, so the file's tips were really read.
        EXPECT_GT(none.TipCount(), 1);
    }
}

TEST(UltraTipsData, NextTipNeverRepeatsTheOneOnShow)
{
    TUltraTipsData data;
    data.NextTip();
    EXPECT_EQ(data.CurrentIndex, 0) << "no tips";
    data.Tips()->AddTip();
    data.NextTip();
    EXPECT_EQ(data.CurrentIndex, 0) << "one tip is shown every time";
    // Together with the one already there this makes four tips, with indexes 0 to 3.
    for (int i = 0; i < 3; ++i)
        data.Tips()->AddTip();
    std::set<int> seen;
    // Far more steps than tips, which leaves ample room to meet all four whatever order they are
    // chosen in.
    for (int i = 0; i < 400; ++i) {
        const int before = data.CurrentIndex;
        data.NextTip();
        ASSERT_NE(data.CurrentIndex, before);
        ASSERT_GE(data.CurrentIndex, 0);
        ASSERT_LT(data.CurrentIndex, 4);
        seen.insert(data.CurrentIndex);
    }
    // Never repeating is not enough: switching between two tips for ever would pass the checks in
    // the loop.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(UltraTipsShow, DrawsPictureTitleRuleAndText)
{
    ScopedAppHome home;
    writeTips(home.path(QStringLiteral("tips/Tips.ini")), EnglishTips);
    writePicture(home.path(QStringLiteral("tips/First.png")), 0xFFFF0000);
    writePicture(home.path(QStringLiteral("tips/Default.png")), 0xFF00FF00);
    // The control keeps a pointer to this data, so it is declared first and outlives the control.
    TUltraTipsData data;
    data.IniFileName = home.path(QStringLiteral("tips/Tips.ini"));
    ASSERT_TRUE(data.LoadTips());

    TUltraTipsShow show;
    EXPECT_EQ(show.BkColor, 0xFFFFFFFFu);
    EXPECT_EQ(show.TitleFont()->FontName, QStringLiteral("新宋体"));
    EXPECT_EQ(show.TitleFont()->FontSize, 12);
    EXPECT_TRUE(show.TitleFont()->FontStyles.testFlag(fsBold));
    EXPECT_EQ(show.ContentFont()->FontSize, 9);
    show.SetTipsData(&data);
    show.SetBounds(0, 0, 600, 260);
    QImage image;
    show.renderTo(image);

    // Layout of a 600 x 260 client: the picture at the right, 240 square.
    EXPECT_EQ(show.ImageRect(), (TUltraRect{360, 0, 599, 239}));
    // The title keeps 16 pixels from the client's left edge and from the picture (360 - 16 = 344);
    // the text below keeps 24 (360 - 24 = 336).
    EXPECT_EQ(show.TitleRect().Left, 16);
    EXPECT_EQ(show.TitleRect().Right, 344);
    EXPECT_EQ(show.TextRect().Left, 24);
    // The title's height depends on the font, so the text is checked relative to its bottom and
    // not at a fixed row.
    EXPECT_EQ(show.TextRect().Top, show.TitleRect().Bottom + 24);
    EXPECT_EQ(show.TextRect().Right, 336);
    EXPECT_EQ(show.TextRect().Bottom, 259 - 24);

    EXPECT_TRUE(RegionIs(image, QRect(360, 0, 240, 240), 0xFFFF0000)) << "the tip's own picture, stretched";
    // These rows lie below the picture, which ends at 239, and below the text, which ends at 259 -
    // 24 = 235, so only background may show.
    EXPECT_TRUE(RegionIs(image, QRect(0, 245, 600, 15), 0xFFFFFFFF));
    // One is added because Bottom is itself a row of the title.
    EXPECT_TRUE(RegionHasInk(image, QRect(16, 0, 200, show.TitleRect().Bottom + 1), 0xFFFFFFFF));
    // The text starts 24 below the title, so the rule lies 16 below the title and 8 above the
    // text.
    const int ruleY = show.TextRect().Top - 8;
    EXPECT_TRUE(PixelIs(image, 100, ruleY, 0xFF7F7F7F));
    EXPECT_TRUE(PixelIs(image, 100, ruleY - 1, 0xFFFFFFFF));
    // The text begins at 24, so x = 27 is still background and the rule starts at 28.
    EXPECT_TRUE(PixelIs(image, show.TextRect().Left + 3, ruleY, 0xFFFFFFFF)) << "the rule starts 4 pixels in";
    EXPECT_TRUE(RegionHasInk(image, QRect(24, show.TextRect().Top, 300, 30), 0xFFFFFFFF));

    // A tip whose picture is missing shows the default one.
    data.CurrentIndex = 1;
    // Nothing is set on the control again: it reads the current index from the data each time it
    // draws.
    show.renderTo(image);
    EXPECT_TRUE(RegionIs(image, QRect(360, 0, 240, 240), 0xFF00FF00));

    // No default picture either: nothing there.
    data.DefaultImage = QImage();
    show.renderTo(image);
    EXPECT_TRUE(RegionIs(image, QRect(360, 0, 240, 240), 0xFFFFFFFF));

    // No tips: the control draws nothing of its own.
    TUltraTipsData empty;
    TUltraTipsShow blank;
    blank.SetTipsData(&empty);
    blank.SetBounds(0, 0, 600, 260);
    // The image still holds the last drawing, so finding it fully transparent shows that renderTo
    // does not draw over old contents.
    blank.renderTo(image);
    EXPECT_TRUE(RegionIs(image, QRect(0, 0, 600, 260), 0x00000000));
}

namespace {

// Puts tips files for two languages into a temporary home. Forms are given a pointer to the
// dispatcher, so a test declares the fixture before its forms.
struct TipsFormFixture {
    ScopedAppHome home;
    TUltraLangDispatcher dispatcher;

    TipsFormFixture()
    {
        writeTips(home.path(QStringLiteral("Languages/English/Tips/Tips.ini")), EnglishTips);
        writeTips(home.path(QStringLiteral("Languages/ChineseGB/Tips/Tips.ini")), ChineseTips);
    }
};

} // namespace

TEST(TipsForm, ReadsTheActiveLanguagesTipsAndRetranslates)
{
    TipsFormFixture f;
    TfmTips english(nullptr, &f.dispatcher);
    EXPECT_EQ(english.windowTitle(), QStringLiteral("Tips of Day"));
    EXPECT_EQ(english.size(), QSize(615, 361));
    EXPECT_EQ(english.Header()->height(), 65);
    EXPECT_EQ(english.Panel()->height(), 228);
    EXPECT_FALSE(english.Header()->Gradient()->Active());
    EXPECT_EQ(english.Header()->Color(), TColor(0x00FF8080));
    EXPECT_EQ(english.Header()->CurrentCaption(), QStringLiteral("Do you Know?"));
    EXPECT_EQ(english.TipsIniFile(), f.home.path(QStringLiteral("Languages/English/Tips/Tips.ini")));
    // The form was never shown, so the tips are read while it is being built.
    EXPECT_EQ(english.TipsData()->TipCount(), 2);
    EXPECT_TRUE(english.NextButton()->isDefault());

    // The texts of a form that is already open must change at the switch, without building it
    // again.
    f.dispatcher.SetActiveLanguage(2);
    EXPECT_EQ(english.windowTitle(), QStringLiteral("每日提示"));
    EXPECT_EQ(english.Header()->CurrentCaption(), QStringLiteral("您知道吗？"));
    EXPECT_EQ(english.ShowNextTime()->text(), QStringLiteral("下次显示此窗口"));
    EXPECT_EQ(english.NextButton()->text(), QStringLiteral("下一条"));
    EXPECT_EQ(english.CloseButton()->text(), QStringLiteral("关闭"));

    TfmTips chinese(nullptr, &f.dispatcher);
    // Built after the switch: one tip where the English file has two shows which file was read.
    ASSERT_EQ(chinese.TipsData()->TipCount(), 1);
    EXPECT_EQ(chinese.TipsData()->Tips()->GetItem(0)->Title, QStringLiteral("搜索歌曲"));
}

TEST(TipsForm, TheTipControlFillsThePanel)
{
    TipsFormFixture f;
    TfmTips form(nullptr, &f.dispatcher);
    form.show();
    EXPECT_EQ(form.TipsShow()->parentWidget(), form.Panel());
    EXPECT_EQ(form.TipsShow()->size(), form.Panel()->size());
    form.resize(800, 400);
    // Layout changes may wait in the event queue, so they are delivered before the sizes are
    // compared.
    QApplication::processEvents();
    EXPECT_EQ(form.TipsShow()->size(), form.Panel()->size());
    EXPECT_EQ(form.TipsShow()->width(), 800);
}

TEST(TipsForm, TheShippedPicturesFitTheirPanel)
{
    // The tip control draws its picture into a 240-pixel square at the top
    // of a panel 228 high: the rows below 228 are cut, so nothing but the
    // background may lie there.
    ASSERT_EQ(TfmTips::PanelHeight, 228);
    const QString data = QStringLiteral(KAVO_SOURCE_DIR "/data/");
    int pictures = 0;
    for (const QString &folder : {QStringLiteral("Tips"), QStringLiteral("Languages/English/Tips"),
                                  QStringLiteral("Languages/ChineseGB/Tips")}) {
        const QDir dir(data + folder);
        for (const QString &name : dir.entryList({QStringLiteral("*.png")}, QDir::Files)) {
            const QImage picture(dir.filePath(name));
            // At exactly 240 square the picture is drawn unscaled, so its rows are the rows of the
            // panel.
            ASSERT_EQ(picture.size(), QSize(240, 240)) << name.toStdString();
            ++pictures;
            // Row 227 is the last one visible in a panel of 228. The 13 rows from there to 239
            // must all have its first pixel's colour, so the cut falls on plain background.
            const QRgb background = picture.pixel(0, 227);
            EXPECT_TRUE(RegionIs(picture, QRect(0, 227, 240, 13), background))
                << (folder + u'/' + name).toStdString() << ": drawn below the panel";
        }
    }
    // The total over the three folders. It also catches a folder that is missing or empty, where
    // the loop would check nothing; adding or removing a picture means changing it.
    EXPECT_EQ(pictures, 15);
}

TEST(TipsForm, ShowTipsModalHandsTheCheckBoxBack)
{
    TipsFormFixture f;
    TfmTips form(nullptr, &f.dispatcher);
    bool showAtStartup = true;
    int shownIndex = -1;
    // Fires inside the modal loop that ShowTipsModal starts. With the form as context, the call is
    // dropped if the form is gone.
    QTimer::singleShot(0, &form, [&] {
        EXPECT_TRUE(form.ShowNextTime()->isChecked());
        // Loading leaves the index at 0 and ShowTipsModal moves on before showing, so with two
        // tips the index can only be 1.
        shownIndex = form.TipsData()->CurrentIndex;
        form.ShowNextTime()->setChecked(false);
        form.CloseButton()->click();
    });
    form.ShowTipsModal(showAtStartup);
    EXPECT_FALSE(showAtStartup);
    EXPECT_EQ(shownIndex, 1) << "the next tip of two";

    QTimer::singleShot(0, &form, [&] {
        form.NextButton()->click();
        form.ShowNextTime()->setChecked(true);
        form.reject();
    });
    // The flag goes in as false from the first run, so true can only come from the check box. It
    // is handed back even though the form was rejected and not closed by its button.
    form.ShowTipsModal(showAtStartup);
    EXPECT_TRUE(showAtStartup);
}
