#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class TUltraStringTree;
class TfmLyricShow;
class TLyricUrlItem;
class TMdrMediaSettings;
class TMdrSimplePlaylistManager;
class TUltraTranslator;

// "Download Lyric": lists the lyric links a search found and lets the user
// pick one. Left alone, it takes the focused link when the countdown ends.
// One dialog per program, kept once made; closing it only hides it.
class TfmLyricSelector : public QDialog
{
    Q_OBJECT

public:
    static constexpr int DefaultCountDownMs = 15000;

    explicit TfmLyricSelector(QWidget *parent = nullptr);
    ~TfmLyricSelector() override;

    // Shows Links (the children) modally with the first one focused. True
    // when one was chosen, by the user or by the countdown; ChosenIndex
    // then names it.
    bool Execute(const TLyricUrlItem &Links);
    // Lists Links and focuses the first one without showing anything.
    void FocusFirst(const TLyricUrlItem &Links);
    int ChosenIndex() const { return FChosenIndex; }
    bool Executing() const { return FExecuting; }

    // How long the dialog waits before it takes the focused link.
    int CountDownMs = DefaultCountDownMs;

    // The settings the check box writes, the engine it tells, the lyric
    // window that stays behind the dialog and adds a local lyric.
    TMdrMediaSettings *PlayerSettings = nullptr;
    TMdrSimplePlaylistManager *Playlist = nullptr;
    QPointer<TfmLyricShow> LyricShow;
    // The play centre's lyric search page of the playing entry.
    std::function<void()> OnSearchLyricInWeb;

    QLabel *lbCountDown;
    TUltraStringTree *treeLyrics;
    QCheckBox *cbAutoDownNextTime;
    QLabel *lbSearchLyric;
    QPushButton *btnAddLocalLyric;
    QPushButton *btnDownload;
    QPushButton *btnCancel;
    QTimer tmAutoHide;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SetTexts();
    QString Text(const char *key) const;
    void FillTree(const TLyricUrlItem &Links);
    int FocusedRow() const;
    void CountDownTick();
    void AutoDownNextTimeClick(bool checked);
    void AddLocalLyricClick();

    std::unique_ptr<TUltraTranslator> FTexts;
    QElapsedTimer FCountDownStart;
    int FChosenIndex = -1;
    bool FExecuting = false;
};

// Makes the one dialog the chooser of every lyric getter; call once, in the
// GUI thread of a program with widgets. The dialog is made on first use.
void InstallLyricSelector();
// The one dialog, made when missing.
TfmLyricSelector *LyricSelector();
// Frees the dialog (at the end of the program).
void FreeLyricSelector();
