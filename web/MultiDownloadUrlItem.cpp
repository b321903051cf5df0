/*
 * Ties one download connection to the job it works for: progress, completion and notices reported
 * by the connection become calls on the job, with this link as the sender. An error takes a slower
 * path: its tick is noted, a timer is started, and the job hears of it only about five seconds
 * later. Constructor and destructor keep a registry of living links by id, so that looking up the
 * id of a destroyed link gives null.
 */
#include "web/MultiDownloadUrlItem.h"

#include "foundation/UltraStream.h"
#include "platform/Tick.h"
#include "web/DownloadFileItem.h"
#include "web/MultiDownloadItem.h"

#include <QTimer>

#include <unordered_map>

namespace {

// Links by id, on the GUI thread.
std::unordered_map<quint64, TUltraMultiDownloadUrlItem *> &liveLinks()
{
    static std::unordered_map<quint64, TUltraMultiDownloadUrlItem *> links;
    return links;
}

quint64 nextLinkId()
{
    // Counting starts at 1, so 0 is not handed out as an id.
    static quint64 next = 0;
    return ++next;
}

} // namespace

TUltraMultiDownloadUrlItem::TUltraMultiDownloadUrlItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FId(nextLinkId()), FDownloadEngine(std::make_unique<TUltraDownloadFileItem>())
{
    // A link takes over its container's job as it stands at this moment. With another kind of
    // owner, or none, the cast gives null and Job stays null, which is why the callbacks test it.
    if (auto *container = dynamic_cast<TUltraMultiDownloadUrlItem *>(owner))
        Job = container->Job;
    liveLinks()[FId] = this;

    TUltraDownloadFileItem &engine = *FDownloadEngine;
    engine.OnDownloadProgress = [this](TUltraDownloadFileItem *) {
        if (Job)
            Job->LinkProgress(this);
    };
    engine.OnDownloadComplete = [this](TUltraDownloadFileItem *) {
        if (Job)
            Job->LinkComplete(this);
    };
    engine.OnDownloadError = [this](TUltraDownloadFileItem *) {
        ErrorTick = platform::tickCount();
        StartErrorTimer();
    };
    engine.OnNotifyMsg = [this](TUltraDownloadFileItem *, const QString &text) {
        NotifyMsg = text;
        if (Job)
            Job->LinkNotice(this);
    };
    engine.OnClosed = [this](TUltraDownloadFileItem *) {
        Closed = true;
        // The handler is moved out before it runs, so it is called once and may itself set a
        // ClosedHandler for a later close.
        if (auto handler = std::exchange(ClosedHandler, nullptr))
            handler(this);
    };
}

TUltraMultiDownloadUrlItem::~TUltraMultiDownloadUrlItem()
{
    liveLinks().erase(FId);
    // Children first, while the registry still knows them.
    FreeChildren();
}

TUltraMultiDownloadUrlItem *TUltraMultiDownloadUrlItem::Find(quint64 id)
{
    const auto found = liveLinks().find(id);
    return found == liveLinks().end() ? nullptr : found->second;
}

void TUltraMultiDownloadUrlItem::SetUrl(const QString &value)
{
    FUrl = value;
    FDownloadEngine->SetUrl(value);
}

// The average since RunTick: 500000 bytes after 2000 ms give 250000. When no millisecond has
// passed, the stored value is returned instead of dividing by zero.
float TUltraMultiDownloadUrlItem::DownloadTotalSpeed()
{
    const uint32_t elapsed = platform::tickCount() - RunTick;
    if (elapsed != 0)
        FDownloadTotalSpeed = float(FDownloadEngine->DownloadBytes) / (float(elapsed) / 1000.0f);
    return FDownloadTotalSpeed;
}

void TUltraMultiDownloadUrlItem::StartErrorTimer()
{
    if (!FErrorTimer) {
        FErrorTimer = std::make_unique<QTimer>();
        FErrorTimer->setInterval(5000);
        QObject::connect(FErrorTimer.get(), &QTimer::timeout, FErrorTimer.get(), [this] { OnErrorTimer(); });
    }
    FErrorTimer->start();
}

void TUltraMultiDownloadUrlItem::StopErrorTimer()
{
    if (FErrorTimer)
        FErrorTimer->stop();
}

// An early timeout leaves the timer running, so the job is told at the next one. Another error
// meanwhile starts the five seconds anew.
void TUltraMultiDownloadUrlItem::OnErrorTimer()
{
    // The timer's own 5 s may come a hair early by the tick count.
    if (platform::tickCount() - ErrorTick < 4980)
        return;
    FErrorTimer->stop();
    if (Job)
        Job->LinkErrorDue(this);
}

void TUltraMultiDownloadUrlItem::LoadFromStream(TUltraStream &stream)
{
    // With another leading number, the URL and the connection's record are skipped and the base
    // reads on directly.
    if (stream.ReadInteger() == 1) {
        FUrl = stream.ReadString();
        FDownloadEngine->LoadFromStream(stream);
    }
    TUltraItemObject::LoadFromStream(stream);
    for (int i = 0; i < Count(); ++i)
        if (TUltraMultiDownloadUrlItem *link = Link(i))
            link->Job = Job;
}

void TUltraMultiDownloadUrlItem::SaveToStream(TUltraStream &stream) const
{
    // Number, URL, connection record, base part: LoadFromStream reads in this same order.
    stream.WriteInteger(1);
    stream.WriteString(FUrl);
    FDownloadEngine->SaveToStream(stream);
    TUltraItemObject::SaveToStream(stream);
}

ULTRA_REGISTER_CLASS(TUltraMultiDownloadUrlItem)
