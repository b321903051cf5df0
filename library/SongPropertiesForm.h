#pragma once

class TMdrSongItem;

// What the library window asks of the song-properties window that
// SongPropertiesFormFactory makes.
class TMdrSongPropertiesForm
{
public:
    virtual ~TMdrSongPropertiesForm() = default;
    virtual void ClearSongs() = 0;
    // Appends one of the songs edited together (nullptr is skipped).
    virtual void AddSong(TMdrSongItem *song) = 0;
    // Shows song alone, or with nullptr the added songs; modal.
    virtual void ShowProperties(TMdrSongItem *song) = 0;
};
