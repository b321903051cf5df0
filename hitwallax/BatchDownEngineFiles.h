#pragma once

#include <QDateTime>
#include <QString>

// Where the chart lists' files lie. The definitions, templates and
// Specials.ini are read from the language's data folder ("Engines/" in it);
// keyword files are written to the program's own copy of that folder under
// AppPath and read from there first, so the shipped data are never written.
// The cache and the date file lie in AppPath.
namespace BatchDownEngineFiles {

// The language's engines folder, with a "/" at its end.
QString EnginesFolder();
// The engines folder under AppPath, made with the language's folder when
// missing; empty when it cannot be made.
QString WritableEnginesFolder();
// A file named by a definition file (a template, a keyword file) inside
// folder; empty when the name is no plain file name.
QString FileInside(const QString &Folder, const QString &Name);
// The keyword file to read: the program's copy, else the shipped one;
// empty for a name that would leave its folder.
QString KeywordFileToRead(const QString &Name);
// The keyword file to write; empty when it cannot be.
QString KeywordFileToWrite(const QString &Name);

QString ParamsFileName();   // engines folder + "BatchDownEngineParams.ini"
QString SpecialsFileName(); // engines folder + "Specials.ini"
QString CacheFileName();    // AppPath + "BatchDownEngines.dat"
QString DateFileName();     // AppPath + the program's name + ".ini"

// A point in time as a date-time number: days since 30 December 1899, the
// time of day as the fraction.
double DateTimeNumber(const QDateTime &Time);
// The stored time of the last refresh; 0 when none.
double ReadLastUpdateTime();
bool WriteLastUpdateTime(double Time);

} // namespace BatchDownEngineFiles
