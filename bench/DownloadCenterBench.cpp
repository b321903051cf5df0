// The download centre's finished list beside a QTreeView over a
// QStandardItemModel holding the same texts, offscreen, in one process:
// the list filled from a LocalDownMan.dat of 20,000 songs that the bench
// writes (the file read and the rows shown until the first paint, on both
// sides), and sorted by "Title" and by "Downloaded Time" through a header
// click, until the paint after it (the peer sorting the times themselves,
// as the list does). The two take turns, the one that goes first changing
// from run to run, five runs each after an untimed round; it prints the
// medians of wall time and of the GUI thread's CPU time (steadier on a busy
// machine) with their ratios (the goal: at most 1.0). Both windows are
// shown, empty, before a fill is timed.
//
//   bench_downcenter [records]
#include "bench/WidgetBench.h"
#include "controls/UltraStringTree.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "media/SongLinkItems.h"
#include "shell/DownloadCenterWnd.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"

#include "KavoGlobals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace widgetbench;

namespace {

constexpr int Runs = 5;

// Songs with mixed titles and times, written as the download centre keeps
// them.
void writeSongs(int count)
{
    static const char *const words[] = {"Morning", "Rain",  "River",  "Blue",   "Night",  "Summer", "Dance",
                                        "Heart",   "Light", "Silver", "Dream",  "Road",   "Fire",   "Golden",
                                        "Moon",    "Wind",  "Ocean",  "Shadow", "Spring", "Winter", "Echo"};
    std::mt19937 random(1);
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> seconds(0, 3 * 365 * 24 * 3600);
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0, 0));
    TMdrLocalDownloadLists lists;
    TMdrLocalDownloadManager &manager = lists.Manager();
    manager.InitCatalogs();
    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("%1 %2 %3")
                                  .arg(QLatin1String(words[word(random)]), QLatin1String(words[word(random)]))
                                  .arg(word(random) * 97 + i % 13);
        TMdrLocalDownCompleteItem *entry = manager.NewCompleteItem();
        TUltraMultiDownloadItem &task = entry->Task();
        task.SetTargetPath(QStringLiteral("/home/user/Music/%1-%2.mp3").arg(QLatin1String(words[word(random)]), title));
        task.Title = title;
        task.TargetFileSize = 4000000 + i;
        task.AddTime = start.addSecs(seconds(random));
        auto *data = new TMdrSongDownloadItemExData;
        data->Task = &task;
        data->LinkItem().SongTitle = title;
        data->LinkItem().ArtistTitle = QLatin1String(words[word(random)]) + QStringLiteral(" Band");
        data->LinkItem().AlbumTitle = QLatin1String(words[word(random)]) + QStringLiteral(" Album");
        data->LinkItem().SearchKeyText = title.toLower();
        data->Keyword = title.toLower();
        task.SetData(data);
        manager.FinishedCatalog()->AddItem(entry);
    }
    if (!lists.Save(TfmDownloadCenter::LocalDownManFile()))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(TfmDownloadCenter::LocalDownManFile()));
}

struct Figures
{
    std::vector<Span> fill, title, time;
};

// Reads LocalDownMan.dat as the download centre does: its finished songs.
std::unique_ptr<TMdrLocalDownloadLists> readSongs()
{
    auto lists = std::make_unique<TMdrLocalDownloadLists>();
    if (!lists->Load(TfmDownloadCenter::LocalDownManFile()) || !lists->Manager().FinishedCatalog())
        std::fprintf(stderr, "cannot read %s\n", qPrintable(TfmDownloadCenter::LocalDownManFile()));
    return lists;
}

// The download centre's list. A fill reads the file and shows what it read,
// as the peer's does.
class Ours
{
public:
    Ours()
    {
        centre.LoadLists();
        centre.resize(1000, 700);
        // Shown empty, as the peer is.
        centre.ShowDownloadedCatalog(nullptr);
        centre.show();
        (void)QTest::qWaitForWindowExposed(&centre);
        list = centre.treeDownloaded;
        counter = std::make_unique<PaintCounter>(list->viewport());
    }
    ~Ours() { reset(); }

    // The view empty, the songs read before gone.
    void reset()
    {
        centre.ShowDownloadedCatalog(nullptr);
        list->SetSortColumn(TUltraStringTree::NoColumn);
        list->SetSortDirection(Qt::DescendingOrder);
        songs.reset();
        QApplication::processEvents();
    }

    void show()
    {
        songs = readSongs();
        centre.ShowDownloadedCatalog(songs->Manager().FinishedCatalog());
    }

    Span fill()
    {
        reset();
        const int before = counter->paints;
        const Stopwatch timer;
        show();
        waitForPaint(*counter, before);
        return timer.elapsed();
    }

    Span sort(int column)
    {
        reset();
        show();
        QApplication::processEvents();
        const int before = counter->paints;
        const Stopwatch timer;
        clickHeader(list, column);
        waitForPaint(*counter, before);
        return timer.elapsed();
    }

