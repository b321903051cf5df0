/*
 * Maps a file name to the object that reads and writes its tags, and passes tag requests on to
 * that object. SetFileName looks the extension up in the format table, creates the matching
 * handler in FItem and gives it the name; ReadDetail, WriteDetail and Detail then work through
 * FItem and answer false or nullptr while it is empty. A process-wide program setting decides
 * which handler serves the player kind, so it also shapes the filter and the scan list, which are
 * built anew from short-lived handlers on each call.
 */
#include "media/FormatsCore.h"

#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "media/BassFormat.h"
#include "media/FormatTexts.h"
#include "media/MediaFileFormat.h"
#include "media/MediaPlayerFormat.h"
#include "media/PlaylistFormat.h"
#include "media/TagFileAccess.h"
#include "media/WMA.h"
#include "media/WinampFormat.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {
// Relaxed access is enough because the value stands alone: no other data is published through it.
std::atomic<TMdrSettingsProgram> FormatsCoreProgram{TMdrSettingsProgram::Kavo};

bool isMelvane()
{
    return FormatsCoreProgram.load(std::memory_order_relaxed) == TMdrSettingsProgram::Melvane;
}
} // namespace

TMdrFormatsCore::TMdrFormatsCore(TUltraComponent *owner) : TUltraComponent(owner) {}

TMdrFormatsCore::~TMdrFormatsCore() = default;

void TMdrFormatsCore::SetProgram(TMdrSettingsProgram program)
{
    FormatsCoreProgram.store(program, std::memory_order_relaxed);
}

TMdrSettingsProgram TMdrFormatsCore::Program()
{
    return FormatsCoreProgram.load(std::memory_order_relaxed);
}

std::unique_ptr<TMdrFormatObject> TMdrFormatsCore::makePlayerKindHandler(TMdrSongType songType)
{
    if (!isMelvane())
        return std::make_unique<TMdrBassFormat>();
    if (songType == mafMP3)
        return std::make_unique<TMdrWinampFormat>();
    return nullptr;
}

QString TMdrFormatsCore::FileName() const
{
    return FItem ? FItem->FileName() : QString();
}

void TMdrFormatsCore::SetFileName(const QString &fileName)
{
    // Setting the same name again keeps the handler and its Detail, unsaved edits included.
    if (fileName == FileName())
        return;
    // Dropped before the checks, so that each early return below leaves no handler of the former
    // file behind.
    FItem.reset();

    // One readability check: the handler's own when it takes the name.
    TMdrMediaFileFormat format;
    format.LookupExt(QFileInfo(fileName).suffix());
    if (!format.Found)
        return;
    if (format.IsPlaylist()) {
        // The caller sets the playlist's name on the handler itself.
        if (!TUltraSysUtils::IsFileReadable(fileName))
            return;
        FItem = std::make_unique<TMdrPlaylistFormat>();
        FItem->SongType = format.SongType;
        return;
    }
    switch (format.PlayerKind) {
    case 0:
        FItem = makePlayerKindHandler(format.SongType);
        if (!FItem)
            return;
        break;
    case 1:
        FItem = std::make_unique<TMdrMediaPlayerFormat>();
        break;
    default:
        return; // Real, Flash and Ogg have no handler
    }
    // The type goes in before the name, so that the handler already has it when its SetFileName
    // runs.
    FItem->FormatValided = true;
    FItem->SongType = format.SongType;
    FItem->PlayType = format.PlayType;
    FItem->IsPlaylist = false;
    FItem->SetFileName(fileName);
    if (FItem->FileName().isEmpty())
        FItem.reset(); // the file cannot be read
}

TMdrPlaylistFormat *TMdrFormatsCore::Playlist() const
{
    return FItem && FItem->IsPlaylist ? dynamic_cast<TMdrPlaylistFormat *>(FItem.get()) : nullptr;
}

TMdrSongData *TMdrFormatsCore::Detail() const
{
    return FItem ? FItem->Detail() : nullptr;
}

bool TMdrFormatsCore::ReadDetail()
{
    if (!FItem)
        return false;
    // The names are cleaned even after a failed read, since the reader may have filled part of
    // Detail by then.
    const bool ok = FItem->ReadTags();
    CleanDetailNames();
    return ok;
}

