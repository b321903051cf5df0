/*
 * Checks at intervals for a newer program and newer search-engine files, one phase after the
 * other, with a single upgrader. StartUpgradeCheck() starts a timer whose ticks compare Clock with
 * FReferenceTick; once the wait is over the timer stops and the program phase begins. The
 * upgrader's callbacks then drive the rest: NextPhase() moves on after each outcome and restarts
 * the timer after the last phase. A new program is only offered as a web page, while engine files
 * are installed into the writable language folder.
 */
#include "controls/OnlineUpgradeCenter.h"

#include "controls/GlobalResource.h"
#include "controls/UpgradePromptWnd.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MakerServer.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/UltraVersion.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "web/UltraAutoUpgrader.h"
#include "web/UpgradeInstaller.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

constexpr int UpgradeCenterWidth = 200;
constexpr int UpgradeCenterHeight = 160;
constexpr int UpgradeCenterRightGap = 20;
constexpr int UpgradeCenterBottomGap = 40;

// Only web pages are opened: an address of the information file could name
// anything else the desktop would run.
bool openUpgradeWebPage(const QString &address)
{
    // Strict parsing refuses malformed addresses instead of repairing them. A "file:" or "mailto:"
    // address fails the tests below, and false is returned with nothing opened.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace

TfmOnlineUpgradeCenter::TfmOnlineUpgradeCenter(QWidget *parent, const TUpgradeCenterOptions &options)
    : QWidget(parent, Qt::Tool)
    , Translator(QStringLiteral("fmOnlineUpgradeCenter"), GlobalLangDispatcher())
    , Clock([] {
        // One timer serves the whole process, started when a clock is first read. Only differences
        // between two readings matter, so its starting point is of no importance.
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.elapsed();
    })
    , Random([](quint32 bound) { return bound ? QRandomGenerator::global()->bounded(bound) : 0u; })
    , ProgramVersion(ProgramFileVersion())
    , FOptions(options)
    , FUpgrader(new TUltraAutoUpgrader(this))
{
    setObjectName(QStringLiteral("fmOnlineUpgradeCenter"));
    Translator.AddTexts({
        {"Caption_InstallMsg", "%s\nNew version downloading...\nPlese wait a moment.",
         "%s\n正在下载新版本...\n请稍候。"},
    });
    lbMessage = new QLabel(this);
    lbMessage->setAlignment(Qt::AlignCenter);
    lbMessage->setFixedWidth(148);
    lbMessage->setWordWrap(true);
    pbProgress = new QProgressBar(this);
    pbProgress->setFormat(QStringLiteral("%p%"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbMessage, 1, Qt::AlignHCenter);
    layout->addWidget(pbProgress);
    setFixedSize(UpgradeCenterWidth, UpgradeCenterHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect's right() and bottom() are the last pixel inside the area. With a work area of
        // 1920 by 1040 at the origin they are 1919 and 1039, which puts the window at 1699, 839.
        move(area.right() - UpgradeCenterWidth - UpgradeCenterRightGap,
             area.bottom() - UpgradeCenterHeight - UpgradeCenterBottomGap);
    }
    tmUpgradeCheck = new QTimer(this);
    tmUpgradeCheck->setInterval(TickIntervalMs);
    connect(tmUpgradeCheck, &QTimer::timeout, this, &TfmOnlineUpgradeCenter::UpgradeCheckTick);

    FUpgrader->WorkFolder = AppPath + QStringLiteral("Upgrades");
    FUpgrader->OnBeginUpgrade = [this](TUltraAutoUpgrader *, const QString &message, bool &canUpgrade,
                                       const QStringList &files) { BeginUpgrade(message, canUpgrade, files); };
    FUpgrader->OnFileDone = [this](TUltraAutoUpgrader *, const QString &fileName, const QString &carriedName) {
        FileDone(fileName, carriedName);
    };
    FUpgrader->OnEndUpgrade = [this](TUltraAutoUpgrader *) { EndUpgrade(); };
    FUpgrader->OnProgress = [this](TUltraAutoUpgrader *, qint64 done, qint64 total) { Progress(done, total); };
    // No update, no information file, an unreachable host and a failed upgrade all end a phase the
    // same way, so trouble in one phase does not keep the next from running.
    const auto next = [this](TUltraAutoUpgrader *) { NextPhase(); };
    FUpgrader->OnNoUpdateAvailable = next;
    FUpgrader->OnNoInfoFile = next;
    FUpgrader->OnHostUnreachable = next;
    FUpgrader->OnUpgradeFailed = next;

    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmOnlineUpgradeCenter::~TfmOnlineUpgradeCenter()
{
    // Both steps come before the members and child objects go: no language change and no running
    // transfer should call back into a half-destroyed window.
    Translator.OnChangeLanguage = nullptr;
    FUpgrader->Abort();
}

void TfmOnlineUpgradeCenter::Translate()
{
    const QString name = QCoreApplication::applicationName();
    setWindowTitle(name);
    lbMessage->setText(TUltraTextFormat::Format(Translator.GetText(QStringLiteral("Caption_InstallMsg")), {name}));
}

void TfmOnlineUpgradeCenter::StartUpgradeCheck()
{
    // When the user's setting is to be followed, missing settings count as switched off.
    const bool allowed =
        !FOptions.FollowUpgradeAutomatically || (MediaSettings && MediaSettings->GeneralSetting->UpgradeAutomatically);
    // Nothing is asked of a server that is not set.
    if (!allowed || GetMakerServerUrl(FOptions.ProgramInfoPath).isEmpty()) {
        tmUpgradeCheck->stop();
        return;
    }
    // The first wait is drawn once, by the random source in place by then.
    if (FWaitInterval < 0)
        FWaitInterval =
            FOptions.FixedFirstWaitMs >= 0 ? FOptions.FixedFirstWaitMs : FirstWaitMs + Random(FirstWaitRandomMs);
    // Setting the reference back shortens the wait by a random number of whole seconds: a draw of
    // 10 makes it end 10000 ms sooner. This is drawn on each start, unlike FWaitInterval, which
    // keeps its value once set.
    FReferenceTick = Clock() - qint64(Random(StartSetBackSeconds)) * 1000;
    tmUpgradeCheck->start();
}

void TfmOnlineUpgradeCenter::AbortUpgrade()
{
    tmUpgradeCheck->stop();
    FUpgrader->Abort();
}

void TfmOnlineUpgradeCenter::UpgradeCheckTick()
{
    // The wait must be exceeded, not just reached, and is only tested once per tick, so a check
    // can begin up to about one TickIntervalMs late.
    if (Clock() - FReferenceTick <= FWaitInterval)
        return;
    // The timer rests while the phases run; NextPhase() starts it again after the last one.
    tmUpgradeCheck->stop();
    SetPhase(upProgram);
    StartCheck();
    FReferenceTick = Clock();
}

// Points the upgrader at the phase's information file and the version it is to be compared with.
// Other phases, upFinished among them, leave the upgrader's values untouched. The engines' version
// is read anew each time, so files installed in one cycle count in the next.
void TfmOnlineUpgradeCenter::SetPhase(int phase)
{
    FPhase = phase;
    if (phase == upProgram) {
        FUpgrader->InfoFileURL = GetMakerServerUrl(FOptions.ProgramInfoPath);
        FUpgrader->VersionNumber = ProgramVersion;
    } else if (phase == upSearchEngines) {
        FUpgrader->InfoFileURL = GetMakerServerUrl(FOptions.EnginesInfoPath);
        FUpgrader->VersionNumber = EnginesVersion();
    }
}

void TfmOnlineUpgradeCenter::StartCheck()
{
    // A check already under way is left to finish; its callbacks carry the phases on.
    if (!FUpgrader->Busy())
        FUpgrader->CheckUpdate();
}

void TfmOnlineUpgradeCenter::NextPhase()
{
    // Phases advance by number, so their order is that of their values.
    SetPhase(FPhase + 1);
    if (FPhase != upFinished) {
        StartCheck();
        return;
    }
    // While the program is exiting the timer stays stopped and no new cycle begins.
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    if (res && res->Exiting())
        return;
    FWaitInterval = CycleIntervalMs;
    FReferenceTick = Clock();
    tmUpgradeCheck->start();
}

// Decides whether the upgrader may fetch the offered files, answering through canUpgrade. The
// program phase always refuses and offers a page instead; the engine phase agrees only if there is
// a folder to install into and each file name is acceptable.
void TfmOnlineUpgradeCenter::BeginUpgrade(const QString &message, bool &canUpgrade, const QStringList &files)
{
    if (FPhase == upProgram) {
        canUpgrade = false;
        // Queued: the next phase starts once the upgrader has left its event.
        QMetaObject::invokeMethod(
            this,
            [this, message, files] {
                OfferProgramPage(message, files);
                // The phase may have moved on while the prompt was open; without this test a phase
                // would be skipped.
                if (FPhase == upProgram)
                    NextPhase();
            },
            Qt::QueuedConnection);
        return;
    }
    if (FPhase != upSearchEngines) {
        canUpgrade = false;
        return;
    }
    // A set with one unfit name is not installed at all.
    canUpgrade = !EnginesFolder().isEmpty();
    for (const QString &file : files)
        if (InstalledEngineName(TUltraUpgradeInfo::TFile{file, -1, {}}.CarriedName()).isEmpty()) {
            spdlog::warn("Search-engine upgrade refused: {}", file.toStdString());
            canUpgrade = false;
        }
    // Cleared for each new set; FileDone() sets it again if one of the files cannot be installed.
    FInstallFailed = false;
    if (!canUpgrade)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Runs after the upgrader's event has returned, and moves on only if nothing else
                // has changed the phase or started a check meanwhile.
                if (FPhase == upSearchEngines && !FUpgrader->Busy())
                    NextPhase();
            },
            Qt::QueuedConnection);
}

void TfmOnlineUpgradeCenter::OfferProgramPage(const QString &message, const QStringList &files)
{
    // value(0) gives an empty string for an empty list, which leads to the program's own download
    // page. If that is a relative address it is completed with the maker server's.
    QString page = files.value(0);
    if (page.isEmpty()) {
        const TfmGlobalResource *resource = GlobalResource();
        page = resource ? resource->Translate(QStringLiteral("DownloadHomePage")) : QString();
        if (!page.isEmpty() && QUrl(page).isRelative())
            page = GetMakerServerUrl(QLatin1Char('/') + page);
    }
    if (page.isEmpty())
        return;
    if (!FOptions.PromptForPage) {
        openUpgradeWebPage(page);
        return;
    }
    FWaitInterval = CycleIntervalMs;
    FReferenceTick = Clock();
    bool download = false;
    // A handler in OnAskDownload replaces the built-in prompt, which is otherwise made on first
    // need and kept as a child of this window.
    if (OnAskDownload) {
        download = OnAskDownload(message);
    } else {
        if (!FPrompt)
            FPrompt = new TfmUpgradePrompt(this);
        download = FPrompt->Execute(message);
    }
    if (download && !openUpgradeWebPage(page))
        spdlog::warn("Not opened, no web page: {}", page.toStdString());
}

QString TfmOnlineUpgradeCenter::ProgramFileVersion()
{
    TUltraVersion version;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version.MainVersion())
        .arg(version.SubVersion())
        .arg(version.SubVersionIndex())
        .arg(version.BuildNumber());
}

