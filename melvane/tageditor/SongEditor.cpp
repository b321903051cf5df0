/*
 * Holds the state behind the track editor: the listed songs, their rows, the selection, the shown
 * fields and the marks of what was changed. Show picks the mode; then either loadSong fills the
 * fields from one song or showCommonValues merges those of several. EditText and EditDate put the
 * user's values into the same fields and set bits in FChanged, and SaveChanges reads both back for
 * the songs concerned. FFields is thus output and input at once, so the selection has to be set
 * before its fields are edited.
 */
#include "melvane/tageditor/SongEditor.h"

#include "melvane/tageditor/SongEditorTexts.h"

#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/LibraryTexts.h"
#include "library/ListItems.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "library/SongManager.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace melvane {

namespace {

// The starting value of FCommon: a set bit means the songs merged so far agree on that field, and
// mergeField and showCommonValues take bits away.
constexpr int AllFields = sfTitle | sfArtist | sfAlbum | sfDate | sfGenre | sfLength | sfSize;

QString durationText(qint64 milliseconds)
{
    return TUltraSysUtils::DurationToText(false, 0, 0, milliseconds);
}

// An AlbumId of 0 or less counts as no album and no item is asked for. Callers test for null,
// which also stands for a null song.
TMdrAlbumItem *albumOf(const TMdrSongItem *song)
{
    return song && song->AlbumId() > 0 ? song->GetAlbumItem() : nullptr;
}

// Empty for a null song or one without a file item; writeSongTags takes that as nothing to write.
QString fileNameOf(const TMdrSongItem *song)
{
    const TMdrFileItem *file = song ? song->GetFileItem() : nullptr;
    return file ? file->FileName() : QString();
}

} // namespace

TSongEditor::TSongEditor(TMdrSongsManager *songs)
{
    SetSongsManager(songs);
    resetFields();
}

// A media center set beforehand is kept; the manager's own fills in when there is none. Show
// refuses to load until both are there.
void TSongEditor::SetSongsManager(TMdrSongsManager *songs)
{
    FSongs = songs;
    if (songs && !MediaCenter)
        MediaCenter = songs->MediaCenter();
}

// Null without a songs manager. loadSong and changeGenre use the result unchecked and rely on Show
// and SaveChanges having turned back when FSongs is null.
TMdrMediaManager *TSongEditor::library() const
{
    return FSongs ? FSongs->MediaManager() : nullptr;
}

TMdrLocalManager *TSongEditor::localMan() const
{
    return FSongs ? FSongs->LocalMan() : nullptr;
}

// Empties the added songs together with the rows and the selection, as row numbers mean nothing
// without their rows.
void TSongEditor::ClearSongs()
{
    FSongList.clear();
    FRows.clear();
    FSelection.clear();
}

// The song reaches the rows with the next Show in list mode, which copies this list. A null song
// is dropped.
void TSongEditor::AddSong(TMdrSongItem *song)
{
    if (song)
        FSongList.append(song);
}

void TSongEditor::resetFields()
{
    FFields.FileName.clear();
    FFields.Title.clear();
    FFields.Artist.clear();
    FFields.Album.clear();
    FFields.Genre.clear();
    FFields.Length.clear();
    FFields.Size.clear();
    FFields.Grey = 0;
    // Empty, not today: a date is taken only when a song's album shows one
    // or the user sets it.
    FFields.Date = EmptyDate();
    FDateShown = false;
    FCommon = AllFields;
}

// The old edits and marks are dropped before the managers are checked, so a refused call leaves
// none of them behind either.
bool TSongEditor::Show(TMdrSongItem *song)
{
    resetFields();
    FChanged = 0;
    FModified = false;
    if (!MediaCenter || !FSongs)
        return false;
    FCurrent = song;
    FSingle = song != nullptr;
    FRows.clear();
    FSelection.clear();
    if (FSingle) {
        loadSong(song);
    } else {
        // A copy, so that Sort reorders the rows while FSongList keeps the order of adding for the
        // next Show.
        FRows = FSongList;
        if (!FRows.isEmpty())
            SetSelection({0}, 0);
    }
    FModified = false;
    return true;
}

