#pragma once

#include <QObject>

#include <functional>

class QSessionManager;

// The end of the desktop session as the session manager tells a program:
// first the commit request, which asks it to save and lets it object, while
// the logout may still be cancelled; then, when the session really ends,
// the end itself, which Qt hands the application object as a Quit event.
// Any number of objects may watch the application they were made under.
namespace platform {

class SessionEnd : public QObject
{
    Q_OBJECT

public:
    explicit SessionEnd(QObject *parent = nullptr);
    ~SessionEnd() override;

    // Save what must survive here; manager.cancel() asks to keep the
    // session. The program goes on either way.
    std::function<void(QSessionManager &manager)> OnCommitRequest;
    // The application is to end now. True when the handler ended the
    // program itself: the quit then goes no further.
    std::function<bool()> OnEnd;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace platform
