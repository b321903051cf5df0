#pragma once

class TMdrMediaManager;
class TMdrMediaSettings;
class TMdrSimplePlaylistManager;
class TMdrSongItem;

// Hands songs of the library to the now-playing list: a song whose file can
// be read becomes a local entry of the engine. The songs manager hands a
// collection over last song first, the first one without a position and
// each later one at the index the previous one got, so the collection keeps
// its order wherever the play-complete mode puts the first.
class TMdrNowPlayingHandOff
{
public:
    // library: where the songs' files are looked up; without one, each
    // song's own library.
    explicit TMdrNowPlayingHandOff(TMdrSimplePlaylistManager *engine, TMdrMediaManager *library = nullptr);

    // Where an entry without a position goes ([DownloadSetting]
    // PlayCompleteMode), read at every hand-off; mode 0 without settings.
    void SetSettings(const TMdrMediaSettings *settings) { FSettings = settings; }
    int PlayCompleteMode() const;

    // A new local entry for song (title, artist, album, type, length, file
    // and its size) at position, or placed by the play-complete mode when
    // position is negative. Answers the entry's index; -1 for no song, a
    // song without a readable file, or no engine.
    int AddSong(TMdrSongItem *song, int position);
    // Empties the now-playing list.
    void Clear();

private:
    TMdrSimplePlaylistManager *FEngine;
    TMdrMediaManager *FLibrary;
    const TMdrMediaSettings *FSettings = nullptr;
};
