/*
 * Runs the local library: it owns the media manager, loads and saves the library, and searches the
 * computer for files on a thread of its own. StartScan ends an earlier scan, resets the stop flag
 * and starts the thread, which goes through RunScan and its passes on one shared scan frame.
 * Scanning and FStopRequested carry a stop to that thread, which checks them between passes, while
 * MyComputerScanned and QuickSearched record which passes need not run again. Results that belong
 * on the manager's thread are posted to its message window.
 */
#include "library/LocalManager.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraDirectories.h"
#include "foundation/UltraThread.h"
#include "library/ComputerScan.h"
#include "library/FileScanner.h"
#include "library/MediaGroups.h"
#include "library/MediaKeys.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/NotificationManager.h"
#include "media/FormatsCore.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/MessageWindow.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <any>
#include <optional>

namespace {

platform::MessageId batchNoticeMessage()
{
    // The scan thread posts with this id and the manager's thread listens for it. C++ initializes
    // a local static once, even when both arrive here together.
    static const platform::MessageId id = platform::registerMessage(u"LocalMan_NotifyBatch");
    return id;
}

const QString kScanSection = QStringLiteral("Scan Local Computer");

// An empty path stays empty. With a slash added it would become the root folder, and ScanMyMusics
// would search that instead of leaving the path out.
QString withSlash(const QString &path)
{
    return path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

// ---------------------------------------------------------------- thread

class TMdrScanFileThread : public TThreadEx
{
public:
    explicit TMdrScanFileThread(TMdrLocalManager &manager) : FManager(manager)
    {
        SetPriority(QThread::IdlePriority);
    }
    // Waits while this part of the object still exists, since Execute runs on it.
    ~TMdrScanFileThread() override { WaitFor(); }

protected:
    void Execute() override { FManager.RunScan(); }

private:
    TMdrLocalManager &FManager;
};

// ---------------------------------------------------------------- manager

TMdrLocalManager::TMdrLocalManager(TUltraComponent *owner, const QString &programPath)
    : TUltraComponent(owner)
    , FMediaManager(std::make_unique<TMdrMediaManager>(nullptr, programPath))
    , FFormats(std::make_unique<TMdrFormatsCore>())
    , FScanFrame(new TUltraScanFrame(this))
    , FWindow(std::make_unique<platform::MessageWindow>())
{
    FWindow->setHandler(batchNoticeMessage(), [this](const platform::Message &message) {
        if (const auto *files = std::any_cast<QStringList>(&message.data)) {
            // FBatchFiles holds the list only while NotifyFileChanges runs; a handler that needs
            // it longer must take a copy.
            FBatchFiles = *files;
            if (NotifyMan)
                NotifyMan->NotifyFileChanges();
            FBatchFiles.clear();
        }
        return qintptr(0);
    });
    WorkPath = FMediaManager->ProgramPath();
    IniFileName = WorkPath + (AppIniName.isEmpty() ? QStringLiteral("kavo.ini") : AppIniName);
    FScanFrame->SetNotifyMode(0);
    FScanFrame->Options = usoReportFiles;
    LibraryFileNames = {"AllDirectoryLinks.dat", "AllArtistLinks.dat", "AllFileLinks.dat",
                        "AllMyHabitsLinks.dat", "NowPlayings.dat", "AllPlaylistLinks.dat"};
}

TMdrLocalManager::~TMdrLocalManager()
{
    LibraryFileNames.clear();
    // The scan thread works on the members of this manager, so it has to end before they are
    // destroyed.
    TerminateScanThread();
}

void TMdrLocalManager::SetLastPath(const QString &path)
{
    FLastPath = path;
    FScanFrame->LastPath = path;
}

void TMdrLocalManager::SetSkipLast(bool value)
{
    FSkipLast = value;
    FScanFrame->SkipLast = value;
}

void TMdrLocalManager::LoadScanLists()
{
    ScanLists.Load(WorkPath);
}

bool TMdrLocalManager::SaveScanLists()
{
    return ScanLists.Save(WorkPath);
}

void TMdrLocalManager::LoadLibrary()
{
    LoadScanLists();
    FMediaManager->LoadAllGroups();
    // Files set aside leave their group without content, so references from the other groups may
    // lead nowhere and are repaired at once.
    if (!FMediaManager->SetAsideFiles().isEmpty())
        RepairLibrary();
}

bool TMdrLocalManager::SaveLibrary(bool notify)
{
    // A call made while another save is running returns true without writing anything; the save
    // under way is left to finish.
    if (FSaving.exchange(true))
        return true;
    bool ok = SaveScanLists();
    // SaveAllGroups stands before && so that the groups are written even when the scan lists
    // failed.
    ok = FMediaManager->SaveAllGroups(notify) && ok;
    FSaving.store(false);
    return ok;
}

// If the scan lists cannot be written, the answer is 0 and the take is not posted.
quint64 TMdrLocalManager::PostSlicedSave(std::unique_ptr<TMdrSaveTake> take)
{
    // The scan lists are small: written here.
    if (!SaveScanLists())
        return 0;
    return FMediaManager->PostSlicedSave(std::move(take));
}

platform::MessageId TMdrLocalManager::ScanEndedMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"LocalMan_ScanEnded");
    return id;
}

