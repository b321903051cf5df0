#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

// File, number, path and token helpers. Class methods only.
class TUltraSysUtils
{
public:
    TUltraSysUtils() = delete;

    // Size in bytes; 0 when the file cannot be read.
    static qint64 GetFileSize(const QString &fileName);
    static bool IsFileReadable(const QString &fileName);

    // True when the text starts with a GB2312 Chinese character.
    static bool BeginsWithHanzi(QStringView text);

    // Upper-case pinyin initial of the first (GB2312 level-1) character, or
    // QChar(0) when it has none.
    static QChar GetPinyinInitial(QStringView text);

    // At least 8 digits with leading zeros, "-" in front when negative.
    static QString IntToZeroPadded(qint64 value);

    // Play time as "mm:ss" or "hh:mm:ss"; timeUnit 0 is milliseconds, 1 is
    // frames of framesPerSecond (18 when not positive). Empty for no time.
    static QString DurationToText(bool showZeroHours, int timeUnit, int framesPerSecond,
                                  qint64 value);

    // The path with a trailing "/"; an empty path stays empty.
    static QString AddBackslash(const QString &path);

    // The first folder below the root, drive or share of a path
    // ("C:\Music\Pop\a.mp3" and "/Music/Pop/a.mp3" give "Music").
    static QString ExtractTopFolder(QStringView path);

    // The part of text before the first separator; text keeps what follows.
    // Without a separator the whole text is returned and text emptied.
    static QString FetchToken(QStringView separator, QString &text);

    // FetchToken until text is empty, non-empty parts appended to list.
    static bool SplitToList(QStringView separator, QString &text, QStringList *list);

    // Characters that no file name may hold become blanks.
    static QString CleanFileName(QStringView name);

    // name from outside (a web result, a data file) as one folder or file
    // name: "/", "\" and control characters become blanks; empty when
    // nothing but dots and blanks remains, so that no name leaves its
    // folder.
    static QString PathComponent(QStringView name);

    // As CleanFileName, but folder separators (stored "\" read as "/") and
    // ":" stay.
    static QString CleanFolderPath(QStringView path);

    // Creates a folder path with its parents; true when the path or one of
    // its parents exists afterwards.
    static bool ForceFolderPath(QStringView path);

    // An object reference carried in a variant.
    static void ObjectToVariant(void *object, QVariant &value);
    static void *VariantToObject(const QVariant &value);

    static const void *OffsetPointer(const void *pointer, qptrdiff offset);
    static void *OffsetPointer(void *pointer, qptrdiff offset);

    // Returns freed heap memory to the system.
    static void TrimWorkingSet();

    // Asks the session manager to power the computer off.
    static bool PowerOffComputer();
};
