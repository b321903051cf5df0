// The main window's play panel (the playing song, its time, seek and volume
// bars, the volume lock), its status bar (prompt, download speed, search
// type, count) and its keyword box, which mirrors the play centre's.

#include "shell/DownMain.h"

#include "controls/GlyphView.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraMaskedImageList.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraTextFormat.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SearchBox.h"
#include "playback/PlayCore.h"
#include "shell/DownloadCenterWnd.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

// Lets a function see the events of a widget; its owner frees it.
class EventHook : public QObject
{
public:
    using Handler = std::function<void(QEvent *)>;
    // The hook takes no Qt parent, because the unique_ptr in FEventHooks owns it and a parent
    // would be a second owner.
    EventHook(QObject *watched, Handler handler)
        : FHandler(std::move(handler))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The handler runs before the widget itself has dealt with the event. Returning false
        // passes the event on, so the hook only watches.
        FHandler(event);
        return false;
    }

private:
    Handler FHandler;
};

// A padlock, shut for a song whose volume is locked, else open.
QIcon volumeLockIcon(bool locked, const QColor &ink)
{
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 7));
    painter.setBrush(Qt::NoBrush);
    // The shackle, lifted and turned aside when open.
    painter.drawArc(QRectF(locked ? 17 : 30, locked ? 6 : 2, 30, 34), 0, 180 * 16);
    // The legs begin where the half circle ends, at half the height of its box: 6 + 34 / 2 = 23
    // when shut, 2 + 34 / 2 = 19 when open. Only the shut shackle has its right leg, at 17 + 30 =
    // 47.
    painter.drawLine(QPointF(locked ? 17 : 30, locked ? 23 : 19), QPointF(locked ? 17 : 30, 30));
    if (locked)
        painter.drawLine(QPointF(47, 23), QPointF(47, 30));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // The body is drawn last and starts at 28 while the legs reach down to 30, so it covers their
    // round ends without a gap.
    painter.drawRoundedRect(QRectF(10, 28, 44, 32), 5, 5);
    painter.end();
    return QIcon(picture);
}

// The case of the extension does not matter: "Song.MP3" gets the mp3 icon. An empty result means
// that there is no icon for the format.
QString formatIconFile(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("mp3"))
        return GetResourceFile(QStringLiteral("Images/FormatIcons/PlayingFormat_mp3_16.bmp"));
    if (ext == QLatin1String("wma"))
        return GetResourceFile(QStringLiteral("Images/FormatIcons/PlayingFormat_Wma_16.bmp"));
    return QString();
}

} // namespace