    TfmDownloadCenter centre;
    TUltraStringTree *list = nullptr;
    std::unique_ptr<PaintCounter> counter;
    std::unique_ptr<TMdrLocalDownloadLists> songs;
};

// A QTreeView over a QStandardItemModel: a fill reads the same file and
// makes every row's texts, each column sorted by the same kind of key as
// the list's (the time column by the time itself).
class Peer
{
public:
    using TextOf = std::function<QString(const TMdrLocalDownItemObject *, int column)>;
    static constexpr int SortKeyRole = Qt::UserRole + 1;

    explicit Peer(TextOf text)
        : textOf(std::move(text))
    {
        view.resize(820, 700);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSortingEnabled(true);
        model.setSortRole(SortKeyRole);
        view.setModel(&model);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        counter = std::make_unique<PaintCounter>(view.viewport());
    }

    void reset()
    {
        model.clear();
        view.header()->setSortIndicator(-1, Qt::AscendingOrder);
        QApplication::processEvents();
    }

    void build()
    {
        const std::unique_ptr<TMdrLocalDownloadLists> songs = readSongs();
        TMdrLocalDownItemObject *finished = songs->Manager().FinishedCatalog();
        const int columns = TfmDownloadCenter::fcDownloadedTime + 1;
        const int rows = finished ? finished->Count() : 0;
        model.setColumnCount(columns);
        model.setRowCount(rows);
        for (int row = 0; row < rows; ++row) {
            const TMdrLocalDownItemObject *entry = finished->GetItem(row);
            for (int column = 0; column < columns; ++column) {
                auto *item = new QStandardItem(textOf(entry, column));
                if (column == TfmDownloadCenter::fcDownloadedTime)
                    item->setData(entry->Task().AddTime, SortKeyRole);
                else
                    item->setData(item->text(), SortKeyRole);
                model.setItem(row, column, item);
            }
        }
    }

    Span fill()
    {
        reset();
        const int before = counter->paints;
        const Stopwatch timer;
        build();
        waitForPaint(*counter, before);
        return timer.elapsed();
    }

    Span sort(int column)
    {
        reset();
        build();
        QApplication::processEvents();
        const int before = counter->paints;
        const Stopwatch timer;
        clickHeader(&view, column);
        waitForPaint(*counter, before);
        return timer.elapsed();
    }

    TextOf textOf;
    QStandardItemModel model;
    QTreeView view;
    std::unique_ptr<PaintCounter> counter;
};

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    QTemporaryDir home;
    qputenv("KAVO_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QApplication app(argc, argv);
    testsupport::createKavoGlobals();

    writeSongs(records);
    QElapsedTimer whole;
    whole.start();
    {
        TfmDownloadCenter first;
        first.LoadLists();
        first.show();
        PaintCounter counter(first.treeDownloaded->viewport());
        waitForPaint(counter, 0);
        std::printf("%d songs: LocalDownMan.dat read and the window shown in %.1f ms\n", records,
                    double(whole.nsecsElapsed()) / 1e6);
    }

    Figures ours, peer;
    {
        auto own = std::make_unique<Ours>();
        const TfmDownloadCenter &centre = own->centre;
        auto other = std::make_unique<Peer>(
            [&centre](const TMdrLocalDownItemObject *entry, int column) { return centre.FinishedText(entry, column); });
        // One untimed round: first paints, caches and the allocator settle.
        own->fill();
        other->fill();
        own->sort(TfmDownloadCenter::fcTitle);
        other->sort(TfmDownloadCenter::fcTitle);
        // The side that goes first changes from run to run.
        for (int run = 0; run < Runs; ++run) {
            const auto both = [&](const std::function<Span()> &a, std::vector<Span> &aSpans,
                                  const std::function<Span()> &b, std::vector<Span> &bSpans) {
                if (run % 2 == 0) {
                    aSpans.push_back(a());
                    bSpans.push_back(b());
                } else {
                    bSpans.push_back(b());
                    aSpans.push_back(a());
                }
            };
            both([&] { return own->fill(); }, ours.fill, [&] { return other->fill(); }, peer.fill);
            both([&] { return own->sort(TfmDownloadCenter::fcTitle); }, ours.title,
                 [&] { return other->sort(TfmDownloadCenter::fcTitle); }, peer.title);
            both([&] { return own->sort(TfmDownloadCenter::fcDownloadedTime); }, ours.time,
                 [&] { return other->sort(TfmDownloadCenter::fcDownloadedTime); }, peer.time);
        }
        other.reset();
        own.reset();
    }
    std::printf("%-28s %38s   %38s\n", "median of 5, ms", "wall: ours, QTreeView, runs' ratio",
                "thread CPU: ours, QTreeView, runs' ratio");
    report("fill until the first paint", ours.fill, peer.fill, 28, 1);
    report("sort by Title", ours.title, peer.title, 28, 1);
    report("sort by Downloaded Time", ours.time, peer.time, 28, 1);
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("machine load: %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    testsupport::freeKavoGlobals();
    return 0;
}
