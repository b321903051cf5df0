#pragma once

#include <QList>
#include <QString>

class TMdrAllFileLinks;

// The library files renamed on disk since the files group was last saved,
// in "Librarys/RenamedFiles.dat": a whole save of a large library waits for
// the end of the program, but a rename on disk must not be forgotten by a
// program killed before it. A rename is written here before the file is
// renamed; loading the files group applies each one whose new file is on
// disk and whose old one is not; a save that wrote the files group empties
// the log.
class TMdrFileRenameLog
{
public:
    struct TRename
    {
        qint32 FileId = 0;
        QString From; // stored file names, as the files group keeps them
        QString To;
    };

    // The log of the library folder (with its trailing slash).
    explicit TMdrFileRenameLog(const QString &libraryPath);

    static constexpr const char *FileName = "RenamedFiles.dat";
    QString Path() const { return FPath; }

    // Adds a rename to the log on disk; false when it could not be written
    // (the file is then not to be renamed).
    bool Add(const TRename &rename);
    // Takes the last rename added out again: the file could not be renamed.
    bool DropLast();
    // The renames on disk, oldest first; none for a missing or damaged log.
    QList<TRename> Read() const;
    // Applies the renames to a files group just read; the number applied.
    int Apply(TMdrAllFileLinks &files) const;
    // The files group was saved: the log goes.
    void Clear() const;

private:
    bool Write(const QList<TRename> &renames) const;

    QString FPath;
};