void TfmZa3DerIrav::InstallPlayPanel()
{
    tmHidePrompt = new QTimer(this);
    tmHidePrompt->setObjectName(QStringLiteral("tmHidePrompt"));
    tmHidePrompt->setSingleShot(true);
    tmHidePrompt->setInterval(HidePromptIntervalMs);
    connect(tmHidePrompt, &QTimer::timeout, this, [this] {
        tmHidePrompt->stop();
        lbPrompt->clear();
        lbPrompt->setToolTip(QString());
    });

    // Seeking waits for the release of the bar.
    connect(tbSongPos, &QSlider::sliderPressed, this, [this] { FSeekDragging = true; });
    connect(tbSongPos, &QSlider::sliderMoved, this, [this] {
        if (FSeekDragging)
            ShowSeekTime();
    });
    // The flag has to fall before anything else: ShowPlayPosition does nothing while it is set,
    // and the bar would no longer follow the song.
    connect(tbSongPos, &QSlider::sliderReleased, this, [this] {
        FSeekDragging = false;
        if (!FPlayCenter || !FPlayCenter->Playlist()->Playing())
            return;
        TMdrSimplePlaylistManager *engine = FPlayCenter->Playlist();
        const double length = engine->PlayCore()->GetLength();
        // The bar counts in percent: with a length of 240000 and the handle at 25 the song goes on
        // from 60000.
        engine->PlayCore()->SetPosition(std::llround(length * tbSongPos->sliderPosition() / 100.0));
        engine->RestartPlayBreakChecker();
        // Paused, no position notice follows the seek.
        ShowPlayPosition();
    });
    // ShowPlayPosition and RefreshPlayPanel block the bar's signals while they set it, so the
    // moves that follow the playing song do not come here.
    connect(tbSongPos, &QSlider::valueChanged, this, [this] {
        if (!FSeekDragging)
            ShowSeekTime();
    });
    connect(tbVolume, &QSlider::valueChanged, this, &TfmZa3DerIrav::VolumeBarChanged);
    btnVolumeLock->setCheckable(true);
    connect(btnVolumeLock, &QToolButton::clicked, this, &TfmZa3DerIrav::VolumeLockClicked);
    // A label has no clicked signal, so the mouse events are watched. A single click plays only
    // when nothing is playing yet.
    FEventHooks.push_back(std::make_unique<EventHook>(lbSongTitle, [this](QEvent *event) {
        if (event->type() == QEvent::MouseButtonRelease && FPlayCenter && !FPlayCenter->Playlist()->Playing())
            FPlayCenter->actPlay->trigger();
        else if (event->type() == QEvent::MouseButtonDblClick)
            btnTitleToTray->click();
    }));

    pmSetSearchMimeType = new QMenu(this);
    pmSetSearchMimeType->setObjectName(QStringLiteral("pmSetSearchMimeType"));
    // An action group is exclusive by default: checking one type unchecks the others, which
    // RefreshSearchMimeType relies on.
    auto *types = new QActionGroup(this);
    auto mimeAction = [&](const char *name, TMdrUserSearchSongMimeType type) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        types->addAction(action);
        pmSetSearchMimeType->addAction(action);
        // The type is copied, because the handler outlives this method while mimeAction may refer
        // to its locals. The signal is triggered, not toggled, so the setChecked in
        // RefreshSearchMimeType does not lead back here.
        connect(action, &QAction::triggered, this, [this, type] { SetSearchMimeType(type); });
        return action;
    };
    actSetSearchMime_All = mimeAction("actSetSearchMime_All", usmtAllMusic);
    actSetSearchMime_Wma = mimeAction("actSetSearchMime_Wma", usmtWMA);
    actSetSearchMime_Mp3 = mimeAction("actSetSearchMime_Mp3", usmtMP3);
    btnSetSearchMimeType->setEnabled(true);
    connect(btnSetSearchMimeType, &QToolButton::clicked, this,
            [this] { pmSetSearchMimeType->popup(QCursor::pos()); });

    // The play centre is made after the panel: its commands are found when
    // a button or item is used.
    const auto runCenter = [this](QAction *TfmPlayCenter::*command) {
        // The command is a pointer to a member, looked up in the centre at the click. Without a
        // centre the click does nothing.
        return [this, command] {
            if (FPlayCenter)
                (FPlayCenter->*command)->trigger();
        };
    };
    connect(btnSendSong, &QToolButton::clicked, this, runCenter(&TfmPlayCenter::actSendPlayingSong));
    connect(btnPlayRing, &QToolButton::clicked, this, runCenter(&TfmPlayCenter::actSetPlayingSongRing));
    btnSendSong->setEnabled(true);
    btnPlayRing->setEnabled(true);

    pmPlayPanel = new QMenu(this);
    pmPlayPanel->setObjectName(QStringLiteral("pmPlayPanel"));
    // The items are made without a text. TranslateHandOff finds them again by these object names,
    // so a name changed here has to be changed there too.
    const auto item = [&](const char *name, QAction *TfmPlayCenter::*command) {
        QAction *made = pmPlayPanel->addAction(QString());
        made->setObjectName(QLatin1String(name));
        connect(made, &QAction::triggered, this, runCenter(command));
        return made;
    };
    item("miSearchPlayNowLyric", &TfmPlayCenter::actSearchPlayNowLyric);
    item("miPlayNowRing", &TfmPlayCenter::actSetPlayingSongRing);
    miPlayPanelNextLink = pmPlayPanel->addMenu(QString());
    miPlayPanelNextLink->setObjectName(QStringLiteral("miPlayNextLink"));
    item("miReCacheSong", &TfmPlayCenter::actReCachePlayingSong);
    item("miDeletePlayNowSong", &TfmPlayCenter::actDeletePlayNowSong);
    // The links belong to the song playing at the moment, so the submenu is built anew at each
    // opening and hidden when it turns out empty.
    connect(pmPlayPanel, &QMenu::aboutToShow, this, [this] {
        if (FPlayCenter)
            FPlayCenter->BuildNextLinkMenu(miPlayPanelNextLink);
        else
            miPlayPanelNextLink->clear();
        miPlayPanelNextLink->menuAction()->setVisible(!miPlayPanelNextLink->isEmpty());
    });
    for (QWidget *target :
         {static_cast<QWidget *>(lbSongTitle), static_cast<QWidget *>(lbSongTime), static_cast<QWidget *>(tbSongPos)}) {
        target->setContextMenuPolicy(Qt::CustomContextMenu);
        // The position arrives in the coordinates of the widget clicked, so each handler keeps its
        // own target to turn it into a screen position.
        connect(target, &QWidget::customContextMenuRequested, this,
                [this, target](const QPoint &at) { pmPlayPanel->popup(target->mapToGlobal(at)); });
    }
}