// A SongId below 1 means the song is not yet tied to a library entry and may be known by its file
// alone. A song with neither id leaves the fields as resetFields left them.
void TSongEditor::loadSong(TMdrSongItem *song)
{
    if (!song)
        return;
    if (song->SongId < 1) {
        if (song->FileId() < 1)
            return;
        showFileInfo(song);
        QList<qint32> ids;
        library()->GetSongIdsOfFile(song->FileId(), ids);
        if (!ids.isEmpty()) {
            // The first song id found for the file is written into the caller's object, so from
            // here on it counts as that library song, also when the edits are saved.
            song->SongId = ids.first();
            showSongInfo(song);
        }
        return;
    }
    showSongInfo(song);
    if (song->FileId() > 0)
        showFileInfo(song);
}

// Takes the size from the disk, not from the stored FileSize, and leaves it blank when the file is
// gone although its name still shows.
void TSongEditor::showFileInfo(TMdrSongItem *song)
{
    const TMdrFileItem *file = song->GetFileItem();
    if (!file)
        return;
    FFields.FileName = file->FileName();
    const QFileInfo info(file->FileName());
    if (info.exists())
        FFields.Size = SizeText(info.size());
}

void TSongEditor::showSongInfo(TMdrSongItem *song)
{
    FFields.Title = song->Title();
    if (song->ArtistId() > 0)
        FFields.Artist = localMan()->GetArtistName(song->ArtistId());
    if (const TMdrAlbumItem *album = albumOf(song)) {
        FFields.Album = album->AlbumName();
        FFields.Date = album->ReleaseDate;
        // An album holding the empty date counts as showing none, so a save in single-song mode
        // does not hand that date on unless the user sets one; see dateTaken.
        FDateShown = album->ReleaseDate != EmptyDate();
        // A song without album shows no genre.
        FFields.Genre = song->Genres;
    }
    FFields.Length = durationText(song->SongLength);
    showFrameInfo(song);
}

// The scan keeps no frame data, so the file is asked.
void TSongEditor::showFrameInfo(const TMdrSongItem *song)
{
    // Cleared first, so a file that cannot be read shows blanks and not the values of the song
    // before it.
    FFields.BitRate.clear();
    FFields.Stereo.clear();
    FFields.Frequency.clear();
    TMdrFormatsCore core;
    core.SetFileName(fileNameOf(song));
    if (!core.Item() || !core.Item()->ReadFrameInfo())
        return;
    // The frame data is reached through core, so it is read here while that local object still
    // lives.
    const TMdrSongFrameData *frame = core.Detail()->Frame();
    FFields.BitRate = QString::number(frame->BitRate) + QLatin1String(" Kbps");
    FFields.Stereo = frame->Stereo ? SongEditorText(QStringLiteral("Title_StereoSong"))
                                   : SongEditorText(QStringLiteral("Title_MonoSong"));
    FFields.Frequency = QString::number(frame->SampleRate) + QLatin1String(" Hz");
}

// Cleans the rows before using them: numbers outside the list are dropped, the rest sorted and
// made unique. With 5 rows, {3, 1, 3, 9} becomes {1, 3}. One row left loads that song in full;
// several show what they have in common; none leaves the merged fields empty.
void TSongEditor::SetSelection(const QList<int> &rows, int focused)
{
    FSelection.clear();
    for (int row : rows)
        if (row >= 0 && row < FRows.size())
            FSelection.append(row);
    std::sort(FSelection.begin(), FSelection.end());
    // std::unique removes neighbouring duplicates alone, so the sort has to come first.
    FSelection.erase(std::unique(FSelection.begin(), FSelection.end()), FSelection.end());
    resetFields();
    if (FSelection.size() == 1) {
        FCurrent = FRows.value(FSelection.contains(focused) ? focused : FSelection.first());
        loadSong(FCurrent);
        return;
    }
    FFields.FileName.clear();
    showCommonValues();
    // The fields now hold common values, not edits; a bit left from before would make SaveChanges
    // write them into the songs selected now.
    FChanged = 0;
}

// Folds one more song's value into the shown text, ignoring case. With "Jazz", "jazz", "Rock",
// "Pop" the first is shown, the second agrees, the third empties the text, greys the field and
// clears its bit in FCommon. Because of the cleared bit "Pop" returns at the top; without it the
// emptied text would take "Pop" as if all agreed.
void TSongEditor::mergeField(int field, QString &shown, const QString &value)
{
    if (!(FCommon & field))
        return;
    if (shown.isEmpty()) {
        shown = value;
    } else if (shown.compare(value, Qt::CaseInsensitive) != 0) {
        shown.clear();
        FFields.Grey |= field;
        FCommon &= ~field;
    }
}

