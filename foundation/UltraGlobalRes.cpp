/*
 * Holds the process-wide state: the one resource object with its languages and flags, and the
 * claim that marks the first instance. Creation publishes the object through an atomic pointer,
 * which worker threads read to learn whether the program is closing. A language choice goes to the
 * list, then to the settings, then to the dispatcher, whose change callback renews Qt's own texts.
 * The instance claim lives apart from the object, so it can be taken before the object exists and
 * outlast it.
 */
#include "foundation/UltraGlobalRes.h"

#include "foundation/AppPaths.h"
#include "platform/InstanceLock.h"
#include "foundation/UltraThread.h"
#include "platform/IniFile.h"
#include "platform/LocalMessaging.h"
#include "platform/LocalRuntime.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

#include <spdlog/spdlog.h>

#include <memory>

quint32 ReShowWindowMessage = 0;
QString InstanceMutexName;
int ActiveLanguageIndex = -1;

namespace {

// Read by worker threads through IsExiting.
std::atomic<TfmUltraGlobalRes *> GlobalRes { nullptr };
// Owns the object only when it was created without an application object; otherwise the
// application is its parent.
std::unique_ptr<TfmUltraGlobalRes> UnownedGlobalRes;

// Held until the process gives it up or ends, whatever happens to the form.
platform::InstanceLock *&InstanceClaim()
{
    // A plain pointer is not destroyed at static clean-up, so the claim is not dropped while other
    // statics are still being torn down.
    static platform::InstanceLock *claim = nullptr;
    return claim;
}

constexpr int RetryPauseMs = 100;

QString &DisplayName()
{
    static QString name;
    return name;
}

} // namespace

TfmUltraGlobalRes::TfmUltraGlobalRes(QObject *Owner, int UserLangId)
    : QObject(Owner)
{
    InitAppPaths();
    langGlobal.AddText(QStringLiteral("MsgDlgOk"), { QStringLiteral("&Ok"), QStringLiteral("确定(&O)") });
    langGlobal.AddText(QStringLiteral("MsgDlgCancel"), { QStringLiteral("&Cancel"), QStringLiteral("取消(&C)") });
    langGlobal.AddText(QStringLiteral("MsgDlgYes"), { QStringLiteral("&Yes"), QStringLiteral("是(&Y)") });
    langGlobal.AddText(QStringLiteral("MsgDlgNo"), { QStringLiteral("&No"), QStringLiteral("否(&N)") });
    langGlobal.AddText(QStringLiteral("MsgDlgWarning"), { QStringLiteral("Warning"), QStringLiteral("警告") });
    langGlobal.AddText(QStringLiteral("MsgDlgError"), { QStringLiteral("Error"), QStringLiteral("错误") });
    langGlobal.AddText(QStringLiteral("MsgDlgInformation"), { QStringLiteral("Information"), QStringLiteral("信息") });
    langGlobal.AddText(QStringLiteral("MsgDlgConfirm"), { QStringLiteral("Confirm"), QStringLiteral("确认") });
    langGlobal.AddText(QStringLiteral("LanguagePath"),
                       { QStringLiteral("Languages\\English\\"), QStringLiteral("Languages\\ChineseGB\\") });
    langGlobal.AddText(QStringLiteral("SettingsIniFileName"),
                       { QStringLiteral("Languages\\English\\Settings.ini"),
                         QStringLiteral("Languages\\ChineseGB\\Settings.ini") });
    // Set before InitLanguage, so that a switch made there already reaches ApplyQtTexts.
    LangDispatcher.OnChangeLanguage = [this](TUltraLangDispatcher *) { ApplyQtTexts(); };
    InitLanguage(UserLangId);
    LoadAllLanguages();
    // The first language may be active without a change to tell of.
    ApplyQtTexts();
    ReShowWindowMessage = platform::registerLocalMessage(u"ProgramReShowWindow");
}

TfmUltraGlobalRes::~TfmUltraGlobalRes()
{
    // Clears the global pointer only if it names this object; destroying another instance leaves
    // it alone.
    TfmUltraGlobalRes *self = this;
    GlobalRes.compare_exchange_strong(self, nullptr);
}

void TfmUltraGlobalRes::SetExiting(bool Value)
{
    if (Exiting() == Value)
        return;
    // The claim is not given up here: kavo and Melvane keep it through their
    // shut-down, so that a start meanwhile waits for them; a program that
    // must free the name at once releases it itself.
    FExiting.store(Value);
}

void TfmUltraGlobalRes::SetOffline(bool Value)
{
    // The exchange gives back the old value, so when several threads set the same new state only
    // one of them calls the handler. It runs on the caller's thread, which may be a worker.
    if (FOffline.exchange(Value) == Value)
        return;
    if (OnOfflineChange)
        OnOfflineChange(this);
}

