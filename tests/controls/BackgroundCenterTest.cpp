// The play panel's background: composing a picture for a panel, the copy in
// Background.jpg, the history file and the background editor.

#include "controls/BackgroundCenter.h"
#include "controls/BkgndDIY.h"
#include "controls/BkgndHistory.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraTranslation.h"

#include "EventLoopGaps.h"
#include "ImageAssertions.h"
#include "QtApp.h"
#include "ScopedAppHome.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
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
    // Format_ARGB32 matters because qRgb sets alpha to 255, so each pixel of the source is opaque
    // and an alpha of 0 in a composed image can only mean that nothing was drawn there. Column 600
    // is stored as red 88 and green 2. The row wraps at 256, so a picture with more rows has an
    // ambiguous blue value.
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
    // Alpha has to be tested first: column 0 also has red 0 and green 0, and would otherwise look
    // the same as an empty pixel.
    if (qAlpha(p) == 0)
        return std::nullopt;
    // Undoes the coding of codedPicture, for example 88 + 256 * 2 = 600. Where neighbouring pixels
    // are blended, red and green mix separately, so next to a multiple of 256 the sum can be far
    // off; probes with a tolerance should stay away from those columns.
    return qRed(p) + 256 * qGreen(p);
}

// One check of a composed row: the panel column x must show the picture column expected, give or
// take tolerance.
struct Probe {
    int x;
    int expected;   // -1: nothing drawn
    int tolerance;  // columns, for stretched areas
};

// The quantisation tables of a JPEG file: they follow from the quality it
// was written at alone.
QByteArray quantisationTables(const QByteArray &jpeg)
{
    QByteArray tables;
    qsizetype at = 2; // after the start of image
    // Walks the segments by their lengths. The + 4 makes sure that the marker and the two length
    // bytes can be read, and a byte other than 0xFF ends the walk, so an empty or foreign file
    // gives no tables at all.
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xDA) // the scan: no tables after it
            break;
        // The length is big-endian and counts its own two bytes but not the two of the marker. A
        // segment with one 8-bit table has length 67: 65 bytes are copied from at + 4, and the
        // next marker is 69 bytes further on.
        const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        // Segments are joined without their headers, so two tables in one segment and the same two
        // in separate segments give equal results.
        if (marker == 0xDB)
            tables += jpeg.mid(at + 4, length - 2);
        at += 2 + length;
    }
    return tables;
}

// Gives the tables to compare with by writing a small image through Qt's own JPEG writer, so no
// table has to be spelled out here and both sides come from the same encoder.
QByteArray tablesAtQuality(int quality)
{
    // A colour format although the fill is grey: a greyscale JPEG has no use for a colour table,
    // and its tables would not match those of a colour picture.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(0xFF808080);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // EXPECT rather than ASSERT, as the ASSERT macros only work in functions that return void. The
    // other helpers here that return a value do the same, so after a failure they carry on and
    // still return something.
    EXPECT_TRUE(writer.write(image));
    return quantisationTables(bytes);
}

// What tells one writing of a file from the next: an atomic save makes a
// new file each time.
std::pair<quint64, qint64> fileVersion(const QString &path)
{
    struct stat info = {};
    // A file that cannot be examined gives {0, 0}, so two missing files compare as equal. Make
    // sure that the file exists before reading anything into an unchanged version.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {0, 0};
    // Both halves are needed: a file system may give a freed inode number to the next file, and
    // two writings close together may carry the same time.
    return {quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

QStringList filesIn(const QString &folder)
{
    // Hidden files are included so that a temporary file with a leading dot would show up too. The
    // order by name lets callers compare the list with one they sorted themselves.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A photo of 4000 x 3000 made up of three bands, red, green and blue from
// left to right, with some shapes over them.
QString writeLargePhoto(const QString &path)
{
    // The image starts uninitialised, and the three bands cover it completely: 1300 + 1400 + 1300
    // = 4000 columns.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&photo);
    painter.fillRect(0, 0, 1300, 3000, QColor(200, 30, 30));
    painter.fillRect(1300, 0, 1400, 3000, QColor(30, 180, 40));
    painter.fillRect(2700, 0, 1300, 3000, QColor(30, 40, 200));
    painter.setPen(Qt::NoPen);
    // The centres run from (500, 400) to (3620, 2545), so the shapes keep within about columns 410
    // to 3710. The outer columns stay plain red and plain blue in every row, which is what the
    // tests sample. The hue ends at 39 * 9 = 351, below the limit of 360.
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv(i * 9, 120, 230));
        painter.drawEllipse(QPoint(500 + 80 * i, 400 + 55 * i), 90, 60);
    }
    painter.end();
    EXPECT_TRUE(photo.save(path, "JPEG", 90));
    return path;
}

} // namespace

