/*
 * Collects the names, type, length and track number of one media file and ties them to an artist
 * and an album of the library. SetFileName fills a fresh record from the format handler's tags, or
 * SetReadData copies in a record read elsewhere. FillUntitled then replaces empty names, and
 * EnsureArtistAndAlbum looks the names up, adds what is missing and writes the ids back into the
 * same record. That order matters, because the look-ups use the names as FillUntitled leaves them.
 */
#include "library/SongGetter.h"

#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "library/LibraryTexts.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/SongData.h"
#include "platform/RandomAccessFile.h"

#include <QFileInfo>

namespace {

// Blanks and control characters off both ends, characters of code 0 out.
QString cleaned(const QString &text)
{
    QString out = text;
    out.remove(QChar(0));
    qsizetype from = 0;
    qsizetype to = out.size();
    while (from < to && out.at(from).unicode() <= 32)
        ++from;
    while (to > from && out.at(to - 1).unicode() <= 32)
        --to;
    return out.mid(from, to - from);
}

QString baseName(const QString &fileName)
{
    return QFileInfo(fileName).completeBaseName();
}

} // namespace

TMdrSongGetter::TMdrSongGetter(TUltraComponent *owner)
    : TUltraComponent(owner), FData(std::make_unique<TMdrSongData>()),
      FFrameData(std::make_unique<TMdrSongFrameData>()), FFormats(std::make_unique<TMdrFormatsCore>())
{
}

TMdrSongGetter::~TMdrSongGetter() = default;

void TMdrSongGetter::SetMediaCenter(TMdrMediaCenter *center)
{
    FMediaCenter = center;
    FLocalManager = center ? center->LocalMan() : nullptr;
}

// Splits the base name at commas and hyphens and takes the first part that is a number. "Artist -
// 12 - Song.mp3" gives "Artist", "12" and "Song", so 12. The loop runs one step past the last
// character to close the last part.
qint32 TMdrSongGetter::TrackIndexOfFileName(const QString &fileName)
{
    QStringList parts;
    QString rest = baseName(fileName);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i)
        if (i == rest.size() || rest.at(i) == QLatin1Char(',') || rest.at(i) == QLatin1Char('-')) {
            parts.append(rest.mid(start, i - start).trimmed());
            start = i + 1;
        }
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        bool digitsOnly = true;
        for (QChar c : part)
            digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // Checked by hand because toInt would also take a sign, as in "+5". A number too large for
        // 32 bits fails in toInt below, and the search goes on with the next part.
        if (!digitsOnly)
            continue;
        bool ok = false;
        const qint32 value = part.toInt(&ok);
        if (ok)
            return value;
    }
    return -1;
}

void TMdrSongGetter::SetFileName(const QString &fileName, qint64 knownSize)
{
    // The handler's open checks the file, gives its size and serves the
    // read of the tags: the file is opened once, here and when it is added
    // to the library with what was read.
    FFormats->SetFileName(QString());
    FFormats->SetFileName(fileName);
    // A size given by the caller wins over the handler's. The file is opened here only when there
    // is no handler, or when neither side knows the size.
    if (const TMdrFormatObject *handler = FFormats->Item(); handler && handler->SizeAtName() >= 0) {
        if (knownSize < 0)
            knownSize = handler->SizeAtName();
    } else if (knownSize < 0 || !handler) {
        // No handler: for want of one, or for an unreadable file.
        platform::RandomAccessFile file;
        if (!file.open(fileName, platform::RandomAccessFile::ReadOnly)) {
            FFileName.clear();
            return;
        }
        if (knownSize < 0)
            knownSize = file.sizeAtOpen();
    }
    FFileSize = knownSize;
    FFileName = fileName;
    // The old record is freed here, so a reference taken from Data() before this call must not be
    // used after it.
    FData = std::make_unique<TMdrSongData>();
    TMdrSongData &data = *FData;
    // A readable file without a handler still counts as read: its name and size are kept and the
    // record stays blank for FillUntitled.
    if (!FFormats->Item())
        return;
    data.SongType = FFormats->Item()->SongType;
    if (FileNameDetected)
        data.TrackIndex = TrackIndexOfFileName(fileName);
    FFormats->ReadDetail();
    if (const TMdrSongData *tags = FFormats->Detail()) {
        if (data.SongName.isEmpty())
            data.SongName = tags->SongName;
        if (data.ArtistName.isEmpty())
            data.ArtistName = tags->ArtistName;
        if (data.AlbumName.isEmpty())
            data.AlbumName = tags->AlbumName;
        if (data.ReleaseDate.isEmpty())
            data.ReleaseDate = tags->ReleaseDate;
        // The tags' genre, as the song's editor shows it and writes it back:
        // a song without one sits in the untitled genre list.
        if (data.Genres.isEmpty())
            data.Genres = tags->Genres;
        data.SongLength = tags->SongLength;
    }
    for (QString *text : {&data.ArtistName, &data.AlbumName, &data.SongName, &data.ReleaseDate, &data.Genres})
        *text = cleaned(*text);
}

