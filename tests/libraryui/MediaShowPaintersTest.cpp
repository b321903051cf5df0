// The song rows look the same whatever the painters keep from one paint to
// the next: rating stars drawn from a strip look as the stars drawn one by
// one, and a row whose title or width changed looks as one painted afresh.

#include "libraryui/MediaShowPainters.h"
#include "controls/UltraGraphicUtils.h"
#include "library/SongItems.h"
#include "libraryui/MediaShowResources.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <memory>

namespace {

const QString PainterImages = QStringLiteral(KAVO_SOURCE_DIR "/data/Images/");

// A buffer with a pattern under the rows, so that a picture blended where it
// should not be shows.
QImage patterned(QSize size, qreal ratio)
{
    QImage buffer = TUltraGraphicUtils::MakePaintBuffer(size, ratio);
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            buffer.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, ((x + y) * 11) % 256));
    return buffer;
}

// The stars as they were drawn before strips: the unused ones, then the used
// ones, each picture alone in its own mode.
void referenceStars(QPainter &painter, const TMdrArtistsBrowserCommonResource &common, int stars,
                    const TUltraRect &rect)
{
    const int y = rect.Top + (rect.Bottom - rect.Top - 16) / 2;
    const auto draw = [&](const TMdrSkinBitmap &star, int n) {
        if (star.IsEmpty())
            return;
        painter.save();
        painter.setCompositionMode(star.Blend ? QPainter::CompositionMode_SourceOver
                                              : QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(rect.Left + 16 * n, y), star.Image);
        painter.restore();
    };
    for (int n = stars; n < 5; ++n)
        draw(common.UnusedStarIcon, n);
    for (int n = 0; n < stars; ++n)
        draw(common.UsedStarIcon, n);
}

class MediaShowPaintersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        res.SetWorkPath(PainterImages);
        ASSERT_FALSE(res.Common()->UsedStarIcon.IsEmpty());
        ASSERT_FALSE(res.Common()->UnusedStarIcon.IsEmpty());
    }

    // Every rating drawn by the painter and by the reference, at whole and
    // fractional densities (1.25 and 1.75 with a whole star pitch), with and
    // without smooth picture drawing, must be equal.
    void expectStarsAsDrawnAlone(TMdrMediaSongShowEx &songs, const char *what)
    {
        const TUltraRect rect{7, 3, 107, 29};
        for (const qreal ratio : {1.0, 1.1, 1.25, 1.75, 2.0, 3.0})
            for (const bool smooth : {false, true})
                for (int stars = -1; stars <= 6; ++stars) {
                    QImage expected = patterned(QSize(120, 34), ratio);
                    QImage actual = expected;
                    {
                        QPainter painter(&expected);
                        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                        referenceStars(painter, *res.Common(), qBound(0, stars, 5), rect);
                    }
                    {
                        QPainter painter(&actual);
                        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                        songs.PaintRateStars(painter, stars, rect);
                    }
                    EXPECT_TRUE(actual == expected)
                        << what << ": " << stars << " stars, ratio " << ratio << ", smooth " << smooth;
                }
    }

    TMdrMediaShowResource res;
};

TEST_F(MediaShowPaintersTest, RatingStarsLookAsEachStarDrawnAlone)
{
    TMdrMediaSongShowEx songs(nullptr, QStringLiteral("/nonexistent/MediaShowFormats.ini"));
    songs.Res = &res;
    expectStarsAsDrawnAlone(songs, "shipped stars");
    // Drawn twice: the second time from what the first kept.
    expectStarsAsDrawnAlone(songs, "shipped stars again");
}