void TfmZa3DerIrav::TranslateHandOff()
{
    // A translation may come before InstallPlayPanel has made the actions; there is nothing to
    // name then.
    if (!actSetSearchMime_All)
        return;
    actSetSearchMime_All->setText(Translator.GetText(QStringLiteral("SearchMime_All")));
    actSetSearchMime_Wma->setText(Translator.GetText(QStringLiteral("SearchMime_Wma")));
    actSetSearchMime_Mp3->setText(Translator.GetText(QStringLiteral("SearchMime_Mp3")));
    const std::pair<const char *, const char *> items[] = {
        {"miSearchPlayNowLyric", "PlayPanel_Lyric"},
        {"miPlayNowRing", "Send"},
        {"miReCacheSong", "PlayPanel_ReSearch"},
        {"miDeletePlayNowSong", "Delete"},
    };
    // The result of findChild is used untested: each name here has to be one given in
    // InstallPlayPanel.
    for (const auto &[name, key] : items)
        pmPlayPanel->findChild<QAction *>(QLatin1String(name))->setText(Translator.GetText(QLatin1String(key)));
    miPlayPanelNextLink->setTitle(Translator.GetText(QStringLiteral("PlayPanel_ReDownload")));
    // The button repeats the text of the checked action, and the tooltips come from the
    // translator, so both are renewed after the texts have changed.
    RefreshSearchMimeType();
    RefreshVolumeLock();
}

// ---------------------------------------------------------------- status bar

void TfmZa3DerIrav::ShowPrompt(const QString &Text)
{
    lbPrompt->setText(Text);
    lbPrompt->setToolTip(Text);
    // Starting a running timer begins its interval again, so a new prompt gets its full time even
    // when it replaces an older one. An empty text needs no hiding.
    if (!Text.isEmpty())
        tmHidePrompt->start();
}

void TfmZa3DerIrav::ShowDownloadSpeed(double bytesPerSecond)
{
    // The speed is shown in thousands of bytes: 256000 gives "256K/s". At zero the field is
    // emptied rather than showing "0K/s".
    if (bytesPerSecond > 0)
        lbNotifyDownloadSpeed->setText(TUltraTextFormat::Format(
            Translator.GetText(QStringLiteral("FmtText_DownloadSpeed")), {bytesPerSecond / 1000.0}));
    else
        lbNotifyDownloadSpeed->clear();
}

double TfmZa3DerIrav::TotalDownloadSpeed() const
{
    // The play centre's cache downloads, and the download centre's tasks.
    double speed = FPlayCenter ? FPlayCenter->Playlist()->GetDownloadSpeed() : 0;
    // Only tasks that are downloading count: with 100000 from the play centre, a running task at
    // 50000 and a paused one, the total is 150000.
    if (FDownloadCenter)
        for (int i = 0; i < FDownloadCenter->TaskList().JobCount(); ++i)
            if (const TUltraMultiDownloadItem *task = FDownloadCenter->TaskList().Job(i); task && task->IsDownloading())
                speed += task->CurrentSpeed;
    return speed;
}

void TfmZa3DerIrav::RefreshPlaylistCount()
{
    // Empty while there is no play centre, which tells that state from a list with 0 entries.
    lbPlaylistCount->setText(FPlayCenter ? QString::number(FPlayCenter->Playlist()->EntryCount()) : QString());
}

void TfmZa3DerIrav::SetSearchMimeType(TMdrUserSearchSongMimeType type)
{
    // Without settings the choice has nowhere to be kept, and the refresh below goes back to all
    // types.
    if (TMdrMediaSettings *settings = MediaSettings) {
        settings->SearchSetting->UserSearchMimeType = type;
        settings->SaveAll();
    }
    RefreshSearchMimeType();
}

