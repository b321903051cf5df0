/*
 * Shows the playing song's lyric in step with the audio, on its own paint box or on one lent by
 * another widget. LoadLyric parses a file into FLines and starts the frames; DrawFrame repaints
 * the target, whose paint event eventFilter catches and hands to PaintTarget. That draws the
 * picture into FBuffer, asking the owner for the position through OnGetAudioPos, and copies it
 * over. FActionMode, the playing entry and FLines decide between lyric, prompt and notice. Hiding
 * the target stops the timer but leaves FDrawing set, so showing it resumes the frames.
 */
#include "nowplaying/widgets/LyricShow.h"

#include "controls/KitFonts.h"
#include "controls/UltraFormMagnet.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/UltraTranslation.h"
#include "foundation/widgets/UltraFormState.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "foundation/widgets/UltraWindowPlace.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricFormTexts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Masks the value to its low 24 bits, so a flag in the high byte cannot reach the colour
// conversion.
QColor lineColor(TColor color)
{
    return Color32ToQColor(WinColorToColor32(TColor(quint32(color) & 0xFFFFFF)));
}

std::unique_ptr<TUltraTranslator> newLyricShowTranslator()
{
    return NewLyricFormTranslator(
        QStringLiteral("fmLyricShow"),
        {
            {"Caption", "Lyric Show - Rendo Player", "歌词秀 - Rendo Player"},
            {"actSmartAddLyric", "Add Lyric", "添加歌词"},
            {"actReSearchLyric", "ReSearch Lyric", "重新搜索歌词"},
            {"actAddLocalLyric", "Add Lyric File", "添加歌词文件"},
            {"actSearchLyricInWeb", "Search Lyric from WWW", "从网上搜索歌词"},
            {"actSetStayOnTop", "Stay on Top", "总在最前"},
            {"actSetAlphaBlend", "Alpha Blend", "半透明"},
            {"LyricSongInfoTitle", "Song: %s", "歌曲：%s"},
            {"LyricArtistInfoTitle", "Artist: %s", "歌手：%s"},
            {"LyricClickPromptInfoTitle", "Click here to add a lyric", "点击这里添加歌词"},
            {"OpenTitle_Lyric", "Open Lyric File", "打开歌词文件"},
            {"LyricFilter", "Lyric files (*.lrc);;All files (*)", "歌词文件 (*.lrc);;所有文件 (*)"},
            {"Prompt_InputNewKeyword", "Keyword of the lyric:", "歌词的关键字："},
            {"NoLyric", "No lyric loaded: the playing song's lyric shows here."},
            {"Prompt_NoLyricSite", "No lyric search site is configured."},
        });
}

QString formatted(const QString &format, const QString &value)
{
    return TUltraTextFormat::Format(format, {value});
}

} // namespace

// ---------------------------------------------------------------- normal style for dialogs

TfmLyricShow::TNormalStyleScope::TNormalStyleScope(TfmLyricShow *window) : FWindow(window)
{
    // A topmost window would cover the dialog about to open. With a null window, or one not on
    // top, the scope does nothing.
    if (window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        FWasOnTop = true;
        window->SetStayOnTop(false);
    }
}

TfmLyricShow::TNormalStyleScope::~TNormalStyleScope()
{
    // Undoes just what this scope did. Scopes can nest, as when the selector dialog calls
    // AddLocalLyric: the inner one finds the flag already off and leaves it to the outer one.
    if (FWindow && FWasOnTop)
        FWindow->SetStayOnTop(true);
}

// ---------------------------------------------------------------- the window