TEST_F(MediaShowPaintersTest, RatingStarsFollowTheirPictures)
{
    TMdrMediaSongShowEx songs(nullptr, QStringLiteral("/nonexistent/MediaShowFormats.ini"));
    songs.Res = &res;
    expectStarsAsDrawnAlone(songs, "shipped stars");
    TMdrArtistsBrowserCommonResource &common = *res.Common();

    // Half transparent stars of another colour.
    QImage tinted(16, 16, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(QColor(200, 30, 40, 120));
    common.UsedStarIcon.Image = tinted;
    expectStarsAsDrawnAlone(songs, "tinted used stars");

    // A picture of two device pixels per pixel.
    QImage dense(32, 32, QImage::Format_ARGB32_Premultiplied);
    dense.fill(QColor(20, 160, 60, 200));
    dense.setDevicePixelRatio(2);
    common.UsedStarIcon.Image = dense;
    expectStarsAsDrawnAlone(songs, "dense used stars");
    common.UsedStarIcon.Image = tinted;

    // Narrower and shorter than their place, beside full-sized stars.
    QImage small(11, 13, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            small.setPixelColor(x, y, QColor(240, 20 * x, 17 * y, 60 + 15 * (x + y) % 196));
    common.UnusedStarIcon.Image = small;
    expectStarsAsDrawnAlone(songs, "small unused stars");
    common.UnusedStarIcon.Load(PainterImages + QStringLiteral("RateStarUnused.bmp"));

    // One picture left out: only the other kind of star shows.
    common.UnusedStarIcon.Image = QImage();
    expectStarsAsDrawnAlone(songs, "no unused stars");

    // Wider than their place: the used stars overlap the next ones.
    QImage wide(22, 16, QImage::Format_ARGB32_Premultiplied);
    wide.fill(QColor(10, 90, 200, 150));
    common.UnusedStarIcon.Image = wide;
    expectStarsAsDrawnAlone(songs, "overlapping stars");

    // Drawn opaquely.
    common.UnusedStarIcon.Load(PainterImages + QStringLiteral("RateStarUnused.bmp"));
    common.UsedStarIcon.Blend = false;
    common.UsedStarIcon.Image = tinted.convertToFormat(QImage::Format_RGB32);
    expectStarsAsDrawnAlone(songs, "opaque used stars");
}

// A row painted after its song's title, its width or its selection changed
// looks as the same row painted by a painter that never painted before.
TEST_F(MediaShowPaintersTest, RowFollowsItsSongAndItsWidth)
{
    TMdrSongItem song;
    song.SongLength = 245000;
    song.Rate = 7;
    const auto paint = [&](TMdrMediaSongShowEx &songs, int width, bool selected, QStringList *texts = nullptr) {
        QImage buffer = patterned(QSize(700, 30), 1);
        songs.Buffer = &buffer;
        songs.Res = &res;
        songs.Selected = selected;
        if (texts)
            songs.OnTextOut = [texts](const TUltraRect &, const QString &text) { texts->append(text); };
        songs.PaintSongRow(TUltraRect::InclusiveFromSize(0, 2, width, 26), &song, nullptr);
        songs.Buffer = nullptr;
        songs.OnTextOut = nullptr;
        return buffer;
    };
    const auto afresh = [&](int width, bool selected, QStringList *texts = nullptr) {
        TMdrMediaSongShowEx songs(nullptr, QStringLiteral("/nonexistent/MediaShowFormats.ini"));
        return paint(songs, width, selected, texts);
    };

    struct TStep
    {
        QString Title;
        int Width;
        bool Selected;
    };
    const QString longTitle = QString::fromUtf8("青花瓷 Night Road Home Blue 告白 星晴 Love Rain 12345");
    const TStep steps[] = {
        {longTitle, 600, false},
        {longTitle, 600, false},
        {longTitle, 520, false},
        {longTitle, 680, false},
        {QStringLiteral("Rain"), 680, false},
        {longTitle + QStringLiteral(" 2"), 680, false},
        {longTitle, 600, true},
        {longTitle, 600, false},
    };
    QStringList firstTexts;
    {
        // What an untouched painter shows of the first step, and that it
        // shows the title shortened at all.
        song.SetTitle(steps[0].Title);
        afresh(steps[0].Width, steps[0].Selected, &firstTexts);
        ASSERT_FALSE(firstTexts.isEmpty());
        EXPECT_TRUE(firstTexts.first().endsWith(QStringLiteral("..."))) << firstTexts.first().toStdString();
    }
    auto kept = std::make_unique<TMdrMediaSongShowEx>(nullptr, QStringLiteral("/nonexistent/MediaShowFormats.ini"));
    std::vector<QImage> keptImages;
    std::vector<QStringList> keptTexts;
    for (const TStep &step : steps) {
        song.SetTitle(step.Title);
        QStringList texts;
        keptImages.push_back(paint(*kept, step.Width, step.Selected, &texts));
        keptTexts.push_back(texts);
    }
    EXPECT_EQ(keptTexts.front(), firstTexts);
    // Nothing of the kept painter's is left when the fresh ones paint.
    kept.reset();
    for (size_t i = 0; i < std::size(steps); ++i) {
        song.SetTitle(steps[i].Title);
        QStringList texts;
        const QImage fresh = afresh(steps[i].Width, steps[i].Selected, &texts);
        EXPECT_EQ(keptTexts[i], texts) << "step " << i;
        EXPECT_TRUE(keptImages[i] == fresh) << "step " << i;
    }
    // The steps did change what the row shows.
    EXPECT_FALSE(keptImages[0] == keptImages[2]);
    EXPECT_FALSE(keptImages[3] == keptImages[4]);
    EXPECT_FALSE(keptImages[0] == keptImages[6]);
    EXPECT_TRUE(keptImages[0] == keptImages[7]);
}

} // namespace
