// The filters of the options dialog's Download Filter page through the real
// Seekwell and a made-up site on loopback: a URL filter typed in with the
// shipped language folder read-only lands in the program's folder, alone;
// and what each filter does to the links of a search.

#include "shell/OptionsDlg.h"

#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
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

#include <algorithm>
#include <optional>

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

// While alive, the program-wide objects exist for the folders the
// environment names.
class KavoGlobalsScope
{
public:
    KavoGlobalsScope() { testsupport::createKavoGlobals(); }
    ~KavoGlobalsScope()
    {
        testsupport::freeKavoGlobals();
        ClearAppPaths();
        InitAppPaths();
    }
};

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
        m_globals.emplace();
    }
    ~ShippedDataScope()
    {
        m_globals.reset();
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
    std::optional<KavoGlobalsScope> m_globals;
};

// Saves the two filter lists of the Download Filter page through the
// options dialog, leaving its other controls as they show.
void saveFilters(const QString &urlFilters, const QString &titleFilters = QString())
{
    TMdrTargetFolderHistoryItem history;
    TfmOptions dialog(&history);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.mmSearchUrlFilters->setPlainText(urlFilters);
        dialog.mmSearchTitleFilters->setPlainText(titleFilters);
        dialog.btnOk->click();
    });
    EXPECT_TRUE(dialog.Execute());
}