// Needs the fields and FCommon fresh from resetFields, as it merges into what is there. A length
// or size of 0 goes in as an empty text, not as a zero value.
void TSongEditor::showCommonValues()
{
    bool dateSet = false;
    for (int row : std::as_const(FSelection)) {
        TMdrSongItem *song = FRows.at(row);
        mergeField(sfTitle, FFields.Title, song->Title());
        mergeField(sfArtist, FFields.Artist, song->GetArtistName());
        mergeField(sfAlbum, FFields.Album, song->GetAlbumName());
        mergeField(sfGenre, FFields.Genre, song->Genres);
        mergeField(sfLength, FFields.Length, song->SongLength > 0 ? durationText(song->SongLength) : QString());
        const qint64 size = ShownFileSize(song);
        mergeField(sfSize, FFields.Size, size > 0 ? SizeText(size) : QString());
        // Songs without an album have no date and take no part in the comparison. Once two albums
        // differ, the sfDate bit is gone and later songs are skipped too.
        const TMdrAlbumItem *album = albumOf(song);
        if (!album || !(FCommon & sfDate))
            continue;
        // dateSet tells the first album's date from the empty date the field starts with;
        // comparing against that start value would make nearly any real date a disagreement.
        if (!dateSet) {
            FFields.Date = album->ReleaseDate;
            dateSet = true;
        } else if (album->ReleaseDate != FFields.Date) {
            FFields.Date = EmptyDate();
            FFields.Grey |= sfDate;
            FCommon &= ~sfDate;
        }
    }
}

// A date sent here returns before anything is marked, because it is no text; EditDate takes it. An
// edited field loses its grey mark, as the typed value now stands for the whole selection.
void TSongEditor::EditText(TSongField field, const QString &text)
{
    switch (field) {
    case sfTitle: FFields.Title = text; break;
    case sfArtist: FFields.Artist = text; break;
    case sfAlbum: FFields.Album = text; break;
    case sfGenre: FFields.Genre = text; break;
    case sfDate: return;
    }
    FModified = true;
    FChanged |= field;
    FFields.Grey &= ~field;
}

void TSongEditor::EditDate(QDate date)
{
    FFields.Date = date;
    FModified = true;
    FChanged |= sfDate;
    FFields.Grey &= ~sfDate;
}

// Asked in single-song mode, where otherwise all fields are applied: the empty date goes to an
// album only when the user changed the date field.
bool TSongEditor::dateTaken() const
{
    return FDateShown || (FChanged & sfDate);
}

// True means the edits were applied, not that all files were written; the caller looks at
// WriteFailures for that. The failures of the previous save are dropped first, and a call with
// nothing edited returns before that and keeps them.
bool TSongEditor::SaveChanges()
{
    if (!FModified || !FSongs)
        return false;
    FWriteFailures.clear();
    if (FSingle) {
        applyToSong(FCurrent);
    } else {
        // The loop reads its songs from a copy, so the selected row numbers keep meaning the same
        // songs should FRows change while a song is applied.
        const QList<TMdrSongItem *> rows = FRows;
        for (int row : std::as_const(FSelection))
            applyToSong(rows.at(row));
    }
    // Cleared after the loop, since applyToSong and writeSongTags consult these bits for every
    // song.
    FChanged = 0;
    FSongs->DoRefreshMediaBrowser();
    FSongs->SetDataModified(true);
    FModified = false;
    return true;
}

