#pragma once

#include "media/SongData.h"

#include <QList>
#include <QString>

// An edit of one file's tags: the fields the user changed and their new
// texts. Writing it reads the file's tags and changes those fields alone,
// so that nothing the user did not touch (a library's untitled names, an
// album's shared year, a genre the tag table lacks) reaches the file. Both
// track editors write through it.
class TMdrTagEdit
{
public:
    // Field: one TMdrTagField.
    void Set(TMdrTagField field, const QString &text);
    // The TMdrTagField bits set.
    int Fields() const { return FFields; }
    bool IsEmpty() const { return FFields == 0; }

    // Writes the fields into the file's tags. False, with the reason in the
    // system's words in reason, when the file could not be written; true
    // without a write for a file whose type has no tags to write.
    bool WriteTo(const QString &fileName, QString *reason = nullptr) const;

    // A file that could not be written and why.
    struct Failure
    {
        QString FileName;
        QString Reason;
    };
    // One line per failure, "file: reason", for the message that names them.
    static QString FailureLines(const QList<Failure> &failures);

private:
    int FFields = 0;
    QString FTitle, FArtist, FAlbum, FYear, FGenre;
};
