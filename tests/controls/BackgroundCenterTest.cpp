// The play panel's background: composing a picture for a panel, the copy in
// Background.jpg, the history file and the background editor.

#include "controls/BackgroundCenter.h"
#include "controls/BkgndDIY.h"
#include "controls/BkgndHistory.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraTranslation.h"

#include "ImageAssertions.h"
#include "ScopedAppHome.h"
#include "TestFiles.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using testing_support::PixelIs;
using testing_support::RegionIs;
using testing_support::ScopedAppHome;

namespace {

// Each pixel tells where it came from: red and green hold the column, blue
// the row.
QImage codedPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, x >> 8, y & 0xFF));
    return image;
}

// The source column a composed pixel came from; nullopt where nothing was
// drawn.
std::optional<int> sourceColumn(const QImage &composed, int x, int y)
{
    const QRgb p = composed.pixel(x, y);
    if (qAlpha(p) == 0)
        return std::nullopt;
    return qRed(p) + 256 * qGreen(p);
}

struct Probe {
    int x;
    int expected;   // -1: nothing drawn
    int tolerance;  // columns, for stretched areas
};

} // namespace

TEST(BkgndComposer, FillsPanelsFromTheFixedAreasAndTheMiddle)
{
    struct Case {
        const char *name;
        QSize picture;
        QSize panel;
        int left, right;
        TBkgndPicStretchMode mode;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // The middle 475 columns at 125, then again cut to 200 at 600.
        {"tile", {800, 50}, {1000, 80}, 125, 200, bpsmTile,
         {{0, 0, 0}, {124, 124, 0}, {125, 125, 0}, {599, 599, 0}, {600, 125, 0}, {799, 324, 0}, {800, 600, 0},
          {999, 799, 0}}},
        {"stretch", {800, 50}, {1000, 80}, 125, 200, bpsmStretch,
         {{0, 0, 0}, {124, 124, 0}, {125, 125, 1}, {462, 362, 1}, {799, 599, 1}, {800, 600, 0}, {999, 799, 0}}},
        {"tile, picture no wider than both areas", {300, 50}, {1000, 80}, 125, 200, bpsmTile,
         {{0, 0, 0}, {124, 124, 0}, {125, -1, 0}, {500, -1, 0}, {799, -1, 0}, {800, 100, 0}, {999, 299, 0}}},
        {"areas wider than the picture", {100, 50}, {1000, 80}, 125, 200, bpsmStretch,
         {{0, 0, 0}, {99, 99, 0}, {100, -1, 0}, {899, -1, 0}, {900, 0, 0}, {999, 99, 0}}},
        {"areas wider than the panel", {800, 50}, {150, 80}, 125, 200, bpsmStretch,
         {{0, 650, 0}, {149, 799, 0}}},
        {"areas wider than the panel, tiled", {800, 50}, {150, 80}, 125, 200, bpsmTile,
         {{0, 650, 0}, {149, 799, 0}}},
        {"no fixed areas", {200, 50}, {400, 80}, -10, 0, bpsmStretch,
         {{0, 0, 1}, {200, 100, 1}, {399, 199, 1}}},
        {"no fixed areas, tiled", {200, 50}, {500, 80}, 0, 0, bpsmTile,
         {{0, 0, 0}, {199, 199, 0}, {200, 0, 0}, {450, 50, 0}, {499, 99, 0}}},
    };
    for (const Case &c : cases) {
        const QImage composed =
            TBkgndComposer::Compose(codedPicture(c.picture.width(), c.picture.height()), c.panel, c.left, c.right, c.mode);
        ASSERT_EQ(composed.size(), c.panel) << c.name;
        for (const Probe &p : c.probes) {
            const std::optional<int> column = sourceColumn(composed, p.x, c.panel.height() / 2);
            if (p.expected < 0) {
                EXPECT_FALSE(column.has_value()) << c.name << " at " << p.x;
            } else {
                ASSERT_TRUE(column.has_value()) << c.name << " at " << p.x;
                EXPECT_NEAR(*column, p.expected, p.tolerance) << c.name << " at " << p.x;
            }
        }
    }
}

