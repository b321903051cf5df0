#include "media/PlaylistFormat.h"

#include "foundation/UltraSysUtils.h"
#include "media/PlaylistText.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Playlists are small; a larger file is no playlist.
constexpr qint64 kMaxPlaylistBytes = 64 * 1024 * 1024;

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
    return QStringLiteral("播放列表文件类型");
}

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
    std::vector<media::playlist::Entry> entries;
    entries.reserve(FItems.size());
    for (const auto &item : FItems)
        entries.push_back({item->FileName, item->Title, item->Length});
    const QString text = media::playlist::formatPls(entries, folder());
    return platform::writeFileAtomically(FFileName, media::playlist::encodeText(text));
}
