#pragma once

#include "controls/UltraLatestJob.h"
#include "foundation/MediaEnumerations.h"
#include "foundation/UltraTranslation.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class TfmBackgroundCenter;
class TMdrBackgroundSettings;
class TMdrBkgndHistoryItem;

// The preview of the play panel's background in the editor.
class TBkgndPreview : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PreviewWidth = 421;
    static constexpr int PreviewHeight = 80;

    explicit TBkgndPreview(QWidget *parent = nullptr);

    // Composes picture (none: the grey alone) for the preview as the play
    // panel would show it, and repaints.
    void ShowBackground(const QImage &picture, int fixLeft, int fixRight, TBkgndPicStretchMode mode);
    // What the preview shows.
    const QImage &Buffer() const { return FBuffer; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage FBuffer;
};

// "Background DIY": the user picks the play panel's picture, the widths of
// its fixed left and right areas and how its middle fills the panel, with a
// preview and a history of the last 30 pictures
// (AppPath + "PlayPanelBkgndHistory.dat"). The options dialog hosts it: it
// fills the controls from the settings and copies them back in
// OnApplySettings, which runs before every preview. The preview is composed
// from a copy of the picture read once per pick off the GUI thread, and the
// background centre writes Background.jpg off it too, so no change waits on
// a picture being read or written.
class TfmBkgndDIY : public QDialog
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TfmBkgndDIY *sender)>;

    static constexpr int DefaultFixLeft = 125;
    static constexpr int DefaultFixRight = 200;
    static constexpr int MinFixWidth = 60;
    static constexpr int MaxFixWidth = 300;

    // Previews through center (the process's one when none is given); texts
    // follow dispatcher (the global resource form's when none is given).
    explicit TfmBkgndDIY(QWidget *parent = nullptr, TfmBackgroundCenter *center = nullptr,
                         TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmBkgndDIY() override;

    // The controls the options dialog reads and sets.
    QComboBox *cbStretchMode;
    QLineEdit *edPlayPanel_BkgndPicFileName; // hidden
    QSpinBox *edPlayPanel_FixAreaLeft;
    QSpinBox *edPlayPanel_FixAreaRight;
    QListWidget *lbHistory;
    TBkgndPreview *pbPreview;
    QPushButton *btnSelect;

    TUltraTranslator Translator;
    TMdrBkgndHistoryItem *History() const { return FHistory.get(); }
    TfmBackgroundCenter *Center() const { return FCenter; }
    static QString HistoryFileName();

    // The controls from the settings, and back (in memory, not saved).
    void LoadFromSettings(const TMdrBackgroundSettings &settings);
    void SaveToSettings(TMdrBackgroundSettings &settings) const;

    // Reads the history file (an empty history without one) and refills the
    // list.
    void LoadHistory();
    // Row 0 stands for no picture; then one row per entry; no row selected.
    void FillHistoryList();
    // Records fileName (nothing when it does not exist) with the current
    // widths and mode: an entry already there is updated in place, a new
    // one goes to the top; its row is selected and the history saved.
    void AddHistoryItem(const QString &fileName, const QString &title = QString());
    // Drops the oldest entries beyond 30 and writes the history file.
    bool SaveHistory();
    // OnApplySettings, the centre applies the background, and the preview
    // shows the dialog's values (once the picture is read, when it is new).
    void ApplyAndPreview();
    // The picture of the preview is being read.
    bool PreviewPending() const;
    // The picture as the preview uses it: the fixed areas take its columns
    // one for one, so only its height is cut down, to height. Null when it
    // cannot be read. Safe off the GUI thread.
    static QImage ReadPreviewPicture(const QString &fileName, int height);

    // What the dialog does with the user's actions.
    void SelectPicture();
    void PictureChosen(const QString &fileName);
    void HistoryRowClicked(int row);
    void StretchModeChanged();
    void FixWidthChanged();
    void FixWidthEditingFinished();

    // The entry of the selected row; null for row 0 or no selection.
    TMdrBkgndHistoryItem *SelectedEntry() const;
    bool FixWidthChangedFlag() const { return FFixWidthChanged; }

    TNotifyEvent OnBackgroundModified;
    TNotifyEvent OnApplySettings;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Translate();
    void Modified();
    void SetValues(int fixLeft, int fixRight, int mode, const QString &fileName);
    void StoreValuesInSelectedEntry();
    TBkgndPicStretchMode StretchMode() const;
    void ShowPreview();
    void RepaintPreview();

    TfmBackgroundCenter *FCenter;
    std::unique_ptr<TMdrBkgndHistoryItem> FHistory;
    bool FFixWidthChanged = false;
    QString FOpenFolder;
    QGroupBox *FPlayPanelGroup;
    QGroupBox *FFixAreaGroup;
    QLabel *FLeftLabel;
    QLabel *FRightLabel;
    QLabel *FZoomLabel;
    // The picture of the preview and the identity of its file.
    QImage FPreviewPicture;
    QString FPreviewSource;
    // Last, so that it goes first: no read outlives the dialog.
    std::unique_ptr<TUltraLatestJob> FPreviewReader;
};

TfmBkgndDIY *BkgndDIY();
// Creates the single instance on the first call and loads its history;
// later calls return it. It is freed when the application quits.
TfmBkgndDIY *CreateBkgndDIY();
void FreeBkgndDIY();