bool TMdrFormatsCore::WriteDetail(int fields)
{
    FWriteError.clear();
    // Clears the text of an earlier write, which would otherwise be taken below as the reason for
    // this one.
    media::tagfile::clearWriteError();
    if (FItem && FItem->WriteTags(fields))
        return true;
    FWriteError = media::tagfile::lastWriteError();
    if (FWriteError.isEmpty()) {
        // The handler gave up before writing: the file is gone or unreadable,
        // else its tags are damaged beyond a safe rewrite.
        QFile file(FItem ? FItem->FileName() : QString());
        FWriteError = file.open(QIODevice::ReadOnly) ? QStringLiteral("The tags of the file cannot be rewritten safely")
                                                     : file.errorString();
    }
    return false;
}

QString TMdrFormatsCore::AllExts()
{
    QString list;
    for (const TMdrFormatItem &row : MdrFormatTable)
        list += QLatin1Char('*') + QLatin1String(row.Ext) + QLatin1Char(';');
    return list;
}

bool TMdrFormatsCore::IsTakenExt(QStringView ext)
{
    TMdrMediaFileFormat format;
    format.LookupExt(ext);
    if (!format.Found)
        return false;
    // In Melvane an extension of kind 0 gives true only for mafMP3. An extension of kind 2 gives
    // true in either program, although SetFileName creates no handler for it.
    return format.IsPlaylist() || format.PlayerKind != 0 || !isMelvane() || format.SongType == mafMP3;
}

QString TMdrFormatsCore::Filter() const
{
    const QString all = AllExts();
    QString filter = MdrFormatText(QStringLiteral("FilterAll")) + QLatin1String(" ( ") + all + QLatin1String(" ) ")
                     + QLatin1Char('|') + all;
    // mafMP3 has a handler in both programs, so the pointer is not null here; with another type it
    // would be null in Melvane.
    filter += QLatin1Char('|') + makePlayerKindHandler(mafMP3)->GetFilter();
    filter += QLatin1Char('|') + TMdrPlaylistFormat().GetFilter();
    filter += QLatin1Char('|') + TMdrMediaPlayerFormat().GetFilter();
    return filter;
}

QString TMdrFormatsCore::ScanFileExts()
{
    return makePlayerKindHandler(mafMP3)->GetScanExts() + TMdrMediaPlayerFormat().GetScanExts()
           + QLatin1String("*.m3u;");
}

bool TMdrFormatsCore::IsScanFileExt(const QString &ext)
{
    if (ext.isEmpty())
        return false;
    // The semicolon marks the end of an extension: ".mp3" becomes ".MP3;" and is found in
    // "*.MP3;", while ".mp" becomes ".MP;" and is not found there.
    return ScanFileExts().toUpper().contains(ext.toUpper() + QLatin1Char(';'));
}

bool TMdrFormatsCore::HasAsfHeader(QIODevice &device)
{
    // A sequential device cannot seek and is read from where it stands; any other is rewound
    // first, so the caller's position is lost.
    if (device.size() <= 16 || (!device.isSequential() && !device.seek(0)))
        return false;
    return media::TWMA::IsHeaderGuid(device.read(16));
}

bool TMdrFormatsCore::IsAsfFile(const QString &fileName, TMdrSongType &songType)
{
    songType = mafMP3;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || !HasAsfHeader(file))
        return false;
    songType = mafWMA;
    return true;
}

void TMdrFormatsCore::CleanDetailNames()
{
    TMdrSongData *d = Detail();
    if (!d)
        return;
    // Codes below 32 are removed, not replaced by a space: "A", tab, "B" becomes "AB". They go
    // first, so that decoding and normalising start from text without them.
    for (QString *name : {&d->SongName, &d->ArtistName, &d->AlbumName}) {
        QString text;
        text.reserve(name->size());
        for (QChar c : *name)
            if (c.unicode() >= 32)
                text.append(c);
        text = TUltraText::DecodeEscapes(text);
        text = TUltraText::NormalizeText(text, QLatin1Char(' '));
        *name = text.trimmed();
    }
}

QString TMdrFormatsCore::DialogFilter(const QString &pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // Takes the parts two by two: "MP3|*.mp3;*.mp2;" becomes "MP3 (*.mp3 *.mp2)". A last title
    // without masks is left out.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString masks = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        filters << parts[i].trimmed() + QLatin1String(" (") + masks + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}