TfmLyricShow::TfmLyricShow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , FontName(QStringLiteral("新宋体"))
    , FTexts(newLyricShowTranslator())
    , FIniFile(new TUltraRegIniFile(this))
    , FFormState(new TUltraFormState(this))
    , FMagnet(new TUltraFormMagnet(this))
    , FPaintBox(new QWidget(this))
{
    setObjectName(QStringLiteral("fmLyricShow"));
    FTexts->OnChangeLanguage = [this](TUltraTranslator *) { SetTexts(); };
    resize(280, 360);

    FPaintBox->setObjectName(QStringLiteral("pbLyric"));
    // The picture covers the box whole: nothing is erased under it.
    FPaintBox->setAttribute(Qt::WA_OpaquePaintEvent);
    FPaintBox->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FPaintBox);

    // Must come before SetTexts, which gives the actions their words.
    CreateActions();
    SetTexts();
    connect(FPaintBox, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(FPaintBox);
        menu.addAction(actSmartAddLyric);
        menu.addSeparator();
        menu.addActions({actReSearchLyric, actAddLocalLyric, actSearchLyricInWeb});
        menu.addSeparator();
        menu.addActions({actSetStayOnTop, actSetAlphaBlend});
        menu.exec(FPaintBox->mapToGlobal(pos));
    });

    FFormState->SetRegIniFile(FIniFile);
    FFormState->SetSection(QStringLiteral("LyricFormState"));
    FFormState->SetPosAuto(true);
    // With no place kept, the first showing is in the middle of the screen.
    FFormState->OnRestoreState = [this](TUltraFormState *state) {
        if (!testAttribute(Qt::WA_Moved) && !state->HasSavedState())
            TUltraWindowPlace::CenterOnScreen(*this);
    };
    FMagnet->SetMainFormMagnet(true);
    FMagnet->SetFormGlue(false);
    FMagnet->SetActive(true);

    // DrawFrame sets up its own successor, so a slow frame delays the next one instead of letting
    // them pile up.
    FDrawTimer.setSingleShot(true);
    connect(&FDrawTimer, &QTimer::timeout, this, [this] { DrawFrame(); });
    // The filter stays on the own box for the window's whole life, also while another target is
    // lent, since eventFilter blanks the box then and takes its clicks.
    Attach(FPaintBox);
    FTarget = FPaintBox;
}

TfmLyricShow::~TfmLyricShow()
{
    StopDrawing();
    // A lent box may outlive this window, so its cursor and filter are taken back.
    if (FTarget && FTarget != FPaintBox)
        Detach(FTarget);
}

