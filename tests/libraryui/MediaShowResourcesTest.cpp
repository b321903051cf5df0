/*
 * Checks how the pictures of the song views are loaded from a skin folder, loaded again, streamed,
 * and chosen by song type. The fixture copies the shipped pictures into a temporary folder for
 * each test, so a test can delete one without touching the source tree. SetWorkPath does the
 * loading, and the tests then look at the pictures through Common() and Artist(). The stream test
 * saves one resource object into a byte buffer and loads a second, empty one from it.
 */
#include "libraryui/MediaShowResources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// KAVO_SOURCE_DIR has to be a string literal, since it is joined to the next one at compile time.
// The closing slash is needed because file names are appended directly.
const QString ShippedImages = QStringLiteral(KAVO_SOURCE_DIR "/data/Images/");

// A skin folder holding the shipped pictures of the views.
class MediaShowResourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        skin = dir.path() + "/Images/";
        QDir().mkpath(skin);
        // A failed ASSERT in SetUp keeps gtest from running the test body, so no test goes on
        // after a picture could not be copied.
        for (const QString &name : QDir(ShippedImages).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(ShippedImages + name, skin + name));
    }

    QTemporaryDir dir;
    QString skin;
};

TEST_F(MediaShowResourceTest, EmptyWorkPathLoadsNothing)
{
    TMdrMediaShowResource res;
    res.SetWorkPath(QString());
    EXPECT_TRUE(res.Common()->MP3Flag.IsEmpty());
    EXPECT_TRUE(res.Common()->UsedStarIcon.IsEmpty());
    EXPECT_TRUE(res.Artist()->SongPlayButton.IsEmpty());
    EXPECT_TRUE(res.Artist()->DefAlbums.empty());
}

