/*
 * Shows a modal notice that answers whether to shut the computer down; the shutting down itself is
 * left to the caller. Execute notes the start time, starts the timer and blocks in exec, whose
 * event loop runs CountDownTick. The buttons and the expired count-down both end exec through
 * done, and the code given there decides the answer.
 */
#include "controls/ShutDownNotifyWnd.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/widgets/UltraGlobalDialogs.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TfmShutDownNotify::TfmShutDownNotify(QWidget *parent, TUltraLangDispatcher *dispatcher)
    : TUltraKeptDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint),
      Translator(QStringLiteral("fmShutDownNotify"), dispatcher ? dispatcher : GlobalLangDispatcher()),
      Clock([] {
          // One timer serves every notice that keeps this default clock. It starts at the first
          // call, so a reading means something only as a difference from another one.
          static const QElapsedTimer started = [] {
              QElapsedTimer timer;
              timer.start();
              return timer;
          }();
          return started.elapsed();
      })
{
    setObjectName(QStringLiteral("fmShutDownNotify"));
    Translator.AddTexts({
        {"Caption", "Shut Down Automatically", "自动关机"},
        {"Notice", "All download tasks are done.\n\nYou select shut down after all tasks are downloaded.",
         "所有下载任务已经完成。\n\n您选择了全部下载完成后关闭计算机。"},
        {"CountDownLabel", "Shut down the computer after 600 seconds.", "600 秒后关闭计算机。"},
        {"CountDownTitle", "Shut down the computer after [ %d ] seconds.", "[ %d ] 秒后关闭计算机。"},
        {"ShutDownNow", "Shut Down Now", "立即关机"},
        {"CancelShutDown", "Cancel Shut Down", "取消关机"},
    });
    lbNotice = new QLabel(this);
    lbNotice->setObjectName(QStringLiteral("lbNotice"));
    lbNotice->setWordWrap(true);
    lbCountDown = new QLabel(this);
    lbCountDown->setObjectName(QStringLiteral("lbCountDown"));
    btnShutDownNow = new QPushButton(this);
    btnShutDownNow->setObjectName(QStringLiteral("btnShutDownNow"));
    btnCancelShutDown = new QPushButton(this);
    btnCancelShutDown->setObjectName(QStringLiteral("btnCancelShutDown"));
    // Enter on the fresh notice thus cancels and does not shut down.
    btnCancelShutDown->setDefault(true);
    connect(btnShutDownNow, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnCancelShutDown, &QPushButton::clicked, this, [this] { done(mrCancel); });
    tmCountDown = new QTimer(this);
    // Each tick starts the next one itself, so ticks cannot pile up.
    tmCountDown->setSingleShot(true);
    tmCountDown->setInterval(TickIntervalMs);
    connect(tmCountDown, &QTimer::timeout, this, &TfmShutDownNotify::CountDownTick);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnShutDownNow);
    buttons->addWidget(btnCancelShutDown);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbNotice, 1);
    layout->addWidget(lbCountDown);
    layout->addLayout(buttons);
    resize(380, 170);

    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
    // Set here and not in Translate, so a language change during the count-down does not overwrite
    // the seconds; the next tick writes them in the new language.
    lbCountDown->setText(Translator.GetText(QStringLiteral("CountDownLabel")));
}

TfmShutDownNotify::~TfmShutDownNotify()
{
    Translator.OnChangeLanguage = nullptr;
}

void TfmShutDownNotify::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    lbNotice->setText(Translator.GetText(QStringLiteral("Notice")));
    btnShutDownNow->setText(Translator.GetText(QStringLiteral("ShutDownNow")));
    btnCancelShutDown->setText(Translator.GetText(QStringLiteral("CancelShutDown")));
}

bool TfmShutDownNotify::Execute()
{
    // Both steps must come before exec, which returns only when the notice is closed.
    FStartTick = Clock();
    tmCountDown->start();
    const int result = exec();
    // A button pressed between two ticks leaves the timer running, so it is stopped here.
    tmCountDown->stop();
    return result == mrOk;
}

void TfmShutDownNotify::CountDownTick()
{
    tmCountDown->stop();
    const qint64 elapsed = Clock() - FStartTick;
    // Time is measured, not counted in ticks, so a tick that comes late, say at 60100 ms, still
    // closes the notice at once.
    if (elapsed >= CountDownMs) {
        done(mrOk);
        return;
    }
    const QString title = Translator.GetText(QStringLiteral("CountDownTitle"));
    // Whole seconds, rounded down: after 250 ms, 59750 / 1000 shows 59, and through the last
    // second it shows 0. An empty text clears the label and skips the formatting.
    lbCountDown->setText(title.isEmpty() ? QString()
                                         : TUltraTextFormat::Format(title, {(CountDownMs - elapsed) / 1000}));
    // A notice that has been closed does not start the timer again.
    if (isVisible())
        tmCountDown->start();
}

TfmShutDownNotify *CreateShutDownNotify(QWidget *owner)
{
    return KeptDialogInstance<TfmShutDownNotify>(owner);
}
