#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The one regional profile of the programs: Chinese (PRC) Windows defaults.
// Dates and numbers that the data files store as text use these forms, so
// they must not follow the desktop's locale.
namespace platform::regional {

inline constexpr const char *kShortDateFormat = "yyyy-M-d";
inline constexpr const char *kLongDateFormat = "yyyy年M月d日";
inline constexpr const char *kLongTimeFormat = "H:mm:ss";
inline constexpr char kDateSeparator = '-';
inline constexpr char kTimeSeparator = ':';
inline constexpr char kDecimalSeparator = '.';

QString formatShortDate(QDate date);
QString formatLongDate(QDate date);
QString formatLongTime(QTime time);

// Short date, a blank and the long time; the time is left out at exactly
// midnight. Empty for an invalid value.
QString formatDateTime(const QDateTime &value);

// Reads what formatDateTime writes (and the date alone, and times without
// seconds). An invalid QDateTime when the text is no such date-time.
QDateTime parseDateTime(QStringView text);

// The same, into its day and time (midnight when the text has none): false
// when the text is no such date-time. Making a local QDateTime asks the C
// library for the zone each time; a reader that drops some values checks
// them here first.
bool parseDateTime(QStringView text, QDate *day, QTime *time);

// A floating-point number with "." whatever the locale; shortest exact form.
QString formatFloat(double value);

// Reads a number with "." as decimal separator; false when it is none.
bool parseFloat(QStringView text, double *value);

} // namespace platform::regional
