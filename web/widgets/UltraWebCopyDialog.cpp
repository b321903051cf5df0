/*
 * Shows a copier's progress in a small window and carries calls from the copier's thread to the
 * GUI thread. The installed factory makes a link object, which creates the dialog and passes
 * states on to it; the dialog keeps the latest state, and its buttons and close handling act on
 * that. Closing before a finished state has arrived counts as a cancel.
 */
#include "web/widgets/UltraWebCopyDialog.h"

#include "foundation/UltraShell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace {

constexpr int FormWidth = 300;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;

// The copier's side: takes the states to the dialog in the GUI thread.
class DialogLink : public TUltraWebCopyDialogView
{
public:
    explicit DialogLink(const TUltraWebCopyDialogSetup &setup)
    {
        // Waits, so that m_dialog is set before the constructor returns and the captured this
        // stays valid during the call.
        runInGui([this, setup] {
            m_dialog = new TUltraWebCopyDialog(setup);
            m_dialog->show();
        }, true);
    }

    void Update(const TUltraWebCopyDialogState &state) override
    {
        // The queued call holds its own guarded pointer, not this: the link may be gone when it
        // runs, and the user may have closed the dialog.
        QPointer<TUltraWebCopyDialog> dialog = m_dialog;
        runInGui([dialog, state] {
            if (dialog)
                dialog->Apply(state);
        }, false);
    }

    void Close() override
    {
        QPointer<TUltraWebCopyDialog> dialog = m_dialog;
        runInGui([dialog] {
            if (dialog) {
                // A finished state first, or closeEvent would take this close for a cancel by the
                // user and call OnCancel.
                dialog->Apply([&] {
                    TUltraWebCopyDialogState finished;
                    finished.Finished = true;
                    return finished;
                }());
                dialog->close();
            }
        }, false);
    }

private:
    // Without an application object the call is dropped, so no dialog exists and later updates do
    // nothing. In the GUI thread it runs directly, since a blocking queued call to the own thread
    // would deadlock.
    static void runInGui(const std::function<void()> &call, bool wait)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        if (QThread::currentThread() == app->thread())
            call();
        else
            QMetaObject::invokeMethod(app, call, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    }

    QPointer<TUltraWebCopyDialog> m_dialog;
};

} // namespace

TUltraWebCopyDialog::TUltraWebCopyDialog(const TUltraWebCopyDialogSetup &Setup) : FSetup(Setup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (Setup.AlwaysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setWindowTitle(Setup.Texts.DlgCaption + QStringLiteral(" ..."));
    // The time line spans 100 to 118, so the buttons start at 120 with it and move up to 100
    // without it.
    const int buttonTop = Setup.ShowTime ? 120 : 100;
    setFixedSize(FormWidth, buttonTop + ButtonHeight + 23);
    // Left and Top both 0 leave the position to the window system.
    if (Setup.Left != 0 || Setup.Top != 0)
        move(Setup.Left, Setup.Top);

    FProgress = new QProgressBar(this);
    FProgress->setGeometry(10, 20, FormWidth - 20, 12);
    FProgress->setRange(0, 100);
    FProgress->setTextVisible(false);
    for (int i = 0; i < 4; ++i) {
        FLines[i] = new QLabel(this);
        FLines[i]->setGeometry(10, 40 + 20 * i, FormWidth - 20, 18);
    }
    FLines[3]->setVisible(Setup.ShowTime);

    int right = FormWidth - 10;
    // Places shown buttons from right to left: the first spans 215 to 290, the next 134 to 209. A
    // hidden one is still created, but takes no room.
    const auto button = [&](const QString &text, bool shown) {
        auto *pushButton = new QPushButton(text, this);
        pushButton->setVisible(shown);
        if (shown) {
            pushButton->setGeometry(right - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight);
            right -= ButtonWidth + 6;
        }
        return pushButton;
    };
    FCancel = button(Setup.Texts.DlgCancel, true);
    FOpenFolder = button(Setup.Texts.DlgOpenFolder, Setup.ShowOpenFolder);
    FOpenFile = button(Setup.Texts.DlgOpenFile, Setup.ShowOpenFile);
    FOpenFile->setEnabled(false);
    FOpenFolder->setEnabled(false);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::close);
    connect(FOpenFile, &QPushButton::clicked, this, [this] {
        ShellExecuteFile(FState.TargetPath);
        close();
    });
    connect(FOpenFolder, &QPushButton::clicked, this, [this] {
        TUltraShell::ExploreFolder(QFileInfo(FState.TargetPath).path());
        close();
    });
}

void TUltraWebCopyDialog::Apply(const TUltraWebCopyDialogState &State)
{
    // Kept for the open buttons, which read TargetPath, and for closeEvent, which reads Finished.
    FState = State;
    if (!State.Caption.isEmpty())
        setWindowTitle(State.Caption);
    // A finished state leaves the lines and the bar as last shown.
    if (!State.Finished) {
        FLines[0]->setText(State.FileLine);
        FLines[1]->setText(State.ProgressLine);
        FLines[2]->setText(State.RateLine);
        FLines[3]->setText(State.TimeLine);
        FProgress->setValue(State.Percent);
        return;
    }
    FCancel->setText(FSetup.Texts.DlgClose);
    FOpenFile->setEnabled(State.OpenEnabled);
    FOpenFolder->setEnabled(State.OpenEnabled);
}

void TUltraWebCopyDialog::closeEvent(QCloseEvent *Event)
{
    if (!FState.Finished && FSetup.OnCancel)
        FSetup.OnCancel();
    QDialog::closeEvent(Event);
}

void InstallWebCopyDialog()
{
    SetWebCopyDialogFactory([](const TUltraWebCopyDialogSetup &setup) -> std::unique_ptr<TUltraWebCopyDialogView> {
        return std::make_unique<DialogLink>(setup);
    });
}
