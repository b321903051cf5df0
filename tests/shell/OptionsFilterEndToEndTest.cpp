// A URL filter typed into the options dialog, with the shipped language
// folder read-only: the changed list lands in the program's folder, alone,
// and the real Seekwell, started afterwards, takes it with the shipped
// engines and puts the made-up site's link that matches behind the others.

#include "shell/OptionsDlg.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "media/SongLinkItems.h"
#include "shell/TargetFolderHistory.h"
#include "web/SearchClient.h"

#include "KavoGlobals.h"
#include "QtApp.h"
#include "SeekwellSites.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void copyFilterTestTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = to + u'/' + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile::remove(copy);
        QFile::copy(file, copy);
    }
}

// Files read-only, folders closed to new entries.
void makeReadOnly(const QString &folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList folders{folder};
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isDir())
            folders << entry.filePath();
        else
            QFile::setPermissions(entry.filePath(), QFileDevice::ReadOwner);
    }
    for (const QString &path : folders)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

// The first address of each link, in the reply's order.
QStringList linkUrls(const TMdrSearchClient &client)
{
    QStringList urls;
    const TMdrSongSearchSongLinksGroupItem *results = client.LinkResults();
    for (int i = 0; i < results->Count(); ++i) {
        const TMdrOnlineSongLinkDataItem *link = results->GetItem(i)->LinkItem();
        if (link->SongUrls()->Count() > 0)
            urls << link->SongUrls()->GetItem(0)->Url;
    }
    return urls;
}

// While alive, the shipped data are the folder given, and the program-wide
// objects exist; the folders may be removed again afterwards.
class ShippedDataScope
{
public:
    explicit ShippedDataScope(const QString &shipped)
        : m_shipped(shipped)
        , m_saved(qgetenv("KAVO_DATA_DIR"))
    {
        qputenv("KAVO_DATA_DIR", QFile::encodeName(shipped));
        testsupport::createKavoGlobals();
    }
    ~ShippedDataScope()
    {
        testsupport::freeKavoGlobals();
        QDirIterator it(m_shipped, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::setPermissions(it.next(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_saved.isNull() ? qunsetenv("KAVO_DATA_DIR") : qputenv("KAVO_DATA_DIR", m_saved);
        ClearAppPaths();
        InitAppPaths();
    }

private:
    QString m_shipped;
    QByteArray m_saved;
};

// Saves filter as the only URL filter through the options dialog.
void saveUrlFilter(const QString &filter)
{
    TMdrTargetFolderHistoryItem history;
    TfmOptions dialog(&history);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.mmSearchUrlFilters->setPlainText(filter);
        dialog.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
}

TEST(OptionsFilterEndToEnd, AUrlFilterSavedInTheDialogPutsTheMatchingLinkLastInTheNextServer)
{
    testsupport::ensureQtApp();
    SeekwellSites sites;
    ASSERT_TRUE(sites.start());
    // Sizes apart, so that no two links are taken for one.
    for (const qint64 size : {4194304, 4500000, 4800000})
        sites.addSong(QStringLiteral("harbour lights"),
                      {QStringLiteral("Harbour Lights"), QStringLiteral("Sea"), QStringLiteral("Coast"), size, {}});

    // The language folders the sites wrote become the shipped data, which
    // nobody may write.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shipped = dir.filePath(QStringLiteral("shipped"));
    copyFilterTestTree(QStringLiteral(KAVO_SOURCE_DIR "/data"), shipped);
    copyFilterTestTree(AppPath + QStringLiteral("Languages"), shipped + QStringLiteral("/Languages"));
    ASSERT_TRUE(QDir(AppPath + QStringLiteral("Languages")).removeRecursively());
    makeReadOnly(shipped + QStringLiteral("/Languages"));
    ShippedDataScope scope(shipped);
    const QString language = UltraGlobalRes()->GetLanguageFolderName();
    ASSERT_TRUE(UltraGlobalRes()->GetLanguageFile(QStringLiteral("Engines/Engines.ini")).startsWith(ShippedDataPath));

    TMdrSearchClient client;
    client.SetKeyword(QStringLiteral("harbour lights"));
    // The order of the others follows the links' measured speed; the
    // filtered one is last whatever they measured. Each server reads the
    // lists when it starts.
    for (const int filtered : {2, 1}) {
        SCOPED_TRACE(filtered);
        saveUrlFilter(QStringLiteral("/files/%1.mp3").arg(filtered));
        // The changed list alone gets a copy of its own; the server takes
        // it, and every other file of the language from the shipped data.
        const QString own = AppPath + language + QStringLiteral("Engines/BadUrlFilters.txt");
        EXPECT_EQ(UltraGlobalRes()->GetLanguageFile(QStringLiteral("Engines/BadUrlFilters.txt")), own);
        EXPECT_EQ(QDir(AppPath + language + QStringLiteral("Engines")).entryList(QDir::Files),
                  QStringList{QStringLiteral("BadUrlFilters.txt")});
        QFile filters(own);
        ASSERT_TRUE(filters.open(QIODevice::ReadOnly));
        EXPECT_EQ(filters.readAll(), QStringLiteral("/files/%1.mp3\r\n").arg(filtered).toLatin1());

        client.Search();
        ASSERT_TRUE(client.WaitForSearch());
        ASSERT_TRUE(client.LinksFound());
        const QStringList urls = linkUrls(client);
        EXPECT_EQ(urls.size(), 3);
        EXPECT_EQ(urls.value(2), sites.fileUrl(filtered)) << urls.join(u' ').toStdString();
        ASSERT_TRUE(sites.killServer());
    }
}

} // namespace
