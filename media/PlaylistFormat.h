#pragma once

#include "media/FormatObject.h"

#include <memory>
#include <vector>

// One playlist entry: a full path after reading, a title and a length in
// seconds as the playlist wrote it.
class TMdrPlaylistFormatItem : public TUltraComponent
{
public:
    using TUltraComponent::TUltraComponent;
    const char *ClassName() const override { return "TMdrPlaylistFormatItem"; }

    QString FileName;
    QString Title;
    qint32 Length = 0;
};

// Handler of playlist files: reads M3U and PLS playlists into entries and
// writes PLS playlists. WPL and RMP files are recognised but not read.
class TMdrPlaylistFormat : public TMdrFormatObject
{
public:
    explicit TMdrPlaylistFormat(TUltraComponent *owner = nullptr);
    ~TMdrPlaylistFormat() override;
    const char *ClassName() const override { return "TMdrPlaylistFormat"; }

    QString GetFilterTitle() const override;

    // Empties the entries and reads the file by its SongType; false when
    // the file cannot be read or holds no entry.
    bool ReadPlaylist();
    virtual bool ReadOther() { return false; }
    virtual bool ReadM3U();
    virtual bool ReadPls();
    virtual bool ReadWpl() { return false; }
    // Writes the entries as a PLS file over FileName; false when FileName
    // is empty or the save failed (the old file is then kept).
    virtual bool SavePls();

    int GetItemCount() const { return int(FItems.size()); }
    TMdrPlaylistFormatItem *GetItem(int index) const;
    // Appends an entry that the list owns.
    TMdrPlaylistFormatItem *AddItem(const QString &fileName, const QString &title, qint32 length);
    void ClearItems();

private:
    QString folder() const;

    std::vector<std::unique_ptr<TMdrPlaylistFormatItem>> FItems;
};
