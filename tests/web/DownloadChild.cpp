// A process that downloads one file and is killed by the test half-way:
// download_child TARGET URL...
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    TUltraMultiDownloadMan man;
    TUltraMultiDownloadItem *job = man.AddItem();
    job->SetTargetPath(args[1]);
    for (int i = 2; i < args.size(); ++i)
        job->AddUrl(args[i]);
    man.OnItemDownloadComplete = [](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { QCoreApplication::exit(0); };
    man.OnItemDownloadFailed = [](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { QCoreApplication::exit(1); };
    job->StartDownload();
    return app.exec();
}
