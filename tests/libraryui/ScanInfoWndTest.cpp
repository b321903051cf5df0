// The scan popup on an injected clock: the first call shows at once, a call
// 50 ms later changes nothing, one 250 ms after the first shows the values
// last written; a type without picture draws none; it sits at the right
// screen edge, drags only up and down within the screen and never takes
// the focus.

#include "libraryui/ScanInfoWnd.h"

#include "controls/GlyphView.h"
#include "controls/MediaCenterResource.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives a TfmScanInfo through a fixture that holds the popup, the shipped format pictures and a
// clock moved by hand. The refresh tests write the popup's public fields, call UpdateInfo and then
// read the labels and the glyph, so time limits are checked without waiting. The placement test
// sends mouse events to the glyph view instead, and the closing test watches the popup's lifetime.
const QString Shipped = QStringLiteral(KAVO_SOURCE_DIR "/data/Images");

struct PopupFixture : testing::Test
{
    qint64 now = 100000;
    // The QPointer turns null once the popup is destroyed. ClosingFreesIt reads that, and TearDown
    // may then delete a null pointer, which does nothing.
    QPointer<TfmScanInfo> popup = new TfmScanInfo;
    TfmMediaCenterResource resource{Shipped};
    void SetUp() override
    {
        // Reads now at each call, so adding to now in a test is all it takes to move the popup's
        // time on.
        popup->Clock = [this] { return now; };
        popup->Resource = &resource;
    }
    void TearDown() override { delete popup.data(); }
    // Only fills the fields; the labels are compared after a call of UpdateInfo. "first" gives the
    // file name "first.file".
    void write(TMdrSongType type, const char *title)
    {
        popup->SongType = type;
        popup->SongTitle = QString::fromUtf8(title);
        popup->FileName = QString::fromUtf8(title) + QStringLiteral(".file");
    }
};

} // namespace

TEST_F(PopupFixture, RefreshesAtMostEveryUpdateInterval)
{
    QWidget focused;
    focused.show();
    focused.activateWindow();
    QApplication::setActiveWindow(&focused);

    popup->SetShown(true);
    write(mafOgg, "first");
    popup->UpdateInfo();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->TitleLabel()->text(), "first");
    EXPECT_EQ(popup->FileLabel()->text(), "first.file");
    EXPECT_EQ(popup->SongTypeView()->Glyph(), *resource.GetFormatPicture(mafOgg));

    now += 50;
    write(mafWMA, "second");
    popup->UpdateInfo();
    EXPECT_EQ(popup->TitleLabel()->text(), "first") << "50 ms later nothing changes";
    EXPECT_EQ(popup->SongTypeView()->Glyph(), *resource.GetFormatPicture(mafOgg));

    // The clock has gone 100000, 100050, 100250. "second" was overwritten before a refresh was
    // due, so it is never seen in the labels.
    now += 200;
    write(mafRM, "third");
    popup->UpdateInfo();
    EXPECT_EQ(popup->TitleLabel()->text(), "third");
    EXPECT_EQ(popup->FileLabel()->text(), "third.file");
    EXPECT_EQ(popup->SongTypeView()->Glyph(), *resource.GetFormatPicture(mafRM));
    // If both types shared one picture, the glyph comparisons above would pass without proving a
    // change.
    EXPECT_NE(*resource.GetFormatPicture(mafRM), *resource.GetFormatPicture(mafOgg));

    EXPECT_EQ(QApplication::activeWindow(), &focused) << "the popup never takes the focus";
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(PopupFixture, ATypeWithoutPictureDrawsNone)
{
    QTemporaryDir dir;
    // One picture of the set missing: no type has a picture.
    QDir().mkpath(dir.filePath(QStringLiteral("FormatIcons")));
    // The mp3 picture is among those copied, so the empty glyph below comes from the incomplete
    // set, not from a missing mp3 file.
    for (const char *name : {"mp3", "wma", "rm", "ogg"})
        ASSERT_TRUE(QFile::copy(Shipped + QStringLiteral("/FormatIcons/format48_%1.png").arg(QLatin1String(name)),
                                dir.filePath(QStringLiteral("FormatIcons/format48_%1.png").arg(QLatin1String(name)))));
    TfmMediaCenterResource incomplete(dir.path());
    popup->Resource = &incomplete;
    write(mafMP3, "song");
    popup->UpdateInfo();
    EXPECT_EQ(popup->TitleLabel()->text(), "song");
    EXPECT_TRUE(popup->SongTypeView()->Glyph().isNull() || popup->SongTypeView()->Glyph().size().isEmpty());
}

TEST_F(PopupFixture, PlacedAtTheRightEdgeAndDraggedWithinTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    popup->SetShown(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.data()));
    EXPECT_EQ(popup->x(), screen.width() - popup->width());
    EXPECT_EQ(popup->y(), (screen.height() - popup->height()) / 2);
    const int left = popup->x();

    TGlyphView *glyph = popup->SongTypeView();
    const QPoint grip(10, 10);
    // Another button does not start a drag.
    QTest::mousePress(glyph, Qt::RightButton, {}, grip);
    EXPECT_FALSE(popup->Dragging());
    QTest::mouseRelease(glyph, Qt::RightButton, {}, grip);

    QTest::mousePress(glyph, Qt::LeftButton, {}, grip);
    EXPECT_TRUE(popup->Dragging());
    QTest::mouseMove(glyph, grip + QPoint(-30, 40));
    EXPECT_EQ(popup->y(), (screen.height() - popup->height()) / 2 + 40);
    EXPECT_EQ(popup->x(), left) << "only the top changes";
    // Far above the screen: clamped at 0; far below: at the bottom.
    QTest::mouseMove(glyph, grip - QPoint(0, popup->y() + 500));
    EXPECT_EQ(popup->y(), 0);
    QTest::mouseMove(glyph, grip + QPoint(0, screen.height() + 500));
    EXPECT_EQ(popup->y(), screen.height() - popup->height());
    QTest::mouseRelease(glyph, Qt::LeftButton, {}, grip);
    EXPECT_FALSE(popup->Dragging());
    // The popup rests at the bottom with room above, so a drag still going on would show in the
    // next move.
    const int rested = popup->y();
    QTest::mouseMove(glyph, grip + QPoint(0, -100));
    EXPECT_EQ(popup->y(), rested) << "no drag after the release";
}

TEST_F(PopupFixture, ClosingFreesIt)
{
    popup->SetShown(true);
    EXPECT_TRUE(popup->isVisible());
    popup->SetShown(false);
    // A deferred deletion waits for an event loop, and this test runs none, so those events are
    // delivered by hand before the check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}