void saveUrlFilter(const QString &filter)
{
    saveFilters(filter);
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

// A song of a row: what its title adds to the keyword, its file's size,
// and where its link points below the site (empty: a file of the site's
// own).
struct FilterTestSong
{
    QString titleEnd;
    qint64 size;
    QString path;
};

// Where a link ends up: ahead of the others, behind them because the row's
// filter named it, behind them by the server's own check, or not in the
// reply.
enum TFilterFate { ffAhead, ffFiltered, ffBehind, ffDropped };

struct DownloadFilterRow
{
    const char *filter; // as the page shows it
    QString urlFilters, titleFilters;
    QString keyword;
    QList<QPair<FilterTestSong, TFilterFate>> songs;
};

// The lines of the search server's log.
QList<QByteArray> serverLogLines(const TemporaryHome &home)
{
    QFile log(home.file(QStringLiteral("Seekwell.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll().split('\n') : QList<QByteArray>();
}

// A line of the log says that a filter tag (tag, or any when empty) named
// the link of url.
bool filterTagNamed(const QList<QByteArray> &log, const QString &tag, const QString &url)
{
    const QByteArray wanted = "tag: " + tag.toUtf8();
    const QByteArray end = "url: " + url.toUtf8();
    return std::any_of(log.cbegin(), log.cend(), [&](const QByteArray &line) {
        return line.contains("filter tag") && line.contains(wanted) && line.trimmed().endsWith(end);
    });
}

} // namespace

// One row per filter of the Download Filter page, each set alone in the
// dialog while the MP3 size filter shows "From: 2M" as it does by default:
// what each does to a search's links. The URL and title filters drop
// nothing: the link they name comes after every other. The size filter
// changes nothing: links between 2 MB and the server's 3.5 MB still come
// after the larger one, and one of 1.5 MB is kept; only a file under 1 MB
// is dropped, by the server's own check, whatever the page says.
TEST(OptionsFilterEndToEnd, WhatEachDownloadFilterDropsThroughALoopbackEngine)
{
    testsupport::ensureQtApp();
    SeekwellSites sites;
    ASSERT_TRUE(sites.start());
    KavoGlobalsScope globals;
    // Sizes apart, so that no two links are taken for one.
    const DownloadFilterRow rows[] = {
        {"URL Filters: ringtone",
         QStringLiteral("ringtone"),
         {},
         QStringLiteral("harbour lights one"),
         {{{QString(), 4194304, QStringLiteral("/ringtone/harbour.mp3")}, ffFiltered},
          {{QString(), 4500000, {}}, ffAhead},
          {{QString(), 4800000, {}}, ffAhead}}},
        {"URL Filters: /preview/",
         QStringLiteral("/preview/"),
         {},
         QStringLiteral("harbour lights two"),
         {{{QString(), 4200000, {}}, ffAhead},
          {{QString(), 4600000, QStringLiteral("/preview/harbour.mp3")}, ffFiltered},
          {{QString(), 4900000, {}}, ffAhead}}},
        {"Title Filters: Karaoke",
         {},
         QStringLiteral("Karaoke"),
         QStringLiteral("harbour lights three"),
         {{{QStringLiteral(" (karaoke version)"), 4300000, {}}, ffFiltered},
          {{QString(), 4700000, {}}, ffAhead},
          {{QString(), 5000000, {}}, ffAhead}}},
        {"Title Filters: Instrumental",
         {},
         QStringLiteral("Instrumental"),
         QStringLiteral("harbour lights four"),
         {{{QString(), 4250000, {}}, ffAhead},
          {{QStringLiteral(" Instrumental"), 4650000, {}}, ffFiltered},
          {{QString(), 4950000, {}}, ffAhead}}},
        {"MP3 Size Filter From: 2M",
         {},
         {},
         QStringLiteral("harbour lights five"),
         {{{QString(), 2621440, {}}, ffBehind},
          {{QString(), 1572864, {}}, ffBehind},
          {{QString(), 4400000, {}}, ffAhead},
          {{QString(), 614400, {}}, ffDropped}}},
    };

    int listed = 0;
    for (const DownloadFilterRow &row : rows) {
        SCOPED_TRACE(row.filter);
        QMap<QString, TFilterFate> fates; // by the link's address
        for (const auto &[song, fate] : row.songs) {
            // Every word of the search in the title, as the server wants.
            const QString songTitle = row.keyword + song.titleEnd;
            // The site numbers every song it lists, linked elsewhere or not.
            ++listed;
            QString url;
            if (song.path.isEmpty()) {
                sites.addSong(row.keyword, {songTitle, QStringLiteral("Sea"), QStringLiteral("Coast"), song.size, {}});
                url = sites.fileUrl(listed);
            } else {
                LoopbackHttpServer::Reply file = LoopbackHttpServer::file(QByteArray(song.size, 'm'));
                file.headers = {{"Content-Type", "audio/mpeg"}};
                sites.site.setReply(song.path.toUtf8(), file);
                url = sites.site.url(song.path);
                sites.addSong(row.keyword, {songTitle, QStringLiteral("Sea"), QStringLiteral("Coast"), song.size, url});
            }
            fates.insert(url, fate);
        }
        saveFilters(row.urlFilters, row.titleFilters);
        EXPECT_EQ(MediaSettings->DirectPlaySetting->CacheFileLimitMiniSize_MP3, 2097152);

        TMdrSearchClient client;
        client.SetKeyword(row.keyword);
        client.Search();
        ASSERT_TRUE(client.WaitForSearch());
        ASSERT_TRUE(client.LinksFound());
        const QStringList urls = linkUrls(client);
        const QString reply = urls.join(u' ');
        // Each link ahead comes before each link behind; no link is dropped
        // but those the row says.
        int lastAhead = -1, firstBehind = int(urls.size());
        for (auto it = fates.cbegin(); it != fates.cend(); ++it) {
            const int at = int(urls.indexOf(it.key()));
            EXPECT_EQ(at < 0, it.value() == ffDropped) << it.key().toStdString() << " in " << reply.toStdString();
            if (it.value() == ffAhead)
                lastAhead = qMax(lastAhead, at);
            else if (it.value() != ffDropped && at >= 0)
                firstBehind = qMin(firstBehind, at);
        }
        EXPECT_LT(lastAhead, firstBehind) << reply.toStdString();
        EXPECT_EQ(urls.size(),
                  std::count_if(fates.cbegin(), fates.cend(), [](TFilterFate f) { return f != ffDropped; }))
            << reply.toStdString();
        // The link behind is there because the filter named it, and no other
        // link was named, as the server's log tells once it listed the reply.
        QList<QByteArray> log;
        ASSERT_TRUE(testsupport::processEventsUntil([&] {
            log = serverLogLines(sites.home);
            return std::all_of(urls.cbegin(), urls.cend(), [&](const QString &url) {
                return std::any_of(log.cbegin(), log.cend(), [&](const QByteArray &line) {
                    return line.contains("SongLinkItem") && line.contains(url.toUtf8());
                });
            });
        }));
        const QString tag = row.urlFilters + row.titleFilters;
        for (auto it = fates.cbegin(); it != fates.cend(); ++it)
            EXPECT_EQ(filterTagNamed(log, it.value() == ffFiltered ? tag : QString(), it.key()),
                      it.value() == ffFiltered)
                << it.key().toStdString();
    }
}