// The left area keeps its width at the panel's left edge and the right area at its right edge;
// only the middle is tiled or stretched. Since the pictures carry their column numbers, a few
// probes at the seams are enough to show which part went where.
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
    // With 800 columns and areas of 125 and 200 the middle has 475, and it must fill 675 in a
    // panel of 1000. Stretched, panel column 462 shows 125 + 337 * 475 / 675, about 362. In a
    // panel of 150 the right area would begin at -50 and lies over the left one, so column 0 shows
    // 600 + 50 = 650. A picture of 300 has no middle, and its right area starts at column 100. A
    // left width of -10 counts as 0.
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
        // Stops here on a wrong size, since the probes below would otherwise read outside the
        // image.
        ASSERT_EQ(composed.size(), c.panel) << c.name;
        for (const Probe &p : c.probes) {
            // Any row would do, as the column is coded in red and green alone; the middle one
            // keeps clear of the top and bottom edges.
            const std::optional<int> column = sourceColumn(composed, p.x, c.panel.height() / 2);
            if (p.expected < 0) {
                EXPECT_FALSE(column.has_value()) << c.name << " at " << p.x;
            } else {
                // ASSERT, because the next line dereferences the optional.
                ASSERT_TRUE(column.has_value()) << c.name << " at " << p.x;
                EXPECT_NEAR(*column, p.expected, p.tolerance) << c.name << " at " << p.x;
            }
        }
    }
}

TEST(BkgndComposer, StretchesEveryAreaToThePanelsHeight)
{
    const QImage composed = TBkgndComposer::Compose(codedPicture(800, 50), {1000, 80}, 125, 200, bpsmTile);
    // One column from each area: 10 is in the left one, 300 in the tiled middle and 900 in the
    // right one, which starts at 800. Tiling repeats across only, so the middle must grow in
    // height like the others.
    for (int x : {10, 300, 900}) {
        EXPECT_EQ(qBlue(composed.pixel(x, 0)), 0) << x;
        // 50 rows stretched to 80: panel row 40 shows picture row 40 * 50 / 80 = 25, and the last
        // row, 79, shows row 49.
        EXPECT_NEAR(qBlue(composed.pixel(x, 40)), 25, 1) << x;
        EXPECT_EQ(qBlue(composed.pixel(x, 79)), 49) << x;
    }
    // A panel without width gives a null image, while a missing picture still gives an image of
    // the panel's size, fully transparent.
    EXPECT_TRUE(TBkgndComposer::Compose(codedPicture(10, 10), {0, 80}, 1, 1, bpsmTile).isNull());
    EXPECT_EQ(TBkgndComposer::Compose(QImage(), {20, 10}, 1, 1, bpsmTile).pixel(5, 5), 0u);
}

namespace {

// The order of the members counts. The home is set up before the center is built and goes away
// after it, and the center is handed a pointer to settings, which must outlive it. Tests change
// settings directly and then apply, load or paint.
struct CenterFixture {
    ScopedAppHome home;
    TMdrBackgroundSettings settings;
    TfmBackgroundCenter center{nullptr, &settings};
    int refreshed = 0;

    CenterFixture()
    {
        // The handler holds this, so a fixture must stay where it was built and not be copied or
        // moved.
        center.OnRefreshBackground = [this](TfmBackgroundCenter *) { ++refreshed; };
    }

    // Applies and waits for the background to be in place.
    bool apply()
    {
        // Applying finishes from the event loop, so the result may only be asked for once
        // Applying() is false.
        center.ApplyBackgroundSetting();
        EXPECT_TRUE(testsupport::processEventsUntil([this] { return !center.Applying(); }));
        return center.LastApplySucceeded();
    }