TEST(BkgndComposer, StretchesEveryAreaToThePanelsHeight)
{
    const QImage composed = TBkgndComposer::Compose(codedPicture(800, 50), {1000, 80}, 125, 200, bpsmTile);
    for (int x : {10, 300, 900}) {
        EXPECT_EQ(qBlue(composed.pixel(x, 0)), 0) << x;
        EXPECT_NEAR(qBlue(composed.pixel(x, 40)), 25, 1) << x;
        EXPECT_EQ(qBlue(composed.pixel(x, 79)), 49) << x;
    }
    EXPECT_TRUE(TBkgndComposer::Compose(codedPicture(10, 10), {0, 80}, 1, 1, bpsmTile).isNull());
    EXPECT_EQ(TBkgndComposer::Compose(QImage(), {20, 10}, 1, 1, bpsmTile).pixel(5, 5), 0u);
}

namespace {

struct CenterFixture {
    ScopedAppHome home;
    TMdrBackgroundSettings settings;
    TfmBackgroundCenter center{nullptr, &settings};
    int refreshed = 0;

    CenterFixture()
    {
        center.OnRefreshBackground = [this](TfmBackgroundCenter *) { ++refreshed; };
    }

    QString writePicture(const QString &name, QRgb colour, QSize size = {400, 60})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = home.path(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QImage paint(QSize size)
    {
        QImage target(size, QImage::Format_ARGB32);
        target.fill(0xFF00FF00);
        QPainter painter(&target);
        center.PaintBackground(&painter, QRect(QPoint(0, 0), size));
        return target;
    }
};

} // namespace

TEST(BackgroundCenter, WithoutAPicturePaintsFlatGrey)
{
    CenterFixture f;
    f.center.LoadBackground();
    EXPECT_TRUE(f.center.BkgndBitmap().isNull());
    EXPECT_TRUE(RegionIs(f.paint({120, 40}), QRect(0, 0, 120, 40), 0xFFB1B1B1));
    f.center.PaintBackground(nullptr, QRect(0, 0, 10, 10));
}

TEST(BackgroundCenter, ApplyingCopiesThePictureIntoBackgroundJpg)
{
    CenterFixture f;
    f.settings.PlayPanel_BkgndPicFileName = f.writePicture(QStringLiteral("blue.png"), 0xFF0000FF);
    EXPECT_TRUE(f.center.ApplyBackgroundSetting());
    EXPECT_EQ(f.refreshed, 1);
    EXPECT_TRUE(QFileInfo(TfmBackgroundCenter::BackgroundFileName()).isFile());
    EXPECT_EQ(TfmBackgroundCenter::BackgroundFileName(), f.home.path(QStringLiteral("Background.jpg")));
    EXPECT_EQ(f.center.BkgndBitmap().size(), QSize(400, 60));
    EXPECT_TRUE(PixelIs(f.paint({300, 40}), 150, 20, 0xFF0000FF, 8)) << "JPEG keeps the colour closely";

    // Choosing the copy itself keeps it.
    f.settings.PlayPanel_BkgndPicFileName = TfmBackgroundCenter::BackgroundFileName();
    EXPECT_TRUE(f.center.ApplyBackgroundSetting());
    EXPECT_EQ(f.center.BkgndBitmap().size(), QSize(400, 60));

    // A picture that cannot be read leaves the background as it was.
    const QByteArray before = testing_support::readFile(TfmBackgroundCenter::BackgroundFileName());
    ASSERT_TRUE(testing_support::writeFile(f.home.path(QStringLiteral("broken.jpg")), "not a picture at all"));
    f.settings.PlayPanel_BkgndPicFileName = f.home.path(QStringLiteral("broken.jpg"));
    EXPECT_FALSE(f.center.ApplyBackgroundSetting());
    EXPECT_EQ(testing_support::readFile(TfmBackgroundCenter::BackgroundFileName()), before);
    EXPECT_EQ(f.center.BkgndBitmap().size(), QSize(400, 60));
    EXPECT_EQ(f.refreshed, 3);

    // No picture, or one that is gone, removes the copy.
    f.settings.PlayPanel_BkgndPicFileName = f.home.path(QStringLiteral("gone.png"));
    EXPECT_TRUE(f.center.ApplyBackgroundSetting());
    EXPECT_FALSE(QFileInfo::exists(TfmBackgroundCenter::BackgroundFileName()));
    EXPECT_TRUE(f.center.BkgndBitmap().isNull());
    EXPECT_TRUE(RegionIs(f.paint({50, 20}), QRect(0, 0, 50, 20), 0xFFB1B1B1));
}

TEST(BackgroundCenter, PaintingRecomposesWhenTheSizeChanges)
{
    CenterFixture f;
    QImage picture = codedPicture(400, 60);
    // PNG bytes under the JPEG name: pictures are read by their content.
    ASSERT_TRUE(picture.save(f.home.path(QStringLiteral("Background.jpg")), "PNG"));
    f.settings.PlayPanel_FixAreaLeft = 100;
    f.settings.PlayPanel_FixAreaRight = 100;
    f.center.LoadBackground();
    ASSERT_FALSE(f.center.BkgndBitmap().isNull());

    f.paint({421, 80});
    EXPECT_EQ(f.center.ComposedBitmap().size(), QSize(421, 80));
    EXPECT_EQ(f.center.PanelRect(), QRect(0, 0, 421, 80));
    const QImage wide = f.paint({1000, 100});
    EXPECT_EQ(f.center.ComposedBitmap().size(), QSize(1000, 100));
    // The right area shows the picture's own right edge.
    EXPECT_EQ(sourceColumn(wide, 999, 50), 399);
    EXPECT_EQ(sourceColumn(wide, 900, 50), 300);
    EXPECT_EQ(sourceColumn(wide, 0, 50), 0);

    f.settings.PlayPanel_StretchMode = bpsmTile;
    f.center.SetPanelRect(QRect(0, 0, 600, 100));
    EXPECT_EQ(f.center.ComposedBitmap().size(), QSize(600, 100));

    // Fixed areas wider than the picture leave its middle to the grey.
    f.settings.PlayPanel_FixAreaLeft = 300;
    f.settings.PlayPanel_FixAreaRight = 300;
    const QImage gaps = f.paint({1000, 100});
    EXPECT_EQ(sourceColumn(gaps, 299, 50), 299);
    EXPECT_TRUE(PixelIs(gaps, 500, 50, 0xFFB1B1B1));
    EXPECT_EQ(sourceColumn(gaps, 700, 50), 100);
}

TEST(BkgndHistory, RoundTripsThroughItsFile)
{
    ScopedAppHome home;
    TMdrBkgndHistoryItem history;
    struct Entry {
        const char *file, *title;
        int left, right;
        TBkgndPicStretchMode mode;
    };
    const Entry entries[] = {{"/pictures/sea.jpg", "Sea", 125, 200, bpsmStretch},
                             {"/pictures/城市.jpg", "城市", 60, 300, bpsmTile}};
    for (const Entry &e : entries) {
        TMdrBkgndHistoryItem *item = history.InsertNewItem(history.Count());
        item->FileName = QString::fromUtf8(e.file);
        item->Title = QString::fromUtf8(e.title);
        item->FixLeft = e.left;
        item->FixRight = e.right;
        item->StretchMode = e.mode;
    }
    const QString file = home.path(QStringLiteral("PlayPanelBkgndHistory.dat"));
    ASSERT_TRUE(history.SaveToFile(file));

    // The list's own record comes first: version 1 and empty fields.
    const QByteArray bytes = testing_support::readFile(file);
    ASSERT_GE(bytes.size(), 20);
    EXPECT_EQ(bytes.left(20), QByteArray("\x01\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0", 20));
    EXPECT_TRUE(bytes.contains("TMdrBkgndHistoryItem"));

    TMdrBkgndHistoryItem loaded;
    ASSERT_TRUE(loaded.LoadHistoryFile(file));
    ASSERT_EQ(loaded.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TMdrBkgndHistoryItem *item = loaded.GetItem(i);
        EXPECT_EQ(item->FileName, QString::fromUtf8(entries[i].file));
        EXPECT_EQ(item->Title, QString::fromUtf8(entries[i].title));
        EXPECT_EQ(item->FixLeft, entries[i].left);
        EXPECT_EQ(item->FixRight, entries[i].right);
        EXPECT_EQ(item->StretchMode, entries[i].mode);
    }
    EXPECT_EQ(loaded.IndexOfFileName(QStringLiteral("/PICTURES/SEA.JPG")), 0);
    EXPECT_EQ(loaded.IndexOfFileName(QString()), -1);
    EXPECT_EQ(loaded.IndexOfFileName(QStringLiteral("/pictures/other.jpg")), -1);
    EXPECT_EQ(loaded.GetItem(2), nullptr);
}

TEST(BkgndHistory, ADamagedFileReadsAsAnEmptyHistory)
{
    ScopedAppHome home;
    TMdrBkgndHistoryItem history;
    for (int i = 0; i < 3; ++i)
        history.InsertNewItem(0)->FileName = QStringLiteral("/p/%1.jpg").arg(i);
    const QString file = home.path(QStringLiteral("history.dat"));
    ASSERT_TRUE(history.SaveToFile(file));
    const QByteArray whole = testing_support::readFile(file);

    const QByteArray damaged[] = {
        QByteArray("\x01\0\0\0", 4) + QByteArray(64, '\xFF'), // nonsense after the version
        QByteArray("\x07\0\0\0", 4) + whole.mid(4),         // a version we do not know
        whole.left(74),                                      // cut inside the first entry
        QByteArray(),                                        // empty
    };
    for (const QByteArray &bytes : damaged) {
        ASSERT_TRUE(testing_support::writeFile(file, bytes));
        TMdrBkgndHistoryItem loaded;
        loaded.InsertNewItem(0);
        EXPECT_FALSE(loaded.LoadHistoryFile(file)) << bytes.size();
        EXPECT_EQ(loaded.Count(), 0) << bytes.size();
    }
    // Cut anywhere: never more than was written, and what is read is whole
    // or blank.
    for (qsizetype size = 0; size < whole.size(); ++size) {
        ASSERT_TRUE(testing_support::writeFile(file, whole.left(size)));
        TMdrBkgndHistoryItem loaded;
        loaded.LoadHistoryFile(file);
        ASSERT_LE(loaded.Count(), 3) << size;
        for (int i = 0; i < loaded.Count(); ++i) {
            const QString name = loaded.GetItem(i)->FileName;
            EXPECT_TRUE(name.isEmpty() || history.IndexOfFileName(name) >= 0) << size;
        }
    }
    TMdrBkgndHistoryItem missing;
    EXPECT_FALSE(missing.LoadHistoryFile(home.path(QStringLiteral("none.dat"))));
}

namespace {

struct DiyFixture {
    ScopedAppHome home;
    TUltraLangDispatcher dispatcher;
    TMdrBackgroundSettings settings;
    TfmBackgroundCenter center{nullptr, &settings};
    TfmBkgndDIY dialog{nullptr, &center, &dispatcher};
    std::vector<std::string> log;