void TMdrLocalManager::StartScan()
{
    platform::IniFile ini(IniFileName);
    ScanMode.store(ini.value(kScanSection, u"ScanMode").value_or(QStringLiteral("0")).toInt());
    // Comes before MyComputerScanned is read, because the old thread can still set that flag until
    // it has been waited for.
    TerminateScanThread();
    if (MyComputerScanned.load())
        return;
    FScanFrame->NotifyWnd = MainWnd;
    FScanThread = std::make_unique<TMdrScanFileThread>(*this);
    // A stop from here on holds, also one that comes before the thread runs.
    FStopRequested.store(false);
    FScanFrame->Release();
    Scanning.store(true);
    FScanThread->Resume();
}

void TMdrLocalManager::StopScan()
{
    // While Stopping is set, RunScan leaves out OnScanDone. It must stay set until the thread has
    // ended, which TerminateScanThread waits for.
    Stopping.store(true);
    TerminateScanThread();
    Stopping.store(false);
    clearStatus();
}

void TMdrLocalManager::TerminateScanThread()
{
    if (!FScanThread)
        return;
    // The stop flag is set before the wait, as the thread has to see it to leave out the remaining
    // passes.
    FStopRequested.store(true);
    FScanThread->Terminate();
    Scanning.store(false);
    FScanFrame->Hold();
    // Called on the frame, because Scanning is false by now and this class's own ResumeScan would
    // do nothing. A scan left paused could not come to its end, and the wait below would not
    // return.
    FScanFrame->ResumeScan();
    FScanThread->WaitFor();
    FScanThread.reset();
}

void TMdrLocalManager::PauseScan()
{
    if (Scanning.load())
        FScanFrame->PauseScan();
}

void TMdrLocalManager::ResumeScan()
{
    if (Scanning.load())
        FScanFrame->ResumeScan();
}

bool TMdrLocalManager::IsScanning() const
{
    return FScanFrame->IsScanning();
}

void TMdrLocalManager::SetNotifyFileChanges(bool value)
{
    FNotifyFileChanges = value;
    FScanFrame->SetNotifyMode(value ? 1 : 0);
    // Told on the scan thread; the handlers hear it on this manager's, after
    // the files found before it.
    const quint64 window = FWindow->handle();
    // The callback runs on the scan thread, so it captures only the window handle, not this, and
    // sends the list along in the message.
    FScanFrame->OnBatch = value ? std::function<void(TUltraScanFrame *)>([window](TUltraScanFrame *frame) {
        platform::Message message;
        message.id = batchNoticeMessage();
        message.data = frame->BatchList;
        platform::MessageWindow::post(window, std::move(message));
    })
                                : nullptr;
}

void TMdrLocalManager::ResetScanSettings()
{
    platform::IniFile ini(IniFileName);
    ini.beginUpdate();
    ini.setValue(kScanSection, u"ScanMode", QString::number(ScanMode.load()));
    ini.setValue(kScanSection, u"LastPath", QString());
    ini.setValue(kScanSection, u"SkipLast", QStringLiteral("0"));
    ini.endUpdate();
    FScanFrame->LastPath.clear();
    FScanFrame->SkipLast = false;
}