    // The suffix of the name picks the file format. A single colour means that a test can sample
    // the composed panel anywhere, whatever the area widths and the mode.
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
        // Opaque green shows wherever PaintBackground leaves a pixel alone, so a test that finds
        // grey knows it was really painted.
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
    // Without a painter the call must simply return; the check is that the test survives it.
    f.center.PaintBackground(nullptr, QRect(0, 0, 10, 10));
}

TEST(BackgroundCenter, ApplyingCopiesThePictureIntoBackgroundJpg)
{
    CenterFixture f;
    f.settings.PlayPanel_BkgndPicFileName = f.writePicture(QStringLiteral("blue.png"), 0xFF0000FF);
    EXPECT_TRUE(f.apply());
    EXPECT_EQ(f.refreshed, 1);
    EXPECT_TRUE(QFileInfo(TfmBackgroundCenter::BackgroundFileName()).isFile());
    EXPECT_EQ(TfmBackgroundCenter::BackgroundFileName(), f.home.path(QStringLiteral("Background.jpg")));
    EXPECT_EQ(f.center.BkgndBitmap().size(), QSize(400, 60));
    // The tolerance of 8 per channel is for the loss in JPEG compression, as the center shows the
    // copy and not the PNG.
    EXPECT_TRUE(PixelIs(f.paint({300, 40}), 150, 20, 0xFF0000FF, 8)) << "JPEG keeps the colour closely";

    // Choosing the copy itself keeps it.
    f.settings.PlayPanel_BkgndPicFileName = TfmBackgroundCenter::BackgroundFileName();
    EXPECT_TRUE(f.apply());
    EXPECT_EQ(f.center.BkgndBitmap().size(), QSize(400, 60));

    // A picture that cannot be read leaves the background as it was.
    const QByteArray before = testing_support::readFile(TfmBackgroundCenter::BackgroundFileName());
    // The file exists and has a picture's suffix, so only reading its content can show that it is
    // no picture. That is a failure, unlike a missing file further down.
    ASSERT_TRUE(testing_support::writeFile(f.home.path(QStringLiteral("broken.jpg")), "not a picture at all"));
    f.settings.PlayPanel_BkgndPicFileName = f.home.path(QStringLiteral("broken.jpg"));
    EXPECT_FALSE(f.apply());
    EXPECT_EQ(testing_support::readFile(TfmBackgroundCenter::BackgroundFileName()), before);
    EXPECT_EQ(f.center.BkgndBitmap().size(), QSize(400, 60));
    // One refresh for each apply so far: the blue picture, the copy itself and the broken file. A
    // failed apply reports too.
    EXPECT_EQ(f.refreshed, 3);

    // No picture, or one that is gone, removes the copy.
    f.settings.PlayPanel_BkgndPicFileName = f.home.path(QStringLiteral("gone.png"));
    // A path to a file that does not exist counts as choosing no picture, so the apply succeeds
    // and clears the background.
    EXPECT_TRUE(f.apply());
    EXPECT_FALSE(QFileInfo::exists(TfmBackgroundCenter::BackgroundFileName()));
    EXPECT_TRUE(f.center.BkgndBitmap().isNull());
    EXPECT_TRUE(RegionIs(f.paint({50, 20}), QRect(0, 0, 50, 20), 0xFFB1B1B1));
}

TEST(BackgroundCenter, ApplyWritesOneJpegAtQuality95AndNeverOverItself)
{
    CenterFixture f;
    f.settings.PlayPanel_BkgndPicFileName = f.writePicture(QStringLiteral("sea.png"), 0xFF2060A0);
    // Taken after sea.png was written, so the only difference the apply may make is
    // Background.jpg.
    const QStringList before = filesIn(AppPath);
    EXPECT_TRUE(f.apply());
    QStringList after = before;
    after << QStringLiteral("Background.jpg");
    after.sort();
    EXPECT_EQ(filesIn(AppPath), after) << "one file written, nothing left beside it";
    const QString background = TfmBackgroundCenter::BackgroundFileName();
    EXPECT_EQ(quantisationTables(testing_support::readFile(background)), tablesAtQuality(95));
    // 75 is what Qt's JPEG writer uses when no quality is set. This check also keeps the one above
    // honest: if quantisationTables found nothing in any file, the two empty results would be
    // equal there and fail here.
    EXPECT_NE(quantisationTables(testing_support::readFile(background)), tablesAtQuality(75));

    // The same picture with other widths and another mode: the copy stays.
    const auto written = fileVersion(background);
    f.settings.PlayPanel_FixAreaLeft = 70;
    f.settings.PlayPanel_StretchMode = bpsmTile;
    // Counts from zero again, so that the next check sees this apply alone.
    f.refreshed = 0;
    EXPECT_TRUE(f.apply());
    EXPECT_EQ(f.refreshed, 1) << "the panel is composed anew all the same";
    // The unchanged inode and time show that the file was not even rewritten with the same
    // content.
    EXPECT_EQ(fileVersion(background), written);

    // Background.jpg named as the picture: read, never written over itself.
    f.settings.PlayPanel_BkgndPicFileName = background;
    EXPECT_TRUE(f.apply());
    EXPECT_EQ(fileVersion(background), written);
    EXPECT_EQ(f.center.BkgndBitmap().size(), QSize(400, 60));

    // A picture that changed is copied again.
    f.settings.PlayPanel_BkgndPicFileName = f.writePicture(QStringLiteral("sea.png"), 0xFFA06020, {300, 50});
    // The path is the one copied at the start but the file behind it has a new colour and size, so
    // the name alone cannot decide whether the copy is still good.
    EXPECT_TRUE(f.apply());
    EXPECT_NE(fileVersion(background), written);
    EXPECT_EQ(f.center.BkgndBitmap().size(), QSize(300, 50));
}

TEST(BackgroundCenter, PaintingRecomposesWhenTheSizeChanges)
{
    CenterFixture f;
    // PNG loses nothing, so the column codes survive the file and can be compared exactly; JPEG
    // would blur them.
    QImage picture = codedPicture(400, 60);
    // PNG bytes under the JPEG name: pictures are read by their content.
    ASSERT_TRUE(picture.save(f.home.path(QStringLiteral("Background.jpg")), "PNG"));
    f.settings.PlayPanel_FixAreaLeft = 100;
    f.settings.PlayPanel_FixAreaRight = 100;
    f.center.LoadBackground();
    ASSERT_FALSE(f.center.BkgndBitmap().isNull());

    // Only the effect on the center matters here: painting into a rectangle of a new size makes it
    // compose for that size and remember the rectangle.
    f.paint({421, 80});
    EXPECT_EQ(f.center.ComposedBitmap().size(), QSize(421, 80));
    EXPECT_EQ(f.center.PanelRect(), QRect(0, 0, 421, 80));
    const QImage wide = f.paint({1000, 100});
    EXPECT_EQ(f.center.ComposedBitmap().size(), QSize(1000, 100));
    // The right area shows the picture's own right edge.
    EXPECT_EQ(sourceColumn(wide, 999, 50), 399);
    // The right area covers panel columns 900 to 999 and picture columns 300 to 399, both counted
    // back from the right edge.
    EXPECT_EQ(sourceColumn(wide, 900, 50), 300);
    EXPECT_EQ(sourceColumn(wide, 0, 50), 0);

    f.settings.PlayPanel_StretchMode = bpsmTile;
    // Setting the rectangle composes at once, without a paint in between.
    f.center.SetPanelRect(QRect(0, 0, 600, 100));
    EXPECT_EQ(f.center.ComposedBitmap().size(), QSize(600, 100));

    // Fixed areas wider than the picture leave its middle to the grey.
    f.settings.PlayPanel_FixAreaLeft = 300;
    f.settings.PlayPanel_FixAreaRight = 300;
    // The last composition was for 600 x 100, so this size is new and the changed widths are taken
    // up.
    const QImage gaps = f.paint({1000, 100});
    EXPECT_EQ(sourceColumn(gaps, 299, 50), 299);
    // The left area ends at 299 and the right one starts at 700, where it shows picture column 400
    // - 300 = 100. Between them the composition is transparent and the grey beneath comes through.
    EXPECT_TRUE(PixelIs(gaps, 500, 50, 0xFFB1B1B1));
    EXPECT_EQ(sourceColumn(gaps, 700, 50), 100);
}

TEST(BkgndHistory, RoundTripsThroughItsFile)
{
    ScopedAppHome home;
    // The same class serves as the list and as its entries: this object is the root, and
    // InsertNewItem hands out further objects of its type.
    TMdrBkgndHistoryItem history;
    struct Entry {
        const char *file, *title;
        int left, right;
        TBkgndPicStretchMode mode;
    };
    const Entry entries[] = {{"/pictures/sea.jpg", "Sea", 125, 200, bpsmStretch},
                             {"/pictures/城市.jpg", "城市", 60, 300, bpsmTile}};
    for (const Entry &e : entries) {
        // Inserting at Count() appends, which keeps the entries in the order of the table that the
        // loop below compares with.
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
    // The length of 20 must be given, because the text has zero bytes in it and a QByteArray made
    // without a length would end at the first. The version is stored with its low byte first.
    EXPECT_EQ(bytes.left(20), QByteArray("\x01\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0", 20));
    EXPECT_TRUE(bytes.contains("TMdrBkgndHistoryItem"));

    TMdrBkgndHistoryItem loaded;
    ASSERT_TRUE(loaded.LoadHistoryFile(file));
    // ASSERT, since GetItem returns null past the end and the loop dereferences what it gets.
    ASSERT_EQ(loaded.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TMdrBkgndHistoryItem *item = loaded.GetItem(i);
        EXPECT_EQ(item->FileName, QString::fromUtf8(entries[i].file));
        EXPECT_EQ(item->Title, QString::fromUtf8(entries[i].title));
        EXPECT_EQ(item->FixLeft, entries[i].left);
        EXPECT_EQ(item->FixRight, entries[i].right);
        EXPECT_EQ(item->StretchMode, entries[i].mode);
    }
    // File names are compared without regard to case. An empty name finds nothing, even though the
    // list's own record has an empty one.
    EXPECT_EQ(loaded.IndexOfFileName(QStringLiteral("/PICTURES/SEA.JPG")), 0);
    EXPECT_EQ(loaded.IndexOfFileName(QString()), -1);
    EXPECT_EQ(loaded.IndexOfFileName(QStringLiteral("/pictures/other.jpg")), -1);
    EXPECT_EQ(loaded.GetItem(2), nullptr);
}

TEST(BkgndHistory, ADamagedFileReadsAsAnEmptyHistory)
{
    ScopedAppHome home;
    TMdrBkgndHistoryItem history;
    // Each entry goes to the front, so the file holds /p/2.jpg, /p/1.jpg and /p/0.jpg in that
    // order.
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
        // An entry put in beforehand shows that a failed load empties the list rather than leaving
        // old rows in it.
        loaded.InsertNewItem(0);
        EXPECT_FALSE(loaded.LoadHistoryFile(file)) << bytes.size();
        EXPECT_EQ(loaded.Count(), 0) << bytes.size();
    }
    // Cut anywhere: never more than was written, and what is read is whole
    // or blank.
    for (qsizetype size = 0; size < whole.size(); ++size) {
        ASSERT_TRUE(testing_support::writeFile(file, whole.left(size)));
        TMdrBkgndHistoryItem loaded;
        // The result is left unchecked on purpose: a cut near the end may or may not count as
        // damage. What matters is the content checked below.
        loaded.LoadHistoryFile(file);
        ASSERT_LE(loaded.Count(), 3) << size;
        for (int i = 0; i < loaded.Count(); ++i) {
            const QString name = loaded.GetItem(i)->FileName;
            // A name cut in the middle, such as "/p/2.j", is not in the written history and would
            // fail here.
            EXPECT_TRUE(name.isEmpty() || history.IndexOfFileName(name) >= 0) << size;
        }
    }
    TMdrBkgndHistoryItem missing;
    EXPECT_FALSE(missing.LoadHistoryFile(home.path(QStringLiteral("none.dat"))));
}

namespace {

// The center and the dispatcher are declared before the dialog because it is built with pointers
// to both, and members are destroyed in reverse order. The home comes first since all of them work
// within it.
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
        // Does the part of the program around the dialog: it moves the dialog's values into the
        // settings that the center was given. The log keeps the order of the calls, so tests can
        // tell that "modified" comes before "apply" and that each came once.
        dialog.OnApplySettings = [this](TfmBkgndDIY *sender) {
            log.push_back("apply");
            sender->SaveToSettings(settings);
        };
        dialog.LoadHistory();
    }