// In single-song mode the library takes over all fields; in list mode, even with one row selected,
// it takes those marked in FChanged. The order is title, file, then library, so a failed write
// returns with the song untouched.
void TSongEditor::applyToSong(TMdrSongItem *song)
{
    if (!song)
        return;
    QString title = FFields.Title;
    // An emptied title falls back to the file name without its last suffix: "01.Intro.mp3" gives
    // "01.Intro". The shown field follows in single-song mode alone, as one field cannot show a
    // different name for each song.
    if ((FSingle || (FChanged & sfTitle)) && title.isEmpty()) {
        // Each song its own file name.
        title = QFileInfo(fileNameOf(song)).completeBaseName();
        if (FSingle)
            FFields.Title = title;
    }
    // The file first: a song whose file was not written keeps what its file
    // holds.
    if (AutoUpdateTag && !writeSongTags(song, title))
        return;
    if (FSingle || (FChanged & sfTitle))
        song->SetTitle(title);
    // Artist and album go through one move, so the half the user left alone is filled from the
    // song itself. When only the artist is changed for three songs, each keeps its own album name.
    if (FSingle || (FChanged & (sfArtist | sfAlbum))) {
        const QString artist = FSingle || (FChanged & sfArtist) ? FFields.Artist : song->GetArtistName();
        const QString album = FSingle || (FChanged & sfAlbum) ? FFields.Album : song->GetAlbumName();
        FSongs->MoveSongToArtistAlbum(song, artist, album);
    }
    // Looked up after the move, so the date goes to the album the song belongs to by then. The
    // date sits on the album and thus changes for its other songs too.
    if (FSingle ? dateTaken() : (FChanged & sfDate))
        if (TMdrAlbumItem *album = albumOf(song))
            album->ReleaseDate = FFields.Date;
    if (FSingle || (FChanged & sfGenre))
        changeGenre(song, FFields.Genre);
}

// Enters the song under the new genre, then takes it out of the old one. Names that differ in case
// alone count as the same, so "rock" to "Rock" changes nothing.
void TSongEditor::changeGenre(TMdrSongItem *song, const QString &genre)
{
    if (genre.compare(song->Genres, Qt::CaseInsensitive) == 0)
        return;
    const QString untitled = MdrLibraryText(QStringLiteral("UntitledGenreTitle"));
    // Read before Genres is overwritten. A song without a genre is looked for under the untitled
    // name.
    const QString old = song->Genres.isEmpty() ? untitled : song->Genres;
    localMan()->AddSongToGenre(genre, song);
    song->Genres = genre;
    // An empty genre and the untitled name mean the same group. Going from one to the other must
    // stop here, or the loop below would remove the song from the group it is meant to be in.
    if (old.compare(genre.isEmpty() ? untitled : genre, Qt::CaseInsensitive) == 0)
        return;
    // Runs from the end, so a deletion does not shift the items still to be visited.
    if (TMdrGenreItems *list = library()->GetGenres()->FindGenreByName(old))
        for (int i = list->Count() - 1; i >= 0; --i)
            if (const auto *ref = UltraCast<const TMdrRefSongItem *>(list->Items(i));
                ref && ref->SongId() == song->SongId)
                list->Delete(i);
}

// True also when there is nothing to write or the song has no file name, so the library change
// still goes ahead. The title comes as a parameter because applyToSong may have replaced an empty
// one with this song's file name.
bool TSongEditor::writeSongTags(TMdrSongItem *song, const QString &title)
{
    // Only what the user changed, in one song or in many: the library's
    // untitled names and an album's shared date never reach a file
    // otherwise.
    TMdrTagEdit edit;
    if (FChanged & sfTitle)
        edit.Set(tfTitle, title);
    if (FChanged & sfArtist)
        edit.Set(tfArtist, FFields.Artist);
    if (FChanged & sfAlbum)
        edit.Set(tfAlbum, FFields.Album);
    if (FChanged & sfGenre)
        edit.Set(tfGenre, FFields.Genre);
    // The file gets the year alone: 2004/05/17 is written as "2004", and the empty date as an
    // empty text.
    if (FChanged & sfDate)
        edit.Set(tfYear, FFields.Date == EmptyDate() ? QString() : FFields.Date.toString(QStringLiteral("yyyy")));
    const QString fileName = fileNameOf(song);
    if (edit.IsEmpty() || fileName.isEmpty())
        return true;
    QString reason;
    if (edit.WriteTo(fileName, &reason))
        return true;
    FWriteFailures.append({fileName, reason});
    return false;
}

// For a file of 3221225472 bytes the stored size is at most 2147483647, so the disk is asked and
// gives the full number. When the file is gone, that stored limit is returned as the best known
// value.
qint64 TSongEditor::ShownFileSize(TMdrSongItem *song)
{
    TMdrFileItem *file = song ? song->GetFileItem() : nullptr;
    if (!file)
        return 0;
    // The stored size stops at the largest 32-bit one; from there on only
    // the disk knows.
    constexpr qint32 stored = std::numeric_limits<qint32>::max();
    if (file->FileSize > 0 && file->FileSize < stored)
        return file->FileSize;
    const QFileInfo info(file->FileName());
    if (!info.exists())
        return file->FileSize > 0 ? file->FileSize : 0;
    const qint64 size = info.size();
    // Fills in a missing stored size, capped to 32 bits, so later calls need no disk access for
    // files below the limit. Merely showing a cell can therefore change the file item.
    if (file->FileSize <= 0 && size > 0)
        file->FileSize = qint32(qMin<qint64>(size, stored));
    return size;
}

