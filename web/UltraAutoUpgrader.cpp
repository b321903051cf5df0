/*
 * Fetches an upgrade description, asks the owner whether to go on, then downloads the listed files
 * one after another and hands them over. One transfer object serves each step, and the state tells
 * whether its end belongs to the description or to a file. Everything lands in a temporary folder
 * that goes away on reset, so the owner has to take each file during OnFileDone. Files are handed
 * over only after the last one has passed its check. A generation counter tells a late, queued end
 * of a transfer from the current one.
 */
#include "web/UltraAutoUpgrader.h"

#include "foundation/UltraWebProxy.h"
#include "platform/AsyncTransfer.h"
#include "platform/IniFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <spdlog/spdlog.h>

namespace {

constexpr int MaxUpgradeInfoFiles = 256;
const QString UpgradeSection = QStringLiteral("Upgrade");

} // namespace

// The part after the last slash of the path, percent-decoded; a query is not part of the path.
// "/get/setup%201.exe" gives "setup 1.exe".
QString TUltraUpgradeInfo::TFile::CarriedName() const
{
    const QByteArray path = QUrl(Url).path(QUrl::FullyEncoded).toUtf8();
    const int slash = path.lastIndexOf('/');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(slash + 1)));
}

// True when a version was read. A bad size or digest does not fail the parse: it is kept as -1 or
// as an empty digest, and InfoDone then refuses the upgrade.
bool TUltraUpgradeInfo::Parse(const QString &iniFileName)
{
    platform::IniFile ini(iniFileName, platform::IniFile::Encoding::Utf8);
    Version = ini.readString(UpgradeSection, u"Version", QString()).trimmed();
    Message = ini.readString(UpgradeSection, u"Message", QString());
    // The message is one line of the file: "\n" stands for a line break.
    Message.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    Files.clear();
    // The entries are numbered from 1, and at most 256 are read whatever FileCount says. Those
    // without a URL are left out, so Files can be shorter than the count.
    const int count = qBound(0, ini.readInteger(UpgradeSection, u"FileCount", 0), MaxUpgradeInfoFiles);
    for (int n = 1; n <= count; ++n) {
        TFile file;
        file.Url = ini.readString(UpgradeSection, QStringLiteral("File%1").arg(n), QString()).trimmed();
        if (file.Url.isEmpty())
            continue;
        bool ok = false;
        const qint64 size = ini.readString(UpgradeSection, QStringLiteral("Size%1").arg(n), QString()).toLongLong(&ok);
        file.Size = ok && size >= 0 ? size : -1;
        const QByteArray hex =
            ini.readString(UpgradeSection, QStringLiteral("Sha256_%1").arg(n), QString()).trimmed().toLatin1();
        const QByteArray digest = QByteArray::fromHex(hex);
        // fromHex skips characters that are not hex digits, so the digest is written back and
        // compared: only 64 plain digits, in either case, are accepted.
        if (digest.size() == 32 && digest.toHex() == hex.toLower())
            file.Sha256 = digest;
        Files.append(file);
    }
    return !Version.isEmpty();
}

QStringList TUltraUpgradeInfo::Urls() const
{
    QStringList urls;
    for (const TFile &file : Files)
        urls << file.Url;
    return urls;
}