    // Waits until the picture is read for the preview and the background
    // is in place.
    void settle()
    {
        // Two pieces of work run on after a change, the center's copy and the dialog's reading of
        // the picture for its preview, and either may end last.
        EXPECT_TRUE(testsupport::processEventsUntil([this] { return !center.Applying() && !dialog.PreviewPending(); }));
    }

    QString picture(const QString &name, QRgb colour = 0xFF336699)
    {
        QImage image(800, 60, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = home.path(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Row 0 is the fixed entry for no picture, so a history entry with index i is in row i + 1.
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
    // No row is selected at the start, not even the one for no picture.
    EXPECT_EQ(f.dialog.lbHistory->currentRow(), -1);

    // The options dialog's round trip through the settings.
    TMdrBackgroundSettings settings;
    settings.PlayPanel_FixAreaLeft = 70;
    settings.PlayPanel_FixAreaRight = 90;
    settings.PlayPanel_StretchMode = bpsmTile;
    settings.PlayPanel_BkgndPicFileName = QStringLiteral("/a/b.jpg");
    // Uses settings of its own, so the values can only have come back through the dialog's
    // controls.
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
    f.settle();
    EXPECT_EQ(f.log, (std::vector<std::string>{"modified", "apply"}));
    EXPECT_EQ(f.settings.PlayPanel_BkgndPicFileName, sea);
    EXPECT_TRUE(QFileInfo(TfmBackgroundCenter::BackgroundFileName()).isFile());
    EXPECT_EQ(f.rows(), (QStringList{QStringLiteral("(None)"), QStringLiteral("Sea")}));
    // A new picture goes to the front of the history, which is row 1, and is selected there.
    EXPECT_EQ(f.dialog.lbHistory->currentRow(), 1);
    EXPECT_TRUE(QFileInfo(TfmBkgndDIY::HistoryFileName()).isFile());
    EXPECT_TRUE(PixelIs(f.dialog.pbPreview->Buffer(), 200, 40, 0xFF0000FF, 8)) << "the preview shows it";

    const QString hill = f.picture(QStringLiteral("Hill.png"));
    f.dialog.PictureChosen(hill);
    // Checked without settling: the history changes during the call itself and does not wait for
    // the picture to be read.
    EXPECT_EQ(f.rows(), (QStringList{QStringLiteral("(None)"), QStringLiteral("Hill"), QStringLiteral("Sea")}));

    // The same picture again: updated in place and selected.
    f.dialog.edPlayPanel_FixAreaLeft->setValue(80);
    f.dialog.AddHistoryItem(sea, QStringLiteral("Blue sea"));
    // The known entry takes the new title but keeps its place; it does not move to the front.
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
        // Each copy needs a name of its own, as a known path would only update its entry and the
        // list would not grow.
        const QString copy = f.home.path(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(QFile::copy(file, copy));
        f.dialog.AddHistoryItem(copy);
    }
    EXPECT_EQ(f.dialog.History()->Count(), 30);
    EXPECT_EQ(f.dialog.lbHistory->count(), 31);
    EXPECT_EQ(f.dialog.History()->GetItem(0)->Title, QStringLiteral("p30"));
    // The newest is first, so index i holds p(30 - i): index 0 is p30 and index 29 is p1. p0, the
    // first one added, has dropped out. The list box has one row more for no picture, so p1 is in
    // row 30.
    EXPECT_EQ(f.dialog.History()->GetItem(29)->Title, QStringLiteral("p1"));
    EXPECT_EQ(f.dialog.lbHistory->item(30)->text(), QStringLiteral("p1"));
    TMdrBkgndHistoryItem saved;
    ASSERT_TRUE(saved.LoadHistoryFile(TfmBkgndDIY::HistoryFileName()));
    // The limit holds in the saved file too, not just in memory.
    EXPECT_EQ(saved.Count(), 30);
}

TEST(BkgndDIY, HistoryRowsSetTheValuesAndChangesGoBackIntoTheRow)
{
    DiyFixture f;
    const QString sea = f.picture(QStringLiteral("Sea.png"));
    f.dialog.edPlayPanel_FixAreaLeft->setValue(70);
    f.dialog.edPlayPanel_FixAreaRight->setValue(80);
    f.dialog.cbStretchMode->setCurrentIndex(bpsmTile);
    // Records 70, 80 and tile with the picture. The click on row 0 that follows puts the defaults
    // back into the controls, so the later click on row 1 has to fetch these values from the
    // entry.
    f.dialog.AddHistoryItem(sea);
    f.dialog.HistoryRowClicked(0);
    f.settle();
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaLeft->value(), 125);
    EXPECT_EQ(f.dialog.edPlayPanel_FixAreaRight->value(), 200);
    EXPECT_EQ(f.dialog.cbStretchMode->currentIndex(), int(bpsmStretch));
    EXPECT_TRUE(f.dialog.edPlayPanel_BkgndPicFileName->text().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(TfmBackgroundCenter::BackgroundFileName())) << "row 0: no picture";

    f.log.clear();
    f.dialog.HistoryRowClicked(1);
    f.settle();
    // Four values change with one click, yet each callback comes only once.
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
    // Changing the number just raises the flag and reports "modified". The entry and the settings
    // follow when editing ends, so typing several digits does not apply each step.
    EXPECT_TRUE(f.dialog.FixWidthChangedFlag());
    EXPECT_EQ(f.log, (std::vector<std::string>{"modified"}));
    f.dialog.FixWidthEditingFinished();
    EXPECT_FALSE(f.dialog.FixWidthChangedFlag());
    EXPECT_EQ(f.dialog.History()->GetItem(0)->FixRight, 150);
    EXPECT_EQ(f.settings.PlayPanel_FixAreaRight, 150);

    f.dialog.cbStretchMode->setCurrentIndex(bpsmStretch);
    // Called by hand, as setting the index from code stands for the choice only; this call carries
    // it into the history entry and the file.
    f.dialog.StretchModeChanged();
    EXPECT_EQ(f.dialog.History()->GetItem(0)->StretchMode, bpsmStretch);
    TMdrBkgndHistoryItem saved;
    ASSERT_TRUE(saved.LoadHistoryFile(TfmBkgndDIY::HistoryFileName()));
    EXPECT_EQ(saved.GetItem(0)->FixRight, 150);
    EXPECT_EQ(saved.GetItem(0)->StretchMode, bpsmStretch);
}

TEST(BkgndDIY, AChangeNeverWaitsOnALargePhoto)
{
    DiyFixture f;
    const QString photo = writeLargePhoto(f.home.path(QStringLiteral("Photo.jpg")));
    const QString other = f.picture(QStringLiteral("Other.png"), 0xFF808000);

    // The longest the GUI thread worked without a turn of its event loop
    // (its own CPU time, about 10 ms), against what decoding the photo once
    // costs on this thread in the same run (about 300 ms): a machine that is
    // slower or busier stretches both.
    const double decodeStart = testsupport::EventLoopGaps::threadCpuMs();
    // Besides proving the photo readable, this is the decode whose cost sets the limit below, so
    // it has to run on this thread between the two clock readings.
    ASSERT_FALSE(QImage(photo).isNull());
    const double decodeMs = testsupport::EventLoopGaps::threadCpuMs() - decodeStart;
    testsupport::EventLoopGaps gaps;

    // What the user does, each change made from the event loop, with time
    // between them for the work that goes on behind it.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"pick the photo", [&] { f.dialog.PictureChosen(photo); }},
        {"tile it",
         [&] {
             f.dialog.cbStretchMode->setCurrentIndex(bpsmTile);
             f.dialog.StretchModeChanged();
         }},
        {"a left width typed",
         [&] {
             f.dialog.edPlayPanel_FixAreaLeft->setValue(90);
             f.dialog.FixWidthEditingFinished();
         }},
        {"no picture", [&] { f.dialog.HistoryRowClicked(0); }},
        {"the photo from the history", [&] { f.dialog.HistoryRowClicked(1); }},
        {"another picture", [&] { f.dialog.PictureChosen(other); }},
        {"the photo again, quickly", [&] { f.dialog.HistoryRowClicked(2); }},
    };
    gaps.start();
    // The rows clicked depend on the order of the changes. Once the photo is picked it is in row
    // 1; picking the other picture puts that in front and moves the photo to row 2.
    for (const auto &[name, change] : changes) {
        // Started by a timer so that the change runs within a turn of the event loop, where its
        // work counts towards the gap being measured.
        QTimer::singleShot(0, change);
        // The condition is false throughout, so this keeps the event loop turning for the full 150
        // ms.
        testsupport::processEventsUntil([] { return false; }, 150);
    }
    f.settle();
    testsupport::processEventsUntil([] { return false; }, 50);
    gaps.stop();
    // With a decode of 300 ms the limit is 150 ms, so a single full decode on the GUI thread
    // anywhere in the sequence would go over it.
    EXPECT_LT(gaps.longestWork(), decodeMs / 2) << "ms of work without a turn of the event loop, where one decode "
                                                   "of the photo took "
                                                << decodeMs << " ms";

    // The last change won: the photo is the background, composed with the
    // values of its history row, and the preview shows it.
    EXPECT_EQ(f.settings.PlayPanel_BkgndPicFileName, photo);
    EXPECT_EQ(f.center.BkgndBitmap().size(), QSize(4000, 3000));
    EXPECT_EQ(quantisationTables(testing_support::readFile(TfmBackgroundCenter::BackgroundFileName())),
              tablesAtQuality(95));
    const QImage &preview = f.dialog.pbPreview->Buffer();
    ASSERT_EQ(preview.size(), QSize(421, 80));
    // The photo's entry has a left width of 90, so preview column 20 is photo column 20, in the
    // red band. The right area is 200 wide and starts at 221, so column 400 is photo column 3800 +
    // 179 = 3979, in the blue one.
    EXPECT_TRUE(PixelIs(preview, 20, 40, qRgb(200, 30, 30), 12)) << "the photo's left edge";
    EXPECT_TRUE(PixelIs(preview, 400, 40, qRgb(30, 40, 200), 12)) << "its right edge";

    // With the same photo, a change of mode only composes anew.
    const auto written = fileVersion(TfmBackgroundCenter::BackgroundFileName());
    f.dialog.cbStretchMode->setCurrentIndex(bpsmStretch);
    f.dialog.StretchModeChanged();
    // Asked before settling, since afterwards a finished read would look just like one that was
    // never started.
    EXPECT_FALSE(f.dialog.PreviewPending()) << "the photo is not read again";
    f.settle();
    EXPECT_EQ(fileVersion(TfmBackgroundCenter::BackgroundFileName()), written);
}

TEST(BkgndDIY, ThePreviewReadsOnlyTheRowsItShows)
{
    ScopedAppHome home;
    const QString photo = writeLargePhoto(home.path(QStringLiteral("Photo.jpg")));
    QImage tall(300, 500, QImage::Format_RGB32);
    tall.fill(0xFF102030);
    ASSERT_TRUE(tall.save(home.path(QStringLiteral("Tall.png"))));
    QImage low(300, 40, QImage::Format_RGB32);
    low.fill(0xFF405060);
    ASSERT_TRUE(low.save(home.path(QStringLiteral("Low.bmp"))));
    ASSERT_TRUE(testing_support::writeFile(home.path(QStringLiteral("Broken.jpg")), "no picture"));
    // The height asked for is an upper limit: taller pictures come back with 80 rows, a lower one
    // with its own 40, and the width is kept in either case. A file that is broken or missing
    // gives a null image.
    const struct
    {
        const char *name;
        QSize size; // 0 x 0: none
        QRgb colour;
    } cases[] = {
        {"Photo.jpg", {4000, 80}, qRgb(200, 30, 30)}, // every column kept
        {"Tall.png", {300, 80}, 0xFF102030},
        {"Low.bmp", {300, 40}, 0xFF405060}, // not stretched
        {"Broken.jpg", {0, 0}, 0},
        {"Missing.jpg", {0, 0}, 0},
    };
    for (const auto &c : cases) {
        const QImage picture = TfmBkgndDIY::ReadPreviewPicture(home.path(QString::fromLatin1(c.name)), 80);
        EXPECT_EQ(picture.size(), c.size) << c.name;
        // The two cases without a picture have no pixel to sample.
        if (!c.size.isEmpty()) {
            EXPECT_TRUE(PixelIs(picture, 5, c.size.height() / 2, c.colour, 12)) << c.name;
        }
    }
}

TEST(BkgndDIY, SwitchingTheLanguageRetranslatesTheDialog)
{
    DiyFixture f;
    f.dialog.AddHistoryItem(f.picture(QStringLiteral("Sea.png")));
    f.dispatcher.SetActiveLanguage(2);
    EXPECT_EQ(f.dialog.windowTitle(), QStringLiteral("背景设计"));
    EXPECT_EQ(f.dialog.cbStretchMode->itemText(1), QStringLiteral("平铺"));
    // Only the entry for no picture is translated; a title from the history is the user's own text
    // and stays as it is.
    EXPECT_EQ(f.rows(), (QStringList{QStringLiteral("（无背景）"), QStringLiteral("Sea")}));
    EXPECT_EQ(f.dialog.lbHistory->currentRow(), 1) << "the selection stays";
    // Switching back shows that the texts are looked up anew each time and not translated from
    // what the dialog currently shows.
    f.dispatcher.SetActiveLanguage(1);
    EXPECT_EQ(f.rows().first(), QStringLiteral("(None)"));
}
