/*
 * Keeps a list of playlist entries, fills it from a file and writes it out as PLS. ReadPlaylist
 * empties the list and picks a reader by SongType; the M3U and PLS readers load the bytes, then
 * decode and parse them through media::playlist and append the results with AddItem. SavePls turns
 * the items back into stored entries, settles the encoding from the present file content, and
 * writes the keys within one update.
 */
#include "media/PlaylistFormat.h"

#include "foundation/UltraSysUtils.h"
#include "media/FormatTexts.h"
#include "media/PlaylistText.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Playlists are small; a larger file is no playlist.
constexpr qint64 kMaxPlaylistBytes = 64 * 1024 * 1024;

// The size is checked before anything is loaded. On false, bytes is left untouched, which SavePls
// relies on for a list that does not exist yet.
bool readPlaylistBytes(const QString &fileName, QByteArray &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPlaylistBytes)
        return false;
    bytes = file.readAll();
    return true;
}

} // namespace

TMdrPlaylistFormat::TMdrPlaylistFormat(TUltraComponent *owner) : TMdrFormatObject(owner)
{
    IsPlaylist = true;
    AddAudioTypes({mafM3U, mafPLS, mafWPL, mafRMP});
}

TMdrPlaylistFormat::~TMdrPlaylistFormat() = default;

QString TMdrPlaylistFormat::GetFilterTitle() const
{
    return MdrFormatText(QStringLiteral("FilterPlaylist"));
}

// Returns null for an index out of range. The list keeps ownership, so the pointer is dead after
// ClearItems or the next ReadPlaylist that gets as far as clearing.
TMdrPlaylistFormatItem *TMdrPlaylistFormat::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? FItems[size_t(index)].get() : nullptr;
}

TMdrPlaylistFormatItem *TMdrPlaylistFormat::AddItem(const QString &fileName, const QString &title,
                                                    qint32 length)
{
    auto item = std::make_unique<TMdrPlaylistFormatItem>();
    item->FileName = fileName;
    item->Title = title;
    item->Length = length;
    // Each item is its own heap object, so pointers handed out earlier survive when the vector
    // grows.
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

void TMdrPlaylistFormat::ClearItems()
{
    FItems.clear();
}

QString TMdrPlaylistFormat::folder() const
{
    return QFileInfo(FFileName).absolutePath();
}

bool TMdrPlaylistFormat::ReadPlaylist()
{
    if (!TUltraSysUtils::IsFileReadable(FFileName))
        return false;
    // An unreadable file has already returned, with the old entries still in place. From here on a
    // failure leaves the list without them.
    ClearItems();
    switch (SongType) {
    case mafM3U:
        return ReadM3U();
    case mafPLS:
        return ReadPls();
    case mafWPL:
        return ReadWpl();
    default:
        return false;
    }
}

bool TMdrPlaylistFormat::ReadM3U()
{
    QByteArray bytes;
    if (!readPlaylistBytes(FFileName, bytes))
        return false;
    for (const media::playlist::Entry &e : media::playlist::parseM3U(media::playlist::decodeText(bytes), folder()))
        AddItem(e.fileName, e.title, e.length);
    // A file that was read but gave no entry counts as a failure.
    return GetItemCount() > 0;
}

bool TMdrPlaylistFormat::ReadPls()
{
    QByteArray bytes;
    if (!readPlaylistBytes(FFileName, bytes))
        return false;
    for (const media::playlist::Entry &e : media::playlist::parsePls(media::playlist::decodeText(bytes), folder()))
        AddItem(e.fileName, e.title, e.length);
    return GetItemCount() > 0;
}

bool TMdrPlaylistFormat::SavePls()
{
    if (FFileName.isEmpty())
        return false;
    const QString folder = this->folder();
    std::vector<media::playlist::Entry> entries;
    entries.reserve(FItems.size());
    // For a list in /music, the item /music/a.mp3 is stored as "a.mp3".
    for (const auto &item : FItems)
        entries.push_back({media::playlist::storedEntryName(folder, item->FileName), item->Title, item->Length});

    // The keys go one by one into the file as it is, so keys of its own
    // stay; all of them reach the disk in one atomic save.
    QByteArray current;
    // The result is not needed: a file that cannot be read leaves current empty, and savesInUtf8
    // then decides by the entries alone.
    readPlaylistBytes(FFileName, current);
    using Encoding = platform::IniFile::Encoding;
    platform::IniFile file(FFileName,
                           media::playlist::savesInUtf8(current, entries) ? Encoding::Utf8 : Encoding::AnsiPlain);
    const QString section = QStringLiteral("playlist");
    file.beginUpdate();
    // This count limits what parsePls reads. When a list of 5 is saved with 3 entries, leftover
    // keys such as File4 are ignored on reading.
    bool written = file.writeInteger(section, QStringLiteral("NumberOfEntries"), int(entries.size()));
    int n = 0;
    for (const media::playlist::Entry &e : entries) {
        // Numbers start at 1, as parsePls expects.
        const QString number = QString::number(++n);
        // The write stands before "&& written" so that one failed key does not keep the later ones
        // from being tried.
        written = file.writeString(section, QStringLiteral("File") + number, e.fileName) && written;
        written = file.writeString(section, QStringLiteral("Title") + number, e.title) && written;
        written = file.writeInteger(section, QStringLiteral("Length") + number, e.length) && written;
    }
    // endUpdate comes first for the same reason: the update must be closed even if a key failed.
    return file.endUpdate() && written;
}
