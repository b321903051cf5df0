#pragma once

#include "library/SongManager.h"
#include "melvane/tageditor/SongEditor.h"

#include <QDialog>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeView;
class QWidget;
class TMdrMediaCenter;
class TMdrWindowsFaceManager;

namespace melvane {

class TSongListModel;

// The song editor: title, artist, album, genre and album date of one
// library song or of several together, written into the library and, with
// the update box checked, into the files' tags.
class TfmSongProperties : public QDialog, public TMdrSongPropertiesForm
{
    Q_OBJECT

public:
    // iniFileName: the settings file of [TrackEditor] (the program's own
    // when empty).
    explicit TfmSongProperties(QWidget *parent = nullptr, const QString &iniFileName = QString());
    ~TfmSongProperties() override;

    void SetSongsManager(TMdrSongsManager *songs);
    void SetMediaCenter(TMdrMediaCenter *center);

    void ClearSongs() override;
    void AddSong(TMdrSongItem *song) override;
    void ShowProperties(TMdrSongItem *song) override;
    // What ShowProperties does before it shows the dialog; false without a
    // media center.
    bool LoadProperties(TMdrSongItem *song);

    TSongEditor &Editor() { return FEditor; }
    // Asks whether to keep the edits on closing: mrYes, mrNo or mrCancel.
    std::function<int(const QString &prompt)> AskSave;
    // Tells the user which files an apply could not write, and why.
    std::function<void(const QString &message)> ShowWriteFailures;

    // The apply button: applies the edits and closes; nothing without edits.
    void Apply();
    void done(int result) override;

private:
    void buildForm();
    void showFields();
    void fitHeight();
    void selectionChanged();
    void fieldEdited(TSongField field, const QString &text);
    void updateCaption();
    void storeAutoUpdateTag();

    TSongEditor FEditor;
    QString FIniFileName;
    bool FTracking = false;
    TSongListModel *FModel = nullptr;

    QWidget *pnlProperties = nullptr;
    QWidget *pnlSongList = nullptr;
    QTabWidget *pcProperties = nullptr;
    QLineEdit *edFileName = nullptr;
    QLineEdit *edSongName = nullptr;
    QComboBox *edArtistName = nullptr;
    QComboBox *edAlbumName = nullptr;
    QComboBox *edGenre = nullptr;
    QDateEdit *edReleaseDate = nullptr;
    QLineEdit *edBitrate = nullptr;
    QLineEdit *edStereo = nullptr;
    QLineEdit *edFrequency = nullptr;
    QLineEdit *edTrackLength = nullptr;
    QLineEdit *edFileSize = nullptr;
    QCheckBox *cbAutoUpdateTag = nullptr;
    QPushButton *btnApply = nullptr;
    QPushButton *sBitBtn1 = nullptr;
    QTreeView *treeSongs = nullptr;
    QAction *actSelectAllSongs = nullptr;
};

// Lets the face manager make this editor as its song-properties window.
void InstallSongPropertiesFactory(TMdrWindowsFaceManager &faces);

} // namespace melvane
