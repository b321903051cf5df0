// The download engine against nginx, a server nobody here wrote, started by
// the test on loopback with a configuration of its own: ranges, validators
// and sendfile as a real mirror serves them.
#include "web/MultiDownloadItem.h"

#include "DownloadTestSupport.h"
#include "LoopbackNginx.h"
#include "QtApp.h"
#include "TestFiles.h"

#include "web/MultiDownloadMan.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(DownloadNginx, MirrorsOfOneServerLandExactAndCostLittleMoreThanTheFile)
{
    testsupport::ensureQtApp();
    ASSERT_TRUE(LoopbackNginx::available()) << "nginx is missing: scripts/install-deps installs it";
    QTemporaryDir root, target;
    ASSERT_TRUE(root.isValid() && target.isValid());
    const QByteArray content = downloadtest::randomBytes(6 * 1024 * 1024);
    // Three paths of the one file: three links the engine compares.
    for (const char *mirror : {"a", "b", "c"}) {
        ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(mirror)));
        ASSERT_TRUE(testing_support::writeFile(root.filePath(QStringLiteral("%1/song.mp3").arg(mirror)), content));
    }
    LoopbackNginx nginx(root.path());
    ASSERT_TRUE(nginx.start());

    TUltraMultiDownloadMan man;
    downloadtest::Notices notices(man);
    TUltraMultiDownloadItem *job = man.AddItem();
    const QString name = target.filePath(QStringLiteral("song.mp3"));
    job->SetTargetPath(name);
    for (const char *mirror : {"a", "b", "c"})
        job->AddUrl(nginx.url(QStringLiteral("/%1/song.mp3").arg(mirror)));
    job->StartDownload();
    ASSERT_TRUE(notices.waitEnd());
    ASSERT_EQ(notices.completes, 1) << qPrintable(job->LastError);
    EXPECT_EQ(downloadtest::fileSha256(name), downloadtest::sha256(content));

    // Stopped, nginx has logged every reply, those broken off included.
    nginx.stop();
    const qint64 logged = nginx.bodyBytesLogged();
    EXPECT_GE(logged, content.size());
    EXPECT_LE(double(logged), 1.05 * content.size()) << nginx.accessLog().constData();
}
