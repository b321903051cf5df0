#pragma once

#include "controls/UltraKeptDialog.h"
#include "foundation/UltraTranslation.h"

class QLabel;
class QPushButton;
class TBatchSongListMan;
class TUltraStringTree;

// A song list's title and keywords, each with a check box; on Download the
// importer keeps the checked, non-empty keywords in row order.
class TfmSongListBatchDownloader : public TUltraKeptDialog
{
    Q_OBJECT

public:
    explicit TfmSongListBatchDownloader(QWidget *parent = nullptr);

    // The importer shown; callers set it before Execute.
    TBatchSongListMan *SongsMan = nullptr;
    void SetSongsMan(TBatchSongListMan *Man) { SongsMan = Man; }

    QLabel *edSongListTitle;
    TUltraStringTree *treeSongs;
    QPushButton *btnSelectAll;
    QPushButton *btnSelectInvert;
    QPushButton *sSpeedButton1; // select none
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Modal; true on Download, when SongsMan's keywords are the checked rows.
    bool Execute();
    void SelectAll();
    void SelectInvert();
    void SelectNone();

private:
    void Translate();

    TUltraTranslator Translator;
    QLabel *FTitleLabel;
    QLabel *FListLabel;
};