void TfmZa3DerIrav::RefreshSearchMimeType()
{
    const TMdrMediaSettings *settings = MediaSettings;
    TMdrUserSearchSongMimeType type = settings ? settings->SearchSetting->UserSearchMimeType : usmtAllMusic;
    // A stored value other than the two single formats counts as all types, so that the action,
    // the button and the hint key below fit together.
    if (type != usmtWMA && type != usmtMP3)
        type = usmtAllMusic;
    // The playlist has its own copy of the type, used for its searches. It is set here at each
    // refresh, so BindPlayCenterNotices calls this method once the centre exists.
    if (FPlayCenter)
        FPlayCenter->Playlist()->SearchMimeType = type;
    QAction *checked = type == usmtWMA ? actSetSearchMime_Wma : type == usmtMP3 ? actSetSearchMime_Mp3 : actSetSearchMime_All;
    checked->setChecked(true);
    btnSetSearchMimeType->setText(checked->text());
    btnSetSearchMimeType->setProperty("ImageIndex", int(type));
    btnSetSearchMimeType->setToolTip(Translator.GetText(QStringLiteral("SearchMimeTypeHint") + QString::number(int(type))));
}

void TfmZa3DerIrav::RefreshPlayOrder()
{
    const QString caption = FPlayCenter ? FPlayCenter->PlayModeCaption(FPlayCenter->Playlist()->PlayMode) : QString();
    // The arrows are added only to a real caption, so that the button does not show them alone.
    btnPlayOrder->setText(caption.isEmpty() ? caption : caption + QStringLiteral(" >> "));
}

// ---------------------------------------------------------------- play panel

void TfmZa3DerIrav::RefreshPlayPanel()
{
    if (!FPlayCenter)
        return;
    const TMdrSimplePlaylistItem *entry = FPlayCenter->Playlist()->PlayingItem();
    if (entry) {
        lbSongTitle->setText(entry->Title + QStringLiteral(" - ") + entry->Artist);
        lbSongTitle->setToolTip(QString());
        if (entry->Bitrate > 0)
            lbSongBPS->setText(QString::asprintf("%dK", entry->Bitrate));
        // The icon's bottom-left colour is its transparent colour.
        TUltraMaskedImageList icon(gvPlayingFormat->width(), gvPlayingFormat->height());
        // For a file that is not on the disk or a format without an icon nothing is added to the
        // list, so the glyph of the song before is not kept.
        if (QFileInfo(entry->FileName).isFile())
            if (const QString file = formatIconFile(entry->FileName); !file.isEmpty())
                TUltraGraphicUtils::AddImageFileToImageList(icon, file);
        gvPlayingFormat->SetGlyph(icon.Image(0));
    } else {
        ShowReadyText();
        // Unblocked, setting the bar to 0 would reach ShowSeekTime through valueChanged.
        const QSignalBlocker blocker(tbSongPos);
        tbSongPos->setValue(0);
        lbSongTime->clear();
    }
    // Also needed when the song changes: it applies the volume of the new song, its own or the
    // general one.
    RefreshVolumeLock();
}

void TfmZa3DerIrav::ShowReadyText()
{
    if (!FPlayCenter)
        return;
    const TMdrSimplePlaylistManager *engine = FPlayCenter->Playlist();
    // With no current song the first entry is offered: -1 becomes 0 in a list of five. In an empty
    // list it stays -1, and the text is empty when GetPlayItem gives no entry.
    int index = engine->GetPlayingIndex();
    if (index < 0 && engine->EntryCount() > 0)
        index = 0;
    const TMdrSimplePlaylistItem *entry = engine->GetPlayItem(index);
    const QString text =
        entry ? TUltraTextFormat::Format(Translator.GetText(QStringLiteral("ReadyPlayFmtStr")), {entry->Title}) : QString();
    lbSongTitle->setText(text);
    lbSongTitle->setToolTip(text);
    lbSongBPS->clear();
    // The visibility is asked first, because the mini bar need not exist when the ready text is
    // shown.
    if (FPlayCenter->MiniPlayerVisible())
        FPlayCenter->MiniPlayer->ShowReadyToPlayTitle();
}

void TfmZa3DerIrav::ShowPlayPosition()
{
    // While the user drags, the handle and the time shown belong to the drag; a position notice
    // would pull the handle away.
    if (FSeekDragging || !FPlayCenter)
        return;
    media::TMdrPlayCore *core = FPlayCenter->Playlist()->PlayCore();
    const qint64 length = core->GetLength();
    const qint64 position = core->GetPosition();
    // A length of 0 gives no usable time or share: the old time text stays and the bar goes to 0,
    // without a division by zero.
    if (length > 0)
        lbSongTime->setText(PlayTimeText(position, length));
    const QSignalBlocker blocker(tbSongPos);
    // A whole percentage, rounded: 30000 of 240000 is 12.5 and sets the bar to 13. The blocker
    // above keeps this from being shown as a seek.
    tbSongPos->setValue(length > 0 ? int(std::lround(double(position) / double(length) * 100.0)) : 0);
}