void TMdrSongGetter::SetReadData(const QString &fileName, const TMdrSongData &data)
{
    FFileName = fileName;
    FData = std::make_unique<TMdrSongData>();
    FData->Assign(data);
}

// Needs FFileName for the title, so it runs before ClearFileName. The untitled texts go in before
// the normalising loop and pass through it like names from tags.
void TMdrSongGetter::FillUntitled()
{
    TMdrSongData &data = *FData;
    if (data.ArtistName.isEmpty())
        data.ArtistName = MdrLibraryText(QStringLiteral("UntitledArtist"));
    if (data.AlbumName.isEmpty())
        data.AlbumName = MdrLibraryText(QStringLiteral("UntitledAlbum"));
    if (data.SongName.isEmpty())
        data.SongName = baseName(FFileName);
    for (QString *text : {&data.SongName, &data.ArtistName, &data.AlbumName})
        *text = TUltraText::NormalizeText(*text, QLatin1Char(' '));
}

// With both hints -1, a known artist 7 and a known album 12, the record gets ArtistId 7 and
// AlbumId 12, and 7 is returned. ArtistAdded and both item pointers describe the latest call only.
int TMdrSongGetter::EnsureArtistAndAlbum(qint32 artistHint, qint32 albumHint)
{
    ArtistAdded = false;
    ArtistItem = nullptr;
    AlbumItem = nullptr;
    if (!FLocalManager)
        return -1;
    TMdrSongData &data = *FData;
    TMdrAllArtistLinks *artists = FLocalManager->MediaManager()->GetArtists();
    int result = -1;
    if (!data.ArtistName.isEmpty()) {
        ArtistItem = artists->FindArtist(data.ArtistName, aitLocalFile);
        if (!ArtistItem) {
            ArtistItem = artists->GetArtist(FLocalManager->AddArtistEntry(data, aitLocalFile, artistHint));
            ArtistAdded = true;
        }
        if (ArtistItem) {
            result = ArtistItem->ArtistId;
            if (artistHint <= 0)
                artistHint = ArtistItem->ArtistId;
        }
    }
    // Set before the album search, which looks among the albums of this artist id.
    data.ArtistId = artistHint;

    const qint32 albumId = FLocalManager->FindAlbumIdOfArtist(data.ArtistId, data.AlbumName);
    if (albumId > 0) {
        // AlbumItem stays null when there is no ArtistItem to ask, even though the album's id is
        // known and stored below.
        AlbumItem = ArtistItem ? ArtistItem->FindAlbumById(albumId) : nullptr;
        // A known album takes the date of each song that brings a valid one, so the last such song
        // decides.
        if (AlbumItem && !data.ReleaseDate.isEmpty())
            if (const QDate date = TUltraText::TextToDate(data.ReleaseDate); date.isValid())
                AlbumItem->ReleaseDate = date;
        albumHint = albumId;
    } else {
        // When no album can be made, -1 is returned although ArtistItem may be set and ArtistAdded
        // true. An artist added above stays in the library.
        AlbumItem = FLocalManager->AddAlbumEntry(data, albumHint);
        if (!AlbumItem)
            return -1;
        // A hint of 0 names no album either.
        if (albumHint <= 0)
            albumHint = AlbumItem->AlbumId;
    }
    data.AlbumId = albumHint;
    return result;
}
