/*
 * Keeps one slot for the next posted save, emptied by a thread that the first post starts. Each
 * request takes a growing generation number, and Write compares it with the newest one written,
 * which settles the order between the thread and a direct WriteNow. FLock guards the slot and the
 * flags, FWriteLock is held through the disk work. Write takes FLock inside FWriteLock, so code
 * holding FLock must not call it.
 */
#include "foundation/BackgroundFileWriter.h"

#include "platform/AtomicFile.h"

#include <spdlog/spdlog.h>

TMdrBackgroundFileWriter::~TMdrBackgroundFileWriter()
{
    {
        std::lock_guard lock(FLock);
        FQuit = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

TMdrBackgroundFileWriter::TWrite TMdrBackgroundFileWriter::fileWrite(const QString &fileName,
                                                                     const QByteArray &bytes)
{
    // Captures copies, since the write may run long after the caller's strings are gone.
    return [fileName, bytes] {
        if (platform::writeFileAtomically(fileName, bytes))
            return true;
        spdlog::warn("Cannot save {}", fileName.toStdString());
        return false;
    };
}

quint64 TMdrBackgroundFileWriter::Post(const QString &fileName, const QByteArray &bytes)
{
    return Post(fileWrite(fileName, bytes));
}

bool TMdrBackgroundFileWriter::WriteNow(const QString &fileName, const QByteArray &bytes)
{
    return WriteNow(fileWrite(fileName, bytes));
}

quint64 TMdrBackgroundFileWriter::Post(TWrite write)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(FLock);
        generation = ++FGenerations;
        FPending = TPending{std::move(write), generation};
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
    }
    FChanged.notify_all();
    return generation;
}

bool TMdrBackgroundFileWriter::WriteNow(TWrite write)
{
    TPending now;
    {
        std::lock_guard lock(FLock);
        // This drops only what still waits in the slot; a write the thread has already taken runs
        // on, and Write waits for it.
        FPending.reset();
        now = TPending{std::move(write), ++FGenerations};
    }
    // Emptying the slot may be all that a Flush is waiting for.
    FChanged.notify_all();
    return Write(now);
}

void TMdrBackgroundFileWriter::Flush()
{
    std::unique_lock lock(FLock);
    // FBusy stays set until the callbacks return, so a Flush from inside one would wait forever.
    FChanged.wait(lock, [this] { return !FPending && !FBusy; });
}

int TMdrBackgroundFileWriter::WriteCount() const
{
    std::lock_guard lock(FLock);
    return FWrites;
}

quint64 TMdrBackgroundFileWriter::PostedGeneration() const
{
    std::lock_guard lock(FLock);
    return FGenerations;
}

quint64 TMdrBackgroundFileWriter::WrittenGeneration() const
{
    std::lock_guard writing(FWriteLock);
    return FWritten;
}

void TMdrBackgroundFileWriter::Run()
{
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FQuit || FPending; });
        // Testing the slot rather than FQuit lets a last post be written before the thread ends.
        if (!FPending)
            return;
        const TPending pending = std::move(*FPending);
        FPending.reset();
        FBusy = true;
        lock.unlock();
        if (!Write(pending)) {
            if (OnPostedWriteFailed)
                OnPostedWriteFailed();
        } else if (OnPostedWritten) {
            OnPostedWritten(pending.Generation);
        }
        lock.lock();
        FBusy = false;
        FChanged.notify_all();
    }
}

bool TMdrBackgroundFileWriter::Write(const TPending &pending)
{
    std::lock_guard writing(FWriteLock);
    // If the thread took generation 5 but WriteNow wrote 6 first, 5 is skipped and still counts as
    // success.
    if (pending.Generation <= FWritten)
        return true; // newer bytes are there already
    const bool written = pending.Write();
    if (written)
        FWritten = pending.Generation;
    std::lock_guard lock(FLock);
    ++FWrites;
    return written;
}
