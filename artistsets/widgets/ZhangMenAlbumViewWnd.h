#pragma once

#include "controls/UltraKeptDialog.h"
#include "foundation/UltraTranslation.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidget;
class TMdrMusicExportAlbum;
class TUltraStringTree;

// Old keywords beside proposed new ones; only the new ones are edited.
class TfmKeywordFixResult : public TUltraKeptDialog
{
    Q_OBJECT

public:
    explicit TfmKeywordFixResult(QWidget *parent = nullptr);

    QStringList OldKeywords;
    QStringList NewKeywords;
    TUltraStringTree *treeKeywords;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // One row per old keyword, shown modally; true on OK.
    bool Execute();

private:
    void Translate();
    TUltraTranslator Translator;
};

// A scanned portal album: its photo and texts, and its keywords to check
// and correct before they are fetched into edZhangMenTargetFolder.
class TfmViewZhangMenAlbum : public TUltraKeptDialog
{
    Q_OBJECT

public:
    explicit TfmViewZhangMenAlbum(QWidget *parent = nullptr);
    ~TfmViewZhangMenAlbum() override;

    QTabWidget *pcZhangMen;
    QWidget *tsAlbumItem; // the album's page: everything but the buttons
    QLabel *imgAlbumPhoto;
    QPushButton *btnShowIntro;
    QLineEdit *edAlbumTitle;
    QLineEdit *edAlbumAuthorName;
    QLineEdit *edAlbumTags;
    QLineEdit *edAlbumRate;
    QLineEdit *edZhangMenTargetFolder;
    QPushButton *btnShowFixKeywordMenus;
    QLabel *lbSongList;
    TUltraStringTree *treeSongs;
    QLabel *lbTips;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QMenu *pmKeywordFix;
    QAction *actDeleteKeywordBracket;

    // Shows album modally; on OK the album keeps the checked, non-empty
    // keywords (and the same as its song titles).
    bool EditAlbum(TMdrMusicExportAlbum *Album);
    void ShowAlbum();
    void CollectCheckedKeywords();
    void ShowIntro();
    void DeleteKeywordBrackets();
    TMdrMusicExportAlbum *Album() const { return FAlbum; }

private:
    void FillSongs(const QStringList &Keywords);
    void Translate();

    TUltraTranslator Translator;
    TMdrMusicExportAlbum *FAlbum = nullptr;
    QStringList FKeywords;       // one per row
    QList<const char *> FLabels; // texts of the field labels, in order
};
