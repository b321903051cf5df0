#include "library/LocalManager.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraDirectories.h"
#include "foundation/UltraThread.h"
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
    static const platform::MessageId id = platform::registerMessage(u"LocalMan_NotifyBatch");
    return id;
}

const QString kGeneralMusicPathsFile = QStringLiteral("GeneralMusicPaths.dat");
const QString kExcludeRootPathsFile = QStringLiteral("ExcludeRootPaths.dat");
const QString kScanFileExtsFile = QStringLiteral("ScanFileExts.dat");
const QString kScanSection = QStringLiteral("Scan Local Computer");

QString withSlash(const QString &path)
{
    return path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// A scan list file: ANSI text, one entry a line. nullopt when it cannot be
// read.
std::optional<QStringList> readList(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList entries;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == lines.size() - 1 && line.isEmpty())
            break; // after the last line end
        entries.append(MdrTextFromStored(line));
    }
    return entries;
}

bool writeList(const QString &fileName, const QStringList &entries)
{
    QByteArray bytes;
    for (const QString &entry : entries)
        bytes += MdrStoredText(entry) + "\r\n";
    return platform::ensureParentFolder(fileName) && platform::writeFileAtomically(fileName, bytes);
}

// The child folders of folder whose names equal a list entry, ASCII case
// ignored, in list order.
QStringList likelyFoldersIn(const QString &folder, const QStringList &names)
{
    QStringList found;
    if (folder.isEmpty())
        return found;
    const QStringList children = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : names) {
        QString name = platform::fromStoredPath(entry);
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        for (const QString &child : children)
            if (!name.isEmpty() && child.compare(name, Qt::CaseInsensitive) == 0 &&
                !QFileInfo(folder + child).isSymLink())
                found.append(withSlash(folder + child));
    }
    return found;
}

QString personalFolder()
{
    return withSlash(QDir::homePath());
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
    const QString folder = withSlash(WorkPath);
    const std::optional<QStringList> general = readList(folder + kGeneralMusicPathsFile);
    GeneralMusicPaths = general && !general->isEmpty()
                            ? *general
                            : QStringList{"MP3\\",      "MP3Z\\",        "MY MUSIC\\",   "MY MUSICS\\",
                                          "MUSIC\\",    "MUSICS\\",      "MOVIE\\",      "MOVIES\\",
                                          "VIDEO\\",    "VIDEOS\\",      "MY VIDEO\\",   "MY VIDEOS\\",
                                          "DOWNLOAD\\", "DOWNLOADS\\",   "MY DOWNLOAD\\", "MY DOWNLOADS\\"};
    // The system's own top folders: programs, devices, kernel views.
    const std::optional<QStringList> roots = readList(folder + kExcludeRootPathsFile);
    ExcludeRootPaths = roots && !roots->isEmpty()
                           ? *roots
                           : QStringList{"bin",  "boot", "dev",  "etc",        "lib",  "lib32", "lib64",
                                         "libx32", "lost+found", "proc", "run", "sbin", "snap", "sys",
                                         "tmp",  "usr",  "var"};
    const std::optional<QStringList> exts = readList(folder + kScanFileExtsFile);
    if (exts) {
        ScanFileExts = *exts;
    } else {
        ScanFileExts.clear();
        for (const QString &pattern : TMdrFormatsCore::ScanFileExts().split(QLatin1Char(';'), Qt::SkipEmptyParts))
            ScanFileExts.append(pattern);
    }
    for (const char *picture : {"*.JPG", "*.JPEG", "*.GIF", "*.PNG", "*.BMP"})
        if (!ScanFileExts.contains(QLatin1String(picture), Qt::CaseInsensitive))
            ScanFileExts.append(QLatin1String(picture));
}

bool TMdrLocalManager::SaveScanLists()
{
    const QString folder = withSlash(WorkPath);
    bool ok = writeList(folder + kGeneralMusicPathsFile, GeneralMusicPaths);
    ok = writeList(folder + kExcludeRootPathsFile, ExcludeRootPaths) && ok;
    // Never empty, so that the next load takes it rather than the defaults.
    return writeList(folder + kScanFileExtsFile, ScanFileExts.isEmpty() ? QStringList{" "} : ScanFileExts) && ok;
}

void TMdrLocalManager::LoadLibrary()
{
    LoadScanLists();
    FMediaManager->LoadAllGroups();
    if (!FMediaManager->SetAsideFiles().isEmpty())
        RepairLibrary();
}

