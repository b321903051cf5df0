#include "controls/UltraLatestJob.h"

TUltraLatestJob::TUltraLatestJob(QObject *parent)
    : QObject(parent)
    , FWorker(std::make_unique<QThreadPool>())
{
    // One thread: jobs run in order, so the latest one also ends last.
    FWorker->setMaxThreadCount(1);
}

TUltraLatestJob::~TUltraLatestJob()
{
    // No job may post to this object once it is gone.
    FWorker->clear();
    FWorker->waitForDone();
}