// Empty when there are no global resources or no writable language folder; callers take that as
// nowhere to install. The language path has to end with a slash, since the folder name is simply
// appended.
QString TfmOnlineUpgradeCenter::EnginesFolder()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    const QString language = res ? res->GetWritableLanguagePath() : QString();
    return language.isEmpty() ? QString() : language + QStringLiteral("Engines/");
}

QString TfmOnlineUpgradeCenter::EnginesVersion()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    if (!res)
        return QString();
    platform::IniFile ini(res->GetLanguageFile(QStringLiteral("Engines/Engines.ini")));
    return ini.readString(u"Engines", u"Version", QString()).trimmed();
}

QString TfmOnlineUpgradeCenter::InstalledEngineName(const QString &carried)
{
    // Only the last extension is removed: "Engines.ini.zip" becomes "Engines.ini". A name without
    // a dot, or with its only dot in front like ".zip", gives an empty result, which callers treat
    // as unfit.
    const qsizetype dot = carried.lastIndexOf(u'.');
    const QString name = dot > 0 ? carried.left(dot) : QString();
    return platform::isSafeFileName(name) && !name.contains(u'\\') ? name : QString();
}

void TfmOnlineUpgradeCenter::FileDone(const QString &fileName, const QString &carriedName)
{
    if (FPhase != upSearchEngines)
        return;
    const QString name = InstalledEngineName(carriedName);
    const QString folder = EnginesFolder();
    if (name.isEmpty() || folder.isEmpty() || !QFileInfo(fileName).isFile()) {
        // One bad file does not stop the set. The failure is only noted, and EndUpgrade() then
        // holds back the OnSearchEnginesUpgraded notice.
        FInstallFailed = true;
        return;
    }
    // A file the user changed since the last upgrade (a filter list edited
    // in Options) is kept, the new one beside it.
    TUltraUpgradeInstaller installer(folder, ShippedCopyOf(folder));
    if (installer.Install(fileName, name) == TUltraUpgradeInstaller::irFailed)
        FInstallFailed = true;
}

