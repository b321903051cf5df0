/*
 * Keeps the jobs as children of one root job and gives them a common place to run their work. A
 * job calls PostStep or PostNotice, the call travels as a message with two numbers, and the
 * window's handler passes it to RunStep or FireNotice, which look the ids up again before acting.
 * The Send variants take the same path without the message. Limits are checked by counting the
 * running jobs afresh, and the speed timer should run only while that count is above zero. Saving
 * and loading walk the same fields in the same order.
 */
#include "web/MultiDownloadMan.h"

#include "foundation/UltraStream.h"
#include "platform/CaughtException.h"
#include "platform/MessageWindow.h"
#include "platform/Tick.h"
#include "web/DownloadFileItem.h"
#include "web/MultiDownloadUrlItem.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <array>

namespace {

// PostStep indexes the inner array with the step's number and no check, so this must stay above
// the highest Step, now stepAgreement at 16. The module count has the same duty towards Notice,
// whose highest value is 10.
constexpr int kInnerMessages = 17;
constexpr int kModuleMessages = 13;

struct EngineMessages
{
    std::array<platform::MessageId, kInnerMessages> inner{};
    std::array<platform::MessageId, kModuleMessages> module{};

    EngineMessages()
    {
        inner[0] = platform::registerMessage(u"WM_MULTIDOWN_INNER_BASE");
        inner[1] = platform::registerMessage(u"WM_MULTIDOWN_INNER_BASE+1");
        // Starts at 2 because message 1 has a plus sign in its name and these do not: the loop
        // gives WM_MULTIDOWN_INNER_BASE2 up to WM_MULTIDOWN_INNER_BASE16.
        for (int i = 2; i < kInnerMessages; ++i)
            inner[size_t(i)] = platform::registerMessage(QStringLiteral("WM_MULTIDOWN_INNER_BASE%1").arg(i));
        for (int i = 0; i < kModuleMessages; ++i)
            module[size_t(i)] = platform::registerMessage(QStringLiteral("MdrDownloadModule%1").arg(i));
    }
};

const EngineMessages &engineMessages()
{
    // A local static, so the names are registered once, at the first call, and all managers share
    // the ids.
    static const EngineMessages messages;
    return messages;
}

} // namespace

