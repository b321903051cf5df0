/*
 * Saves byte buffers to files on a worker thread, holding at most one waiting request at a time.
 * Post, WriteNow and Write share a rising generation number: it is handed out under FLock, and
 * Write, serialised by FWriteLock, skips a request that is not newer than the last one written.
 * The worker starts with the first Post and runs until destruction.
 */
#include "nowplaying/BackgroundFileWriter.h"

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

quint64 TMdrBackgroundFileWriter::Post(const QString &fileName, const QByteArray &bytes)
{
    quint64 generation = 0;
    {
        std::lock_guard lock(FLock);
        generation = ++FGenerations;
        // Replaces a request still waiting, whatever its file name, so of two quick posts only the
        // second may reach the disk.
        FPending = TPending{fileName, bytes, generation};
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
    }
    FChanged.notify_all();
    return generation;
}

bool TMdrBackgroundFileWriter::WriteNow(const QString &fileName, const QByteArray &bytes)
{
    TPending now;
    {
        std::lock_guard lock(FLock);
        FPending.reset();
        now = TPending{fileName, bytes, ++FGenerations};
    }
    FChanged.notify_all();
    return Write(now);
}

void TMdrBackgroundFileWriter::Flush()
{
    std::unique_lock lock(FLock);
    // FBusy stays set until the worker's callback has returned, so calling Flush from a callback
    // would wait for itself.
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
        // Only quitting gets here with nothing pending; a request still waiting at quit is written
        // first.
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
    // If WriteNow stores generation 5 while the worker still holds 4, request 4 ends here as a
    // success without touching the file.
    if (pending.Generation <= FWritten)
        return true; // newer bytes are there already
    const bool written = platform::writeFileAtomically(pending.FileName, pending.Bytes);
    if (written)
        FWritten = pending.Generation;
    else
        spdlog::warn("Cannot save {}", pending.FileName.toStdString());
    std::lock_guard lock(FLock);
    ++FWrites;
    return written;
}
