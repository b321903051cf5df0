/*
 * These tests check TfmLyricShow mostly by painting it and measuring the picture. The window asks
 * for position and length through callbacks that read the fixture's fields; pictureAt sets the
 * position, repaints and returns the buffer. The focused line, the other lines and the background
 * have colours that are easy to tell apart, so band can find where each kind of line lies without
 * a stored reference image. The remaining tests follow the frame counter, a lent paint box, the
 * settings and the notices.
 */
#include "LyricSite.h"
#include "LyricTestSupport.h"

#include "ImageAssertions.h"
#include "ScopedHandler.h"

#include "foundation/MediaSettings.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

using namespace lyrictest;
using testing_support::RegionHasInk;

namespace {

constexpr TColor Focus = clRed;    // drawn as 0xFFFF0000
constexpr TColor Normal = clLime;  // 0xFF00FF00
// Navy is drawn as red 0, green 0 and blue 0x80, so a background pixel passes neither colour test
// below.
constexpr TColor Background = clNavy;

// The range is inclusive at both ends, and -1 in first means that no ink was found.
struct Band
{
    int first = -1; // rows (or columns) with ink of one colour
    int last = -1;
    bool empty() const { return first < 0; }
};

// Pixels mostly of one colour channel: the glyphs' cores, not their edges.
bool isFocus(QRgb c) { return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90; }
// An edge pixel blended half with the navy background has about 127 in green, below the limit of
// 150, so soft glyph edges do not widen a band.
bool isNormal(QRgb c) { return qGreen(c) > 150 && qRed(c) < 90; }

// Walks over rows or columns and marks each one that has at least one matching pixel. Gaps are not
// reported: ink in rows 3, 4 and 9 gives first 3 and last 9.
Band band(const QImage &image, bool rows, bool (*colour)(QRgb))
{
    Band b;
    const int outer = rows ? image.height() : image.width();
    const int inner = rows ? image.width() : image.height();
    for (int i = 0; i < outer; ++i)
        for (int j = 0; j < inner; ++j)
            if (colour(rows ? image.pixel(j, i) : image.pixel(i, j))) {
                if (b.first < 0)
                    b.first = i;
                b.last = i;
                // One pixel settles the row or column, so the rest of it is skipped.
                break;
            }
    return b;
}

class LyricWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window.FontSize = 16;
        window.FocusLineFontColor = Focus;
        window.NormalLineFontColor = Normal;
        window.BkgndColor = Background;
        // The window fetches the position when it needs it, so changing the field is enough to
        // move the lyric at the next paint.
        window.OnGetAudioPos = [this](TfmLyricShow *sender) { sender->AudioPosition = position; };
        window.OnGetAudioLength = [this](TfmLyricShow *sender) { sender->AudioLength = length; };
        window.show();
        // Painting is done at once only once the window is on the screen.
        ASSERT_TRUE(waitFor([this] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        resizeWindow(320, 320);
    }

    // The layout may follow the resize later, and the expected places are computed from the
    // buffer's size, so the test waits until the paint box has its new size.
    void resizeWindow(int width, int height)
    {
        window.resize(width, height);
        ASSERT_TRUE(waitFor([&] { return window.pbLyric()->size() == QSize(width, height); }));
    }

    // Files with the same name overwrite each other within a test; give a name when two are
    // needed.
    QString lyricFile(const QByteArray &text, const QString &name = QStringLiteral("Song.lrc"))
    {
        const QString path = dir.filePath(name);
        testing_support::writeFile(path, text);
        return path;
    }

    // The picture at the position, drawn now.
    QImage pictureAt(qint64 at)
    {
        position = at;
        // repaint() paints before it returns, whereas update() would only queue the painting and
        // leave the old picture in the buffer.
        window.TargetPaintBox()->repaint();
        return window.Buffer();
    }

    QTemporaryDir dir;
    TfmLyricShow window;
    qint64 position = 0;
    qint64 length = 60000;
};

// The lyric lines are 10 seconds apart, which makes the progress within a line easy to work out.
// In the window's list the title line has index 1, aaaa index 2 and cc index 4.
const QByteArray FourLines = "[ti:Four]\n[00:10]aaaa\n[00:20]bbbbbbbb\n[00:30]cc\n[00:40]ddddd\n";

// With no lyric to show, the window is no blank box: one line in the middle
// says what shows there.
::testing::AssertionResult saysWhatShowsHere(const QImage &picture)
{
    const Band rows = band(picture, true, isNormal);
    if (rows.empty())
        return ::testing::AssertionFailure()
               << "no line drawn, written to "
               << testing_support::DumpImage(picture, QStringLiteral("empty")).toStdString();
    // In a picture 320 rows high the green band must include row 160, and no pixel may have the
    // focus colour.
    if (rows.first > picture.height() / 2 || rows.last < picture.height() / 2 || !band(picture, true, isFocus).empty())
        return ::testing::AssertionFailure()
               << "not one line in the middle, written to "
               << testing_support::DumpImage(picture, QStringLiteral("empty")).toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(LyricWindow, VerticalFocusedLineClimbsToTheMiddle)
{
    ASSERT_TRUE(window.LoadLyric(lyricFile(FourLines)));
    ASSERT_EQ(window.ActionMode(), TfmLyricShow::lamDrawLyric);
    const QFontMetrics metrics(window.LyricFont());
    // One line takes the font height plus 10 pixels of spacing. The next value is the top of a
    // line centred in the buffer.
    const int pitch = metrics.height() + 10;
    const int middle = window.Buffer().height() / 2 - pitch / 2;
    const struct
    {
        qint64 position;
        int focused;
        // The share of the line's time that has passed: at 17500 the line from 10000 to 20000 has
        // 7500 of its 10000 ms behind it, which is 0.75.
        double travelled; // from one pitch below the middle (0) to the middle (1)
    } cases[] = {
        {0, 1, 0.0},      // the title line until the first lyric line
        {5000, 1, 0.5},
        {10000, 2, 0.0},
        {17500, 2, 0.75},
        {20000, 3, 0.0},
        {35000, 4, 0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        const QImage picture = pictureAt(c.position);
        EXPECT_EQ(window.FocusedLine(), c.focused);
        // With a pitch of 30 and 0.75 travelled, the line is still int(7.5) = 7 pixels below its
        // final place.
        const int top = middle + int(pitch * (1 - c.travelled));
        const Band focus = band(picture, true, isFocus);
        ASSERT_FALSE(focus.empty()) << testing_support::DumpImage(picture, QStringLiteral("vertical")).toStdString();
        // One pixel of slack allows for different rounding in the window; the lower limit leaves
        // room for the full font height.
        EXPECT_GE(focus.first, top - 1);
        EXPECT_LE(focus.last, top + metrics.height());
        // The other lines are drawn below it, and above it once lines with
        // text went by, in the normal colour.
        const Band normal = band(picture, true, isNormal);
        if (c.focused >= 2) {
            EXPECT_LT(normal.first, focus.first);
        }
        EXPECT_GT(normal.last, focus.last);
    }
}

// Here the line moves to the left by its own width while it is focused, so the middle of the
// window acts as a pointer that passes over the text from start to end.
TEST_F(LyricWindow, HorizontalFocusedLineCrossesTheMiddle)
{
    window.SetDirection(TfmLyricShow::lddHorizontal);
    resizeWindow(600, 80);
    ASSERT_TRUE(window.LoadLyric(lyricFile(FourLines)));
    const int midX = window.Buffer().width() / 2;
    const struct
    {
        qint64 position;
        int focused;
        double travelled; // 0: the line starts at the middle; 1: it ends there
    } cases[] = {
        {10000, 2, 0.0},
        {15000, 2, 0.5},
        {22500, 3, 0.25},
        {39000, 4, 0.9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        const QImage picture = pictureAt(c.position);
        // This stops the case on a mismatch, because the width read next belongs to the expected
        // line and would not fit another one.
        ASSERT_EQ(window.FocusedLine(), c.focused);
        const TLyricLineItem &line = window.Lines()[size_t(c.focused)];
        const int left = midX - int(line.LineWidth * c.travelled);
        const Band focus = band(picture, false, isFocus);
        ASSERT_FALSE(focus.empty()) << testing_support::DumpImage(picture, QStringLiteral("horizontal")).toStdString();
        EXPECT_GE(focus.first, left - 1);
        EXPECT_LE(focus.last, left + line.LineWidth + 1);
        // Earlier lines stand to its left, later ones to its right.
        const Band normal = band(picture, false, isNormal);
        EXPECT_LT(normal.first, focus.first);
        EXPECT_GT(normal.last, focus.last);
    }
}

TEST_F(LyricWindow, EqualTimesAndEarlyPositionsDraw)
{
    // Unknown length: the closing line comes right after the title, and the
    // last two lines share their time.
    length = 0;
    // Both lines are at 10000 ms, so the time between them is zero and gives no progress to divide
    // by. At 15000 a line must still be focused and painted in either direction.
    ASSERT_TRUE(window.LoadLyric(lyricFile("[00:10]same one\n[00:10]same two\n")));
    for (const auto direction : {TfmLyricShow::lddVertical, TfmLyricShow::lddHorizontal}) {
        SCOPED_TRACE(int(direction));
        window.SetDirection(direction);
        QImage picture = pictureAt(15000);
        EXPECT_EQ(window.FocusedLine(), 3);
        EXPECT_FALSE(band(picture, true, isFocus).empty());

        // Before the first line nothing is focused, and the lines are drawn.
        picture = pictureAt(-100);
        EXPECT_EQ(window.FocusedLine(), -1);
        EXPECT_TRUE(band(picture, true, isFocus).empty());
        EXPECT_FALSE(band(picture, true, isNormal).empty());
    }
}

TEST_F(LyricWindow, PromptNamesThePlayingEntry)
{
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
    entry->Title = QStringLiteral("Song Title");
    entry->Artist = QStringLiteral("Singer");
    window.SetPlaylist(&man);

    // Nobody plays: the line of an empty window.
    window.ShowAddLyric();
    EXPECT_EQ(window.ActionMode(), TfmLyricShow::lamAddLyric);
    EXPECT_TRUE(saysWhatShowsHere(pictureAt(0)));

    man.SetPlayingItem(entry);
    const QImage picture = pictureAt(0);
    // The expected prompt is painted here with the window's own font and compared pixel by pixel,
    // so size, format, font, colours and rounding all have to agree.
    QImage expected(picture.size(), picture.format());
    expected.fill(QColor(0, 0, 0x80));
    {
        QPainter painter(&expected);
        painter.setFont(window.LyricFont());
        painter.setPen(QColor(0xFF, 0, 0));
        const QFontMetrics metrics(window.LyricFont());
        const int pitch = metrics.height() + 10;
        // The three lines are centred as one block: with 320 rows and a pitch of 30 the first top
        // is (320 - 90) / 2 = 115, followed by 145 and 175.
        int y = (expected.height() - 3 * pitch) / 2;
        for (const QString &text : {QStringLiteral("Song: Song Title"), QStringLiteral("Artist: Singer"),
                                    QStringLiteral("Click here to add a lyric")}) {
            // drawText takes the baseline, so the ascent is added to the top of the line.
            painter.drawText((expected.width() - metrics.horizontalAdvance(text)) / 2, y + metrics.ascent(), text);
            y += pitch;
        }
    }
    EXPECT_EQ(picture, expected) << testing_support::DumpImage(picture, QStringLiteral("prompt")).toStdString();
    EXPECT_EQ(window.TargetPaintBox()->cursor().shape(), Qt::PointingHandCursor);

    // A lyric that cannot be read shows the prompt.
    window.ShowAddLyric();
    // Leaves the prompt mode, so that finding it again below must be the work of LoadLyric.
    window.SetActionMode(TfmLyricShow::lamDrawLyric);
    // One byte above the size limit. Such a file exists but is refused: LoadLyric returns true and
    // shows the prompt, while a missing file makes it return false.
    const QString large = lyricFile(QByteArray(MaxLrcFileBytes + 1, '['), QStringLiteral("large.lrc"));
    EXPECT_TRUE(window.LoadLyric(large));
    EXPECT_EQ(window.ActionMode(), TfmLyricShow::lamAddLyric);
    EXPECT_FALSE(window.Drawing());
    EXPECT_FALSE(window.LoadLyric(dir.filePath(QStringLiteral("missing.lrc"))));
}

TEST_F(LyricWindow, NoFramesWhileTheTargetIsHidden)
{
    ASSERT_TRUE(window.LoadLyric(lyricFile(FourLines)));
    // Frames must be running first, otherwise the standstill after hide() would prove nothing.
    ASSERT_TRUE(waitFor([&] { return window.FrameCount() >= 3; }));

    window.hide();
    EXPECT_FALSE(window.FrameTimerActive());
    const int frames = window.FrameCount();
    // A timer that still ran would raise the frame count during these 400 ms.
    nowplayingtest::runEvents(400);
    EXPECT_EQ(window.FrameCount(), frames);

    window.show();
    // Showing the window must be enough to start the frames again; the lyric is not loaded a
    // second time.
    ASSERT_TRUE(waitFor([&] { return window.FrameCount() >= frames + 3; }));

    // Clearing the lyric stops the frames, and the window says what it
    // would show.
    window.ClearLyric();
    EXPECT_FALSE(window.FrameTimerActive());
    EXPECT_TRUE(window.Lines().empty());
    EXPECT_TRUE(saysWhatShowsHere(pictureAt(0)));
}

TEST_F(LyricWindow, DrawsIntoAnotherPaintBox)
{
    // The mini player lends its paint box for the horizontal lyric.
    QWidget host;
    host.resize(400, 30);
    host.show();
    ASSERT_TRUE(window.LoadLyric(lyricFile(FourLines)));
    window.SetDirection(TfmLyricShow::lddHorizontal);
    window.SetTargetPaintBox(&host);
    EXPECT_EQ(window.TargetPaintBox(), &host);
    position = 15000;
    const int frames = window.FrameCount();
    // Waits for several new frames, so that the buffer has taken the host's size and shows
    // position 15000.
    ASSERT_TRUE(waitFor([&] { return window.FrameCount() > frames + 2; }));
    EXPECT_EQ(window.Buffer().size(), host.size());
    // grab() makes the host paint itself, so the ink found here shows that the lyric reaches the
    // host and not just the buffer.
    const QImage shown = host.grab().toImage();
    EXPECT_FALSE(band(shown, false, isFocus).empty())
        << testing_support::DumpImage(shown, QStringLiteral("host")).toStdString();

    // Hiding the host stops the frames even though the window is shown.
    host.hide();
    EXPECT_FALSE(window.FrameTimerActive());

    // Null gives the window its own paint box back. It also has to happen before host, a local
    // widget, is destroyed.
    window.SetTargetPaintBox(nullptr);
    EXPECT_EQ(window.TargetPaintBox(), window.pbLyric());
    ASSERT_TRUE(waitFor([&] { return window.Buffer().size() == window.pbLyric()->size(); }));
}

TEST_F(LyricWindow, SettingsAndTheNormalStyleForDialogs)
{
    QTemporaryDir home;
    TMdrMediaSettings settings;
    settings.SetOptionsFileName(home.filePath(QStringLiteral("kavo.ini")));
    settings.LyricSetting->FontSize = 20;
    settings.LyricSetting->FontName = QStringLiteral("新宋体");
    settings.LyricSetting->FocusLineFontColor = 0xFF0000FF; // the alpha byte is no colour
    settings.LyricSetting->NormalLineFontColor = 0x00FF00;
    settings.LyricSetting->BkgndColor = 0xFF800000;
    settings.LyricSetting->StayOnTop = true;
    settings.LyricSetting->AlphaBlend = true;
    window.SetPlayerSettings(&settings);
    window.ApplySettings();
    EXPECT_EQ(window.FontSize, 20);
    // The top byte is dropped, so 0xFF0000FF becomes 0x0000FF, which is red because TColor keeps
    // red in the lowest byte.
    EXPECT_EQ(window.FocusLineFontColor, TColor(0x0000FF));
    EXPECT_EQ(window.BkgndColor, TColor(0x800000));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.actSetStayOnTop->isChecked());
    EXPECT_TRUE(window.actSetAlphaBlend->isChecked());
    // The translucent window has an opacity of 150 / 255, about 0.588; the tolerance covers
    // rounding by the platform.
    EXPECT_NEAR(window.windowOpacity(), 150 / 255.0, 0.01);
    // QFont::family() returns the name that was asked for, so the window itself has to replace the
    // stored name before it makes the font.
    EXPECT_EQ(window.LyricFont().family(), QStringLiteral("WenQuanYi Micro Hei"));
    {
        // The scope object takes the stay-on-top flag away while it lives and puts it back when
        // the block ends. Qt hides a widget when its window flags change, hence the check that the
        // window is still visible.
        TfmLyricShow::TNormalStyleScope normal(&window);
        EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(window.isVisible());
    }
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // The menu's switches are saved at once.
    window.actSetStayOnTop->trigger();
    window.actSetAlphaBlend->trigger();
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_NEAR(window.windowOpacity(), 1.0, 0.01);
    // The test does not save anything itself, so a fresh object reading the file shows that the
    // menu actions did.
    TMdrMediaSettings reread;
    reread.SetOptionsFileName(settings.OptionsFileName());
    reread.LoadAll();
    EXPECT_FALSE(reread.LyricSetting->StayOnTop);
    EXPECT_FALSE(reread.LyricSetting->AlphaBlend);

    // Closing the window only hides it and flips the visibility setting.
    settings.LyricSetting->LyricShowVisible = true;
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(settings.LyricSetting->LyricShowVisible);
}

TEST_F(LyricWindow, ANewWindowSaysWhatShowsThereAndASearchWithoutASiteSaysSo)
{
    EXPECT_TRUE(saysWhatShowsHere(pictureAt(0)));

    // The shipped lyric site is none: searching again tells so, and asks
    // for no keyword.
    TMdrSimplePlaylistManager man;
    TMdrSimplePlaylistItem *entry = man.Items()->AddNew();
    entry->Title = QStringLiteral("Song Title");
    man.SetPlayingItem(entry);
    window.SetPlaylist(&man);
    // An empty address stands for no site. The next line makes sure the getter reads it that way,
    // because otherwise the action would go on to a search instead of a notice.
    ASSERT_TRUE(writeLyricGetIni(QString()));
    ASSERT_TRUE(TLyricQuickGetter::ConfiguredSearchUrl().isEmpty());
    QStringList notices;
    testsupport::ScopedHandler onNotice(window.OnNotice, [&notices](const QString &text) { notices << text; });
    window.actReSearchLyric->trigger();
    // Comparing the whole list also rules out a second notice.
    EXPECT_EQ(notices, QStringList{QStringLiteral("No lyric search site is configured.")});
    // The window belongs to the fixture and outlives the local playlist manager, so it must let go
    // of the pointer here.
    window.SetPlaylist(nullptr);
}
