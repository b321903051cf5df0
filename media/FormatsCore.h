#pragma once

#include "foundation/MediaSettings.h"
#include "foundation/UltraObjects.h"
#include "media/SongData.h"

#include <QString>

#include <memory>

class QIODevice;
class TMdrFormatObject;
class TMdrPlaylistFormat;

// The one entry point for the tags, length and frame data of any supported
// media file: setting FileName picks the handler by the file's extension.
// Typical use: SetFileName, check Item, ReadDetail (and Item()->
// ReadFrameInfo), read Detail; to save, change Detail and WriteDetail.
// The handler table is the process's program's: Melvane reads MP3 files
// through its MP3-only handler and takes none of the player kind's other
// types.
class TMdrFormatsCore : public TUltraComponent
{
public:
    explicit TMdrFormatsCore(TUltraComponent *owner = nullptr);
    ~TMdrFormatsCore() override;
    const char *ClassName() const override { return "TMdrFormatsCore"; }

    // The handler's file name; empty without a handler.
    QString FileName() const;
    // Frees the old handler and picks a new one; no handler for a file that
    // cannot be read or whose type no handler takes.
    void SetFileName(const QString &fileName);

    // Which program's handler table every core of the process uses; set
    // once by the program's start, before any file is read.
    static void SetProgram(TMdrSettingsProgram program);
    static TMdrSettingsProgram Program();

    TMdrFormatObject *Item() const { return FItem.get(); }
    // Item when it is the playlist handler, else nullptr.
    TMdrPlaylistFormat *Playlist() const;
    // The handler's Detail, nullptr without a handler.
    TMdrSongData *Detail() const;

    // Reads the tags into Detail and cleans the names; false without a
    // handler or when the reader failed (the failure is logged).
    bool ReadDetail();
    // Writes the fields of Detail in fields (TMdrTagField bits) into the
    // file's tags, and only those; false without a handler or on failure,
    // with the reason in WriteError.
    bool WriteDetail(int fields = MdrAllTagFields);
    // Why the last WriteDetail failed, in the system's words when it gave
    // them; empty after one that succeeded.
    QString WriteError() const { return FWriteError; }

    // The open-dialog filter: all supported types, then the pairs of the
    // player kind's (in Melvane the MP3-only), playlist and Windows Media
    // handlers.
    QString Filter() const;
    // "text|masks|text|masks" (masks split by ";") as a Qt file dialog's
    // filter.
    static QString DialogFilter(const QString &pairs);
    // "*" + extension + ";" for every row of the format table.
    static QString AllExts();
    // True for an extension (with or without its dot, any case) of the
    // table that the program does not leave without handler on purpose:
    // in Melvane the player kind's types other than MP3.
    static bool IsTakenExt(QStringView ext);
    // The extensions that folder scans look for.
    static QString ScanFileExts();
    static bool IsScanFileExt(const QString &ext);

    // True (and mafWMA) when the file starts with the ASF header GUID
    // whatever its extension; else false and mafMP3.
    static bool IsAsfFile(const QString &fileName, TMdrSongType &songType);
    static bool HasAsfHeader(QIODevice &device);

    // Control characters out, escapes decoded, text normalised and trimmed,
    // for SongName, ArtistName and AlbumName.
    void CleanDetailNames();

private:
    // The handler of the player kind's song type, nullptr when the
    // program takes none of that type.
    static std::unique_ptr<TMdrFormatObject> makePlayerKindHandler(TMdrSongType songType);

    std::unique_ptr<TMdrFormatObject> FItem;
    QString FWriteError;
};
