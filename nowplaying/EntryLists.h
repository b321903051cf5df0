/*
 * Searches and edits vectors of entry pointers, comparing addresses only, so an entry is neither
 * read nor deleted here.
 */
#pragma once

#include <algorithm>
#include <vector>

class TMdrSimplePlaylistItem;

// The engine's lists of entries (queue, searching, downloading).
namespace nowplaying {

inline bool removeFrom(std::vector<TMdrSimplePlaylistItem *> &list, const TMdrSimplePlaylistItem *entry)
{
    const auto it = std::find(list.begin(), list.end(), entry);
    if (it == list.end())
        return false;
    // Takes out the first match only; the rest keep their order.
    list.erase(it);
    return true;
}

inline bool contains(const std::vector<TMdrSimplePlaylistItem *> &list, const TMdrSimplePlaylistItem *entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

} // namespace nowplaying
