// M3U and PLS playlists: read, saved as PLS, and read again.
#include "FuzzSupport.h"

#include "media/PlaylistFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    // Bit 0 sets both the file's extension and SongType, so the two agree: choice 3 gives list.pls
    // read as mafPLS, choice 2 gives list.m3u read as mafM3U.
    const bool pls = input.choice & 1;
    const QString path = fuzz::writeInput(input.rest, pls ? "list.pls" : "list.m3u");
    TMdrPlaylistFormat list;
    list.SongType = pls ? mafPLS : mafM3U;
    list.SetFileName(path);
    if (!list.ReadPlaylist())
        return 0;
    for (int i = 0; i < list.GetItemCount(); ++i)
        list.GetItem(i);
    TMdrPlaylistFormat saved;
    saved.SongType = mafPLS;
    // The private folder lasts for the whole process, so writing no bytes also empties what an
    // earlier input saved here.
    saved.SetFileName(fuzz::writeInput(QByteArray(), "saved.pls"));
    for (int i = 0; i < list.GetItemCount(); ++i) {
        const TMdrPlaylistFormatItem *item = list.GetItem(i);
        saved.AddItem(item->FileName, item->Title, item->Length);
    }
    if (saved.SavePls())
        saved.ReadPlaylist();
    return 0;
}
