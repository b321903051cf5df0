// The chart list read from "BillboardList.ini": its count against the
// sections present, a missing file, no charts, and a count an upgraded file
// could carry.

#include "shell/BillboardView.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes chart lists as raw text into a temporary folder and loads them into one center object. As
// that object lives for a whole test, a second load shows what is kept or cleared from the first.
class BillboardCenterLoad : public ::testing::Test
{
protected:
    // Replaces the same file on each call, so only the latest text can be loaded. The file is
    // closed when this returns, which puts the text on disk before Load reads it.
    QString list(const QByteArray &text)
    {
        const QString path = dir.filePath(QStringLiteral("BillboardList.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }

    QTemporaryDir dir;
    TMdrBillboardCenter center;
};

} // namespace

TEST_F(BillboardCenterLoad, ACountBeyondTheSectionsGivesEmptyCharts)
{
    // The count decides the size: it says 2, but only section Billboard0 exists, so index 1
    // becomes an empty chart.
    ASSERT_TRUE(center.Load(list("[General]\r\nHomeUrl=http://127.0.0.1:9/home.html\r\nBillboardCount=2\r\n"
                                 "[Billboard0]\r\nTitle=Top 100\r\nUrl=http://127.0.0.1:9/top.html\r\n")));
    EXPECT_EQ(center.HomeUrl, QStringLiteral("http://127.0.0.1:9/home.html"));
    ASSERT_EQ(center.BillboardItems.size(), 2u);
    EXPECT_EQ(center.BillboardItems[0].Title, QStringLiteral("Top 100"));
    EXPECT_EQ(center.BillboardItems[0].Url, QStringLiteral("http://127.0.0.1:9/top.html"));
    EXPECT_TRUE(center.BillboardItems[1].Title.isEmpty());
    EXPECT_TRUE(center.BillboardItems[1].Url.isEmpty());
}

TEST_F(BillboardCenterLoad, AMissingFileLeavesTheListAsItWas)
{
    // Fills the center first, so that there is something a failed load could wrongly clear.
    ASSERT_TRUE(center.Load(list("[General]\r\nHomeUrl=http://127.0.0.1:9/\r\nBillboardCount=1\r\n")));
    EXPECT_FALSE(center.Load(dir.filePath(QStringLiteral("Missing.ini"))));
    EXPECT_FALSE(center.Load(QString()));
    EXPECT_EQ(center.BillboardItems.size(), 1u);
    EXPECT_EQ(center.HomeUrl, QStringLiteral("http://127.0.0.1:9/"));
}

TEST_F(BillboardCenterLoad, NoChartsAnswerFalseWithAnEmptyList)
{
    // One chart to begin with, so the empty list below proves that a count of 0 clears it.
    ASSERT_TRUE(center.Load(list("[General]\r\nBillboardCount=1\r\n")));
    EXPECT_FALSE(center.Load(list("[General]\r\nHomeUrl=http://127.0.0.1:9/\r\nBillboardCount=0\r\n")));
    EXPECT_TRUE(center.BillboardItems.empty());
    // A negative count is taken as none and must not turn into a huge unsigned size.
    EXPECT_FALSE(center.Load(list("[General]\r\nBillboardCount=-5\r\n")));
    EXPECT_TRUE(center.BillboardItems.empty());
    EXPECT_FALSE(center.Load(list("")));
}

TEST_F(BillboardCenterLoad, AHugeCountIsBounded)
{
    // The largest signed 32-bit number is cut to MaxBillboardCount, and the first section is still
    // read.
    ASSERT_TRUE(center.Load(list("[General]\r\nBillboardCount=2147483647\r\n[Billboard0]\r\nTitle=Only\r\n")));
    EXPECT_EQ(center.BillboardItems.size(), size_t(TMdrBillboardCenter::MaxBillboardCount));
    EXPECT_EQ(center.BillboardItems.front().Title, QStringLiteral("Only"));
}

TEST(BillboardCenterShipped, TheShippedListsNameNoCharts)
{
    for (const char *language : {"English", "ChineseGB"}) {
        const QString file =
            QStringLiteral(KAVO_SOURCE_DIR "/data/Languages/%1/Engines/BillboardList.ini").arg(QLatin1String(language));
        // Checked separately, because Load answers false for a missing file too and the test would
        // then pass for the wrong reason.
        ASSERT_TRUE(QFile::exists(file)) << language;
        TMdrBillboardCenter center;
        EXPECT_FALSE(center.Load(file)) << language;
        EXPECT_TRUE(center.HomeUrl.isEmpty()) << language;
    }
}