// Swaps the AppPath prefix for ShippedDataPath: with "/data/" and "/ship/", the folder
// "/data/Lang/Engines/" maps to "/ship/Lang/Engines/". The result is empty when there is no
// separate shipped copy or the folder lies outside AppPath.
QString TfmOnlineUpgradeCenter::ShippedCopyOf(const QString &folder)
{
    // The writable language folder is a copy of the shipped one under
    // AppPath.
    if (ShippedDataPath.isEmpty() || AppPath.isEmpty() || ShippedDataPath == AppPath || !folder.startsWith(AppPath))
        return QString();
    return ShippedDataPath + folder.mid(AppPath.size());
}

void TfmOnlineUpgradeCenter::EndUpgrade()
{
    if (FPhase == upSearchEngines && !FInstallFailed && OnSearchEnginesUpgraded)
        OnSearchEnginesUpgraded(this);
    // Runs after a failed installation too, so the cycle always goes on.
    NextPhase();
}

void TfmOnlineUpgradeCenter::Progress(qint64 done, qint64 total)
{
    // Shown as whole percent, rounded: 2 of 3 gives 67. An unknown or zero total shows 0 and
    // avoids dividing by zero.
    if (FPhase == upProgram)
        pbProgress->setValue(total > 0 ? int(qRound64(double(done) / double(total) * 100.0)) : 0);
}

void TfmOnlineUpgradeCenter::closeEvent(QCloseEvent *event)
{
    // Only a finished program upgrade may close it, and the program is never
    // upgraded here: the owner frees it.
    if (!FMayClose)
        event->ignore();
    else
        QWidget::closeEvent(event);
}
