/*
 * Builds the always-on-top mini player bar and feeds it from an attached play centre. Playlist and
 * settings are reached through FPlayCenter, so without one the bar shows empty texts and unbound
 * transport buttons. AttachPlayCenter sets the position, menu and button actions; ShowBar then
 * shows or hides the bar according to FirstShowed. One panel is visible at a time, the song's
 * title and time or the lyric, and UpdateLyricPanel chooses between them. Transparency and lyric
 * commands write the settings first, then redraw the bar from what the settings hold. Mouse
 * handling tells a click from a drag by the distance the pointer went.
 */
#include "nowplaying/widgets/MiniPlayCenterWnd.h"

#include "controls/GlobalResource.h"
#include "controls/UltraElidedLabel.h"
#include "controls/UltraFormMagnet.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraTransButton.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/widgets/UltraFormState.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "playback/PlayCore.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {

// The side of the bar's square buttons, inside its border.
constexpr int MiniButtonSide = TfmMiniPlayCenter::BarHeight - 4;

// A picture scaled to height for the screen's pixels, so that it is sharp
// at any scale.
QImage miniPicture(const QImage &picture, int height, qreal ratio)
{
    // A picture that is null is handed back as it is, so the scaling below only sees real pixels.
    if (picture.isNull())
        return picture;
    // The width shrinks in step with the height. At ratio 1.5 a height of 20 gives 30 real pixels,
    // and setting the ratio on the result makes it lay out as 20 again.
    QImage scaled =
        picture.convertToFormat(QImage::Format_ARGB32).scaledToHeight(qRound(height * ratio), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

// The glyph is scaled for the parent's pixel ratio at the moment the button is made; it is not
// scaled again here when the ratio changes later.
TUltraTransButton *newMiniTransButton(QWidget *parent, const char *name, const char *picture)
{
    auto *button = new TUltraTransButton(parent);
    button->setObjectName(QLatin1String(name));
    button->SetTransparent(true);
    QImage strip;
    TUltraGraphicUtils::LoadPictureFromFile(
        GetResourceFile(QStringLiteral("Images/PlayPanel/") + QLatin1String(picture)), strip);
    // The strip's round buttons are larger than the bar: they shrink whole.
    button->SetGlyph(miniPicture(strip, MiniButtonSide, parent->devicePixelRatioF()));
    button->setFixedSize(MiniButtonSide, MiniButtonSide);
    return button;
}

// Fixes the height only, so that the width can follow a caption whose length changes with the
// language. Without a focus policy a click leaves the keyboard focus where it was.
QToolButton *newMiniSpeedButton(QWidget *parent, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(MiniButtonSide);
    return button;
}

// A square button showing only its picture; its action's caption is its tip.
QToolButton *newMiniIconButton(QWidget *parent, const char *name, const QIcon &icon)
{
    QToolButton *button = newMiniSpeedButton(parent, name);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(icon);
    // Leaves 3 pixels free on each side of the picture.
    button->setIconSize(QSize(MiniButtonSide - 6, MiniButtonSide - 6));
    button->setFixedWidth(MiniButtonSide);
    return button;
}

// Half a disc filled: the bar seen through or not.
QIcon transparencyIcon(const QColor &ink)
{
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 5 wide and centred on the outline, so the ring covers 3.5 to 60.5 of the 64
    // pixels and is not cut off at the edge.
    painter.setPen(QPen(ink, 5));
    painter.drawEllipse(QRectF(6, 6, 52, 52));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // Angles count in sixteenths of a degree, counterclockwise from three o'clock: starting at 90
    // degrees and spanning 180 fills the left half.
    painter.drawPie(QRectF(6, 6, 52, 52), 90 * 16, 180 * 16);
    // Painting must be over before the pixmap is copied into the icon.
    painter.end();
    return QIcon(picture);
}

} // namespace

// Members are built in the order the class declares them, not the order listed here, so the class
// must declare pnlSongInfo before its two labels and pnlLyric before pbLyric. The actions do not
// exist until CreateActions runs in the body.
TfmMiniPlayCenter::TfmMiniPlayCenter(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , btnLogo(newMiniIconButton(this, "btnLogo", QIcon(GetResourceFile(QStringLiteral("Images/Kavo.png")))))
    , btnPrev(newMiniTransButton(this, "btnPrev", "Prev.png"))
    , btnPlay(newMiniTransButton(this, "btnPlay", "Play.png"))
    , btnPause(newMiniTransButton(this, "btnPause", "Pause.png"))
    , btnNext(newMiniTransButton(this, "btnNext", "Next.png"))
    , btnSendSong(newMiniSpeedButton(this, "btnSendSong"))
    , btnRing(newMiniSpeedButton(this, "btnRing"))
    , pnlSongInfo(new QWidget(this))
    , lbSongTitle(new TUltraElidedLabel(pnlSongInfo))
    , lbSongTime(new QLabel(pnlSongInfo))
    , pnlLyric(new QWidget(this))
    , pbLyric(new QWidget(pnlLyric))
    , btnSwitchAlpha(newMiniIconButton(this, "btnSwitchAlpha", transparencyIcon(palette().color(QPalette::ButtonText))))
    , btnRestore(newMiniIconButton(this, "btnRestore", style()->standardIcon(QStyle::SP_TitleBarNormalButton)))
    , btnClose(newMiniSpeedButton(this, "btnClose"))
    , tmHideSearchBar(new QTimer(this))
    , tmAlwayTop(new QTimer(this))
    , FTexts(QStringLiteral("fmMiniPlayCenter"), GlobalLangDispatcher())
    , FFormState(new TUltraFormState(this))
{
    setObjectName(QStringLiteral("fmMiniPlayCenter"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing the bar never ends the program, even with every window hidden.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAcceptDrops(true);
    // Without tracking, move events come only while a button is down, and mouseMoveEvent would not
    // notice a pointer that merely hovers.
    setMouseTracking(true);
    // Each row gives a key, the English text and, except for the last, the Chinese one. The %s of
    // ReadyPlayFmtStr takes the song title in ShowReadyToPlayTitle, so every wording of it has to
    // keep that place.
    FTexts.AddTexts({
        {"Caption", "Mini Player", "迷你播放条"},
        {"Hint_Restore", "Double click change back main window", "双击切换回主窗口"},
        {"btnSendSong", "Send", "发送"},
        {"btnRing", "Ring", "铃声"},
        {"actClose", "Close Mini Player", "关闭迷你播放条"},
        {"actSwitchAlpha", "Transparent Window", "透明窗口"},
        {"actRestore", "Show Main Window", "显示主窗口"},
        {"actMinimize", "Minimize Window", "最小化窗口"},
        {"actShowLyric", "Show/Hide Lyric Show", "显示/隐藏歌词秀"},
        {"miLyricShow", "Lyric Show", "歌词秀"},
        {"ReadyPlayFmtStr", "Click play: %s", "点击播放：%s"},
        {"Hint_Logo", "Rendo Player on the web"},
    });
    FTexts.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    pnlSongInfo->setObjectName(QStringLiteral("pnlSongInfo"));
    lbSongTitle->setObjectName(QStringLiteral("lbSongTitle"));
    lbSongTime->setObjectName(QStringLiteral("lbSongTime"));
    pnlLyric->setObjectName(QStringLiteral("pnlLyric"));
    pbLyric->setObjectName(QStringLiteral("pbLyric"));
    tmHideSearchBar->setObjectName(QStringLiteral("tmHideSearchBar"));
    tmHideSearchBar->setInterval(HoverResetMs);
    connect(tmHideSearchBar, &QTimer::timeout, this, [this] { HoverTick(); });
    tmAlwayTop->setObjectName(QStringLiteral("tmAlwayTop"));
    tmAlwayTop->setInterval(AlwaysTopMs);
    // Hiding the bar with hide() leaves this timer running, so each tick asks for visibility
    // first; otherwise StayOnTop could bring a hidden bar back through its show().
    connect(tmAlwayTop, &QTimer::timeout, this, [this] {
        if (isVisible())
            StayOnTop();
    });
    // The labels and the lyric let the bar's own clicks through to it.
    for (QWidget *part : {static_cast<QWidget *>(lbSongTitle), static_cast<QWidget *>(lbSongTime), pbLyric})
        part->installEventFilter(this);

    // Must come before Translate and Reset below: both write to the actions and to miSetAlpha,
    // which are made here.
    CreateActions();
    CreateLayout();
    setFixedSize(BarWidth, BarHeight);
    // Dragged near the main window or the screen's edge, the bar docks there
    // and moves along with the main window.
    FMagnet = new TUltraFormMagnet(this);
    FMagnet->SetMainFormMagnet(true);
    FMagnet->SetFormGlue(true);
    FMagnet->SetActive(true);
    Translate();
    Reset();
}

// The body runs while the child widgets still exist, as QWidget deletes them only afterwards, so
// pbLyric can still be compared and released here.
TfmMiniPlayCenter::~TfmMiniPlayCenter()
{
    // The lyric window draws into pbLyric; give it its own box back first.
    if (FPlayCenter && FPlayCenter->LyricWindow() && FPlayCenter->LyricWindow()->TargetPaintBox() == pbLyric)
        FPlayCenter->RestoreLyricWindowTarget();
}

QString TfmMiniPlayCenter::Text(const char *key) const
{
    return FTexts.GetText(QString::fromLatin1(key));
}

// Makes the actions, the context menu and the button connections. The menu itself stays empty
// until AttachPlayCenter fills it, and captions come from Translate.
void TfmMiniPlayCenter::CreateActions()
{
    const auto action = [this](const char *name) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actClose = action("actClose");
    actSwitchToAlphaBlend = action("actSwitchToAlphaBlend");
    actSwitchToNormalBlend = action("actSwitchToNormalBlend");
    actRestore = action("actRestore");
    actMinimize = action("actMinimize");
    actShowLyric = action("actShowLyric");
    // Shared by actClose and actRestore: both only call the owner's handler, and hiding the bar is
    // left to it. Neither goes through closeEvent.
    const auto restore = [this] {
        if (OnRestore)
            OnRestore(this);
    };
    connect(actClose, &QAction::triggered, this, restore);
    connect(actRestore, &QAction::triggered, this, restore);
    // A plain hide keeps FirstShowed as it is, so the next ShowBar can show the bar again;
    // closeEvent, in contrast, clears it.
    connect(actMinimize, &QAction::triggered, this, [this] { hide(); });
    connect(actSwitchToAlphaBlend, &QAction::triggered, this, [this] { SetAlphaBlend(true); });
    connect(actSwitchToNormalBlend, &QAction::triggered, this, [this] { SetAlphaBlend(false); });
    // The flag is flipped and saved first because UpdateLyricPanel reads it back from the settings
    // to choose the panel.
    connect(actShowLyric, &QAction::triggered, this, [this] {
        if (TMdrMediaSettings *settings = Settings()) {
            settings->LyricSetting->LyricInMiniBarVisible = !settings->LyricSetting->LyricInMiniBarVisible;
            settings->SaveAll();
        }
        UpdateLyricPanel();
    });
    pmMiniPlayer = new QMenu(this);
    pmMiniPlayer->setObjectName(QStringLiteral("pmMiniPlayer"));
    miLyricShow = new QMenu(this);
    miLyricShow->setObjectName(QStringLiteral("miLyricShow"));
    // The lyric window is made on first use, so its commands are looked up
    // each time the menu opens.
    connect(pmMiniPlayer, &QMenu::aboutToShow, this, [this] {
        // Emptied on each opening, or one more separator would be left behind every time. With no
        // lyric window the submenu stays empty and its entry is disabled.
        miLyricShow->clear();
        TfmLyricShow *lyric = FPlayCenter ? FPlayCenter->LyricWindow() : nullptr;
        miLyricShow->menuAction()->setEnabled(lyric != nullptr);
        if (!lyric)
            return;
        miLyricShow->addAction(lyric->actSmartAddLyric);
        miLyricShow->addSeparator();
        miLyricShow->addActions({lyric->actReSearchLyric, lyric->actAddLocalLyric});
    });
    // Has neither text nor target yet; ApplyAlphaBlendSettings gives it both and exchanges them
    // whenever the transparency changes.
    miSetAlpha = new QAction(this);
    miSetAlpha->setObjectName(QStringLiteral("miSetAlpha"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the bar's own coordinates, while popup wants screen coordinates.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pmMiniPlayer->popup(mapToGlobal(at)); });

    // The buttons keep their pictures: their actions lend them tips and
    // clicks.
    connect(btnRestore, &QToolButton::clicked, actRestore, &QAction::trigger);
    // The choice rests on the setting and not on the button's checked state, which a checkable
    // button has already flipped by the time it reports the click. ApplyAlphaBlendSettings then
    // sets the check mark from the setting.
    connect(btnSwitchAlpha, &QToolButton::clicked, this, [this] {
        const TMdrMediaSettings *settings = Settings();
        const bool used = settings && settings->GeneralSetting->MiniPlayerAlphaBlendWindowUsed;
        (used ? actSwitchToNormalBlend : actSwitchToAlphaBlend)->trigger();
    });
    connect(btnClose, &QToolButton::clicked, actMinimize, &QAction::trigger);
    connect(btnLogo, &QToolButton::clicked, this, [this] {
        if (OnOpenHomePage)
            OnOpenHomePage();
    });
    // The play centre's commands of the playing song: they name the song
    // the events carry.
    const auto run = [this](QAction *TfmPlayCenter::*action) {
        if (FPlayCenter)
            (FPlayCenter->*action)->trigger();
    };
    // The action is passed as a pointer to a member and looked up at the click, because the play
    // centre is attached only after these connections are made.
    connect(btnSendSong, &QToolButton::clicked, this, [run] { run(&TfmPlayCenter::actSendPlayingSong); });
    connect(btnRing, &QToolButton::clicked, this, [run] { run(&TfmPlayCenter::actSetPlayingSongRing); });
}

void TfmMiniPlayCenter::CreateLayout()
{
    auto *info = new QHBoxLayout(pnlSongInfo);
    info->setContentsMargins(2, 0, 2, 0);
    info->addWidget(lbSongTitle, 1);
    info->addWidget(lbSongTime);
    // The time keeps the width it asks for, and the title, which has the stretch, gives way when
    // space runs short.
    lbSongTime->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Plain text keeps a title that happens to contain markup from being laid out as rich text.
    lbSongTitle->setTextFormat(Qt::PlainText);
    lbSongTime->setTextFormat(Qt::PlainText);
    auto *lyric = new QHBoxLayout(pnlLyric);
    lyric->setContentsMargins(0, 0, 0, 0);
    lyric->addWidget(pbLyric);
    auto *bar = new QHBoxLayout(this);
    // Two pixels above and two below are the 4 that MiniButtonSide takes off the bar's height;
    // change them together.
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(1);
    bar->addWidget(btnLogo);
    for (QWidget *button : {btnPrev, btnPlay, btnPause, btnNext})
        bar->addWidget(button);
    // Both panels have the same stretch, but ShowPanel hides one of them, so the visible one gets
    // all the width the buttons leave.
    bar->addWidget(pnlSongInfo, 1);
    bar->addWidget(pnlLyric, 1);
    for (QWidget *button : {btnSendSong, btnRing, btnSwitchAlpha, btnRestore, btnClose})
        bar->addWidget(button);
    btnClose->setText(QStringLiteral("X"));
}

// Runs once from the constructor and again on each language change. A song title already shown is
// left as it stands.
void TfmMiniPlayCenter::Translate()
{
    setWindowTitle(Text("Caption"));
    actClose->setText(Text("actClose"));
    actSwitchToAlphaBlend->setText(Text("actSwitchAlpha"));
    actSwitchToNormalBlend->setText(Text("actSwitchAlpha"));
    actRestore->setText(Text("actRestore"));
    actMinimize->setText(Text("actMinimize"));
    actShowLyric->setText(Text("actShowLyric"));
    miLyricShow->setTitle(Text("miLyricShow"));
    btnSendSong->setText(Text("btnSendSong"));
    btnRing->setText(Text("btnRing"));
    btnClose->setText(QStringLiteral("X"));
    // The tips are copies of action captions, so they must be set after the actions got their new
    // texts above.
    btnClose->setToolTip(actMinimize->text());
    btnRestore->setToolTip(actRestore->text());
    btnLogo->setToolTip(Text("Hint_Logo"));
    pnlSongInfo->setToolTip(Text("Hint_Restore"));
    // Refreshes the tip of btnSwitchAlpha and the text of miSetAlpha, which are copied from the
    // two transparency actions.
    ApplyAlphaBlendSettings();
}

// Null as long as no play centre is attached, so callers test the result before use; the same
// holds for Settings.
TMdrSimplePlaylistManager *TfmMiniPlayCenter::Playlist() const
{
    return FPlayCenter ? FPlayCenter->Playlist() : nullptr;
}

TMdrMediaSettings *TfmMiniPlayCenter::Settings() const
{
    return FPlayCenter ? FPlayCenter->Settings() : nullptr;
}

void TfmMiniPlayCenter::SetSettingsFile(TUltraRegIniFile *file)
{
    FFormState->SetRegIniFile(file);
}

// FPlayCenter has to be set first, since Reset and ApplyAlphaBlendSettings read the actions and
// settings through it. A null centre unbinds the transport buttons, clears the texts and makes the
// bar opaque.
void TfmMiniPlayCenter::AttachPlayCenter(TfmPlayCenter *center)
{
    FPlayCenter = center;
    FFormState->SetSection(QStringLiteral("MiniPlayerFormState"));
    FirstShowed = true;
    ResetPosition();
    Reset();
    ApplyAlphaBlendSettings();
    setFixedHeight(BarHeight);
    if (!center)
        return;
    // Cleared first so that attaching again does not list the commands twice. The bar's own
    // actions have the bar as parent, not this menu, and so survive the clearing.
    pmMiniPlayer->clear();
    pmMiniPlayer->addActions({actRestore, actMinimize});
    pmMiniPlayer->addSeparator();
    pmMiniPlayer->addActions({center->actPlay, center->actPause, center->actPrev, center->actNext});
    pmMiniPlayer->addSeparator();
    pmMiniPlayer->addAction(actShowLyric);
    pmMiniPlayer->addMenu(miLyricShow);
    pmMiniPlayer->addSeparator();
    pmMiniPlayer->addAction(miSetAlpha);
    pmMiniPlayer->addSeparator();
    pmMiniPlayer->addAction(actClose);
}

void TfmMiniPlayCenter::ResetPosition()
{
    // At the top right of the screen's free area, clear of its panels.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // The 100 keeps a gap to the right edge. With a free area starting at 0 and 1920 wide, a bar
    // 600 wide would go to 1920 - 600 - 100 = 1220.
    move(area.x() + area.width() - width() - 100, area.y());
}

// Pairs each transport button with a member of the play centre rather than with an action, so the
// same table serves any centre. Without one the buttons get a null action.
void TfmMiniPlayCenter::BindTransport()
{
    const std::pair<TUltraTransButton *, QAction * TfmPlayCenter::*> transport[] = {
        {btnPrev, &TfmPlayCenter::actPrev},
        {btnPlay, &TfmPlayCenter::actPlay},
        {btnPause, &TfmPlayCenter::actPause},
        {btnNext, &TfmPlayCenter::actNext},
    };
    for (const auto &[button, action] : transport)
        button->SetAction(FPlayCenter ? FPlayCenter->*action : nullptr);
}

void TfmMiniPlayCenter::Reset()
{
    SetTexts(QString(), QString());
    BindTransport();
    ApplyAlphaBlendSettings();
    // Set directly, as SetPanelType returns early when the type is unchanged and would then leave
    // the panels' visibility unset on the first call.
    FPanelType = pbptSongInfo;
    ShowPanel();
}

void TfmMiniPlayCenter::SetTexts(const QString &title, const QString &time)
{
    lbSongTitle->setText(title);
    lbSongTitle->setToolTip(title);
    lbSongTime->setText(time);
    lbSongTime->setToolTip(time);
    // The lyric hides both labels, so its tip carries their texts. Passing both to one arg() call
    // fills the places in a single pass, and a title containing %2 is not filled a second time.
    pbLyric->setToolTip(QStringLiteral("%1 - %2").arg(title, time));
}

// Shows the bar only while FirstShowed is set and hides it otherwise, so after a close a call to
// this does not bring it back. The lyric panel is chosen last, once the bar is visible.
void TfmMiniPlayCenter::ShowBar()
{
    if (FirstShowed) {
        ShowReadyToPlayTitle();
        show();
        if (FAlwaysOnTop)
            StayOnTop();
        UpdateLyricPanel();
    } else {
        hide();
    }
    TUltraSysUtils::TrimWorkingSet();
}

void TfmMiniPlayCenter::StayOnTop()
{
    // Raised without taking the focus from whatever the user works in.
    if (!windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        // Changing a window flag hides a visible window, hence the show() after it. The
        // constructor already sets this flag, so usually only raise() runs.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
    }
    raise();
}

// Gives "Title - Artist", or the title alone when the artist is empty. The time is blanked until
// ShowPosition writes the next one. With no playing entry the old texts stay.
void TfmMiniPlayCenter::ShowPlayingSongTitle()
{
    const TMdrSimplePlaylistManager *engine = Playlist();
    const TMdrSimplePlaylistItem *entry = engine ? engine->PlayingItem() : nullptr;
    if (!entry)
        return;
    QString title = entry->Title;
    if (!entry->Artist.isEmpty())
        title += QStringLiteral(" - ") + entry->Artist;
    SetTexts(title, QString());
}

void TfmMiniPlayCenter::ShowPosition()
{
    TMdrSimplePlaylistManager *engine = Playlist();
    if (!engine || !engine->PlayingItem())
        return;
    media::TMdrPlayCore *core = engine->PlayCore();
    // With a length of 0 there is no position worth showing, and the time label keeps its text.
    if (core->GetLength() == 0)
        return;
    lbSongTime->setText(TMdrSimplePlaylistManager::FormatTime(core->GetPosition()));
    pbLyric->setToolTip(QStringLiteral("%1 - %2").arg(lbSongTitle->text(), lbSongTime->text()));
}

void TfmMiniPlayCenter::ShowReadyToPlayTitle()
{
    const TMdrSimplePlaylistManager *engine = Playlist();
    // A title already shown is not replaced; only after Reset has emptied the label, or before the
    // first song, does the prompt appear.
    if (!engine || !lbSongTitle->text().isEmpty())
        return;
    const TMdrSimplePlaylistItem *entry = engine->PlayingItem();
    // With no playing entry the prompt names the first one of the list; an empty list leaves the
    // label empty.
    if (!entry && engine->EntryCount() > 0)
        entry = engine->GetPlayItem(0);
    if (entry)
        SetTexts(TUltraTextFormat::Format(Text("ReadyPlayFmtStr"), {entry->Title}), QString());
}

// Brings opacity, button and menu entry in line with the settings. It may run at any time after
// CreateActions, also without settings, when the bar is opaque.
void TfmMiniPlayCenter::ApplyAlphaBlendSettings()
{
    const TMdrMediaSettings *settings = Settings();
    const bool used = settings && settings->GeneralSetting->MiniPlayerAlphaBlendWindowUsed;
    // The settings are read only when used is true, which already implies that they are not null.
    const int value = used ? settings->GeneralSetting->MiniPlayerAlphaBlendValue : 255;
    // The stored value counts from 0 to 255 and is held in that range before scaling: 150 gives
    // about 0.59, and 300 is cut to 255, which gives 1.0.
    setWindowOpacity(qBound(0, value, 255) / 255.0);
    // The action offered is the one that leaves the present state, so the tip, the menu text and
    // the click all lead to the opposite.
    QAction *next = used ? actSwitchToNormalBlend : actSwitchToAlphaBlend;
    btnSwitchAlpha->setToolTip(next->text());
    btnSwitchAlpha->setCheckable(true);
    btnSwitchAlpha->setChecked(used);
    miSetAlpha->setText(next->text());
    // Drops the connection of the previous call. Otherwise the entry would trigger both actions
    // after a change, one undoing the other. A handler connected elsewhere to this action would go
    // with it.
    miSetAlpha->disconnect();
    connect(miSetAlpha, &QAction::triggered, next, &QAction::trigger);
}

// Without settings there is nowhere to keep the choice, and the bar stays opaque.
void TfmMiniPlayCenter::SetAlphaBlend(bool used)
{
    if (TMdrMediaSettings *settings = Settings()) {
        settings->GeneralSetting->MiniPlayerAlphaBlendWindowUsed = used;
        settings->SaveAll();
    }
    ApplyAlphaBlendSettings();
}

// An unchanged type returns early, so repeated calls cost no repaint.
void TfmMiniPlayCenter::SetPanelType(TMiniPlayBarPanelType value)
{
    if (value == FPanelType)
        return;
    FPanelType = value;
    ShowPanel();
}

void TfmMiniPlayCenter::ShowPanel()
{
    pnlSongInfo->setVisible(FPanelType == pbptSongInfo);
    pnlLyric->setVisible(FPanelType == pbptLyric);
    (FPanelType == pbptSongInfo ? pnlSongInfo : pnlLyric)->update();
}

// Falls back to the song panel first, so each early return below leaves a valid display. The lyric
// appears only if its setting is on, a song is playing, the lyric window exists and the entry's
// lyric file is there.
void TfmMiniPlayCenter::UpdateLyricPanel()
{
    SetPanelType(pbptSongInfo);
    const TMdrMediaSettings *settings = Settings();
    TMdrSimplePlaylistManager *engine = Playlist();
    TfmLyricShow *lyric = FPlayCenter ? FPlayCenter->LyricWindow() : nullptr;
    if (!settings || !engine || !lyric || !settings->LyricSetting->LyricInMiniBarVisible || !engine->Playing())
        return;
    const TMdrSimplePlaylistItem *entry = engine->PlayingItem();
    if (!entry || entry->LyricFileName.isEmpty() || !QFileInfo(entry->LyricFileName).isFile())
        return;
    lyric->SetDirection(TfmLyricShow::lddHorizontal);
    // Direction and target are set before the panel becomes visible, so that the lyric window
    // already draws into pbLyric, in one row, when it shows.
    lyric->SetTargetPaintBox(pbLyric);
    SetPanelType(pbptLyric);
}

void TfmMiniPlayCenter::SaveFormState()
{
    const bool maximized = isMaximized();
    FFormState->SetWindowState(maximized ? TUltraFormState::wsMaximized : TUltraFormState::wsNormal);
    // While maximized, bounds already saved are kept, so that the normal size is not overwritten
    // by the maximized one. Only with nothing saved yet are the present bounds stored regardless.
    if (!maximized || !FFormState->HasSavedState()) {
        FFormState->SetLeft(x());
        FFormState->SetTop(y());
        FFormState->SetWidth(width());
        FFormState->SetHeight(height());
    }
    FFormState->SaveState();
    if (TUltraRegIniFile *file = FFormState->RegIniFile())
        file->WriteBoolTo(QStringLiteral("MiniPlayer"), QStringLiteral("FirstShowed"), FirstShowed);
}

// Unless the application object is already being destroyed, a close is refused and turned into a
// hide. FirstShowed then goes false, which keeps ShowBar from showing the bar, and the owner is
// told.
void TfmMiniPlayCenter::closeEvent(QCloseEvent *event)
{
    tmHideSearchBar->stop();
    tmAlwayTop->stop();
    if (QCoreApplication::closingDown()) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
    FirstShowed = false;
    if (OnHideMiniBar)
        OnHideMiniBar(this);
}

void TfmMiniPlayCenter::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Starts the timer again after closeEvent has stopped it.
    if (FAlwaysOnTop)
        tmAlwayTop->start();
}

void TfmMiniPlayCenter::mousePressEvent(QMouseEvent *event)
{
    // The bar is its own drag bar, but a press alone is a click: the move
    // starts only once the pointer went a few pixels with the button down,
    // as a window manager that takes the pointer for a move lets no release
    // or double click through.
    if (event->button() == Qt::LeftButton) {
        // Holds the pressed and moving flags, the press point on screen and the pointer's offset
        // inside the bar. Pressed at (1300, 10) with the bar at (1220, 0), the offset is (80, 10).
        FDrag = {true, false, event->globalPosition().toPoint(), event->globalPosition().toPoint() - pos()};
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TfmMiniPlayCenter::mouseMoveEvent(QMouseEvent *event)
{
    // Only the first move over the bar starts the timer; HoverTick clears the flag again once the
    // pointer has left.
    if (!FHovering) {
        FHovering = true;
        tmHideSearchBar->start();
    }
    if (FDrag.Pressed && (event->buttons() & Qt::LeftButton)) {
        const QPoint global = event->globalPosition().toPoint();
        // The distance is the sum of both directions, so 3 to the right and 2 down count as 5. It
        // is measured from the press point, not from the last move.
        if (!FDrag.Moving && (global - FDrag.PressPoint).manhattanLength() >= MoveStartDistance) {
            FDrag.Moving = true;
            // The window system moves the bar from here, and keeps the pointer.
            if (windowHandle() && windowHandle()->startSystemMove()) {
                // The window system may keep the release for itself, so the press is ended here.
                // Moving stays true until the next press.
                FDrag.Pressed = false;
                event->accept();
                return;
            }
        }
        // Where the window system moves no window (no window manager), the
        // bar follows the pointer itself.
        if (FDrag.Moving) {
            // Subtracting the offset keeps the grabbed spot under the pointer: with an offset of
            // (80, 10), a pointer at (1290, 40) puts the bar at (1210, 30).
            move(global - FDrag.Grip);
            event->accept();
            return;
        }
    }
    QWidget::mouseMoveEvent(event);
}

void TfmMiniPlayCenter::mouseReleaseEvent(QMouseEvent *event)
{
    // Only Pressed is cleared. Moving has to outlast the release, as eventFilter uses it to tell
    // the end of a drag from a click.
    if (event->button() == Qt::LeftButton)
        FDrag.Pressed = false;
    QWidget::mouseReleaseEvent(event);
}

void TfmMiniPlayCenter::HoverTick()
{
    // Compares the pointer with the whole bar, so being over one of its buttons still counts as
    // inside and the timer goes on.
    if (rect().contains(mapFromGlobal(QCursor::pos())))
        return;
    FHovering = false;
    tmHideSearchBar->stop();
}

bool TfmMiniPlayCenter::eventFilter(QObject *watched, QEvent *event)
{
    // A double click on the title, the time or the lyric goes back to the main window and is
    // swallowed here, while other events travel on to the part and, if it ignores them, to the
    // bar.
    if (event->type() == QEvent::MouseButtonDblClick) {
        actRestore->trigger();
        return true;
    }
    // A release that ends a move of the bar is no click.
    if (watched == lbSongTitle && event->type() == QEvent::MouseButtonRelease && !FDrag.Moving && OnClickPlay)
        OnClickPlay(this);
    return QWidget::eventFilter(watched, event);
}

void TfmMiniPlayCenter::dragEnterEvent(QDragEnterEvent *event)
{
    // Lets in a drag that carries links of any kind; dropEvent sorts out which of them are local
    // files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfmMiniPlayCenter::dropEvent(QDropEvent *event)
{
    QStringList names;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    // With no local file among the links, or no play centre to take them, the drop is left
    // unaccepted.
    if (names.isEmpty() || !FPlayCenter)
        return;
    // Reports a link to the drag's source, so that a source offering a move does not take its
    // files for moved and remove them. accept() is used because acceptProposedAction() would put
    // the proposed action back.
    event->setDropAction(Qt::LinkAction);
    event->accept();
    FPlayCenter->AddFileList(names);
}
