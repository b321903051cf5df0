// What the tests of habits and ratings changed while a save is taken share
// with the child program they kill: where the take is, the change made as
// the library window makes it, and whether a library holds it.
#pragma once

#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongItems.h"
#include "library/SongManager.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <algorithm>

// Whether a save being taken holds the whole bytes of a group.
inline bool takeHolds(const TMdrSaveTake *take, TMdrMediaManager::TGroup group)
{
    const QString name = TMdrMediaManager::GroupFileName(group);
    return take
           && std::any_of(take->Set.Files.begin(), take->Set.Files.end(),
                          [&](const auto &file) { return file.first == name; });
}

inline TMdrSongItem *songOfTitle(TMdrMediaManager &library, const QString &title)
{
    TMdrAllSongLinks *songs = library.GetSongs();
    for (int i = 0; i < songs->GetSongCount(); ++i)
        if (TMdrSongItem *song = songs->GetSong(i); song->Title() == title)
            return song;
    return nullptr;
}

// "Add to My Favourite Songs" for one song, as the library window's command
// does it, and another song played: a recently played entry. False when a
// song is not in the library.
inline bool changeHabits(TMdrSongsManager &songs, const QString &favourite, const QString &played)
{
    TMdrMediaManager &library = *songs.MediaManager();
    TMdrSongItem *liked = songOfTitle(library, favourite);
    TMdrSongItem *heard = songOfTitle(library, played);
    if (!liked || !heard)
        return false;
    songs.AddToMyFavoriteSongs(liked);
    songs.DoMyHabitsChanged();
    TMdrRecentlyPlayedSongsItem *recent = library.GetMyHabits()->RecentlyPlayedSongs();
    auto *entry = new TMdrRecentlyPlayedSongItem(recent);
    entry->SongItem()->SetSongId(heard->SongId);
    entry->LastPlayTime = QDateTime::currentDateTime();
    recent->Add(entry);
    songs.DoMyHabitsChanged();
    return true;
}

// A song rated as the library window's rating command rates it: the
// song's own field, saved as such. False when the song is not in the
// library or had that rate.
inline bool rateSong(TMdrSongsManager &songs, const QString &title, qint32 rate)
{
    TMdrSongItem *song = songOfTitle(*songs.MediaManager(), title);
    if (!song || songs.SetSongRating(song, rate) == 0)
        return false;
    songs.SetFieldsModified();
    return true;
}

// The rate the storm of changes gives its song n: never the rate a song
// is stored with.
inline qint32 stormRate(int n)
{
    return n % 2 ? 10 : 2;
}

// Whether the habits of a library hold that change.
inline bool habitsHold(TMdrMediaManager &library, const QString &favourite, const QString &played)
{
    const auto holds = [](const TMdrMyHabitsItemsObject *list, const QString &title) {
        for (int i = 0; i < list->Count(); ++i)
            if (const TMdrSongItem *song = list->GetHabitItem(i)->Song(); song && song->Title() == title)
                return true;
        return false;
    };
    const TMdrAllMyHabitsLinks *habits = library.GetMyHabits();
    return holds(habits->MyFavoriteSongs(), favourite) && holds(habits->RecentlyPlayedSongs(), played);
}

// The titles of the songs a habit list holds.
inline QSet<QString> habitTitles(const TMdrMyHabitsItemsObject *list)
{
    QSet<QString> titles;
    for (int i = 0; i < list->Count(); ++i)
        if (const TMdrSongItem *song = list->GetHabitItem(i)->Song())
            titles.insert(song->Title());
    return titles;
}

// count playlists "List n" of three songs each: a change of the library
// whose bytes are taken after the habits.
inline void addPlaylists(TMdrSongsManager &songs, int count)
{
    TMdrMediaManager &library = *songs.MediaManager();
    TMdrAllSongLinks *all = library.GetSongs();
    const int songCount = all->GetSongCount();
    for (int n = 0; n < count && songCount > 0; ++n) {
        TMdrPlaylistItems *list = library.NewPlaylist();
        list->SetCatalogTitle(QString("List %1").arg(n));
        library.GetPlaylists()->AddPlaylist(list);
        list->AddSongs({all->GetSong(n % songCount), all->GetSong((3 * n + 1) % songCount),
                        all->GetSong((7 * n + 2) % songCount)});
    }
    songs.SetDataModified(true);
}
