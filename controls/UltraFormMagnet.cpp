/*
 * Snaps a form's drag steps and carries the forms that touch it. MessageHook picks out moving
 * events, hands the present and the proposed rectangle to SnapRect, and writes the result back
 * into the event, where the sender reads it. SnapRect gathers the screens, the main form and the
 * other windows into a fresh scene at each step and leaves the decisions to FSnap. The main form
 * is one pointer shared between magnets, and it turns null when that window is destroyed.
 */
#include "controls/UltraFormMagnet.h"

#include "controls/UltraFormDragger.h"

#include <QApplication>
#include <QDateTime>
#include <QScreen>
#include <QWidget>

namespace {

QPointer<QWidget> gMainForm;

// Starts at owner itself and climbs to the first widget. An owner with no widget above it gives
// null, and MessageHook then does nothing.
QWidget *ParentForm(QObject *owner)
{
    for (QObject *object = owner; object; object = object->parent())
        if (auto *widget = qobject_cast<QWidget *>(object))
            return widget->window();
    return nullptr;
}

// Forms that glue can carry: visible windows, not menus or tips.
bool IsForm(const QWidget *widget)
{
    switch (widget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
        return widget->isVisible();
    default:
        return false;
    }
}

} // namespace

TUltraFormMagnet::TUltraFormMagnet(QObject *owner)
    : QObject(owner)
    , FForm(ParentForm(owner))
    , FHook(FForm, uhwBefore, this)
{
}

QWidget *TUltraFormMagnet::Form() const
{
    return FForm;
}

void TUltraFormMagnet::SetActive(bool value)
{
    FActive = value;
    if (value)
        TUltraFormDragger::CanPlaceWindows(); // says in the log when snapping cannot work here
}

void TUltraFormMagnet::SetMainForm(QWidget *form)
{
    gMainForm = form;
}

QWidget *TUltraFormMagnet::MainForm()
{
    return gMainForm;
}

bool TUltraFormMagnet::MessageHook(TUltraHookMessage &Message)
{
    if (!FActive || !FForm || Message.Event->type() != TUltraMovingEvent::EventType())
        return false;
    auto *moving = static_cast<TUltraMovingEvent *>(Message.Event);
    const TUltraEdgeRect O = TUltraEdgeRect::FromQRect(FForm->frameGeometry());
    TUltraEdgeRect P = TUltraEdgeRect::FromQRect(moving->Rect);
    SnapRect(O, P);
    moving->Rect = P.ToQRect();
    return false;
}

void TUltraFormMagnet::SnapRect(const TUltraEdgeRect &O, TUltraEdgeRect &P)
{
    TUltraSnapScene scene;
    for (const QScreen *screen : QGuiApplication::screens())
        scene.WorkAreas.push_back(TUltraEdgeRect::FromQRect(screen->availableGeometry()));
    // Neither the form itself nor a hidden main form is anything to dock to.
    if (QWidget *main = MainForm(); main && main != FForm && main->isVisible())
        scene.MainForm = TUltraEdgeRect::FromQRect(main->frameGeometry());
    // Filled in step with scene.Forms, so that an index in Glued picks the same window here. The
    // main form is not left out, so glue can carry it too.
    QList<QWidget *> forms;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != FForm && IsForm(widget)) {
            forms.append(widget);
            scene.Forms.push_back(TUltraEdgeRect::FromQRect(widget->frameGeometry()));
        }
    }

    const TUltraSnapResult result = FSnap.Snap(O, P, scene, QDateTime::currentMSecsSinceEpoch());
    P = result.Rect;
    for (const std::size_t i : result.Glued)
        forms[qsizetype(i)]->move(forms[qsizetype(i)]->pos() + QPoint(result.DX, result.DY));
}
