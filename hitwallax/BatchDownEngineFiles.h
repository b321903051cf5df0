#pragma once

#include <QDateTime>
#include <QString>

// Where the chart lists' files lie. The definitions, templates and
// Specials.ini are files of the language's engines folder ("Engines/" of
// its data folder), each found on its own as the language's files are: a
// copy of that file where there is one, else the shipped one. Keyword files
// are the program's own: written to a folder of AppPath apart from every
// folder a resource is looked up in, so that they hide nothing, and read
// from there first. The cache and the date file lie in AppPath.
namespace BatchDownEngineFiles {

// The file Name of the language's engines folder; empty when the name is
// no plain file name (a template named by a definitions file).
QString EngineFile(const QString &Name);
// The folder of the language's keyword files under AppPath, made when
// missing; empty when it cannot be made.
QString KeywordFolder();
// The keyword file to read: the program's own, else one of the engines
// folder; empty for a name that would leave its folder.
QString KeywordFileToRead(const QString &Name);
// The keyword file to write; empty when it cannot be.
QString KeywordFileToWrite(const QString &Name);

QString ParamsFileName();   // EngineFile("BatchDownEngineParams.ini")
QString SpecialsFileName(); // EngineFile("Specials.ini")
QString CacheFileName();    // AppPath + "BatchDownEngines.dat"
QString DateFileName();     // AppPath + the program's name + ".ini"

// A point in time as a date-time number: days since 30 December 1899, the
// time of day as the fraction.
double DateTimeNumber(const QDateTime &Time);
// The stored time of the last refresh; 0 when none.
double ReadLastUpdateTime();
bool WriteLastUpdateTime(double Time);

} // namespace BatchDownEngineFiles