void TfmZa3DerIrav::ShowSeekTime()
{
    if (!FPlayCenter || !FPlayCenter->Playlist()->Playing())
        return;
    const qint64 length = FPlayCenter->Playlist()->PlayCore()->GetLength();
    // While dragged the bar's value lags behind the handle.
    const qint64 target = std::llround(double(length) * tbSongPos->sliderPosition() / 100.0);
    lbSongTime->setText(PlayTimeText(target, length));
}

QString TfmZa3DerIrav::PlayTimeText(qint64 position, qint64 length)
{
    // The start of a song reads 00:00, not nothing.
    const QString elapsed = TMdrSimplePlaylistManager::FormatTime(position);
    // FormatTime may give an empty text for the start, hence the stand-by "00:00" before the bar
    // sign. The length gets no such replacement.
    return (elapsed.isEmpty() ? QStringLiteral("00:00") : elapsed) + QLatin1Char('|')
           + TMdrSimplePlaylistManager::FormatTime(length);
}

// Turns the place of the bar into a volume on the play core's scale, or on 0 to 100 without a play
// centre. SetVolumeBar is the way back, so the two have to be changed together.
int TfmZa3DerIrav::VolumeOfBar() const
{
    int value = tbVolume->value() - tbVolume->minimum();
    // At least 1, because a bar with equal ends would otherwise divide by zero below.
    const int span = qMax(1, tbVolume->maximum() - tbVolume->minimum());
    // A vertical bar counts the other way round. On a bar from 0 to 100 the value 25 then stands
    // for 75, and a core going from 0 to 200 gets 150.
    if (tbVolume->orientation() == Qt::Vertical)
        value = span - value;
    int lowest = 0;
    int range = 100;
    if (FPlayCenter) {
        const media::TMdrPlayCore *core = FPlayCenter->Playlist()->PlayCore();
        lowest = core->VolumeMin();
        range = core->VolumeMax() - core->VolumeMin();
    }
    return int(std::lround(double(range) * value / span + lowest));
}

void TfmZa3DerIrav::SetVolumeBar(int volume)
{
    int lowest = 0;
    int range = 100;
    if (FPlayCenter) {
        const media::TMdrPlayCore *core = FPlayCenter->Playlist()->PlayCore();
        lowest = core->VolumeMin();
        // Here the range is the divisor, so it is kept at 1 or more; VolumeOfBar only multiplies
        // by it.
        range = qMax(1, core->VolumeMax() - core->VolumeMin());
    }
    const int span = tbVolume->maximum() - tbVolume->minimum();
    // The way back for a core from 0 to 200 and a bar from 0 to 100: volume 150 gives 75, and a
    // vertical bar is set to 25.
    int value = int(std::lround(double(volume - lowest) * span / range));
    if (tbVolume->orientation() == Qt::Vertical)
        value = span - value;
    // Unblocked, the new value would come back through VolumeBarChanged, and the volume rounded to
    // the bar's steps would replace the exact one.
    const QSignalBlocker blocker(tbVolume);
    tbVolume->setValue(tbVolume->minimum() + value);
}

void TfmZa3DerIrav::VolumeBarChanged()
{
    const int volume = VolumeOfBar();
    if (FPlayCenter) {
        TMdrSimplePlaylistManager *engine = FPlayCenter->Playlist();
        engine->PlayCore()->SetVolume(volume);
        // A locked song keeps the change for itself. The return leaves the general volume as it
        // was, so the songs without a lock are not affected.
        if (TMdrSimplePlaylistItem *entry = engine->PlayingItem(); entry && entry->VolumeLocked) {
            entry->LockVolume = volume;
            return;
        }
    }
    // Also reached without a play centre or a playing song. The value is only set in the settings
    // object here; nothing is saved at this point.
    if (TMdrMediaSettings *settings = MediaSettings)
        settings->GeneralSetting->PlayVolume = volume;
}

void TfmZa3DerIrav::VolumeLockClicked()
{
    TMdrSimplePlaylistItem *entry = FPlayCenter ? FPlayCenter->Playlist()->PlayingItem() : nullptr;
    if (entry) {
        entry->VolumeLocked = !entry->VolumeLocked;
        // A fresh lock starts from the general volume, so nothing jumps. With 60 locked and the
        // bar then moved to 80, the song keeps 80 and the general volume stays 60; unlocking goes
        // back to 60.
        if (entry->VolumeLocked)
            if (const TMdrMediaSettings *settings = MediaSettings)
                entry->LockVolume = settings->GeneralSetting->PlayVolume;
    }
    // The checkable button has already switched itself at the click. The refresh sets it to the
    // state of the entry, which is open when no song plays.
    RefreshVolumeLock();
}

