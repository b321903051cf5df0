#pragma once

#include "foundation/UltraTranslation.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QTimer;
class TfmUpgradePrompt;
class TUltraAutoUpgrader;

// What a program differs in (the library manager's centre sets its own).
struct TUpgradeCenterOptions
{
    QString ProgramInfoPath = QStringLiteral("/upgrade/kavo/kavo_upgrade.inf");
    QString EnginesInfoPath = QStringLiteral("/upgrade/kavo/kavo_searchengines_upgrade.inf");
    // StartUpgradeCheck starts nothing while [GeneralSetting]
    // UpgradeAutomatically is False.
    bool FollowUpgradeAutomatically = true;
    // A newer program's page is offered through the prompt (else opened
    // at once) and the next cycle waits two hours.
    bool PromptForPage = true;
    // The first wait when not negative; else a minute and a random part.
    qint64 FixedFirstWaitMs = -1;
};

// The upgrade centre: a hidden form that looks for a newer program and
// newer search-engine files on the maker's server, one cycle every two
// hours. A newer program is only told of: its message is shown and
// "Download New Version" opens its page (http and https alone); the program
// is the package manager's to replace. Newer search-engine files, checked
// by size and SHA-256, are installed into the engines folder of the
// writable language folder, each under its carried name less its last
// extension, which must be a plain file name. Without a server address the
// timer never starts.
class TfmOnlineUpgradeCenter : public QWidget
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TfmOnlineUpgradeCenter *sender)>;

    enum TPhase { upProgram = 0, upSearchEngines = 1, upFinished = 2 };
    static constexpr int TickIntervalMs = 1000;
    static constexpr qint64 FirstWaitMs = 60000;
    static constexpr quint32 FirstWaitRandomMs = 180000;
    static constexpr quint32 StartSetBackSeconds = 120;
    static constexpr qint64 CycleIntervalMs = 7200000;

    explicit TfmOnlineUpgradeCenter(QWidget *parent = nullptr,
                                    const TUpgradeCenterOptions &options = TUpgradeCenterOptions());
    ~TfmOnlineUpgradeCenter() override;

    TUltraTranslator Translator;
    QLabel *lbMessage;
    QProgressBar *pbProgress;
    QTimer *tmUpgradeCheck;

    // Milliseconds of a monotonic clock and a random whole number below its
    // bound; tests put in their own.
    std::function<qint64()> Clock;
    std::function<quint32(quint32 bound)> Random;
    // Asks whether to open a newer program's page; the prompt by default.
    std::function<bool(const QString &message)> OnAskDownload;
    // The program's own version ("a.b.c.d"), by default ProgramFileVersion.
    QString ProgramVersion;

    TNotifyEvent OnSearchEnginesUpgraded;

    TUltraAutoUpgrader *Upgrader() const { return FUpgrader; }
    int Phase() const { return FPhase; }
    // -1 until StartUpgradeCheck first ran.
    qint64 WaitInterval() const { return FWaitInterval; }
    qint64 ReferenceTick() const { return FReferenceTick; }
    bool MayClose() const { return FMayClose; }

    // Starts the timer (with a random set-back) when the settings allow and
    // a server is set; else stops it.
    void StartUpgradeCheck();
    void AbortUpgrade();
    // The timer's work: a cycle starts once the wait has passed.
    void UpgradeCheckTick();
    // The version compiled into the program, as "a.b.c.d".
    static QString ProgramFileVersion();
    // The engines folder files are installed into.
    static QString EnginesFolder();
    // The version of the installed search-engine files: [Engines] Version.
    static QString EnginesVersion();
    // The name an engine file is installed under: carried less its last
    // extension; empty when that is no plain file name.
    static QString InstalledEngineName(const QString &carried);
    // The shipped counterpart of a folder of the writable language copy;
    // empty when there is none.
    static QString ShippedCopyOf(const QString &folder);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SetPhase(int phase);
    void StartCheck();
    void NextPhase();
    void BeginUpgrade(const QString &message, bool &canUpgrade, const QStringList &files);
    void OfferProgramPage(const QString &message, const QStringList &files);
    void FileDone(const QString &fileName, const QString &carriedName);
    void EndUpgrade();
    void Progress(qint64 done, qint64 total);
    void Translate();

    TUpgradeCenterOptions FOptions;
    TUltraAutoUpgrader *FUpgrader;
    QPointer<TfmUpgradePrompt> FPrompt;
    int FPhase = upProgram;
    qint64 FWaitInterval = -1; // drawn at the first StartUpgradeCheck
    qint64 FReferenceTick = 0;
    bool FMayClose = false;
    bool FInstallFailed = false;
};