// Compares part by part as numbers, so "1.10" is newer than "1.9". Missing parts count as 0, which
// makes "2" equal to "2.0"; a part that is no number is 0 as well.
int CompareUpgradeVersions(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    for (qsizetype i = 0; i < qMax(left.size(), right.size()); ++i) {
        const qlonglong x = i < left.size() ? left[i].trimmed().toLongLong() : 0;
        const qlonglong y = i < right.size() ? right[i].trimmed().toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

TUltraAutoUpgrader::TUltraAutoUpgrader(QObject *parent)
    : QObject(parent)
    , WorkFolder(QDir::tempPath())
    , FTransfer(std::make_unique<platform::AsyncTransfer>())
{
    FTransfer->onHead = [this](const platform::TransferHead &head) {
        if (head.status != 200 || head.contentLength > FLimit)
            return Refuse(head.status);
        return true;
    };
    FTransfer->onData = [this](const char *data, qint64 size) {
        // The bytes are counted here whatever length the head announced. Status 200 is passed on
        // because the head was accepted; 0 would make InfoDone report the host as unreachable.
        if (FReceived + size > FLimit || !FOut || FOut->write(data, size) != size)
            return Refuse(200);
        FReceived += size;
        // Finished files plus the current one: with files of 100 and 300 bytes, halfway through
        // the second this reports 250 of 400.
        if (FState == sFiles && OnProgress)
            OnProgress(this, FDoneBytes + FReceived, FTotalBytes);
        return true;
    };
    FTransfer->onDone = [this](const platform::TransferResult &result) { TransferEnded(result.ok, result.status); };
}

bool TUltraAutoUpgrader::Refuse(int status)
{
    // A refused reply gets no end from the transfer: it is ended once the
    // callback has returned, unless something else began meanwhile.
    const quint64 generation = FGeneration;
    // The generation moves on with each start, end and reset, so a call queued for an earlier
    // transfer does nothing. Of two refusals of one transfer, the first ends it and the second
    // finds another number.
    QMetaObject::invokeMethod(
        this,
        [this, generation, status] {
            if (generation == FGeneration && FState != sIdle)
                TransferEnded(false, status);
        },
        Qt::QueuedConnection);
    return false;
}

TUltraAutoUpgrader::~TUltraAutoUpgrader()
{
    FTransfer->abort();
    Reset();
}

// False has two meanings: a check is already running, and no event is fired, or the start failed,
// and OnHostUnreachable has been called before the return.
bool TUltraAutoUpgrader::CheckUpdate()
{
    if (Busy())
        return false;
    QDir().mkpath(WorkFolder);
    FFolder = std::make_unique<QTemporaryDir>(QDir(WorkFolder).filePath(QStringLiteral("upgrade-XXXXXX")));
    if (!FFolder->isValid()) {
        spdlog::warn("No folder for the upgrade in {}", WorkFolder.toStdString());
        Finish(OnHostUnreachable);
        return false;
    }
    // Set before StartTransfer, which picks the name of the target file by the state.
    FState = sInfo;
    FInfo = TUltraUpgradeInfo();
    if (!StartTransfer(InfoFileURL, MaxInfoFileBytes)) {
        Finish(OnHostUnreachable);
        return false;
    }
    return true;
}

void TUltraAutoUpgrader::Abort()
{
    FTransfer->abort();
    Reset();
}

void TUltraAutoUpgrader::Reset()
{
    ++FGeneration;
    // The file is closed before its folder is removed, since an open file can keep the folder from
    // being deleted.
    FOut.reset();
    FFolder.reset();
    FDownloaded.clear();
    FFileIndex = -1;
    FState = sIdle;
}

void TUltraAutoUpgrader::Finish(const TNotifyEvent &event)
{
    FTransfer->abort();
    // The state is idle before the event runs, so the handler may call CheckUpdate. The temporary
    // folder is already gone by then.
    Reset();
    // Copied: the event may start the next check, which sets the events
    // anew only by its owner's hand.
    if (TNotifyEvent call = event)
        call(this);
}

// Needs FFolder, FState and FFileIndex to be set. Only http and https addresses are taken. False
// means that nothing was started and that the caller has to finish.
bool TUltraAutoUpgrader::StartTransfer(const QString &url, qint64 limit)
{
    const QUrl address(url);
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return false;
    const QString name = FState == sInfo ? QStringLiteral("info.ini") : QStringLiteral("file-%1").arg(FFileIndex);
    FOut = std::make_unique<QFile>(FFolder->filePath(name));
    if (!FOut->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    FReceived = 0;
    FLimit = limit;
    ++FGeneration;
    platform::TransferRequest request;
    request.url = address.toEncoded();
    request.proxy = WebProxy().ClientProxy();
    request.noCache = true;
    request.connectTimeoutMs = ConnectTimeoutMs;
    request.stallTimeoutMs = StallTimeoutMs;
    if (FTransfer->start(request))
        return true;
    FOut.reset();
    return false;
}

void TUltraAutoUpgrader::TransferEnded(bool ok, int status)
{
    ++FGeneration;
    if (FState == sInfo)
        InfoDone(ok, status);
    else if (FState == sFiles)
        FileDone(ok, status);
}

void TUltraAutoUpgrader::InfoDone(bool ok, int status)
{
    const QString fileName = FOut ? FOut->fileName() : QString();
    // Closing the file writes out what is still buffered, so it has to come before Parse reads the
    // file by name.
    FOut.reset();
    // Status 0 means no HTTP reply came at all; any other failure counts as a missing description.
    if (!ok && status == 0) {
        Finish(OnHostUnreachable);
        return;
    }
    if (!ok || status != 200 || !FInfo.Parse(fileName)) {
        Finish(OnNoInfoFile);
        return;
    }
    // Without a VersionNumber of its own the upgrader takes any version as news; otherwise an
    // equal or older one ends here.
    if (!VersionNumber.isEmpty() && CompareUpgradeVersions(FInfo.Version, VersionNumber) <= 0) {
        Finish(OnNoUpdateAvailable);
        return;
    }
    bool canUpgrade = false;
    if (OnBeginUpgrade)
        OnBeginUpgrade(this, FInfo.Message, canUpgrade, FInfo.Urls());
    if (FState != sInfo)
        return; // aborted, or a new check began, inside the event
    // Without a handler the answer stays false, so nothing is downloaded without consent. A
    // refusal ends the check with no further event.
    if (!canUpgrade) {
        Reset();
        return;
    }
    FState = sFiles;
    FDoneBytes = 0;
    FTotalBytes = 0;
    // The whole list is checked before the first download, so one unusable entry stops the upgrade
    // before any file is fetched.
    for (const TUltraUpgradeInfo::TFile &file : std::as_const(FInfo.Files)) {
        // Nothing is fetched that cannot be checked when it has arrived.
        if (file.Size < 0 || file.Size > MaxFileBytes || file.Sha256.isEmpty()) {
            spdlog::warn("Upgrade file {} has no size or SHA-256", file.Url.toStdString());
            Finish(OnUpgradeFailed);
            return;
        }
        FTotalBytes += file.Size;
    }
    if (FTotalBytes > MaxTotalBytes) {
        spdlog::warn("Upgrade of {} bytes refused: at most {} are fetched", FTotalBytes, MaxTotalBytes);
        Finish(OnUpgradeFailed);
        return;
    }
    FFileIndex = -1;
    StartNextFile();
}

void TUltraAutoUpgrader::StartNextFile()
{
    ++FFileIndex;
    // An empty list gets here at once and ends in OnEndUpgrade without a single OnFileDone.
    if (FFileIndex >= FInfo.Files.size()) {
        HandOver();
        return;
    }
    const TUltraUpgradeInfo::TFile &file = FInfo.Files[FFileIndex];
    // One byte more than announced is enough to know the file is wrong.
    if (!StartTransfer(file.Url, file.Size + 1))
        Finish(OnUpgradeFailed);
}

// Reads the file back from disk, so what is checked is what was really stored. The size is
// compared first, which spares hashing a file of the wrong length.
bool TUltraAutoUpgrader::VerifyFile(const TUltraUpgradeInfo::TFile &file, const QString &path) const
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || in.size() != file.Size)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&in) && hash.result() == file.Sha256;
}

