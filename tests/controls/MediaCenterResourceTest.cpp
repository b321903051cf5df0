// The format icons: the song type to icon table, the icon of a file name,
// and the large pictures loaded on first use, retried while one is missing
// and never asked again without the images folder.

#include "controls/MediaCenterResource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString Shipped = QStringLiteral(KAVO_SOURCE_DIR "/data/Images/FormatIcons/");

// A copy of the shipped format icons in a folder of its own.
void copyShippedIcons(const QString &images)
{
    QDir().mkpath(images + QStringLiteral("/FormatIcons"));
    for (const QString &name : QDir(Shipped).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(Shipped + name, images + QStringLiteral("/FormatIcons/") + name)) << name.toStdString();
}

} // namespace

TEST(MediaFormatImages, TypesMapToTheFiveIcons)
{
    TUltraMaskedImageList list;
    TMdrMediaFormatImages images;
    EXPECT_EQ(images.GetFormatImageIndex(mafWMA), -1) << "no list, no index";
    images.Images = &list;
    const std::pair<TMdrSongType, int> table[] = {
        {mafMP3, 0}, {mafWM, 0},   {mafAPE, 0}, {mafFLAC, 0}, {mafWAV, 0}, {mafWMA, 1}, {mafDAT, 1},
        {mafMPG, 1}, {mafMPEG, 1}, {mafAVI, 1}, {mafWMV, 1},  {mafASF, 1}, {mafRA, 2},  {mafRM, 2},
        {mafRAM, 2}, {mafRMVB, 2}, {mafOgg, 3}, {mafSWF, 4},  {mafMPC, 0}, {mafRMJ, 0},
    };
    for (const auto &[type, index] : table)
        EXPECT_EQ(images.GetFormatImageIndex(type), index) << int(type);
}

TEST(MediaCenterResource, FileNamesByExtension)
{
    QTemporaryDir dir;
    copyShippedIcons(dir.path());
    TfmMediaCenterResource resource(dir.path());
    ASSERT_EQ(resource.ilMediaFormats.Count(), 5);
    EXPECT_EQ(resource.GetFileImageIndex(QStringLiteral("/m/a.flac")), 0);
    EXPECT_EQ(resource.GetFileImageIndex(QStringLiteral("/m/a.WMV")), 1);
    EXPECT_EQ(resource.GetFileImageIndex(QStringLiteral("/m/a.rmvb")), 2);
    EXPECT_EQ(resource.GetFileImageIndex(QStringLiteral("/m/a.ogg")), 3);
    EXPECT_EQ(resource.GetFileImageIndex(QStringLiteral("/m/a.swf")), 4);
    EXPECT_EQ(resource.GetFileImageIndex(QStringLiteral("/m.wma/noextension")), 0);
    EXPECT_EQ(resource.GetFileImageIndex(QStringLiteral("/m/a.unknownext")), 0);
    // The small icons are the shipped badges: the Ogg one is green, not blank.
    const QImage ogg = resource.ilMediaFormats.Image(3);
    EXPECT_EQ(ogg.size(), QSize(16, 16));
    EXPECT_GT(qGreen(ogg.pixel(8, 12)), 100);
    EXPECT_GT(qAlpha(ogg.pixel(8, 12)), 0);
}

TEST(MediaCenterResource, LargePicturesLoadOnFirstUse)
{
    QTemporaryDir dir;
    copyShippedIcons(dir.path());
    TfmMediaCenterResource resource(dir.path());
    EXPECT_FALSE(resource.PicturesLoaded());
    const QImage *ogg = resource.GetFormatPicture(mafOgg);
    ASSERT_NE(ogg, nullptr);
    EXPECT_TRUE(resource.PicturesLoaded());
    EXPECT_EQ(ogg->size(), QSize(48, 48));
    QImage shipped(Shipped + QStringLiteral("format48_ogg.png"));
    EXPECT_EQ(ogg->convertToFormat(QImage::Format_ARGB32), shipped.convertToFormat(QImage::Format_ARGB32));
    EXPECT_NE(*resource.GetFormatPicture(mafWMV), *ogg);
}

TEST(MediaCenterResource, OneMissingPictureGivesNoneAndIsRetried)
{
    QTemporaryDir dir;
    copyShippedIcons(dir.path());
    const QString rm = dir.filePath(QStringLiteral("FormatIcons/format48_rm.png"));
    const QString aside = dir.filePath(QStringLiteral("aside.png"));
    ASSERT_TRUE(QFile::rename(rm, aside));
    TfmMediaCenterResource resource(dir.path());
    for (TMdrSongType type : {mafMP3, mafWMA, mafRM, mafOgg, mafSWF})
        EXPECT_EQ(resource.GetFormatPicture(type), nullptr) << int(type);
    EXPECT_FALSE(resource.PicturesLoaded());
    // Once the file is back, the next call loads the set.
    ASSERT_TRUE(QFile::rename(aside, rm));
    const QImage *real = resource.GetFormatPicture(mafRM);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->size(), QSize(48, 48));
}

TEST(MediaCenterResource, NoImagesFolderGivesEmptyPicturesForGood)
{
    QTemporaryDir dir;
    const QString images = dir.filePath(QStringLiteral("Images"));
    TfmMediaCenterResource resource(images);
    EXPECT_EQ(resource.ilMediaFormats.Count(), 5) << "blank icons keep the indexes";
    const QImage *picture = resource.GetFormatPicture(mafOgg);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isNull());
    EXPECT_TRUE(resource.PicturesLoaded());
    // The folder appearing later changes nothing: it is never asked again.
    copyShippedIcons(images);
    picture = resource.GetFormatPicture(mafOgg);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isNull());
}