// Counts 1048576 bytes to the megabyte: 1572864 gives "1.50MB".
QString TSongEditor::SizeText(qint64 bytes)
{
    return QString::asprintf("%.2fMB", double(bytes) / 1048576.0);
}

// The column numbers are shared with Sort, the SongColumn texts and the widths in the dialog; a
// change of order has to be made in all of them. A row outside the list gives an empty text.
QString TSongEditor::CellText(int row, int column) const
{
    TMdrSongItem *song = FRows.value(row);
    if (!song)
        return QString();
    switch (column) {
    case 0: return song->Title();
    case 1: return song->GetArtistName();
    case 2: return song->GetAlbumName();
    case 3: return song->Genres;
    case 4: {
        const TMdrAlbumItem *album = albumOf(song);
        return album ? TUltraText::DateToText(album->ReleaseDate, false) : QString();
    }
    case 5: return durationText(song->SongLength);
    case 6: return SizeText(ShownFileSize(song));
    case 7: return QFileInfo(fileNameOf(song)).fileName();
    case 8: {
        const QString name = fileNameOf(song);
        return name.isEmpty() ? QString() : TUltraSysUtils::AddBackslash(QFileInfo(name).path());
    }
    default: return QString();
    }
}

// Reorders FRows and carries the selection along by song, not by row number. The fields are not
// reloaded, since the selected songs stay the same.
void TSongEditor::Sort(int column, bool ascending)
{
    // Songs that lack what the column compares come last in both directions.
    auto missing = [column](TMdrSongItem *song) {
        if (column == 4)
            return albumOf(song) == nullptr;
        if (column >= 6)
            return song->GetFileItem() == nullptr;
        return false;
    };
    // Column 4 reads the albums without a null check; the sort below settles songs without one
    // through missing before it gets here.
    auto compare = [&](TMdrSongItem *a, TMdrSongItem *b) -> int {
        switch (column) {
        case 0: return a->Title().compare(b->Title(), Qt::CaseInsensitive);
        case 1: return a->GetArtistName().compare(b->GetArtistName(), Qt::CaseInsensitive);
        case 2: return a->GetAlbumName().compare(b->GetAlbumName(), Qt::CaseInsensitive);
        case 3: return a->Genres.compare(b->Genres, Qt::CaseInsensitive);
        case 4: {
            const QDate x = albumOf(a)->ReleaseDate, y = albumOf(b)->ReleaseDate;
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case 5: return a->SongLength < b->SongLength ? -1 : (b->SongLength < a->SongLength ? 1 : 0);
        case 6: {
            const qint64 x = ShownFileSize(a), y = ShownFileSize(b);
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case 7:
            return QFileInfo(fileNameOf(a))
                .fileName()
                .compare(QFileInfo(fileNameOf(b)).fileName(), Qt::CaseInsensitive);
        case 8: return QFileInfo(fileNameOf(a)).path().compare(QFileInfo(fileNameOf(b)).path(), Qt::CaseInsensitive);
        default: return 0;
        }
    };
    QList<TMdrSongItem *> selected;
    for (int row : std::as_const(FSelection))
        selected.append(FRows.at(row));
    std::stable_sort(FRows.begin(), FRows.end(), [&](TMdrSongItem *a, TMdrSongItem *b) {
        const bool ma = missing(a), mb = missing(b);
        // If both lack the value they count as equal and keep their order; if one does, it goes
        // last whatever the direction.
        if (ma || mb)
            return !ma && mb;
        const int c = compare(a, b);
        // Descending asks for c > 0 instead of negating the ascending answer: equal songs must
        // compare false both ways, as std::stable_sort requires.
        return ascending ? c < 0 : c > 0;
    });
    FSelection.clear();
    for (TMdrSongItem *song : std::as_const(selected))
        FSelection.append(int(FRows.indexOf(song)));
    std::sort(FSelection.begin(), FSelection.end());
}

} // namespace melvane
