#pragma once

#include "foundation/UltraTranslation.h"
#include "media/DownloadExchange.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStandardItemModel;
class TMdrMelvaneAlbumDataItem;
class TMdrMelvaneItem;
class TMdrMelvaneModule;
class TMdrMelvaneSongDataItem;
class TUltraStringTree;
class TUltraTreeNode;

// The artist-set window: one set as a row of thumbnails (the cover of each
// set's first album) over a tree of its sets and their songs. Run modally
// by ExecuteFile with "Download" and "Cancel", or shown inside a host
// window by LoadFile without them (the host gives it the Qt::Widget window
// flag and lays it out as any child). DownloadAll saves every album into the
// download folder and hands every song's keyword on.
class TfmMelvane : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ThumbnailSize = 100;

    explicit TfmMelvane(QWidget *parent = nullptr);
    ~TfmMelvane() override;

    TUltraTranslator Translator;
    QWidget *pnlVaneTitle;
    QLineEdit *edVaneTitle;
    QLabel *lbAlbumCount;
    QLabel *lbAlbumLabel;
    QLabel *lbSongCount;
    QLabel *lbSongLabel;
    QLabel *imgPlayPanelBkgnd; // hidden: holds the set's play-panel picture
    QListView *tlAlbums;
    TUltraStringTree *treeAlbumList;
    QWidget *pnlFunc;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    TMdrMelvaneModule *MelvaneModule() const { return FModule.get(); }
    // Why the last file could not be read; empty when it was.
    QString LoadError() const { return FLoadError; }
    QStandardItemModel *Thumbnails() const { return FThumbnails; }
    // The copy of the set's play-panel picture (null when it has none).
    const QImage &PlayPanelPicture() const { return FPlayPanelPicture; }

    // Called with every album DownloadAll goes through.
    std::function<void(TMdrMelvaneAlbumDataItem *album)> OnAddAlbum;
    // Called with every song keyword DownloadAll hands on.
    TExternalSearchEvent OnExternalSearch;
    // Called once at the end of DownloadAll when the download settings say
    // the set's play-panel picture is used.
    std::function<bool(TfmMelvane *sender, const QString &name, const QImage &picture, int fixLeft, int fixRight)>
        OnUpdatePlayPanelBkgnd;

    // Shows the set of fileName modally with the download buttons; true
    // when closed with "Download". False at once for a missing file, and
    // for one that cannot be read (LoadError says why).
    bool ExecuteFile(const QString &fileName);
    // Shows the set of fileName without the buttons; true when it was read.
    bool LoadFile(const QString &fileName);
    // Saves every album of the set into the download folder (last to
    // first), fires OnAddAlbum and hands its songs' keywords (last to
    // first) to OnExternalSearch. False when the set has no set item.
    bool DownloadAll();

    // The keyword a song is searched under: its Keyword, else its name and
    // "+" and its artist.
    static QString GetSearchKeyword(const TMdrMelvaneSongDataItem *song);
    // The sub-folder of an album: module name and title, as one name.
    static QString AlbumFolderName(const QString &moduleName, const QString &albumTitle);

    void ClearSet();
    void RefreshViews();
    // Selects the thumbnail of set index (nothing out of range).
    void SelectThumbnail(int index);
    void treeAlbumListClick();
    void tlAlbumsClick();

private:
    void Translate();
    bool ReadFile(const QString &fileName);
    void GetNodeText(TUltraTreeNode *node, int column, QString &text) const;
    bool IsSetRow(const TUltraTreeNode *node) const;

    std::unique_ptr<TMdrMelvaneModule> FModule;
    QStandardItemModel *FThumbnails;
    QImage FPlayPanelPicture;
    QString FLoadError;
};