TEST_F(MediaShowResourceTest, EveryPictureOfTheSkinFolderIsLoaded)
{
    TMdrMediaShowResource res;
    res.SetWorkPath(skin);
    const TMdrArtistsBrowserCommonResource &common = *res.Common();
    for (const TMdrSkinBitmap *bitmap :
         {&common.DirActBtn, &common.AlbumActBtn, &common.MP3Flag, &common.RMFlag, &common.WMAFlag, &common.FlashFlag,
          &common.ArtistFlag, &common.SongFlag, &common.OggFlag, &common.UsedStarIcon, &common.UnusedStarIcon,
          &common.ArtistSmallIcon, &common.QuestionMarkSmallIcon, &common.PlayingSmallIcon})
        EXPECT_FALSE(bitmap->IsEmpty());
    const TMdrArtistsBrowserArtistResource &artist = *res.Artist();
    for (const TMdrSkinBitmap *bitmap : {&artist.SongFlag, &artist.AlbumBorder, &artist.SongPlayButton,
                                         &artist.SongRingButton, &artist.SongLyricButton})
        EXPECT_FALSE(bitmap->IsEmpty());
    // The one entry comes from DefAlbum1.png; the tests that remove this file expect an empty
    // list.
    ASSERT_EQ(artist.DefAlbums.size(), 1u);
    // A button is three equal states stacked.
    EXPECT_EQ(artist.SongPlayButton.Image.height() % 3, 0);
    // The stars are 32-bit bitmaps whose alpha survives: transparent corners
    // around an opaque middle.
    const QImage &star = common.UsedStarIcon.Image;
    // Fatal on purpose: pixel(8, 8) is valid only if the image reaches that far.
    ASSERT_EQ(star.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(star.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(star.pixel(8, 8)), 255);
    EXPECT_GT(qRed(star.pixel(8, 8)), qBlue(star.pixel(8, 8))) << "the used star is gold";
}

TEST_F(MediaShowResourceTest, FileRemovedBeforeASecondWorkPathKeepsItsPicture)
{
    TMdrMediaShowResource res;
    res.SetWorkPath(skin);
    // QImage shares its data implicitly, so this copy keeps the first pixels even if the member is
    // given another image later.
    const QImage before = res.Common()->MP3Flag.Image;
    ASSERT_TRUE(QFile::remove(skin + "MP3Flag.png"));
    ASSERT_TRUE(QFile::remove(skin + "DefAlbum1.png"));
    // The same folder again, now two files short. A single picture whose file is gone stays as it
    // was, while the list of default albums holds only what the folder has now.
    res.SetWorkPath(skin);
    EXPECT_EQ(res.Common()->MP3Flag.Image, before);
    EXPECT_TRUE(res.Artist()->DefAlbums.empty()) << "the default pictures are gathered anew";
}

TEST_F(MediaShowResourceTest, NoDefaultAlbumPictureLeavesTheListEmpty)
{
    ASSERT_TRUE(QFile::remove(skin + "DefAlbum1.png"));
    TMdrMediaShowResource res;
    res.SetWorkPath(skin);
    EXPECT_TRUE(res.Artist()->DefAlbums.empty());
    // One missing file does not keep the other pictures from loading.
    EXPECT_FALSE(res.Artist()->AlbumBorder.IsEmpty());
}

TEST_F(MediaShowResourceTest, StreamHoldsTheFlagsButtonsAndFrameButNotTheStars)
{
    TMdrMediaShowResource res;
    res.SetWorkPath(skin);
    // Passed to the writer by address, so it has to outlive the writing; the reader opens on it
    // only after the writer is closed.
    QByteArray bytes;
    TUltraStream out;
    ASSERT_TRUE(out.OpenWriteBuffer(&bytes));
    res.SaveToStream(out);
    ASSERT_TRUE(out.Close());

    // This object is never given a work path, so whatever it holds after loading came from the
    // stream, and what is still empty was not in it.
    TMdrMediaShowResource copy;
    TUltraStream in;
    ASSERT_TRUE(in.OpenReadBuffer(bytes));
    copy.LoadFromStream(in);
    // Loading has to read exactly what saving wrote, in the same order. A picture added to only
    // one of the two would put them out of step.
    EXPECT_EQ(in.BytesLeft(), 0);
    // Images of different formats compare unequal even with the same pixels, so both sides are
    // converted to ARGB32 first.
    for (auto member : {&TMdrArtistsBrowserCommonResource::MP3Flag, &TMdrArtistsBrowserCommonResource::OggFlag,
                        &TMdrArtistsBrowserCommonResource::DirActBtn})
        EXPECT_EQ((copy.Common()->*member).Image.convertToFormat(QImage::Format_ARGB32),
                  (res.Common()->*member).Image.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(copy.Artist()->AlbumBorder.Image.convertToFormat(QImage::Format_ARGB32),
              res.Artist()->AlbumBorder.Image.convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(copy.Common()->UsedStarIcon.IsEmpty());
    EXPECT_TRUE(copy.Artist()->SongPlayButton.IsEmpty());
    EXPECT_TRUE(copy.Artist()->DefAlbums.empty());
}

TEST(MediaShowFlagsTest, SongTypeToFlagToPicture)
{
    // A type becomes a number, and the number a picture: mafOgg gives 6, and 6 gives OggFlag.
    // mafFLAC gives 0, which gets the general SongFlag, as do numbers outside the range such as 7
    // and -1.
    const std::pair<TMdrSongType, int> flags[] = {
        {mafMP3, 2}, {mafRM, 3},  {mafRMVB, 3}, {mafWMA, 4},  {mafAPE, 4}, {mafCUE, 4},
        {mafAVI, 4}, {mafSWF, 5}, {mafOgg, 6},  {mafFLAC, 0}, {mafWAV, 0}, {mafMPC, 0},
    };
    for (const auto &[type, flag] : flags)
        EXPECT_EQ(TMdrMediaShowResource::GetSongTypeFlag(type), flag) << int(type);

    TMdrMediaShowResource res;
    const TMdrArtistsBrowserCommonResource &common = *res.Common();
    // Nothing is loaded here, so the pictures are all empty and their contents could not tell them
    // apart. The addresses do, which also requires GetFlagBitmap to return the member itself and
    // not a copy.
    EXPECT_EQ(&res.GetFlagBitmap(1), &common.ArtistFlag);
    EXPECT_EQ(&res.GetFlagBitmap(2), &common.MP3Flag);
    EXPECT_EQ(&res.GetFlagBitmap(4), &common.WMAFlag);
    EXPECT_EQ(&res.GetFlagBitmap(6), &common.OggFlag);
    EXPECT_EQ(&res.GetFlagBitmap(0), &common.SongFlag);
    EXPECT_EQ(&res.GetFlagBitmap(7), &common.SongFlag);
    EXPECT_EQ(&res.GetFlagBitmap(-1), &common.SongFlag);
}

} // namespace