void TfmLyricShow::CreateActions()
{
    // The object name doubles as the key of the action's text in SetTexts, so the two must stay
    // alike. The slots may ignore the checked argument of triggered, as the first four do.
    const auto action = [this](const char *name, auto slot) {
        auto *a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actSmartAddLyric = action("actSmartAddLyric", [this] { SmartAddLyric(); });
    actReSearchLyric = action("actReSearchLyric", [this] { ReSearchLyric(); });
    actAddLocalLyric = action("actAddLocalLyric", [this] { AddLocalLyric(); });
    actSearchLyricInWeb = action("actSearchLyricInWeb", [this] { SearchLyricInWeb(); });
    actSetStayOnTop = action("actSetStayOnTop", [this](bool checked) { ToggleStayOnTop(checked); });
    actSetAlphaBlend = action("actSetAlphaBlend", [this](bool checked) { ToggleAlphaBlend(checked); });
    actSetStayOnTop->setCheckable(true);
    actSetAlphaBlend->setCheckable(true);
}

QString TfmLyricShow::Text(const char *key) const
{
    return FTexts->GetText(QString::fromLatin1(key));
}

void TfmLyricShow::SetTexts()
{
    setWindowTitle(Text("Caption"));
    for (QAction *action : {actSmartAddLyric, actReSearchLyric, actAddLocalLyric, actSearchLyricInWeb,
                            actSetStayOnTop, actSetAlphaBlend})
        action->setText(Text(action->objectName().toLatin1().constData()));
}

// Gives the form state its options file but applies no fonts or colours; that is the work of
// ApplySettings.
void TfmLyricShow::SetPlayerSettings(TMdrMediaSettings *value)
{
    FPlayerSettings = value;
    FIniFile->SetPath(value ? value->OptionsFileName() : QString());
}

// ---------------------------------------------------------------- target

QWidget *TfmLyricShow::TargetPaintBox() const
{
    // FTarget turns null when a lent box is destroyed, and drawing then falls back to the own box.
    return FTarget ? FTarget.data() : FPaintBox;
}

// Null brings the picture back to the own box. The own box is never detached or attached again
// here, as its filter is permanent.
void TfmLyricShow::SetTargetPaintBox(QWidget *Box)
{
    if (!Box)
        Box = FPaintBox;
    if (FTarget == Box)
        return;
    if (FTarget && FTarget != FPaintBox)
        Detach(FTarget);
    FTarget = Box;
    if (Box != FPaintBox)
        Attach(Box);
    Refresh();
    // A visible target gets frames again.
    if (FDrawing && Box->isVisible() && !FDrawTimer.isActive())
        ScheduleFrame(0);
}

void TfmLyricShow::Attach(QWidget *box)
{
    box->installEventFilter(this);
    box->update();
}

void TfmLyricShow::Detach(QWidget *box)
{
    box->removeEventFilter(this);
    // SetActionMode may have put a pointing hand on the box, which its owner should not keep.
    box->unsetCursor();
    box->update();
}

bool TfmLyricShow::eventFilter(QObject *watched, QEvent *event)
{
    QWidget *target = TargetPaintBox();
    if (watched == target) {
        switch (event->type()) {
        case QEvent::Paint:
            // Qt allows painting on a widget during its paint event, and the filter runs within
            // it. Returning true keeps the widget's own painting from covering the picture.
            PaintTarget(target);
            return true;
        case QEvent::Show:
            // DrawFrame lets the chain end on a hidden target, so it is started again here. The
            // test for a waiting timer leaves a frame already due as it is.
            if (FDrawing && !FDrawTimer.isActive())
                ScheduleFrame(0);
            break;
        case QEvent::Hide:
            // No frames for a target nobody sees.
            FDrawTimer.stop();
            break;
        default:
            break;
        }
    }
    if (watched == FPaintBox && watched != target && event->type() == QEvent::Paint) {
        // Lent to another target: the own box stays blank.
        QPainter(FPaintBox).fillRect(FPaintBox->rect(), lineColor(BkgndColor));
        return true;
    }
    // Clicks count on the own box alone; those on a lent box are left to its owner. The event
    // still goes on to the box.
    if (watched == FPaintBox && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && FActionMode == lamAddLyric)
        SearchLyricInWeb();
    return QWidget::eventFilter(watched, event);
}

void TfmLyricShow::SetDirection(TLyricDrawDirection Value)
{
    FDirection = Value;
    TargetPaintBox()->update();
}

// The mode is set before Refresh, which picks what to draw by it.
void TfmLyricShow::SetActionMode(TLyricActionMode Value)
{
    FActionMode = Value;
    TargetPaintBox()->setCursor(Value == lamAddLyric ? Qt::PointingHandCursor : Qt::ArrowCursor);
    Refresh();
}

// ---------------------------------------------------------------- lyric

bool TfmLyricShow::LoadLyric(const QString &FileName)
{
    // Cleared before the file is checked, so a missing file does not leave the last song's lyric
    // on show. The result says whether the file exists: one that cannot be read still returns
    // true, and the window offers to add a lyric.
    ClearLyric();
    if (!QFileInfo(FileName).isFile())
        return false;
    StopDrawing();
    FLyricFileName = FileName;
    if (ParseLyric(FileName)) {
        SetActionMode(lamDrawLyric);
        StartDrawing();
    } else {
        ShowAddLyric();
    }
    return true;
}

bool TfmLyricShow::ParseLyric(const QString &fileName)
{
    if (IsExiting())
        return false;
    // Emptied before reading, so a failed read leaves no lines from another file.
    FLines.clear();
    QString text;
    if (!ReadLrcFile(fileName, text))
        return false;
    // The parser is given the audio length, so the owner's OnGetAudioLength should already answer
    // for the new song.
    FLines = ParseLrcText(text, LrcTitleOf(fileName), QueryLength());
    const QFontMetrics metrics(LyricFont());
    // The horizontal layout works with these widths, which hold for the present font;
    // ApplySettings measures again after a change.
    MeasureLyricLines(FLines, [&metrics](const QString &title) { return metrics.horizontalAdvance(title); });
    return true;
}

// Leaves FActionMode as it is, so the next picture is the prompt or the notice, depending on the
// mode and the playing entry.
void TfmLyricShow::ClearLyric()
{
    StopDrawing();
    FLyricFileName.clear();
    FLines.clear();
    FFocusedLine = -1;
    ResizeBuffer();
    ClearBuffer();
    TargetPaintBox()->update();
}

void TfmLyricShow::ShowAddLyric()
{
    if (IsExiting())
        return;
    SetActionMode(lamAddLyric);
}

void TfmLyricShow::Refresh()
{
    if (IsExiting())
        return;
    ResizeBuffer();
    // Drawn at once and not just on the coming paint event, so FBuffer and FFocusedLine are up to
    // date even when the target is hidden.
    DrawPicture();
    TargetPaintBox()->update();
}

// The owner answers by writing AudioPosition on the window passed to the hook. It is zeroed first,
// so a missing hook or one that writes nothing reads as 0 and not as the last position.
qint64 TfmLyricShow::QueryPosition()
{
    AudioPosition = 0;
    if (IsExiting())
        return 0;
    if (OnGetAudioPos)
        OnGetAudioPos(this);
    return AudioPosition;
}

// Works like QueryPosition, with AudioLength as the mailbox.
qint64 TfmLyricShow::QueryLength()
{
    AudioLength = 0;
    if (OnGetAudioLength)
        OnGetAudioLength(this);
    return AudioLength;
}

// ---------------------------------------------------------------- frames

void TfmLyricShow::StartDrawing()
{
    FDrawing = true;
    ResizeBuffer();
    ClearBuffer();
    // A delay of 0 runs the first frame from the event loop, after the caller is done.
    ScheduleFrame(0);
}

// Clears the flag as well as the timer; with the timer alone stopped, the next show of the target
// would start the frames again.
void TfmLyricShow::StopDrawing()
{
    FDrawing = false;
    FDrawTimer.stop();
}

void TfmLyricShow::ScheduleFrame(int ms)
{
    // Starting a running timer restarts it, so at most one frame is waiting.
    FDrawTimer.start(ms);
}

void TfmLyricShow::DrawFrame()
{
    if (IsExiting()) {
        StopDrawing();
        return;
    }
    QWidget *target = TargetPaintBox();
    if (!FDrawing || !target->isVisible())
        return; // the target's show starts the frames again
    QElapsedTimer took;
    took.start();
    ResizeBuffer();
    ClearBuffer();
    // repaint paints before it returns, where update would just queue the event, so the time
    // measured includes the drawing.
    target->repaint();
    ++FFrameCount;
    // The time spent is taken off the wait to hold a steady pace. A frame slower than FrameMs
    // makes the difference negative, and the lower limit then still leaves the event loop a gap
    // for input.
    ScheduleFrame(std::clamp(FrameMs - int(took.elapsed()), MinFrameGapMs, MaxFrameGapMs));
}

void TfmLyricShow::ResizeBuffer()
{
    // At least one pixel each way, because a painter cannot begin on an empty image.
    const QSize size = TargetPaintBox()->size().expandedTo(QSize(1, 1));
    // A new image holds undefined pixels, so each caller fills it next, through ClearBuffer or
    // DrawPicture.
    if (FBuffer.size() != size)
        FBuffer = QImage(size, QImage::Format_ARGB32_Premultiplied);
}

void TfmLyricShow::ClearBuffer()
{
    FBuffer.fill(lineColor(BkgndColor));
}

// Draws anew for the moment of painting, so a window uncovered between two frames shows the
// current line. Resizing here catches a target whose size changed since the last frame.
void TfmLyricShow::PaintTarget(QWidget *target)
{
    if (IsExiting())
        return;
    ResizeBuffer();
    DrawPicture();
    QPainter painter(target);
    painter.drawImage(0, 0, FBuffer);
}

void TfmLyricShow::DrawPicture()
{
    ClearBuffer();
    QPainter painter(&FBuffer);
    painter.setFont(LyricFont());
    const bool playing = FPlaylist && FPlaylist->PlayingItem();
    // The prompt names the playing song, so without a playing entry the mode falls through to the
    // general notice. FFocusedLine is -1 whenever no lyric is drawn.
    if (FActionMode == lamAddLyric && playing) {
        FFocusedLine = -1;
        DrawPrompt(painter);
    } else if (FActionMode == lamAddLyric || FLines.empty()) {
        FFocusedLine = -1;
        DrawNoLyric(painter);
    } else if (FDirection == lddVertical) {
        DrawVertical(painter);
    } else {
        DrawHorizontal(painter);
    }
}

// Used for measuring as well as drawing, so that the stored widths fit what is painted. FontStyle
// is a set of bits, tested one by one.
QFont TfmLyricShow::LyricFont() const
{
    return KitFonts::Font(FontName, FontSize, FontStyle & fsBold, FontStyle & fsItalic, FontStyle & fsUnderline,
                          FontStyle & fsStrikeOut);
}

void TfmLyricShow::DrawVertical(QPainter &painter)
{
    FFocusedLine = -1;
    if (FLines.empty())
        return;
    const QFontMetrics metrics(painter.font());
    const int pitch = metrics.height() + 10;
    // The y at which a row stands centred: a buffer 360 high with a pitch of 26 gives 180 - 13 =
    // 167.
    const int middle = FBuffer.height() / 2 - pitch / 2;
    const qint64 position = QueryPosition();
    const TLyricLinePlace place = FindLyricLine(FLines, position);
    const qint64 top = LyricVerticalTop(place, position, pitch, middle);
    const int targetHeight = TargetPaintBox()->height();
    for (size_t j = 0; j < FLines.size(); ++j) {
        const qint64 y = top + qint64(pitch) * qint64(j);
        // Skips rows outside the target, with about a row to spare at both ends. This also keeps
        // far-off values away from the cast to int below.
        if (y + pitch < 0 || y - pitch > targetHeight)
            continue;
        const QString &text = FLines[j].Text;
        const int x = FBuffer.width() / 2 - metrics.horizontalAdvance(text) / 2;
        painter.setPen(lineColor(int(j) == place.Focused ? FocusLineFontColor : NormalLineFontColor));
        // drawText wants the baseline, so the ascent is added to the top of the row.
        painter.drawText(x, int(y) + metrics.ascent(), text);
    }
    FFocusedLine = place.Focused;
}

void TfmLyricShow::DrawHorizontal(QPainter &painter)
{
    FFocusedLine = -1;
    if (FLines.empty())
        return;
    const QFontMetrics metrics(painter.font());
    const int y = FBuffer.height() / 2 - metrics.height() / 2;
    const qint64 position = QueryPosition();
    const TLyricLinePlace place = FindLyricLine(FLines, position);
    const qint64 scroll = LyricHorizontalScroll(FLines, place, position, FBuffer.width() / 2);
    const int targetWidth = TargetPaintBox()->width();
    for (size_t j = 0; j < FLines.size(); ++j) {
        const qint64 x = (j == 0 ? 0 : FLines[j - 1].PrevAllLineWidth) + scroll;
        // Lines wholly left or right of the target are skipped.
        if (x + FLines[j].LineWidth < 0 || x > targetWidth)
            continue;
        painter.setPen(lineColor(int(j) == place.Focused ? FocusLineFontColor : NormalLineFontColor));
        painter.drawText(int(x), y + metrics.ascent(), FLines[j].LineTitle());
    }
    FFocusedLine = place.Focused;
}

void TfmLyricShow::DrawPrompt(QPainter &painter)
{
    const TMdrSimplePlaylistItem *entry = FPlaylist ? FPlaylist->PlayingItem() : nullptr;
    if (!entry)
        return;
    const QFontMetrics metrics(painter.font());
    const int pitch = metrics.height() + 10;
    const QString lines[] = {formatted(Text("LyricSongInfoTitle"), entry->Title),
                             formatted(Text("LyricArtistInfoTitle"), entry->Artist),
                             Text("LyricClickPromptInfoTitle")};
    painter.setPen(lineColor(FocusLineFontColor));
    // Centres the block of three rows: a height of 360 and a pitch of 26 give (360 - 78) / 2 =
    // 141, so the rows stand at 141, 167 and 193. The 3 must match the number of strings above.
    int y = (FBuffer.height() - 3 * pitch) / 2;
    for (const QString &line : lines) {
        painter.drawText((FBuffer.width() - metrics.horizontalAdvance(line)) / 2, y + metrics.ascent(), line);
        y += pitch;
    }
}

void TfmLyricShow::DrawNoLyric(QPainter &painter)
{
    // Not a black box: one line says what shows here.
    painter.setPen(lineColor(NormalLineFontColor));
    // Wrapped inside a margin of 8 pixels left and right, since the translated sentence may be
    // wider than the window.
    painter.drawText(QRect(QPoint(0, 0), FBuffer.size()).adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextWordWrap,
                     Text("NoLyric"));
}

// ---------------------------------------------------------------- settings and window

void TfmLyricShow::ApplySettings()
{
    // Without settings the present font and colours stay, and the rest still measures and redraws.
    if (FPlayerSettings) {
        const TMdrLyricSettings *lyric = FPlayerSettings->LyricSetting;
        FontSize = lyric->FontSize;
        FontName = lyric->FontName;
        FontStyle = lyric->FontStyle;
        FocusLineFontColor = TColor(lyric->FocusLineFontColor & 0xFFFFFF);
        NormalLineFontColor = TColor(lyric->NormalLineFontColor & 0xFFFFFF);
        BkgndColor = TColor(lyric->BkgndColor & 0xFFFFFF);
        // Calls SetStayOnTop and not ToggleStayOnTop, which would write the settings back while
        // they are being read. setChecked below does not emit triggered, so the actions save
        // nothing either.
        SetStayOnTop(lyric->StayOnTop);
        actSetStayOnTop->setChecked(lyric->StayOnTop);
        actSetAlphaBlend->setChecked(lyric->AlphaBlend);
        setWindowOpacity(lyric->AlphaBlend ? AlphaBlendValue : 1.0);
    }
    // The font may have changed, which makes the widths taken in ParseLyric stale.
    if (!FLines.empty()) {
        const QFontMetrics metrics(LyricFont());
        MeasureLyricLines(FLines, [&metrics](const QString &title) { return metrics.horizontalAdvance(title); });
    }
    ResizeBuffer();
    ClearBuffer();
    if (TargetPaintBox()->isVisible())
        TargetPaintBox()->update();
}

void TfmLyricShow::SetStayOnTop(bool value)
{
    // Returning early spares a shown window the hide and show that a change of flags costs.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == value)
        return;
    // Changing the flags hides a shown window.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, value);
    if (shown)
        show();
}

void TfmLyricShow::ShowWindow(bool Visible)
{
    // The owner is called before the window appears, so it can bring the playing song's lyric
    // first.
    if (Visible && FPlaylist && FPlaylist->Playing() && OnShowPlayingLyric)
        OnShowPlayingLyric();
    // Showing or hiding the own box sends it the events by which eventFilter resumes or stops the
    // frames, when it is the target.
    FPaintBox->setVisible(Visible);
    if (Visible) {
        show();
        raise();
        activateWindow();
    } else {
        // Applying the setting is no close by the user: the setting stays.
        hide();
    }
}

void TfmLyricShow::closeEvent(QCloseEvent *event)
{
    if (IsExiting()) {
        // The place is saved before deleteLater, while the window still exists.
        FFormState->SaveState();
        StopDrawing();
        deleteLater();
    } else if (FPlayerSettings && isVisible()) {
        // The user closed the window shown. Saved with the other settings.
        FPlayerSettings->LyricSetting->LyricShowVisible = !FPlayerSettings->LyricSetting->LyricShowVisible;
    }
    event->accept();
}

// True means that a file was chosen, even when there is no playlist to take it; callers use it to
// tell a choice from a cancelled dialog.
bool TfmLyricShow::AddLocalLyric()
{
    QString fileName;
    {
        // The block ends before the file is handed over, so the window is back on top by then, and
        // on the early return too.
        TNormalStyleScope normal(this);
        QFileDialog dialog(this, Text("OpenTitle_Lyric"), QString(), Text("LyricFilter"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("lrc"));
        dialog.setOption(QFileDialog::ReadOnly);
        // Asked for from the mini bar too, while this window is hidden.
        TUltraWindowPlace::CenterOnScreen(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        fileName = dialog.selectedFiles().constFirst();
    }
    if (FPlaylist && QFileInfo(fileName).isFile())
        FPlaylist->SetPlayingLyricFile(fileName);
    return true;
}

// Not a plain query: it also tells the user when no site is set, so call it just before a search.
// The tooltip needs a visible window; OnNotice is called either way.
bool TfmLyricShow::LyricSiteConfigured()
{
    if (!TLyricQuickGetter::ConfiguredSearchUrl().trimmed().isEmpty())
        return true;
    // Said in one line, here and to the owner, rather than doing nothing.
    const QString text = Text("Prompt_NoLyricSite");
    if (isVisible())
        QToolTip::showText(mapToGlobal(rect().center()), text, this);
    if (OnNotice)
        OnNotice(text);
    return false;
}

void TfmLyricShow::SmartAddLyric()
{
    // The order matters: a chosen local file ends it, and the check of the site, with its notice,
    // comes after the file dialog was cancelled.
    if (!AddLocalLyric() && FPlaylist && LyricSiteConfigured())
        FPlaylist->SearchPlayingLyric();
}

void TfmLyricShow::ReSearchLyric()
{
    TMdrSimplePlaylistItem *entry = FPlaylist ? FPlaylist->PlayingItem() : nullptr;
    if (!entry || !LyricSiteConfigured())
        return;
    // The entry can be removed while the dialog is open, so the id is kept in place of the
    // pointer. If it is gone afterwards, nothing is searched.
    const quint64 uid = entry->Uid();
    QString keyword = entry->KeywordForSearch();
    bool confirmed = false;
    {
        TNormalStyleScope normal(this);
        confirmed = TUltraGlobalDialogs::InputQuery(QApplication::applicationName(), Text("Prompt_InputNewKeyword"),
                                                    keyword);
    }
    // The dialog ran its own event loop: the entry is looked up again.
    entry = FPlaylist ? FPlaylist->FindItemByUid(uid) : nullptr;
    if (!confirmed || !entry)
        return;
    entry->SetKeyword(keyword);
    FPlaylist->SearchPlayingLyric();
}

void TfmLyricShow::SearchLyricInWeb()
{
    if (OnSearchLyricInWeb)
        OnSearchLyricInWeb();
}

// The user's way to change the style: applied, stored and saved at once.
void TfmLyricShow::ToggleStayOnTop(bool value)
{
    SetStayOnTop(value);
    if (FPlayerSettings)
        FPlayerSettings->LyricSetting->StayOnTop = value;
    SaveSettings();
}

// Full opacity is 1.0; the setting keeps just on or off, not the degree.
void TfmLyricShow::ToggleAlphaBlend(bool value)
{
    setWindowOpacity(value ? AlphaBlendValue : 1.0);
    if (FPlayerSettings)
        FPlayerSettings->LyricSetting->AlphaBlend = value;
    SaveSettings();
}

// Without settings a toggle still works, but lasts no longer than the window.
void TfmLyricShow::SaveSettings()
{
    if (FPlayerSettings)
        FPlayerSettings->SaveAll();
}