    DiyFixture()
    {
        dialog.OnBackgroundModified = [this](TfmBkgndDIY *) { log.push_back("modified"); };
        dialog.OnApplySettings = [this](TfmBkgndDIY *sender) {
            log.push_back("apply");
            sender->SaveToSettings(settings);
        };
        dialog.LoadHistory();
    }

    QString picture(const QString &name, QRgb colour = 0xFF336699)
    {
        QImage image(800, 60, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = home.path(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QStringList rows() const
    {
        QStringList texts;
        for (int i = 0; i < dialog.lbHistory->count(); ++i)
            texts << dialog.lbHistory->item(i)->text();
        return texts;
    }
};

} // namespace

TEST(BkgndDIY, StartsWithItsDefaultsAndAnEmptyHistory)
{
    DiyFixture f;
    EXPECT_EQ(f.dialog.windowTitle(), QStringLiteral("Background DIY"));
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaLeft->value(), 125);
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaRight->value(), 200);
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaLeft->minimum(), 60);
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaRight->maximum(), 300);
    EXPECT_EQ(f.dialog.cbStretchMode->count(), 2);
    EXPECT_EQ(f.dialog.cbStretchMode->itemText(0), QStringLiteral("Stretch"));
    EXPECT_EQ(f.dialog.cbStretchMode->itemText(1), QStringLiteral("Tile"));
    EXPECT_TRUE(f.dialog.edPlayPanel_BkgndPicFileName->isHidden());
    EXPECT_EQ(f.dialog.pbPreview->size(), QSize(421, 80));
    EXPECT_EQ(f.rows(), QStringList{QStringLiteral("(None)")});
    EXPECT_EQ(f.dialog.lbHistory->currentRow(), -1);

