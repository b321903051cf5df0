#pragma once

#include "media/SongData.h"

#include <QWidget>

class QLabel;

// The small window at the right screen edge that shows the file a library
// scan has just added. It stays on top, never takes the focus and frees
// itself when closed, so its owner keeps only a guarded pointer. The caller
// writes the three fields, then asks UpdateInfo.
class TfmScanInfo : public QWidget
{
    Q_OBJECT

public:
    TfmScanInfo();

    TMdrSongType SongType = TMdrSongType(0);
    QString SongTitle;
    QString FileName;

    // Empty texts and fields.
    void Reset();
    // False closes (and so frees) the window; true shows a hidden one,
    // emptied and at the middle of the right screen edge.
    void SetShown(bool visible);
    void PlaceAtScreenEdge();
    // Shows the fields written since the last call.
    void UpdateInfo();

    QLabel *TitleLabel() const { return lbSongTitle; }
    QLabel *FileLabel() const { return lbFileName; }

private:
    QLabel *lbSongTitle = nullptr;
    QLabel *lbFileName = nullptr;
};
