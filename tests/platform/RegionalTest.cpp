#include "platform/Regional.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace platform::regional;

TEST(Regional, DateAndTimeTexts)
{
    EXPECT_EQ(formatShortDate(QDate(2007, 5, 3)), QStringLiteral("2007-5-3"));
    EXPECT_EQ(formatLongDate(QDate(2007, 5, 3)), QString::fromUtf8("2007年5月3日"));
    EXPECT_EQ(formatDateTime(QDateTime(QDate(2007, 5, 3), QTime(9, 4, 5))),
              QStringLiteral("2007-5-3 9:04:05"));
    EXPECT_EQ(formatDateTime(QDateTime(QDate(2007, 5, 3), QTime(0, 0))), QStringLiteral("2007-5-3"));
    EXPECT_EQ(formatDateTime(QDateTime()), QString());
}

TEST(Regional, ParsesWhatItWrites)
{
    const QDateTime values[] = {
        QDateTime(QDate(2007, 5, 3), QTime(9, 4, 5)),
        QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)),
        QDateTime(QDate(2024, 2, 29), QTime(0, 0)),
    };
    for (const QDateTime &v : values)
        EXPECT_EQ(parseDateTime(formatDateTime(v)), v) << formatDateTime(v).toStdString();

    EXPECT_EQ(parseDateTime(u"2007-5-3 9:04"), QDateTime(QDate(2007, 5, 3), QTime(9, 4)));
    EXPECT_EQ(parseDateTime(u"2007/05/03"), QDateTime(QDate(2007, 5, 3), QTime(0, 0)));
    for (const char16_t *bad : {u"", u"2007", u"2007-2-30", u"2007-5-3 25:00:00", u"x", u"2007-5-3 9:"})
        EXPECT_FALSE(parseDateTime(bad).isValid()) << QString::fromUtf16(bad).toStdString();
}

TEST(Regional, FloatsIgnoreTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(formatFloat(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(formatFloat(-0.25), QStringLiteral("-0.25"));
    double v = 0;
    EXPECT_TRUE(parseFloat(u" 3.75 ", &v));
    EXPECT_DOUBLE_EQ(v, 3.75);
    EXPECT_FALSE(parseFloat(u"3,75", &v));
    EXPECT_FALSE(parseFloat(u"", &v));
    QLocale::setDefault(QLocale::c());
}
