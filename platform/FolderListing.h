#pragma once

#include <QList>
#include <QString>

#include <QtGlobal>

// The entries of one folder as a walk over many folders needs them: the
// names with what the listing itself tells of each, and the rest asked of
// the file system only for the entries that need it. A link is followed for
// what it points to, as QFileInfo follows it; that it is a link is kept.
namespace platform {

class FolderListing
{
public:
    struct Entry
    {
        QString name;
        bool link = false;
        // What the entry is (a link's target for a link), when the listing
        // told it or resolve found it.
        bool typed = false;
        bool folder = false;
        bool regular = false;
        // The size of a regular file, once resolve found it.
        bool sized = false;
        qint64 size = 0;
    };

    FolderListing() = default;
    ~FolderListing();
    FolderListing(const FolderListing &) = delete;
    FolderListing &operator=(const FolderListing &) = delete;

    // The entries of folder, "." and ".." left out, in no order; false when
    // the folder cannot be listed (the list is then empty). The folder
    // stays open for resolve until the next list.
    bool list(const QString &folder);
    QList<Entry> &entries() { return m_entries; }

    bool isFolder(Entry &entry) const
    {
        if (!entry.typed)
            resolve(entry);
        return entry.folder;
    }
    bool isRegularFile(Entry &entry) const
    {
        if (!entry.typed)
            resolve(entry);
        return entry.regular;
    }
    qint64 size(Entry &entry) const
    {
        if (!entry.sized)
            resolve(entry);
        return entry.size;
    }
    // Makes the type and the size known: one look at the entry (its target
    // for a link). An entry that has gone, or a link that leads nowhere, is
    // neither a folder nor a file.
    void resolve(Entry &entry) const;

private:
    void close();

    int m_folder = -1;
    QList<Entry> m_entries;
};

} // namespace platform
