/*
 * Hands the session's commit request and the application's Quit event to two optional callbacks,
 * through a signal connection and an event filter that are set up only if the application object
 * already exists.
 */
#include "platform/SessionEnd.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>

namespace platform {

SessionEnd::SessionEnd(QObject *parent)
    : QObject(parent)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    app->installEventFilter(this);
#ifndef QT_NO_SESSIONMANAGER
    if (auto *gui = qobject_cast<QGuiApplication *>(app))
        connect(
            gui, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager &manager) {
                if (OnCommitRequest)
                    OnCommitRequest(manager);
            },
            Qt::DirectConnection);
#endif
}

SessionEnd::~SessionEnd() = default;

bool SessionEnd::eventFilter(QObject *watched, QEvent *event)
{
    // OnEnd runs last in this chain, so other events never call it.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && OnEnd && OnEnd())
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace platform
