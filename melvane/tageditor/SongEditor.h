#pragma once

#include "media/TagEdit.h"

#include <QDate>
#include <QList>
#include <QString>

class TMdrLocalManager;
class TMdrMediaCenter;
class TMdrMediaManager;
class TMdrSongItem;
class TMdrSongsManager;

namespace melvane {

// The fields of the editor that the user changes; their bits make the set
// of changed fields, the tag fields a write changes (the date the year).
enum TSongField { sfTitle = tfTitle, sfArtist = tfArtist, sfAlbum = tfAlbum, sfDate = tfYear, sfGenre = tfGenre };
// The read-only fields a selection of several songs shows when they agree.
enum TSongInfoField { sfLength = 32, sfSize = 64 };

// What the editor's controls show.
struct TSongEditorFields
{
    QString FileName;
    QString Title;
    QString Artist;
    QString Album;
    QString Genre;
    // An album's date; the empty date (1900-01-01) when none is shown.
    QDate Date;
    QString Length;
    QString Size;
    QString BitRate;
    QString Stereo;
    QString Frequency;
    // The fields whose songs disagree, shown grey (TSongField bits).
    int Grey = 0;
};

// The library songs the editor changes, without widgets: one song, or a
// list of songs edited together, shown as rows. Fields, the rows and their
// order, and applying the edits to the library and the files' tags.
class TSongEditor
{
public:
    static constexpr int ColumnCount = 9;
    static QDate EmptyDate() { return QDate(1900, 1, 1); }

    explicit TSongEditor(TMdrSongsManager *songs);

    TMdrSongsManager *SongsManager() const { return FSongs; }
    void SetSongsManager(TMdrSongsManager *songs);
    // Nothing is shown without one.
    TMdrMediaCenter *MediaCenter = nullptr;

    // The listed songs, not owned, in the order added.
    void ClearSongs();
    void AddSong(TMdrSongItem *song);
    // Resets and loads: song gives the single-song mode, nullptr the list
    // of added songs. False without a media center.
    bool Show(TMdrSongItem *song);
    bool SingleSong() const { return FSingle; }

    // The rows of the list mode, in the shown order.
    int RowCount() const { return int(FRows.size()); }
    TMdrSongItem *RowSong(int row) const { return FRows.value(row); }
    int RowOf(TMdrSongItem *song) const { return int(FRows.indexOf(song)); }
    QString CellText(int row, int column) const;
    // Sorts the rows by a column; songs without album or file come last
    // either way.
    void Sort(int column, bool ascending);

    // The selected rows of the list mode (in row order) and the focused
    // one; the fields follow.
    void SetSelection(const QList<int> &rows, int focused);
    const QList<int> &Selection() const { return FSelection; }

    const TSongEditorFields &Fields() const { return FFields; }
    // The user changed a field: marks it changed and no longer grey.
    void EditText(TSongField field, const QString &text);
    void EditDate(QDate date);
    int ChangedFields() const { return FChanged; }

    bool Modified() const { return FModified; }
    // Also write the edited texts into the files' tags.
    bool AutoUpdateTag = true;
    // Applies the edits to the library and, with AutoUpdateTag, writes the
    // changed fields (and only those) into the files' tags; false, changing
    // nothing, when nothing was edited. A song whose file could not be
    // written keeps what its file holds, in the library too.
    bool SaveChanges();
    // The files the last SaveChanges could not write, and why.
    const QList<TMdrTagEdit::Failure> &WriteFailures() const { return FWriteFailures; }

    // The file's size to show: the stored one, else the size on disk (also
    // stored when it fits).
    static qint64 ShownFileSize(TMdrSongItem *song);
    static QString SizeText(qint64 bytes);

private:
    TMdrMediaManager *library() const;
    TMdrLocalManager *localMan() const;
    void resetFields();
    void loadSong(TMdrSongItem *song);
    void showFileInfo(TMdrSongItem *song);
    void showSongInfo(TMdrSongItem *song);
    void showFrameInfo(const TMdrSongItem *song);
    void showCommonValues();
    void mergeField(int field, QString &shown, const QString &value);
    bool dateTaken() const;
    void applyToSong(TMdrSongItem *song);
    void changeGenre(TMdrSongItem *song, const QString &genre);
    // False, with the file noted, when its tags could not be written.
    bool writeSongTags(TMdrSongItem *song, const QString &title);

    TMdrSongsManager *FSongs = nullptr;
    QList<TMdrSongItem *> FSongList;
    QList<TMdrSongItem *> FRows;
    QList<int> FSelection;
    TMdrSongItem *FCurrent = nullptr;
    bool FSingle = true;
    bool FModified = false;
    int FCommon = 0;
    int FChanged = 0;
    // The date shown is the loaded song's album date.
    bool FDateShown = false;
    TSongEditorFields FFields;
    QList<TMdrTagEdit::Failure> FWriteFailures;
};

} // namespace melvane
