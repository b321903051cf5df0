#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes one file atomically on a thread of its own, so that the thread that
// asks for a save never waits for the disk. Only the newest bytes matter: a
// post replaces bytes that were posted before and not written yet, and no
// bytes are ever written over newer ones (WriteNow included).
//
// A save of several files (a set of files put in place together) is posted
// as a write: a function that writes what it was given, on the writer's
// thread, and answers whether it was written. The same rules hold for it.
class TMdrBackgroundFileWriter
{
public:
    TMdrBackgroundFileWriter() = default;
    // Writes what is still posted, then ends the thread.
    ~TMdrBackgroundFileWriter();
    TMdrBackgroundFileWriter(const TMdrBackgroundFileWriter &) = delete;
    TMdrBackgroundFileWriter &operator=(const TMdrBackgroundFileWriter &) = delete;

    // Hands bytes for fileName to the writing thread and returns at once;
    // their generation (see WrittenGeneration).
    quint64 Post(const QString &fileName, const QByteArray &bytes);
    // Writes bytes on the calling thread, after a write that runs; what was
    // posted before is dropped. False when the write failed.
    bool WriteNow(const QString &fileName, const QByteArray &bytes);
    // The same for a write of its own; it must own what it writes.
    using TWrite = std::function<bool()>;
    quint64 Post(TWrite write);
    bool WriteNow(TWrite write);
    // Waits until everything posted so far is written.
    void Flush();
    // Writes done by either way (for tests and logs).
    int WriteCount() const;
    // The generation of the newest bytes on disk: every generation up to it
    // is written or was replaced by newer bytes.
    quint64 WrittenGeneration() const;
    // The generation of the newest bytes handed to it by either way.
    quint64 PostedGeneration() const;

    // Called on the writing thread when a posted write failed; set before
    // the first post.
    std::function<void()> OnPostedWriteFailed;
    // Called on the writing thread after bytes of that generation were
    // posted and written; set before the first post.
    std::function<void(quint64 generation)> OnPostedWritten;

private:
    struct TPending
    {
        TWrite Write;
        quint64 Generation = 0;
    };
    static TWrite fileWrite(const QString &fileName, const QByteArray &bytes);

    void Run();
    // Writes unless newer bytes were written already.
    bool Write(const TPending &pending);

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::thread FThread;
    std::optional<TPending> FPending;
    bool FBusy = false;
    bool FQuit = false;
    quint64 FGenerations = 0;
    int FWrites = 0;
    // Held while a file is written; guards FWritten.
    mutable std::mutex FWriteLock;
    quint64 FWritten = 0;
};