TUltraMultiDownloadMan::TUltraMultiDownloadMan(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FRootJob(std::make_unique<TUltraMultiDownloadItem>())
    , FOptions(std::make_unique<TUltraDownloadFileItemOptions>())
    , FSpeedTimer(std::make_unique<QTimer>())
{
    FRootJob->Man = this;
    // The last module id stands for the whole set: the count is 13 if it was registered and 0 if
    // it came back as zero.
    FMessageCount = engineMessages().module.back() != 0 ? kModuleMessages : 0;
    FOptions->MaxJobs = FMaxDownloadJobCount;
    FSpeedTimer->setInterval(3000);
    // The timer is its own context object, so the connection, and the captured this, ends with the
    // timer. Nothing starts it here; UpdateSpeedTimer does that once a job is running.
    QObject::connect(FSpeedTimer.get(), &QTimer::timeout, FSpeedTimer.get(), [this] { SpeedTimerTick(); });
}

TUltraMultiDownloadMan::~TUltraMultiDownloadMan()
{
    // The order matters. A tick walks the job list, so the timer stops before the list goes, and
    // the window goes last so that it is still there if a job posts while it is being destroyed.
    FSpeedTimer->stop();
    // Jobs go without being stopped; their connections abort silently.
    FRootJob.reset();
    FWindow.reset();
}

// Creates the window at the first post and returns the same one afterwards. The handlers capture
// this, so the window must not outlive the manager.
platform::MessageWindow &TUltraMultiDownloadMan::Window()
{
    if (FWindow)
        return *FWindow;
    FWindow = std::make_unique<platform::MessageWindow>();
    const EngineMessages &m = engineMessages();
    // Slot 0 is registered but gets no handler. Numbers without a Step, such as 5, 6 and 9, do get
    // one, yet RunStep has no case for them and they end there without effect.
    for (int step = 1; step < kInnerMessages; ++step)
        FWindow->setHandler(m.inner[size_t(step)], [this, step](const platform::Message &message) {
            RunStep(Step(step), quint64(message.wParam), quint64(message.lParam));
            return qintptr(0);
        });
    for (int notice = 0; notice < kModuleMessages; ++notice)
        FWindow->setHandler(m.module[size_t(notice)], [this, notice](const platform::Message &message) {
            FireNotice(Notice(notice), quint64(message.wParam), message.lParam);
            return qintptr(0);
        });
    return *FWindow;
}

// ---------------------------------------------------------------- messages

void TUltraMultiDownloadMan::PostStep(Step step, quint64 jobId, quint64 linkId)
{
    platform::Message message;
    message.id = engineMessages().inner[size_t(step)];
    message.wParam = qintptr(jobId);
    message.lParam = qintptr(linkId);
    Window().post(std::move(message));
}

// Runs the step before returning, so the caller's job may have changed state by then. A posted
// step runs only when the message is delivered.
void TUltraMultiDownloadMan::SendStep(Step step, quint64 jobId, quint64 linkId)
{
    RunStep(step, jobId, linkId);
}

void TUltraMultiDownloadMan::PostNotice(Notice notice, quint64 jobId, qintptr value)
{
    platform::Message message;
    message.id = engineMessages().module[size_t(notice)];
    message.wParam = qintptr(jobId);
    message.lParam = value;
    Window().post(std::move(message));
}

void TUltraMultiDownloadMan::SendNotice(Notice notice, quint64 jobId, qintptr value)
{
    FireNotice(notice, jobId, value);
}

// Link steps need a live link and do nothing when linkId is 0; job steps such as stepPause ignore
// the link. Exceptions are logged and go no further, so neither the message loop nor a caller of
// SendStep sees them.
void TUltraMultiDownloadMan::RunStep(Step step, quint64 jobId, quint64 linkId)
{
    try {
        TUltraMultiDownloadItem *job = TUltraMultiDownloadItem::Find(jobId);
        // Find is not tied to one manager, so a job found by its id must also prove to belong to
        // this one.
        if (!job || job->Man != this)
            return;
        TUltraMultiDownloadUrlItem *link = nullptr;
        if (linkId != 0) {
            link = TUltraMultiDownloadUrlItem::Find(linkId);
            if (!link || link->Job != job)
                return; // freed meanwhile (a reload rebuilds the links)
        }
        switch (step) {
        case stepCheckCompletion:
            if (link)
                job->CheckCompletion(link);
            break;
        case stepConnectionFailed:
            if (link)
                job->ConnectionFailed(link);
            break;
        case stepDataArrived:
            if (link)
                job->DataArrived(link);
            break;
        case stepHeaderProbed:
            if (link)
                job->HeaderProbed(link);
            break;
        case stepRestartLinkOnClose:
            if (link)
                job->RestartLinkOnClose(link);
            break;
        case stepPause:
            job->Pause();
            break;
        case stepCloseAll:
            job->CloseAll();
            break;
        case stepReload:
            job->Reload();
            break;
        case stepFinish:
            job->Finish();
            break;
        case stepOptimizeCheck:
            job->OptimizeCheck();
            break;
        case stepWriteLastBlock:
            if (link)
                job->WriteLastBlock(link);
            break;
        case stepServeRead:
            break; // ReadAt serves its request itself
        case stepAgreement: job->SettleComparison(); break;
        }
    } catch (...) {
        // The job keeps the state the step had reached.
        platform::logCaughtException("a download step");
    }
}

// The meaning of value depends on the notice: the new state for noticeStateChanged, the progress
// number for noticeProgress, and unused for the others. Each event is tested first because calling
// an empty std::function throws.
void TUltraMultiDownloadMan::FireNotice(Notice notice, quint64 jobId, qintptr value)
{
    try {
        TUltraMultiDownloadItem *job = TUltraMultiDownloadItem::Find(jobId);
        if (!job || job->Man != this)
            return;
        switch (notice) {
        case noticeStateChanged:
            if (OnItemDownloadStateChanged)
                OnItemDownloadStateChanged(this, job, TUltraMultiDownloadState(value));
            break;
        case noticeComplete:
            if (OnItemDownloadComplete)
                OnItemDownloadComplete(this, job);
            break;
        case noticeFailed:
            if (OnItemDownloadFailed)
                OnItemDownloadFailed(this, job);
            break;
        case noticeSpeed:
            if (OnItemDownloadNotifySpeed)
                OnItemDownloadNotifySpeed(this, job);
            break;
        case noticeProgress:
            if (OnItemDownloadProgress)
                OnItemDownloadProgress(this, job, qint32(value));
            break;
        default:
            break; // link notices: no event
        }
    } catch (...) {
        platform::logCaughtException("a download notice's event");
    }
}

// ---------------------------------------------------------------- jobs

int TUltraMultiDownloadMan::JobCount() const
{
    return FRootJob->Count();
}

TUltraMultiDownloadItem *TUltraMultiDownloadMan::Job(int index) const
{
    return FRootJob->GetItem(index);
}

TUltraMultiDownloadItem *TUltraMultiDownloadMan::AddItem()
{
    return FRootJob->AddItem();
}

void TUltraMultiDownloadMan::DeleteItem(TUltraMultiDownloadItem *job)
{
    try {
        const int index = IndexOf(job);
        // IndexOf gives -1 for null and for a job that is not in the list, so such a call deletes
        // nothing.
        if (index >= 0) {
            // Deleting does not stop a job by itself, so a running one is stopped while it is
            // still in the list.
            if (job->IsDownloading())
                job->StopDownload();
            FRootJob->Delete(index);
        }
    } catch (...) {
        platform::logCaughtException("deleting a download job");
    }
    // Outside the try block, so the timer is brought into line with the remaining jobs even when
    // stopping or deleting threw.
    UpdateSpeedTimer();
}

int TUltraMultiDownloadMan::IndexOf(const TUltraMultiDownloadItem *job) const
{
    return job ? FRootJob->IndexOf(job) : -1;
}

void TUltraMultiDownloadMan::StopAll()
{
    for (int i = 0; i < JobCount(); ++i)
        if (TUltraMultiDownloadItem *job = Job(i))
            job->StopDownload();
}

int TUltraMultiDownloadMan::ActiveCount() const
{
    int count = 0;
    for (int i = 0; i < JobCount(); ++i)
        if (Job(i)->IsDownloading())
            ++count;
    return count;
}

// With a limit of 5, the fifth running job makes the manager full. A limit of 0 or less makes it
// full even when idle, and StartWaiting then starts nothing.
bool TUltraMultiDownloadMan::IsFull() const
{
    return ActiveCount() >= FMaxDownloadJobCount;
}

void TUltraMultiDownloadMan::StartWaiting()
{
    // The running jobs are counted again before each pass, so a job just started uses up a place
    // as soon as it reports that it is downloading. With a limit of 5, three running and four
    // waiting, the first two waiting jobs in list order start.
    for (int i = 0; i < JobCount() && ActiveCount() < FMaxDownloadJobCount; ++i)
        if (Job(i)->DownloadState() == mldsWaiting)
            Job(i)->StartDownload();
}

void TUltraMultiDownloadMan::UpdateSpeedTimer()
{
    if (ActiveCount() > 0) {
        // Calling start on a running QTimer begins its interval again, so without this test
        // frequent calls could keep pushing the next tick away.
        if (!FSpeedTimer->isActive())
            FSpeedTimer->start();
    } else {
        FSpeedTimer->stop();
    }
}

void TUltraMultiDownloadMan::StopSpeedTimer()
{
    FSpeedTimer->stop();
}

bool TUltraMultiDownloadMan::SpeedTimerActive() const
{
    return FSpeedTimer->isActive();
}

void TUltraMultiDownloadMan::SpeedTimerTick()
{
    const uint32_t now = platform::tickCount();
    for (int i = 0; i < JobCount(); ++i) {
        TUltraMultiDownloadItem *job = Job(i);
        // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x00000100 it gives 512. A job whose interval has not passed keeps its byte count for a
        // later tick.
        if (!job->SpeedOn || now - job->SpeedTick < uint32_t(job->SpeedInterval))
            continue;
        // The nominal interval, as the speed has always been reckoned.
        job->CurrentSpeed = float(job->SpeedBytes) / (float(job->SpeedInterval) / 1000.0f);
        job->MaxDownSpeed = std::max(job->MaxDownSpeed, job->CurrentSpeed);
        // Posted rather than sent, so the event handler runs after this loop and cannot change the
        // list while it is being walked.
        PostNotice(noticeSpeed, job->Id(), 0);
        job->SpeedTick = now;
        job->SpeedBytes = 0;
    }
}

// Returns the index of the first match, or -1. A job passes itself as except so that it does not
// collide with its own name; letter case is ignored.
int TUltraMultiDownloadMan::FindJobByFinalName(const QString &name, const TUltraMultiDownloadItem *except) const
{
    for (int i = 0; i < JobCount(); ++i) {
        const TUltraMultiDownloadItem *job = Job(i);
        if (job != except && job->GetFinalFileName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TUltraMultiDownloadMan::SetMaxDownloadJobCount(int value)
{
    // The limit is held twice, here and in the options, and both must change together. Running
    // jobs are left alone: lowering it from 5 to 2 only keeps new ones from starting until fewer
    // than 2 run.
    FMaxDownloadJobCount = value;
    FOptions->MaxJobs = value;
}

// ---------------------------------------------------------------- names

QString TUltraMultiDownloadMan::UniqueName(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    QString base = path.left(path.size() - extension.size());
    // An empty pair of brackets marks the place for the number, so both "film.mkv" and
    // "film().mkv" lead to "film(1).mkv". Only the last suffix counts as the extension: "a.tar.gz"
    // becomes "a.tar(1).gz".
    if (base.endsWith(QLatin1String("()")))
        base.chop(2);
    for (int n = 1; n <= 2999; ++n) {
        const QString candidate = QStringLiteral("%1(%2)%3").arg(base).arg(n).arg(extension);
        // An unfinished download occupies its name only with kDownloadExt added, so both forms
        // must be free.
        if (!QFileInfo::exists(candidate) && !QFileInfo::exists(candidate + kDownloadExt))
            return candidate;
    }
    // Every number taken: the time makes one that is not.
    return QStringLiteral("%1(%2)%3").arg(base).arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
}

QString TUltraMultiDownloadMan::AddDownloadExt(const QString &path)
{
    if (path.endsWith(kDownloadExt, Qt::CaseInsensitive))
        return path;
    return path + kDownloadExt;
}

// Takes the final name without either extension; the finished file itself is not touched.
void TUltraMultiDownloadMan::DeleteTempFiles(const QString &name)
{
    for (const QString &file : {name + kDownloadExt, name + kStateExt})
        if (QFileInfo::exists(file))
            QFile::remove(file);
}

// ---------------------------------------------------------------- records

void TUltraMultiDownloadMan::SaveToStream(TUltraStream &stream) const
{
    // LoadFromStream reads these fields by position alone, so any change in order or type here
    // needs the same change there, and a new record version if old streams are to stay readable.
    stream.WriteInteger(1);
    stream.WriteInteger(MaxDownloadThreadCount);
    stream.WriteInteger(FMaxDownloadJobCount);
    stream.WriteInteger(MaxRetryCount);
    FOptions->SaveToStream(stream);
    stream.WriteInteger(JobCount());
    for (int i = 0; i < JobCount(); ++i) {
        TUltraMultiDownloadItem *job = Job(i);
        const bool done = job->DownloadState() == mldsDownloadDone;
        // A finished job's user data is left out, and the flag written next tells the reader so.
        const bool userData = job->Data() && !done;
        stream.WriteInteger(2);
        stream.WriteString(job->GetFinalFileName());
        stream.WriteBoolean(userData);
        if (userData && OnSaveUserData)
            OnSaveUserData(job, stream, job);
        stream.WriteInteger(job->NameMode);
        stream.WriteString(job->Title);
        stream.WriteString(job->AltName);
        stream.WriteInteger(job->TargetFileSize);
        // Saving also writes to disk: each job that is not done stores its own state file beside
        // the record in the stream.
        if (!done)
            job->SaveStateFile();
    }
    TUltraItemObject::SaveToStream(stream);
}

void TUltraMultiDownloadMan::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == 1) {
        MaxDownloadThreadCount = stream.ReadInteger();
        FMaxDownloadJobCount = stream.ReadInteger();
        MaxRetryCount = stream.ReadInteger();
        FOptions->LoadFromStream(stream);
    }
    // The old jobs go before the count is checked, so a stream refused below leaves the list
    // empty.
    FRootJob->Clear();
    const qint32 count = stream.ReadInteger();
    // Every record takes at least its version.
    if (count < 0 || qint64(count) * 4 > stream.BytesLeft()) {
        stream.Fail();
        return;
    }
    for (qint32 i = 0; i < count && !stream.Failed(); ++i) {
        TUltraMultiDownloadItem *job = AddItem();
        const qint32 version = stream.ReadInteger();
        if (version != 1 && version != 2)
            continue;
        const QString finalName = stream.ReadString();
        if (!finalName.isEmpty())
            job->SetTargetPath(finalName);
        if (stream.ReadBoolean() && OnLoadUserData)
            OnLoadUserData(nullptr, stream, job);
        job->LoadStateFile();
        // Version 1 records end before these fields. They are read after LoadStateFile, so the
        // values in the stream replace any that it set.
        if (version == 2) {
            job->NameMode = quint8(stream.ReadInteger());
            job->Title = stream.ReadString();
            job->AltName = stream.ReadString();
            job->TargetFileSize = stream.ReadInteger();
        }
    }
    TUltraItemObject::LoadFromStream(stream);
}

ULTRA_REGISTER_CLASS(TUltraMultiDownloadMan)