void TUltraAutoUpgrader::FileDone(bool ok, int status)
{
    const QString path = FOut ? FOut->fileName() : QString();
    if (FOut)
        FOut->close();
    FOut.reset();
    const TUltraUpgradeInfo::TFile &file = FInfo.Files[FFileIndex];
    if (!ok || status != 200 || !VerifyFile(file, path)) {
        spdlog::warn("Upgrade file {} failed its check", file.Url.toStdString());
        Finish(OnUpgradeFailed);
        return;
    }
    FDoneBytes += file.Size;
    // One path is added per file, in order, so index i means the same file here and in
    // FInfo.Files; HandOver pairs them that way.
    FDownloaded << path;
    StartNextFile();
}

void TUltraAutoUpgrader::HandOver()
{
    // Copies, because a handler that aborts clears FDownloaded in the middle of the loop; the
    // state test then ends it.
    const QStringList downloaded = FDownloaded;
    const QList<TUltraUpgradeInfo::TFile> files = FInfo.Files;
    for (qsizetype i = 0; i < downloaded.size() && FState == sFiles; ++i)
        if (OnFileDone)
            OnFileDone(this, downloaded[i], files[i].CarriedName());
    if (FState != sFiles)
        return; // aborted inside the event
    Finish(OnEndUpgrade);
}
