#include "foundation/widgets/UltraFormState.h"

#include "foundation/widgets/UltraWindowPlace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

const QString kWindowState = QStringLiteral("WindowState");
const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kSaved = QStringLiteral("Saved");

} // namespace

TUltraFormState::TUltraFormState(QObject *owner) : QObject(owner) {}

TUltraFormState::~TUltraFormState()
{
    if (FPosAuto)
        UnhookFormEvents();
}

QWidget *TUltraFormState::Form() const
{
    QWidget *widget = qobject_cast<QWidget *>(parent());
    return widget && widget->isWindow() ? widget : nullptr;
}

void TUltraFormState::SetPosAuto(bool value)
{
    FPosAuto = value;
    if (value)
        HookFormEvents();
}

void TUltraFormState::HookFormEvents()
{
    QWidget *form = Form();
    if (!form || FHooked)
        return;
    form->installEventFilter(this);
    FHooked = true;
}

void TUltraFormState::UnhookFormEvents()
{
    if (QWidget *form = Form(); form && FHooked)
        form->removeEventFilter(this);
    FHooked = false;
}

bool TUltraFormState::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Form()) {
        // The window's own handlers run after ours, as the hooked events did.
        // A spontaneous show (the window coming back from minimized) is no
        // new showing of the form.
        if (event->type() == QEvent::Show && !event->spontaneous())
            RestoreState();
        else if (event->type() == QEvent::Close)
            SaveState();
    }
    return QObject::eventFilter(watched, event);
}

QString TUltraFormState::StateSection() const
{
    if (!FSection.isEmpty())
        return FSection;
    if (QWidget *form = Form()) {
        const QString name = form->objectName();
        return (name.isEmpty() ? QString::fromLatin1(form->metaObject()->className()) : name)
               + QStringLiteral("FormState");
    }
    return QStringLiteral("FormState");
}

bool TUltraFormState::SaveState()
{
    if (!FRegIniFile)
        return false;
    QWidget *form = Form();
    if (FPosAuto && form) {
        const bool normal = !(form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized
                                                     | Qt::WindowFullScreen));
        QRect rect = normal ? form->geometry() : form->normalGeometry();
        if (!rect.isValid())
            rect = form->geometry();
        FLeft = rect.left();
        FTop = rect.top();
        FWidth = rect.right() - rect.left() + 1;
        FHeight = rect.bottom() - rect.top() + 1;
    }
    const QString section = StateSection();
    TUltraRegIniFile *ini = FRegIniFile;
    ini->BeginUpdate();
    bool written = ini->WriteIntegerTo(section, kWindowState, FWindowState);
    written = ini->WriteIntegerTo(section, kLeft, FLeft) && written;
    written = ini->WriteIntegerTo(section, kTop, FTop) && written;
    written = ini->WriteIntegerTo(section, kWidth, FWidth) && written;
    written = ini->WriteIntegerTo(section, kHeight, FHeight) && written;
    written = ini->WriteBoolTo(section, kSaved, true) && written;
    written = ini->EndUpdate() && written;
    if (!written)
        return false;
    if (OnSaveState)
        OnSaveState(this);
    return true;
}

void TUltraFormState::RestoreState()
{
    if (!FRegIniFile)
        return;
    const QString section = StateSection();
    if (FRegIniFile->ReadBoolFrom(section, kSaved, false)) {
        FWindowState = FRegIniFile->ReadIntegerFrom(section, kWindowState, 0);
        FLeft = FRegIniFile->ReadIntegerFrom(section, kLeft, FLeft);
        FTop = FRegIniFile->ReadIntegerFrom(section, kTop, FTop);
        FWidth = FRegIniFile->ReadIntegerFrom(section, kWidth, FWidth);
        FHeight = FRegIniFile->ReadIntegerFrom(section, kHeight, FHeight);
        QWidget *form = Form();
        if (FPosAuto && form) {
            QRect rect(QPoint(FLeft, FTop), QPoint(FLeft + FWidth - 1, FTop + FHeight - 1));
            if (!QGuiApplication::screenAt(rect.topLeft()))
                rect.moveTopLeft(QPoint(0, 0));
            // Only the normal rectangle changes; a maximized window stays so.
            const Qt::WindowStates states = form->windowState();
            const Qt::WindowStates special = Qt::WindowMaximized | Qt::WindowFullScreen;
            if (states & special)
                form->setWindowState(states & ~special);
            form->setGeometry(rect);
            // A place kept from another screen, or the screen's edge, comes
            // back whole inside the screen, title bar and all.
            TUltraWindowPlace::KeepOnScreen(*form);
            if (states & special)
                form->setWindowState(states);
        }
    }
    if (OnRestoreState)
        OnRestoreState(this);
}

bool TUltraFormState::HasSavedState()
{
    return FRegIniFile && FRegIniFile->ReadBoolFrom(StateSection(), kSaved, false);
}
