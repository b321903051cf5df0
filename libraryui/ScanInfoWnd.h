#pragma once

#include "media/SongData.h"

#include <QWidget>

#include <functional>

class QLabel;
class TGlyphView;
class TfmMediaCenterResource;

// The small window at the right screen edge that shows the file a library
// scan has just added. It stays on top, never takes the focus and frees
// itself when closed, so its owner keeps only a guarded pointer. The caller
// writes the three fields, then asks UpdateInfo, which repaints at most every
// UpdateInterval ms. Its format picture drags it up and down the screen
// edge (where the window system lets a program place its windows).
class TfmScanInfo : public QWidget
{
    Q_OBJECT

public:
    TfmScanInfo();
    ~TfmScanInfo() override;

    TMdrSongType SongType = TMdrSongType(0);
    QString SongTitle;
    QString FileName;
    qint64 UpdateInterval = 200;
    // Milliseconds; a steady clock unless a test sets another.
    std::function<qint64()> Clock;
    // The format pictures; the process's own unless a test sets another.
    TfmMediaCenterResource *Resource = nullptr;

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
    TGlyphView *SongTypeView() const { return gvSongType; }
    bool Dragging() const { return FDragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool CanPlace() const;
    void BringToTop();

    TGlyphView *gvSongType = nullptr;
    bool FUpdated = false;
    qint64 FLastUpdateTick = 0;
    bool FDragging = false;
    int FDragOffsetY = 0;
    QLabel *lbSongTitle = nullptr;
    QLabel *lbFileName = nullptr;
};
