// A process that runs one download, for the tests that kill it outright or
// let its writes fail:
//
//   download_child [--fsize-limit BYTES] [--free-after MS] [--retries N] TARGET [URL...]
//
// TARGET is the final name. When its data and state files are there the
// download resumes from them with the links they record, else it starts
// with the URLs given. --fsize-limit lets no file of the process grow past
// BYTES (writes beyond fail, as on a full disk) until --free-after MS have
// passed, or for good. Exits 0 when the file is complete, 1 when the job
// failed (its reason on standard error), 2 on bad arguments.
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

// The soft limit; the hard one stays, so it can be lifted again.
bool limitFileSize(rlim_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void liftFileSizeLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0)
        limitFileSize(limit.rlim_max);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    qint64 sizeLimit = -1, freeAfter = -1, retries = -1;
    while (args.size() >= 2 && args.front().startsWith(QLatin1String("--"))) {
        const QString name = args.takeFirst();
        const qint64 value = args.takeFirst().toLongLong();
        if (name == QLatin1String("--fsize-limit"))
            sizeLimit = value;
        else if (name == QLatin1String("--free-after"))
            freeAfter = value;
        else if (name == QLatin1String("--retries"))
            retries = value;
        else
            return 2;
    }
    if (args.isEmpty())
        return 2;
    if (sizeLimit >= 0) {
        // A write past the limit then fails with EFBIG instead of ending us.
        std::signal(SIGXFSZ, SIG_IGN);
        if (!limitFileSize(rlim_t(sizeLimit)))
            return 2;
        if (freeAfter >= 0)
            QTimer::singleShot(int(freeAfter), [] { liftFileSizeLimit(); });
    }

    TUltraMultiDownloadMan man;
    if (retries > 0)
        man.MaxRetryCount = qint32(retries);
    TUltraMultiDownloadItem *job = man.AddItem();
    job->SetTargetPath(args[0]);
    if (!job->DownloadContinued)
        for (int i = 1; i < args.size(); ++i)
            job->AddUrl(args[i]);
    man.OnItemDownloadComplete = [](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { QCoreApplication::exit(0); };
    man.OnItemDownloadFailed = [](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *failed) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(failed->LastError));
        QCoreApplication::exit(1);
    };
    job->StartDownload();
    return app.exec();
}