void TMdrLocalManager::DeleteLibraryFiles()
{
    TMdrMediaManager &library = *FMediaManager;
    // A save still being written could otherwise put library files back after they were deleted.
    library.WaitForPostedSave();
    for (TMdrMediaGroupObject *group :
         std::initializer_list<TMdrMediaGroupObject *>{library.GetFiles(), library.GetDirectories(), library.GetSongs(),
                                                       library.GetAlbums(), library.GetCombineAlbums(),
                                                       library.GetArtists(), library.GetGenres(),
                                                       library.GetPlaylists()})
        group->Clear();
    FMediaManager->GetMyHabits()->ClearLists();
    for (const QString &name : std::as_const(LibraryFileNames))
        QFile::remove(withSlash(WorkPath) + QStringLiteral("Librarys/") + name);
    QDir(TMdrMediaManager::CoversFolder(FMediaManager.get())).removeRecursively();
    // With this flag set, StartScan returns without making a thread, so the emptied library is not
    // filled again at once.
    MyComputerScanned.store(true);
    QuickSearched.store(true);
}

QString TMdrLocalManager::GetArtistName(qint32 artistId)
{
    const TMdrArtistItem *artist = FMediaManager->GetArtists()->FindArtistById(artistId);
    return artist ? artist->ArtistName() : QString();
}

// ---------------------------------------------------------------- passes

bool TMdrLocalManager::scanGoesOn() const
{
    return Scanning.load() && !FStopRequested.load();
}

// Scanning was set by StartScan: a stop that came before this thread ran
// has cleared it, and is kept.
void TMdrLocalManager::RunScan()
{
    const auto finish = [this] {
        // The message is posted even after a stop; only OnScanDone is left out then.
        if (MainWnd)
            platform::MessageWindow::post(MainWnd, {ScanEndedMessage(), 0, 0, {}});
        Scanning.store(false);
        if (!Stopping.load() && OnScanDone)
            OnScanDone(this);
    };
    if (!scanGoesOn())
        return finish();
    if (OnScanStart)
        OnScanStart(this);
    if (ScanMode.load() == lfsmMyMusicsFolders) {
        ScanMyMusics();
        if (scanGoesOn())
            MyComputerScanned.store(true);
        return finish();
    }
    if (!QuickSearched.load())
        QuickSearch();
    if (!scanGoesOn())
        return finish();
    QuickSearched.store(true);
    if (OnQuickScanDone)
        OnQuickScanDone(this);
    if (!MyComputerScanned.load())
        ScanMyComputer();
    if (scanGoesOn())
        MyComputerScanned.store(true);
    finish();
}

void TMdrLocalManager::prepareFrame(unsigned options)
{
    MdrComputerScan::PrepareFrame(*FScanFrame, ScanLists, options);
    FScanFrame->NotifyWnd = MainWnd;
}

void TMdrLocalManager::takeResumePoint()
{
    // The frame has moved its resume point during the pass; it is copied back so that the
    // manager's values match.
    FLastPath = FScanFrame->LastPath;
    FSkipLast = FScanFrame->SkipLast;
}

void TMdrLocalManager::clearStatus()
{
    // An empty folder name tells the handler that no folder is being searched any more.
    if (FScanFrame->OnFolder)
        FScanFrame->OnFolder(FScanFrame, QString());
}

void TMdrLocalManager::BuildExclusions()
{
    MdrComputerScan::BuildExclusions(*FScanFrame, ScanLists.ExcludeRootPaths);
}

void TMdrLocalManager::QuickSearch()
{
    FScanFrame->NotifyWnd = MainWnd;
    MdrComputerScan::QuickSearch(*FScanFrame, ScanLists);
    takeResumePoint();
}

void TMdrLocalManager::ScanMyComputer()
{
    FScanFrame->NotifyWnd = MainWnd;
    MdrComputerScan::ScanMyComputer(*FScanFrame, ScanLists, MyComputerScanning);
    takeResumePoint();
    clearStatus();
}

void TMdrLocalManager::ScanMyMusics()
{
    if (MyComputerScanned.load())
        return;
    prepareFrame(usoReportFiles | usoPathList | usoRecurse);
    QStringList paths;
    for (const QString &path : {withSlash(TUltraDirectories::Desktop()), withSlash(TUltraDirectories::Music()),
                                MdrComputerScan::PersonalFolder()})
        if (!path.isEmpty())
            paths.append(path);
    FScanFrame->PathList = paths;
    // The flag is up only while the frame searches, and Scan returns when the pass has ended or
    // was stopped.
    MyComputerScanning.store(true);
    FScanFrame->Scan();
    MyComputerScanning.store(false);
    takeResumePoint();
    clearStatus();
}
