#pragma once

#include "controls/UltraColor.h"
#include "nowplaying/LrcLyric.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QFont;
class QPainter;
class TMdrMediaSettings;
class TMdrSimplePlaylistManager;
class TUltraFormMagnet;
class TUltraFormState;
class TUltraRegIniFile;
class TUltraTranslator;

// The lyric window: shows the playing song's LRC lyric in time with the
// play position, one line under the other with the current line moving up
// through the middle, or all lines in one row moving left across it. It
// draws into its own paint box or into any widget it is pointed at (the
// play centre's and the mini player's), whose painting it then takes over.
// Without a lyric it shows a prompt to add one. One window per program.
//
// Frames come from a timer on the GUI thread, about 30 a second, and stop
// while the target is hidden.
class TfmLyricShow : public QWidget
{
    Q_OBJECT

public:
    enum TLyricDrawDirection { lddVertical, lddHorizontal };
    enum TLyricActionMode { lamDrawLyric, lamAddLyric };
    // Font style bits as the settings keep them.
    enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

    static constexpr int FrameMs = 33;
    static constexpr int MinFrameGapMs = 30;
    static constexpr int MaxFrameGapMs = 100;
    static constexpr double AlphaBlendValue = 150 / 255.0;

    explicit TfmLyricShow(QWidget *parent = nullptr);
    ~TfmLyricShow() override;

    // The engine whose playing entry the prompt names and whose operations
    // the actions call; the settings of the [Lyrics] section.
    TMdrSimplePlaylistManager *Playlist() const { return FPlaylist; }
    void SetPlaylist(TMdrSimplePlaylistManager *value) { FPlaylist = value; }
    TMdrMediaSettings *PlayerSettings() const { return FPlayerSettings; }
    void SetPlayerSettings(TMdrMediaSettings *value);

    // The picture the lines are drawn into, a copy of what the target shows.
    const QImage &Buffer() const { return FBuffer; }
    QWidget *pbLyric() const { return FPaintBox; }
    QWidget *TargetPaintBox() const;
    // Nullptr gives the window's own paint box back.
    void SetTargetPaintBox(QWidget *Box);
    TLyricDrawDirection Direction() const { return FDirection; }
    void SetDirection(TLyricDrawDirection Value);
    TLyricActionMode ActionMode() const { return FActionMode; }
    void SetActionMode(TLyricActionMode Value);

    // Written by the owner's handlers of OnGetAudioPos and OnGetAudioLength.
    qint64 AudioPosition = 0;
    qint64 AudioLength = 0;
    std::function<void(TfmLyricShow *Sender)> OnGetAudioPos;
    std::function<void(TfmLyricShow *Sender)> OnGetAudioLength;
    // The play centre: opens the lyric search page of the playing entry, and
    // shows the playing entry's lyric.
    std::function<void()> OnSearchLyricInWeb;
    // A line to tell the user (a command that cannot run here).
    std::function<void(const QString &text)> OnNotice;
    std::function<void()> OnShowPlayingLyric;

    int FontSize = 11;
    QString FontName;
    unsigned FontStyle = 0;
    TColor FocusLineFontColor = 0xE000;
    TColor NormalLineFontColor = clGreen;
    TColor BkgndColor = clBlack;

    TUltraFormState *FormState() const { return FFormState; }

    // Shows FileName: false when it does not exist. A file that cannot be
    // read shows the prompt instead.
    bool LoadLyric(const QString &FileName);
    // Forgets the lyric and blanks the picture.
    void ClearLyric();
    void ShowAddLyric();
    // Font, colours, stay-on-top and alpha blending from the settings.
    void ApplySettings();
    // Shows and raises the window, or hides it. Only the user's close of
    // the shown window flips the setting LyricShowVisible.
    void ShowWindow(bool Visible);
    // Asks for a lyric file and hands it to the engine as the playing
    // entry's lyric; false when the user cancelled.
    bool AddLocalLyric();
    void Refresh();

    const QString &LyricFileName() const { return FLyricFileName; }
    const TLyricLines &Lines() const { return FLines; }
    // Frames come while a lyric is shown and the target is visible.
    bool Drawing() const { return FDrawing; }
    bool FrameTimerActive() const { return FDrawTimer.isActive(); }
    int FrameCount() const { return FFrameCount; }
    // The highlighted line of the last picture; -1 for none.
    int FocusedLine() const { return FFocusedLine; }
    // The font the lines are drawn in.
    QFont LyricFont() const;

    // While alive the window is not on top of others, so that a dialog
    // opened meanwhile is not hidden behind it.
    class TNormalStyleScope
    {
    public:
        explicit TNormalStyleScope(TfmLyricShow *window);
        ~TNormalStyleScope();
        TNormalStyleScope(const TNormalStyleScope &) = delete;
        TNormalStyleScope &operator=(const TNormalStyleScope &) = delete;

    private:
        QPointer<TfmLyricShow> FWindow;
        bool FWasOnTop = false;
    };

    QAction *actSmartAddLyric;
    QAction *actReSearchLyric;
    QAction *actAddLocalLyric;
    QAction *actSearchLyricInWeb;
    QAction *actSetStayOnTop;
    QAction *actSetAlphaBlend;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateActions();
    void SetTexts();
    QString Text(const char *key) const;
    void SetStayOnTop(bool value);
    void SmartAddLyric();
    void ReSearchLyric();
    void SearchLyricInWeb();
    void ToggleStayOnTop(bool value);
    void ToggleAlphaBlend(bool value);
    void SaveSettings();

    bool ParseLyric(const QString &fileName);
    qint64 QueryPosition();
    qint64 QueryLength();
    void StartDrawing();
    void StopDrawing();
    void ScheduleFrame(int ms);
    void DrawFrame();
    void ResizeBuffer();
    void ClearBuffer();
    // The whole picture of the current mode into the buffer.
    void DrawPicture();
    void DrawVertical(QPainter &painter);
    void DrawHorizontal(QPainter &painter);
    void DrawPrompt(QPainter &painter);
    // With no lyric to draw: the line that says what would show.
    void DrawNoLyric(QPainter &painter);
    // False, told in one line, when no lyric site is configured.
    bool LyricSiteConfigured();
    void PaintTarget(QWidget *target);
    void Attach(QWidget *box);
    void Detach(QWidget *box);

    TMdrSimplePlaylistManager *FPlaylist = nullptr;
    TMdrMediaSettings *FPlayerSettings = nullptr;
    std::unique_ptr<TUltraTranslator> FTexts;
    TUltraRegIniFile *FIniFile;
    TUltraFormState *FFormState;
    TUltraFormMagnet *FMagnet;
    QWidget *FPaintBox;
    QPointer<QWidget> FTarget;
    QImage FBuffer;
    TLyricDrawDirection FDirection = lddVertical;
    TLyricActionMode FActionMode = lamDrawLyric;
    QString FLyricFileName;
    TLyricLines FLines;
    QTimer FDrawTimer;
    bool FDrawing = false;
    int FFrameCount = 0;
    int FFocusedLine = -1;
};