bool TMdrLocalManager::SaveLibrary(bool notify)
{
    if (FSaving.exchange(true))
        return true;
    bool ok = SaveScanLists();
    ok = FMediaManager->SaveAllGroups(notify) && ok;
    FSaving.store(false);
    return ok;
}

void TMdrLocalManager::StartScan()
{
    platform::IniFile ini(IniFileName);
    ScanMode.store(ini.value(kScanSection, u"ScanMode").value_or(QStringLiteral("0")).toInt());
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
    Stopping.store(true);
    TerminateScanThread();
    Stopping.store(false);
    clearStatus();
}

void TMdrLocalManager::TerminateScanThread()
{
    if (!FScanThread)
        return;
    FStopRequested.store(true);
    FScanThread->Terminate();
    Scanning.store(false);
    FScanFrame->Hold();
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
    FScanFrame->Options = options;
    FScanFrame->ScanExts.clear();
    for (const QString &pattern : std::as_const(ScanFileExts))
        FScanFrame->ScanExts += pattern + QLatin1Char(';');
    FScanFrame->NotifyWnd = MainWnd;
    FScanFrame->PersonalPath = personalFolder();
    // The home folder holds folders of the system's own: every pass leaves
    // them out.
    BuildExclusions();
}

void TMdrLocalManager::takeResumePoint()
{
    FLastPath = FScanFrame->LastPath;
    FSkipLast = FScanFrame->SkipLast;
}

void TMdrLocalManager::clearStatus()
{
    if (FScanFrame->OnFolder)
        FScanFrame->OnFolder(FScanFrame, QString());
}

void TMdrLocalManager::BuildExclusions()
{
    QStringList paths;
    const QString home = personalFolder();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString &path :
         {TUltraDirectories::WindowsDirectory(), TUltraDirectories::SystemDirectory(),
          TUltraDirectories::TempPath(), TUltraDirectories::ApplicationData(), TUltraDirectories::Cache(),
          TUltraDirectories::Cookies(), TUltraDirectories::Favorites(), TUltraDirectories::History(),
          TUltraDirectories::ProgramFiles(), TUltraDirectories::Programs(), TUltraDirectories::Templates(),
          config}) {
        const QString folder = withSlash(QDir::cleanPath(platform::fromStoredPath(path)));
        // A user folder set to home (xdg-user-dirs does that when the folder
        // is deleted), or to a folder above it, would leave out all of home;
        // an empty key or "/" everything.
        if (folder.size() > 1 && !home.startsWith(folder) && !paths.contains(folder))
            paths.append(folder);
    }
    FScanFrame->ScanExcludePaths = paths;

    FScanFrame->Volumes.Load();
    QStringList roots;
    for (const QString &name : std::as_const(ExcludeRootPaths)) {
        const QString clean = platform::fromStoredPath(name).remove(QLatin1Char('/'));
        if (clean.isEmpty())
            continue;
        for (const TUltraVolume &volume : FScanFrame->Volumes.All())
            if (volume.Kind == uvkFixed && QFileInfo(withSlash(volume.MountPoint) + clean).isDir()) {
                roots.append(clean);
                break;
            }
    }
    FScanFrame->ScanExcludeRootPaths = roots;
}

void TMdrLocalManager::QuickSearch()
{
    prepareFrame(usoReportFiles | usoPathList | usoRecurse);
    QStringList paths;
    for (const TUltraVolume &volume : FScanFrame->Volumes.Walked(FScanFrame->RemoteDiskScanned,
                                                                 FScanFrame->RemovableDiskScanned,
                                                                 FScanFrame->MinRemovableDiskSize))
        paths += likelyFoldersIn(withSlash(volume.MountPoint), GeneralMusicPaths);
    const QString personal = personalFolder();
    const QString music = withSlash(TUltraDirectories::Music());
    if (!music.isEmpty())
        paths.append(music);
    const QString desktop = withSlash(TUltraDirectories::Desktop());
    if (!desktop.isEmpty())
        paths.append(desktop);
    paths.append(personal);
    paths += likelyFoldersIn(personal, GeneralMusicPaths);
    FScanFrame->PathList = paths;
    FScanFrame->Scan();
    takeResumePoint();
}

void TMdrLocalManager::ScanMyComputer()
{
    prepareFrame(usoReportFiles | usoRecurse);
    MyComputerScanning.store(true);
    FScanFrame->Scan();
    MyComputerScanning.store(false);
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
                                personalFolder()})
        if (!path.isEmpty())
            paths.append(path);
    FScanFrame->PathList = paths;
    MyComputerScanning.store(true);
    FScanFrame->Scan();
    MyComputerScanning.store(false);
    takeResumePoint();
    clearStatus();
}
