#pragma once

#include "foundation/UltraTranslation.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TfmPlayCenter;
class TMdrMediaSettings;
class TMdrSimplePlaylistManager;
class TUltraFormMagnet;
class TUltraFormState;
class TUltraRegIniFile;
class TUltraTransButton;

// The borderless bar that stands in for the main window when the user
// shrinks the program: the playing song's title and position, or its lyric
// scrolling sideways, the play centre's transport actions, and dropped files
// added to the now-playing list. It is moved by the window system's own move
// and kept above other windows where the window system allows it (Wayland
// places it itself and may ignore the hint).
class TfmMiniPlayCenter : public QWidget
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TfmMiniPlayCenter *sender)>;
    enum TMiniPlayBarPanelType { pbptSongInfo, pbptLyric };

    static constexpr int BarWidth = 450;
    static constexpr int BarHeight = 26;
    static constexpr int AlwaysTopMs = 1000;
    static constexpr int HoverResetMs = 500;

    explicit TfmMiniPlayCenter(QWidget *parent = nullptr);
    ~TfmMiniPlayCenter() override;

    QToolButton *btnLogo;
    TUltraTransButton *btnPrev;
    TUltraTransButton *btnPlay;
    TUltraTransButton *btnPause;
    TUltraTransButton *btnNext;
    QToolButton *btnSendSong;
    QToolButton *btnRing;
    QWidget *pnlSongInfo;
    QLabel *lbSongTitle;
    QLabel *lbSongTime;
    QWidget *pnlLyric;
    QWidget *pbLyric;
    QToolButton *btnSwitchAlpha;
    QToolButton *btnRestore;
    QToolButton *btnClose;
    QTimer *tmHideSearchBar;
    QTimer *tmAlwayTop;

    QAction *actClose;
    QAction *actSwitchToAlphaBlend;
    QAction *actSwitchToNormalBlend;
    QAction *actRestore;
    QAction *actMinimize;
    QAction *actShowLyric;
    QMenu *pmMiniPlayer;
    // The lyric window's own commands, while it exists.
    QMenu *miLyricShow;
    QAction *miSetAlpha;

    TfmPlayCenter *PlayCenter() const { return FPlayCenter; }
    TMdrSimplePlaylistManager *Playlist() const;
    TMdrMediaSettings *Settings() const;
    TUltraFormState *FormState() const { return FFormState; }
    // The settings file the bar's placement and shown flag go to.
    void SetSettingsFile(TUltraRegIniFile *file);

    // The bar is to be shown with the main window hidden.
    bool FirstShowed = false;
    TMiniPlayBarPanelType PanelType() const { return FPanelType; }
    void SetPanelType(TMiniPlayBarPanelType value);
    bool AlwaysOnTop() const { return FAlwaysOnTop; }
    bool Hovering() const { return FHovering; }

    TNotifyEvent OnHideMiniBar;
    TNotifyEvent OnRestore;
    TNotifyEvent OnClickPlay;
    // The logo's page; none opened when not set.
    std::function<void()> OnOpenHomePage;

    void AttachPlayCenter(TfmPlayCenter *center);
    void ResetPosition();
    void ShowBar();
    void ShowPlayingSongTitle();
    void ShowPosition();
    void ShowReadyToPlayTitle();
    void Reset();
    void SetTexts(const QString &title, const QString &time);
    void ApplyAlphaBlendSettings();
    void UpdateLyricPanel();
    void SaveFormState();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString Text(const char *key) const;
    void Translate();
    void CreateActions();
    void CreateLayout();
    void ShowPanel();
    void StayOnTop();
    void SetAlphaBlend(bool used);
    void BindTransport();
    void HoverTick();

    TUltraTranslator FTexts;
    QPointer<TfmPlayCenter> FPlayCenter;
    TUltraFormState *FFormState;
    TUltraFormMagnet *FMagnet;
    TMiniPlayBarPanelType FPanelType = pbptSongInfo;
    bool FAlwaysOnTop = true;
    bool FHovering = false;
    // A left press on the bar: a click until the pointer went
    // MoveStartDistance pixels, then a move of the bar.
    struct TDragState
    {
        bool Pressed = false;
        bool Moving = false;
        QPoint PressPoint;
        // The pointer's place within the bar.
        QPoint Grip;
    };
    static constexpr int MoveStartDistance = 5;
    TDragState FDrag;
};
