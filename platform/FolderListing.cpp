/*
 * Lists a folder through a directory stream and keeps a descriptor of the folder, against which
 * resolve() looks names up later. list() stores what the stream tells of each entry, and resolve()
 * adds the rest with at most two fstatat calls. Entries must be resolved before the next list(),
 * which points the descriptor at another folder.
 */
#include "platform/FolderListing.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FolderListing::~FolderListing()
{
    close();
}

void FolderListing::close()
{
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
}

bool FolderListing::list(const QString &folder)
{
    close();
    m_entries.clear();
    m_folder = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return false;
    // The stream reads a duplicate: the folder stays open for resolve.
    const int streamed = ::dup(m_folder);
    DIR *stream = streamed >= 0 ? ::fdopendir(streamed) : nullptr;
    if (!stream) {
        // A failed fdopendir does not take the descriptor over, so it is closed here; otherwise
        // closedir closes it.
        if (streamed >= 0)
            ::close(streamed);
        close();
        return false;
    }
    while (const dirent *item = ::readdir(stream)) {
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        Entry entry;
        entry.name = QFile::decodeName(name);
        switch (item->d_type) {
        case DT_DIR: entry.typed = entry.folder = entry.sized = true; break;
        case DT_REG: entry.typed = entry.regular = true; break; // its size when asked for
        // The type stays unknown, so that asking for it makes resolve() follow the link.
        case DT_LNK: entry.link = true; break;
        case DT_UNKNOWN: break;
        default: entry.typed = entry.sized = true; break; // a FIFO, a device or a socket
        }
        m_entries.append(std::move(entry));
    }
    ::closedir(stream);
    return true;
}

void FolderListing::resolve(Entry &entry) const
{
    // Set before the calls that can fail, so an entry that has gone is not looked up again at each
    // question.
    entry.typed = entry.sized = true;
    entry.folder = entry.regular = false;
    entry.size = 0;
    if (m_folder < 0)
        return;
    const QByteArray name = QFile::encodeName(entry.name);
    struct stat facts {};
    if (!entry.link) {
        // Whether it is a link, when the listing did not tell.
        if (::fstatat(m_folder, name.constData(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        entry.link = S_ISLNK(facts.st_mode);
    }
    // This second look follows the link and overwrites the facts about the link itself.
    if (entry.link && ::fstatat(m_folder, name.constData(), &facts, 0) != 0)
        return;
    entry.folder = S_ISDIR(facts.st_mode);
    entry.regular = S_ISREG(facts.st_mode);
    entry.size = entry.regular ? qint64(facts.st_size) : 0;
}

} // namespace platform
