#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

// Runs jobs off the GUI thread, one after another in the order they were
// given, and hands the result of the latest to its done function on the
// thread that owns this object. A job overtaken by a newer one before it
// began does not run; the result of one overtaken while it ran is dropped
// (off the GUI thread). Destroying the object waits for the job under way;
// jobs not yet begun are dropped.
class TUltraLatestJob : public QObject
{
    Q_OBJECT

public:
    explicit TUltraLatestJob(QObject *parent = nullptr);
    ~TUltraLatestJob() override;

    // True from Run until the result of the latest job is handed over.
    bool Busy() const { return FPending > 0; }

    // job runs on the worker thread and must touch nothing the GUI thread
    // uses; done runs on this object's thread.
    template <class Result> void Run(std::function<Result()> job, std::function<void(Result)> done)
    {
        const quint64 serial = ++FLatest;
        ++FPending;
        FWorker->start([this, serial, job = std::move(job), done = std::move(done)] {
            std::shared_ptr<Result> result;
            if (serial == FLatest)
                result = std::make_shared<Result>(job());
            if (serial != FLatest)
                result.reset();
            QMetaObject::invokeMethod(
                this,
                [this, serial, result, done] {
                    --FPending;
                    if (result && serial == FLatest)
                        done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
    }

private:
    std::unique_ptr<QThreadPool> FWorker;
    // Written on the owner's thread, read by the worker too.
    std::atomic<quint64> FLatest = 0;
    int FPending = 0;
};
