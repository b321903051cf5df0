/*
 * Runs the search server behind a tray icon. The constructor adds the texts first, builds the
 * menu, pages and message endpoint from them, and activates the HTTP front last. A stop message
 * marks the process as exiting and releases the instance mutex at once. A close from the menu or
 * from a message goes through Close, CloseQuery and FormClose, which does the same and also ends
 * the event loop. The exiting state and the mutex live in the global resources.
 */
#include "server/widgets/SeekwellMainWnd.h"

#include "controls/AboutWnd.h"
#include "foundation/AppPaths.h"
#include "foundation/SearchServerIds.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraVersion.h"
#include "foundation/widgets/UltraTrayIcon.h"
#include "platform/LocalMessaging.h"
#include "server/SeekwellLog.h"
#include "server/SystemEnhanceModule.h"
#include "web/WebContentGetter.h"
#include "web/WebContentPages.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

namespace {

// The global resources must exist before slMain is built in the initialiser list, so they are
// created here and not in the constructor's body. About comes through here again.
TUltraLangDispatcher *dispatcher()
{
    CreateUltraGlobalRes();
    return &UltraGlobalRes()->LangDispatcher;
}

} // namespace

// Members are initialised in the order the class declares them: pmTray has to stay declared before
// the two actions, which take it as their parent.
TfmSeekwell::TfmSeekwell(TfmHTTPServerMain::TCenterFactory Factory, QObject *Owner)
    : QObject(Owner)
    , slMain(QStringLiteral("fmSeekwell"), dispatcher())
    , pmTray(new QMenu)
    , actAbout(new QAction(pmTray))
    , actClose(new QAction(pmTray))
    , FTrayIcon(new TUltraTrayIcon(this))
    , FPages(new TWebContentPages({QStringLiteral("NewPage"), QStringLiteral("GetHtml")}, this))
{
    // Each text is given in English, then in Chinese. They have to be in place before the GetText
    // calls below.
    slMain.AddText(QStringLiteral("Caption"), {QStringLiteral("Seekwell"), QStringLiteral("Seekwell 搜索引擎")});
    slMain.AddText(QStringLiteral("actAbout.Caption"), {QStringLiteral("About"), QStringLiteral("关于")});
    slMain.AddText(QStringLiteral("actAbout.Hint"), {QStringLiteral("About this program"), QStringLiteral("关于本程序")});
    slMain.AddText(QStringLiteral("actClose.Caption"), {QStringLiteral("Close"), QStringLiteral("关闭")});
    slMain.AddText(QStringLiteral("Prompt_CloseEngine"),
                   {QStringLiteral("Close the search engine? Songs can then not be searched."),
                    QStringLiteral("关闭搜索引擎后将无法搜索歌曲，确定要关闭吗？")});

    FHttpServer = std::make_unique<TfmHTTPServerMain>(std::move(Factory));
    SilenceSystemSounds();
    FPages->Install();

    actAbout->setText(slMain.GetText(QStringLiteral("actAbout.Caption")));
    actAbout->setToolTip(slMain.GetText(QStringLiteral("actAbout.Hint")));
    actClose->setText(slMain.GetText(QStringLiteral("actClose.Caption")));
    pmTray->addAction(actAbout);
    pmTray->addSeparator();
    pmTray->addAction(actClose);
    connect(actAbout, &QAction::triggered, this, [this] { About(); });
    connect(actClose, &QAction::triggered, this, [this] { Close(); });
    FTrayIcon->SetPopupMenu(pmTray);
    const QString iconFile = TrayIconFile();
    // Without the picture file the tray icon is never enabled, and the server runs on without it.
    if (QFileInfo(iconFile).isFile()) {
        FTrayIcon->SetIcons({QIcon(iconFile)});
        FTrayIcon->SetEnabled(true);
    }
    FTrayIcon->SetHint(TrayHint());

    OnAskClose = [](const QString &Text, const QString &Title) {
        return QMessageBox::question(nullptr, Title, Text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };

    // kavo finds the server by its caption and sends it messages there.
    FEndpoint = std::make_unique<platform::LocalEndpoint>();
    // Set before listen, so that the first message already finds its handler.
    FEndpoint->OnMessage = [this](const platform::LocalMessage &Message) { return HandleMessage(Message); };
    // A failure is logged and the start goes on; ReceivesMessages then returns false.
    if (!FEndpoint->listen(SearchServer::WindowCaption()))
        TSeekwellLog::Msg("Cannot receive messages under the main window's caption");

    FHttpServer->Activate();
}

TfmSeekwell::~TfmSeekwell()
{
    // The order matters. The endpoint goes first, so that no message reaches a half-destroyed
    // object, and the HTTP server goes before the pages its engines borrow. The about box and the
    // menu have no parent and would leak if they were not deleted here; the menu takes its two
    // actions with it.
    FEndpoint.reset();
    FHttpServer.reset();
    delete FPages;
    delete FAbout.data();
    delete pmTray;
}

TfmWebContentGetter *TfmSeekwell::Page(const QString &Name) const
{
    return FPages->Page(Name);
}

bool TfmSeekwell::ReceivesMessages() const
{
    return FEndpoint && FEndpoint->isListening();
}

QString TfmSeekwell::ProgramName() const
{
    return slMain.GetText(QStringLiteral("Caption"));
}

QString TfmSeekwell::TrayHint() const
{
    TUltraVersion version;
    version.Options = 0;
    version.ProgramName = ProgramName();
    QString hint = version.Title();
    const QString copyright = slMain.GetText(QStringLiteral("Copyright"));
    if (!copyright.isEmpty())
        hint += QStringLiteral(" - ") + copyright;
    return hint;
}

platform::LocalReply TfmSeekwell::HandleMessage(const platform::LocalMessage &Message)
{
    if (Message.code == SearchServer::StopMessage) {
        // No search starts from now on, and a new server may start at once,
        // whatever this one still has to do.
        TSeekwellLog::Msg("Stop message: exiting");
        UltraGlobalRes()->SetExiting(true);
        UltraGlobalRes()->ReleaseInstanceMutex();
        return {1, {}};
    }
    if (Message.code == SearchServer::SysCommandMessage
        && SearchServer::SysCommandOf(Message.data) == SearchServer::CloseCommand) {
        // Answered first; the close runs from the event loop, so that the
        // sender is never held by a question.
        QTimer::singleShot(0, this, [this] { Close(); });
        // The 1 says that the command was understood, not that the server closes: the user can
        // still refuse in CloseQuery.
        return {1, {}};
    }
    return {0, {}};
}

bool TfmSeekwell::CloseQuery()
{
    if (IsExiting())
        return true;
    const QString prompt = slMain.GetText(QStringLiteral("Prompt_CloseEngine"));
    // With nothing to ask, or nobody to ask, the close is allowed.
    if (prompt.isEmpty() || !OnAskClose)
        return true;
    return OnAskClose(prompt, ProgramName());
}

void TfmSeekwell::Close()
{
    // After a completed close, a second one, say from two close commands in a row, returns here
    // without asking again.
    if (FClosed || !CloseQuery())
        return;
    FormClose();
}

void TfmSeekwell::FormClose()
{
    FClosed = true;
    UltraGlobalRes()->SetExiting(true);
    UltraGlobalRes()->ReleaseInstanceMutex();
    FTrayIcon->SetEnabled(false);
    // Only asks the event loop to end; the members are freed later, in the destructor.
    QCoreApplication::quit();
}

QString TfmSeekwell::TrayIconFile()
{
    return GetResourceFile(QStringLiteral("Images/seekwell.ico"));
}

void TfmSeekwell::About()
{
    // FAbout is a QPointer, so the box is made on first use and again should it have been
    // destroyed meanwhile.
    if (!FAbout)
        FAbout = new TfmAbout(nullptr, dispatcher());
    FAbout->Execute(ProgramName(), FAbout->HomeUrl());
}
