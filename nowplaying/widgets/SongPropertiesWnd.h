#pragma once

#include "foundation/UltraTranslation.h"
#include "library/SongPropertiesForm.h"
#include "media/SongData.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TMdrSimplePlaylistItem;
class TMdrSimplePlaylistManager;

// The modal "Track Properties" dialog of one audio file: location, size,
// length and format data, and the five tag texts the user may edit and
// write back. It steps through the files of a now-playing list. A file in
// the caches folder is shown but never written: a tag write renames a new
// file over it, and a download still writing would go on into the old one.
class TfmSongProperties : public QDialog, public TMdrSongPropertiesForm
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TfmSongProperties *sender)>;

    explicit TfmSongProperties(QWidget *parent = nullptr);
    ~TfmSongProperties() override;

    QTabWidget *pcProperties;
    QWidget *tsInfo;
    QLineEdit *edFileName;
    QGroupBox *gbSongInfo;
    QLineEdit *edSongName;
    QComboBox *edArtistName;
    QComboBox *edAlbumName;
    QComboBox *edGenre;
    QLineEdit *edReleaseDate;
    QGroupBox *gbSongFrame;
    QLineEdit *edBitrate;
    QLineEdit *edStereo;
    QLineEdit *edFrequency;
    QLineEdit *edTrackLength;
    QLineEdit *edFileSize;
    QPushButton *btnPrevSong;
    QPushButton *btnNextSong;
    QPushButton *btnApply;
    QPushButton *sBitBtn1;

    // The list Prev and Next walk; none: they do nothing.
    TMdrSimplePlaylistManager *Playlist = nullptr;
    // An entry the steps loaded, for its owner to show its row.
    std::function<void(TMdrSimplePlaylistItem *entry)> OnEntryLoaded;
    // Fired after a save, tags written or not for want of a format; not
    // after a write that failed.
    TNotifyEvent OnTagsSaved;
    // Tells the user that the file could not be written, and why. The
    // translated message box when not set.
    std::function<void(const QString &message)> OnShowWriteError;
    // The Yes/No/Cancel question about unsaved edits: mrYes, mrNo or
    // mrCancel. The translated message box when not set.
    std::function<int(const QString &question)> OnAskSave;

    QString FileName() const { return FFileName; }
    int EntryIndex() const { return FEntryIndex; }
    bool Modified() const { return FModified; }
    // The file may not be written: it lies in the caches folder.
    bool WriteLocked() const { return FWriteLocked; }

    // Fields reset, the file loaded, the dialog run modally.
    int ExecuteFile(const QString &fileName, int entryIndex);
    void LoadFile(const QString &fileName, int entryIndex);
    // The edited title, artist and album into entry when it names the
    // dialog's file as the file system compares names; false otherwise.
    bool CopyTagsToEntry(TMdrSimplePlaylistItem *entry);
    // The edited fields, and only those, into the file's tags (unless it
    // lies in the caches folder), then OnTagsSaved; a failed write is told
    // to the user instead.
    void SaveTags();
    // Apply: saves and closes when there are edits.
    void ApplyClick();
    // direction -1 or 1, wrapping; unsaved edits asked about first.
    void StepEntry(int direction);

public slots:
    void reject() override;

    // As the library window's properties window: one song at a time, the
    // first of several.
    void ClearSongs() override;
    void AddSong(TMdrSongItem *song) override;
    void ShowProperties(TMdrSongItem *song) override;

private:
    QList<TMdrSongItem *> FLibrarySongs;

    QString Text(const char *key) const;
    void SetTexts();
    void ResetFields();
    void ShowFile();
    void SetModified(bool value);
    void DataChanged(TMdrTagField field);
    void SetEditable(bool editable);
    // Asks about unsaved edits: true to go on (saved or dropped).
    bool ResolveEdits();
    // The index of the next entry with a file in direction, -1 for none.
    int FindStepTarget(int direction) const;
    QString TitleOrBaseName();

    TUltraTranslator FTexts;
    QList<QLabel *> FLabels;
    QString FFileName;
    int FEntryIndex = -1;
    bool FModified = false;
    // The TMdrTagField bits of the fields edited since the last load or save.
    int FChangedFields = 0;
    bool FTrackChanges = false;
    bool FWriteLocked = false;
};