    // The options dialog's round trip through the settings.
    TMdrBackgroundSettings settings;
    settings.PlayPanel_FixAreaLeft = 70;
    settings.PlayPanel_FixAreaRight = 90;
    settings.PlayPanel_StretchMode = bpsmTile;
    settings.PlayPanel_BkgndPicFileName = QStringLiteral("/a/b.jpg");
    f.dialog.LoadFromSettings(settings);
    EXPECT_TRUE(f.log.empty()) << "values set by the dialog are no change by the user";
    TMdrBackgroundSettings back;
    f.dialog.SaveToSettings(back);
    EXPECT_EQ(back.PlayPanel_FixAreaLeft, 70);
    EXPECT_EQ(back.PlayPanel_FixAreaRight, 90);
    EXPECT_EQ(back.PlayPanel_StretchMode, bpsmTile);
    EXPECT_EQ(back.PlayPanel_BkgndPicFileName, QStringLiteral("/a/b.jpg"));
}

TEST(BkgndDIY, ChoosingAPictureAppliesItAndRecordsItOnce)
{
    DiyFixture f;
    const QString sea = f.picture(QStringLiteral("Sea.png"), 0xFF0000FF);
    f.dialog.PictureChosen(sea);
    EXPECT_EQ(f.log, (std::vector<std::string>{"modified", "apply"}));
    EXPECT_EQ(f.settings.PlayPanel_BkgndPicFileName, sea);
    EXPECT_TRUE(QFileInfo(TfmBackgroundCenter::BackgroundFileName()).isFile());
    EXPECT_EQ(f.rows(), (QStringList{QStringLiteral("(None)"), QStringLiteral("Sea")}));
    EXPECT_EQ(f.dialog.lbHistory->currentRow(), 1);
    EXPECT_TRUE(QFileInfo(TfmBkgndDIY::HistoryFileName()).isFile());
    EXPECT_TRUE(PixelIs(f.dialog.pbPreview->Buffer(), 200, 40, 0xFF0000FF, 8)) << "the preview shows it";

    const QString hill = f.picture(QStringLiteral("Hill.png"));
    f.dialog.PictureChosen(hill);
    EXPECT_EQ(f.rows(), (QStringList{QStringLiteral("(None)"), QStringLiteral("Hill"), QStringLiteral("Sea")}));

    // The same picture again: updated in place and selected.
    f.dialog.edPlayPanel_FixAreaLeft->setValue(80);
    f.dialog.AddHistoryItem(sea, QStringLiteral("Blue sea"));
    EXPECT_EQ(f.rows(), (QStringList{QStringLiteral("(None)"), QStringLiteral("Hill"), QStringLiteral("Blue sea")}));
    EXPECT_EQ(f.dialog.lbHistory->currentRow(), 2);
    EXPECT_EQ(f.dialog.History()->GetItem(1)->FixLeft, 80);

    f.dialog.AddHistoryItem(f.home.path(QStringLiteral("missing.png")));
    EXPECT_EQ(f.dialog.History()->Count(), 2) << "a missing file is not recorded";

    // Another dialog reads the same history.
    TfmBkgndDIY other{nullptr, &f.center, &f.dispatcher};
    other.LoadHistory();
    EXPECT_EQ(other.History()->Count(), 2);
    EXPECT_EQ(other.History()->GetItem(1)->Title, QStringLiteral("Blue sea"));
}