void TfmUltraGlobalRes::CheckInternetConnection()
{
    bool online = false;
    // With the default two hosts and 5000 ms each, an offline machine can hold the caller for
    // about 10 seconds.
    for (const auto &[host, port] : ProbeHosts) {
        QTcpSocket socket;
        socket.connectToHost(host, port);
        online = socket.waitForConnected(ProbeTimeoutMs);
        socket.abort();
        if (online)
            break;
    }
    SetOffline(!online);
}

void TfmUltraGlobalRes::InitLanguage(int UserLangId)
{
    if (!FLanguagesLoaded) {
        Languages.LoadLanguages();
        FLanguagesLoaded = true;
    }
    // An entry that is already active is kept; UserLangId matters only when there is none.
    if (Languages.ActiveIndex < 0)
        Languages.AutoSelectLanguage(UserLangId);
    ActiveLanguageIndex = Languages.ActiveIndex >= 0 ? Languages.ActiveIndex : 0;
    StoreActiveLanguage();
    // The list counts from 0 and the dispatcher from 1: entry 1 is language 2 and needs a count of
    // at least 2. Otherwise the dispatcher keeps its language.
    if (LangDispatcher.LanguageCount() >= ActiveLanguageIndex + 1)
        LangDispatcher.SetActiveLanguage(ActiveLanguageIndex + 1);
}

void TfmUltraGlobalRes::SetActiveLanguage(int Index)
{
    // Must be set before StoreActiveLanguage, which writes this global and takes no index.
    ActiveLanguageIndex = Index;
    Languages.SetActiveIndex(Index);
    StoreActiveLanguage();
    if (LangDispatcher.LanguageCount() >= Index + 1)
        LangDispatcher.SetActiveLanguage(Index + 1);
}

void TfmUltraGlobalRes::ApplyQtTexts()
{
    // Goes back from the dispatcher's count to the list's: language 2 reads entry 1.
    const TMdrLanguageItem *entry = Languages.GetLanguageItem(LangDispatcher.ActiveLanguage() - 1);
    QtTexts.SetLocale(platform::localeOfLangId(entry ? entry->LangId : 0x0409));
}

void TfmUltraGlobalRes::StoreActiveLanguage()
{
    Languages.SaveActiveLanguage();
    WriteActiveLanguage(ActiveLanguageIndex);
}

bool TfmUltraGlobalRes::WriteActiveLanguage(int Index)
{
    const QString fileName = GetResourceFile(AppIniName);
    // Without this test a write could start a new settings file where none was found.
    if (!QFileInfo(fileName).isFile())
        return false;
    platform::IniFile settings(fileName);
    return settings.writeInteger(u"Languages", u"ActiveLanguage", Index);
}

void TfmUltraGlobalRes::LoadAllLanguages()
{
    const QString fileName = GetResourceFile(QStringLiteral("AllLanguages.lang"));
    // A missing file is normal and passes silently; only one that exists but cannot be loaded is
    // reported.
    if (QFileInfo(fileName).isFile() && !LangDispatcher.LoadFromFile(fileName))
        spdlog::warn("Cannot read the translations in {}", fileName.toStdString());
}

QString TfmUltraGlobalRes::GetLanguageFolderName() const
{
    // Asked for every search reply: worked out again only when a text may
    // have changed.
    struct Known
    {
        const TfmUltraGlobalRes *res = nullptr;
        quint64 revision = 0;
        QString folder;
    };
    // Each thread has its own copy, so no lock is needed. It holds for one object and one
    // revision.
    thread_local Known known;
    // Read before the translation: if a text changes in between, the result is stored under the
    // old number and the next call works it out again.
    const quint64 revision = TUltraTranslator::Revision();
    if (known.res == this && known.revision == revision)
        return known.folder;
    QString name = platform::fromStoredPath(Translate(QStringLiteral("LanguagePath")));
    // Absolute names and names with a ".." part are refused, since the result is joined to AppPath
    // and must stay below it.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.split(u'/').contains(QStringLiteral("..")))
        name.clear();
    else
        name = platform::withTrailingSlash(name);
    known = {this, revision, name};
    return name;
}

QString TfmUltraGlobalRes::GetLanguageFile(const QString &Name) const
{
    // With an empty language folder, Name is looked up by itself.
    return GetResourceFile(GetLanguageFolderName() + platform::fromStoredPath(Name));
}

QString TfmUltraGlobalRes::GetWritableLanguagePath() const
{
    InitAppPaths();
    const QString folder = GetLanguageFolderName();
    if (folder.isEmpty())
        return QString();
    const QString path = AppPath + folder;
    if (QDir().mkpath(path))
        return path;
    spdlog::warn("Cannot make the language folder {}", path.toStdString());
    return QString();
}

