#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Files of one folder that are replaced together. A save leaves a mark
// that it began ("SaveStarted.dat"); each new content is written beside
// its file ("<name>.saving"); then the list of the set ("SaveSet.dat") is
// put in place, and only then is each file renamed over its old one. A
// program killed at any point leaves the old set whole, or, once the list
// is in place, a new set that Recover completes; either way Recover tells.
class TMdrStoreSet
{
public:
    enum TRecovery {
        srNone,       // no save was cut short
        srCompleted,  // the list was in place: its files were put in place
        srRolledBack, // a save began but was not complete: the files before it stay
    };

    static constexpr const char *StartName = "SaveStarted.dat";
    static constexpr const char *ListName = "SaveSet.dat";
    static constexpr const char *PendingSuffix = ".saving";

    // Leaves the mark that a save began.
    explicit TMdrStoreSet(QString folder);
    // Removes what a set that was never committed wrote; its mark stays,
    // so that the next start knows the files on disk are older than the
    // library was.
    ~TMdrStoreSet();
    TMdrStoreSet(const TMdrStoreSet &) = delete;
    TMdrStoreSet &operator=(const TMdrStoreSet &) = delete;

    // Where the new content of the file name (no folder) is written.
    QString PendingPath(const QString &name) const;
    // Counts name in the set once its pending content is written.
    void Add(const QString &name);
    // Takes name out of the set before it is committed: its pending content
    // goes and its file stays as it is.
    void Leave(const QString &name);
    const QStringList &Names() const { return FNames; }
    // Puts every file of the set in place and removes the mark; false (and
    // the old files stay) when the list could not be written.
    bool Commit();

    // Finishes or undoes a save of folder that was cut short; run before
    // any file of the folder is read.
    static TRecovery Recover(const QString &folder);

    // Called before each step ("write <name>", "list", "rename <name>",
    // "unlist"): where a test stops the program.
    std::function<void(const QString &step)> OnStep;
    void Step(const QString &step) const;

private:
    // The files a list names: plain names of the folder, nothing else.
    static bool readList(const QString &path, QStringList &names);
    static bool putInPlace(const QString &folder, const QString &name);
    static void removeLeftovers(const QString &folder);
    static void syncFolder(const QString &folder);

    QString FFolder;
    QStringList FNames;
    bool FCommitted = false;
};