TEST(BkgndDIY, TheThirtyFirstPicturePushesTheOldestOut)
{
    DiyFixture f;
    const QString file = f.picture(QStringLiteral("p.png"));
    for (int i = 0; i < 31; ++i) {
        const QString copy = f.home.path(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(QFile::copy(file, copy));
        f.dialog.AddHistoryItem(copy);
    }
    EXPECT_EQ(f.dialog.History()->Count(), 30);
    EXPECT_EQ(f.dialog.lbHistory->count(), 31);
    EXPECT_EQ(f.dialog.History()->GetItem(0)->Title, QStringLiteral("p30"));
    EXPECT_EQ(f.dialog.History()->GetItem(29)->Title, QStringLiteral("p1"));
    EXPECT_EQ(f.dialog.lbHistory->item(30)->text(), QStringLiteral("p1"));
    TMdrBkgndHistoryItem saved;
    ASSERT_TRUE(saved.LoadHistoryFile(TfmBkgndDIY::HistoryFileName()));
    EXPECT_EQ(saved.Count(), 30);
}

TEST(BkgndDIY, HistoryRowsSetTheValuesAndChangesGoBackIntoTheRow)
{
    DiyFixture f;
    const QString sea = f.picture(QStringLiteral("Sea.png"));
    f.dialog.edPlayPanel_FixAreaLeft->setValue(70);
    f.dialog.edPlayPanel_FixAreaRight->setValue(80);
    f.dialog.cbStretchMode->setCurrentIndex(bpsmTile);
    f.dialog.AddHistoryItem(sea);
    f.dialog.HistoryRowClicked(0);
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaLeft->value(), 125);
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaRight->value(), 200);
    EXPECT_EQ(f.dialog.cbStretchMode->currentIndex(), int(bpsmStretch));
    EXPECT_TRUE(f.dialog.edPlayPanel_BkgndPicFileName->text().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(TfmBackgroundCenter::BackgroundFileName())) << "row 0: no picture";

    f.log.clear();
    f.dialog.HistoryRowClicked(1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"modified", "apply"}));
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaLeft->value(), 70);
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaRight->value(), 80);
    EXPECT_EQ(f.dialog.cbStretchMode->currentIndex(), int(bpsmTile));
    EXPECT_EQ(f.dialog.edPlayPanel_BkgndPicFileName->text(), sea);
    EXPECT_EQ(f.settings.PlayPanel_FixAreaLeft, 70);
    EXPECT_TRUE(QFileInfo(TfmBackgroundCenter::BackgroundFileName()).isFile());

    // A typed width is kept in the row when the spin box is left.
    f.log.clear();
    f.dialog.edPlayPanel_FixAreaRight->setValue(150);
    EXPECT_TRUE(f.dialog.FixWidthChangedFlag());
    EXPECT_EQ(f.log, (std::vector<std::string>{"modified"}));
    f.dialog.FixWidthEditingFinished();
    EXPECT_FALSE(f.dialog.FixWidthChangedFlag());
    EXPECT_EQ(f.dialog.History()->GetItem(0)->FixRight, 150);
    EXPECT_EQ(f.settings.PlayPanel_FixAreaRight, 150);

    f.dialog.cbStretchMode->setCurrentIndex(bpsmStretch);
    f.dialog.StretchModeChanged();
    EXPECT_EQ(f.dialog.History()->GetItem(0)->StretchMode, bpsmStretch);
    TMdrBkgndHistoryItem saved;
    ASSERT_TRUE(saved.LoadHistoryFile(TfmBkgndDIY::HistoryFileName()));
    EXPECT_EQ(saved.GetItem(0)->FixRight, 150);
    EXPECT_EQ(saved.GetItem(0)->StretchMode, bpsmStretch);
}

TEST(BkgndDIY, SwitchingTheLanguageRetranslatesTheDialog)
{
    DiyFixture f;
    f.dialog.AddHistoryItem(f.picture(QStringLiteral("Sea.png")));
    f.dispatcher.SetActiveLanguage(2);
    EXPECT_EQ(f.dialog.windowTitle(), QStringLiteral("背景设计"));
    EXPECT_EQ(f.dialog.cbStretchMode->itemText(1), QStringLiteral("平铺"));
    EXPECT_EQ(f.rows(), (QStringList{QStringLiteral("（无背景）"), QStringLiteral("Sea")}));
    EXPECT_EQ(f.dialog.lbHistory->currentRow(), 1) << "the selection stays";
    f.dispatcher.SetActiveLanguage(1);
    EXPECT_EQ(f.rows().first(), QStringLiteral("(None)"));
}