void TfmZa3DerIrav::ShowVolumeLock(bool locked)
{
    btnVolumeLock->setChecked(locked);
    btnVolumeLock->setProperty("ImageIndex", locked ? 1 : 0);
    btnVolumeLock->setIcon(volumeLockIcon(locked, btnVolumeLock->palette().color(QPalette::ButtonText)));
    // The hint names what a click will do, not the present state: a locked song shows the text for
    // unlocking.
    btnVolumeLock->setToolTip(
        Translator.GetText(locked ? QStringLiteral("Hint_VolumeUnlock") : QStringLiteral("Hint_VolumeLock")));
}

void TfmZa3DerIrav::RefreshVolumeLock()
{
    const TMdrSimplePlaylistItem *entry = FPlayCenter ? FPlayCenter->Playlist()->PlayingItem() : nullptr;
    const bool locked = entry && entry->VolumeLocked;
    btnVolumeLock->setEnabled(entry != nullptr);
    ShowVolumeLock(locked);
    // Without a playing song only the button is reset; the volume and its bar stay as they are.
    if (!entry)
        return;
    const TMdrMediaSettings *settings = MediaSettings;
    // The song's own volume when it is locked, else the general one, and 100 when there are no
    // settings.
    const int volume = locked ? entry->LockVolume : settings ? settings->GeneralSetting->PlayVolume : 100;
    FPlayCenter->Playlist()->PlayCore()->SetVolume(volume);
    SetVolumeBar(volume);
}

// ---------------------------------------------------------------- keyword box

void TfmZa3DerIrav::MirrorSearchBox()
{
    TMdrSearchBox *box = FPlayCenter->cbSearch;
    // The first copy goes from the centre to the window, before the connections below send changes
    // the other way.
    CopySearchBoxBack();
    // Every change goes to the play centre's box.
    connect(cbSearch, &QComboBox::editTextChanged, this, [this](const QString &text) {
        // The flag is up while text is carried from one box to the other, so a change caused by
        // the copying is not sent back.
        if (FMirroring || !FPlayCenter)
            return;
        FMirroring = true;
        FPlayCenter->cbSearch->setEditText(text);
        FMirroring = false;
    });
    // The centre's command works on the centre's own box, which already holds the same text
    // through the mirroring above.
    connect(cbSearch->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (FPlayCenter)
            FPlayCenter->actDownloadKeyword->trigger();
    });
    auto focusChange = [this](QEvent *event) {
        if (!FPlayCenter || FMirroring)
            return;
        // The centre's box does the work on the prompt and the history, and the result is copied
        // back to this one. A focus lost to a popup is left out: it is the box's own list opening,
        // and copying would empty and refill that list.
        if (event->type() == QEvent::FocusIn) {
            FPlayCenter->cbSearch->SetSearchPromptVisible(false);
            CopySearchBoxBack();
        } else if (event->type() == QEvent::FocusOut
                   && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            FPlayCenter->cbSearch->SetSearchPromptVisible(true);
            FPlayCenter->cbSearch->AddSearchTextToHistory();
            CopySearchBoxBack();
        }
    };
    // The hook sees the focus change before the combo box does, so the copied text is in place
    // when the box handles the event.
    FEventHooks.push_back(std::make_unique<EventHook>(cbSearch, focusChange));
    cbSearch->setToolTip(box->toolTip());
}

void TfmZa3DerIrav::CopySearchBoxBack()
{
    const TMdrSearchBox *box = FPlayCenter->cbSearch;
    // Clearing the box below empties its text. Were that mirrored, it would wipe the very box
    // being copied, so the flag and the signal blocker are both set first.
    FMirroring = true;
    const QSignalBlocker blocker(cbSearch);
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    cbSearch->clear();
    cbSearch->addItems(items);
    // Set after the items: adding items to an empty combo box selects the first one and puts it
    // into the edit field.
    cbSearch->setEditText(box->currentText());
    // The colours go along with the text, so that both boxes look the same in each state. The edit
    // field is given them separately.
    cbSearch->setPalette(box->palette());
    if (QLineEdit *edit = cbSearch->lineEdit())
        edit->setPalette(box->palette());
    FMirroring = false;
}
