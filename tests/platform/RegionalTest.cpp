/*
 * Checks how dates, times and floating-point numbers become text and are read back. Written texts
 * are compared with literals or with what Qt's own toString gives for the same format string, and
 * date-times then make the round trip through the parser. The float checks switch Qt's
 * process-wide default locale, so they set one again before they end.
 */
#include "platform/Regional.h"

#include <QLocale>

#include <vector>

#include <gtest/gtest.h>

using namespace platform::regional;

TEST(Regional, DateAndTimeTexts)
{
    EXPECT_EQ(formatShortDate(QDate(2007, 5, 3)), QStringLiteral("2007-5-3"));
    EXPECT_EQ(formatLongDate(QDate(2007, 5, 3)), QString::fromUtf8("2007年5月3日"));
    EXPECT_EQ(formatDateTime(QDateTime(QDate(2007, 5, 3), QTime(9, 4, 5))),
              QStringLiteral("2007-5-3 9:04:05"));
    // A time of exactly midnight is left out of the text, so a date at 0:00:00 reads as the bare
    // date.
    EXPECT_EQ(formatDateTime(QDateTime(QDate(2007, 5, 3), QTime(0, 0))), QStringLiteral("2007-5-3"));
    EXPECT_EQ(formatDateTime(QDateTime()), QString());
}

// The forms written out by hand are those of the format strings, for
// every day of a few centuries, the years of other widths and every second
// of a day.
TEST(Regional, FormsAreThoseOfTheFormatStrings)
{
    const QString shortForm = QString::fromUtf8(kShortDateFormat);
    const QString longForm = QString::fromUtf8(kLongDateFormat);
    const QString timeForm = QString::fromUtf8(kLongTimeFormat);
    std::vector<QDate> days;
    for (QDate day(1890, 1, 1); day.year() < 2110; day = day.addDays(1))
        days.push_back(day);
    // Years of one to five digits and negative ones show whether padding and sign agree with Qt
    // outside the four-digit range of the loop above.
    for (const int year : {1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 12345, -1, -44})
        days.push_back(QDate(year, 3, 7));
    for (const QDate &day : days) {
        ASSERT_EQ(formatShortDate(day), day.toString(shortForm)) << day.toJulianDay();
        ASSERT_EQ(formatLongDate(day), day.toString(longForm)) << day.toJulianDay();
    }
    for (int second = 0; second < 24 * 3600; ++second) {
        const QTime time = QTime(0, 0).addSecs(second);
        ASSERT_EQ(formatLongTime(time), time.toString(timeForm)) << second;
        // Every 97th second is enough for the joined form: 891 of the day's 86400, with second 0
        // as the midnight case.
        if (second % 97 == 0) {
            const QDateTime value(QDate(2024, 2, 29), time);
            ASSERT_EQ(formatDateTime(value),
                      second == 0 ? QStringLiteral("2024-2-29") : QStringLiteral("2024-2-29 ") + time.toString(timeForm));
        }
    }
    // Milliseconds are cut off, not rounded: 23:59:59.999 must not turn into 24:00:00.
    EXPECT_EQ(formatLongTime(QTime(23, 59, 59, 999)), QStringLiteral("23:59:59"));
    EXPECT_EQ(formatShortDate(QDate()), QString());
    EXPECT_EQ(formatLongDate(QDate()), QString());
    EXPECT_EQ(formatLongTime(QTime()), QString());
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
    // A missing part, a day the month lacks, an hour past 23 and a dangling colon each give an
    // invalid value, not a partly read one.
    for (const char16_t *bad : {u"", u"2007", u"2007-2-30", u"2007-5-3 25:00:00", u"x", u"2007-5-3 9:"})
        EXPECT_FALSE(parseDateTime(bad).isValid()) << QString::fromUtf16(bad).toStdString();
}

TEST(Regional, FloatsIgnoreTheLocale)
{
    // German writes the decimal point as a comma, so a function that followed the default locale
    // would give "1,5" here and accept "3,75" below.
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