QString TfmUltraGlobalRes::GetSettingsIniFileName() const
{
    const QString name = Translate(QStringLiteral("SettingsIniFileName"));
    return name.isEmpty() ? SettingsIniName : platform::fromStoredPath(name);
}

namespace {

bool claimInstance()
{
    platform::InstanceLock *&claim = InstanceClaim();
    // A repeated call for a name already held answers at once, without a second claim.
    if (claim && claim->name() == InstanceMutexName && claim->isHeld())
        return false;
    if (platform::localRuntimeFolder().isEmpty()) {
        // No private runtime folder: no instance can be found, so none is
        // waited for.
        spdlog::warn("No private runtime folder; the single-instance test is skipped");
        return false;
    }
    auto lock = std::make_unique<platform::InstanceLock>(InstanceMutexName);
    // A failed claim means another holder, and true tells the callers so.
    if (!lock->claim())
        return true;
    // An earlier claim, for another name or no longer held, is given up only once the new one has
    // succeeded.
    delete claim;
    claim = lock.release();
    return false;
}

} // namespace

TPrevInstance ActivatePreviousInstance(const QString &MainFormClassName, int TimeoutMs, QByteArray *Answer)
{
    if (!claimInstance())
        return TPrevInstance::None;
    // Registered here as well, because the global form may not exist yet.
    ReShowWindowMessage = platform::registerLocalMessage(u"ProgramReShowWindow");
    const QDeadlineTimer deadline(TimeoutMs);
    for (;;) {
        // Each try gets the time that is left, but at least 1 ms, so even a timeout of 0 makes one
        // attempt.
        const platform::LocalSendResult sent = platform::sendLocalMessage(
            MainFormClassName, { ReShowWindowMessage, {} }, static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        if (sent.delivered) {
            if (Answer)
                *Answer = sent.reply.data;
            return TPrevInstance::Answered;
        }
        if (deadline.hasExpired())
            break;
        // The pause keeps the loop from spinning while the other instance has no endpoint yet or
        // is closing. The claim is then tried again, since that instance may have ended meanwhile.
        QThread::msleep(RetryPauseMs);
        if (!claimInstance())
            return TPrevInstance::None; // the other instance has ended: this start is now the first
    }
    spdlog::warn("The running instance \"{}\" did not answer", InstanceMutexName.toStdString());
    return TPrevInstance::NotAnswering;
}

bool TfmUltraGlobalRes::IsPrevInstanceRunning()
{
    return claimInstance();
}

bool TfmUltraGlobalRes::ActivatePrevInstance(const QString &MainFormClassName)
{
    return ActivatePreviousInstance(MainFormClassName, ReShowTimeoutMs) != TPrevInstance::None;
}

void TfmUltraGlobalRes::ReleaseInstanceMutex()
{
    platform::InstanceLock *&claim = InstanceClaim();
    // Deleting a null pointer does nothing, so a call without a claim, or a second call, has no
    // effect.
    delete claim;
    claim = nullptr;
}

TfmUltraGlobalRes *UltraGlobalRes()
{
    return GlobalRes.load();
}

void CreateUltraGlobalRes()
{
    if (GlobalRes.load())
        return;
    ActiveLanguageIndex = -1;
    spdlog::set_level(spdlog::level::trace); // the root logger logs everything
    InitAppPaths();
    TThreadEx::SetExitingQuery(IsExiting);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // The pointer is stored only after the constructor returns, so UltraGlobalRes() still
        // gives nullptr while the languages are being loaded.
        GlobalRes = new TfmUltraGlobalRes(app);
    } else {
        UnownedGlobalRes = std::make_unique<TfmUltraGlobalRes>();
        GlobalRes = UnownedGlobalRes.get();
    }
}

void FreeUltraGlobalRes()
{
    // The object must go through its real owner: deleting the unowned one directly would leave the
    // unique_ptr to free it again. A child of the application leaves its parent when deleted. The
    // destructor clears the global pointer either way.
    if (UnownedGlobalRes && GlobalRes.load() == UnownedGlobalRes.get())
        UnownedGlobalRes.reset();
    else
        delete GlobalRes.load();
}

bool IsExiting()
{
    // Loaded once, so the test and the use see the same pointer.
    const TfmUltraGlobalRes *res = GlobalRes.load();
    return res && res->Exiting();
}

TUltraLangDispatcher *GlobalLangDispatcher()
{
    TfmUltraGlobalRes *res = GlobalRes.load();
    return res ? &res->LangDispatcher : nullptr;
}

QString ProgramDisplayName()
{
    if (!DisplayName().isEmpty())
        return DisplayName();
    return AppName.isEmpty() ? QCoreApplication::applicationName() : AppName;
}

void SetProgramDisplayName(const QString &Name)
{
    DisplayName() = Name;
}
