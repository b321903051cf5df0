// The play centre's list beside a QTreeView over a QStandardItemModel
// holding the same texts, offscreen, in one process, both 1000 x 700:
// 10,000 entries, half of them online with three results each.
//
// - A tick of the search animation with ten entries in view searching: the
//   frame moved on and the list refreshed as the play centre's timer does,
//   until the paint after it; beside the peer's plain repaint (its
//   viewport updated, until the paint). The goal: at most 2.0 times.
// - A sort by Title through a header click, until the paint after it,
//   beside the peer's header-click sort. The goal: at most 1.0 times. The
//   play centre also saves the list after a sort; that is file writing, not
//   the view, and is left out here.
//
// The two take turns, seven runs each after an untimed round; it prints the
// medians of wall time and of the GUI thread's CPU time with their ratios.
//
//   bench_playlist [entries]
#include "bench/WidgetBench.h"
#include "controls/UltraSkinTreeAdapter.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "media/SongLinkItems.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"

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
#include <memory>
#include <random>
#include <vector>

using namespace widgetbench;

namespace {

constexpr int Runs = 7;
constexpr int Searching = 10;

// The play centre's window with its list.
class Ours
{
public:
    Ours(TMdrMediaSettings &settings, int count)
        : centre(&settings)
    {
        // Never held back by the refresh interval, never waiting.
        centre.Clock = [this] { return clock += 1000; };
        centre.WaitEvents = [](int) {};
        TMdrSimplePlaylistManager &engine = *centre.Playlist();
        static const char *const words[] = {"Morning", "Rain",  "River",  "Blue",   "Night",  "Summer", "Dance",
                                            "Heart",   "Light", "Silver", "Dream",  "Road",   "Fire",   "Golden",
                                            "Moon",    "Wind",  "Ocean",  "Shadow", "Spring", "Winter", "Echo"};
        std::mt19937 random(1);
        std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
        for (int i = 0; i < count; ++i) {
            const QString title = QStringLiteral("%1 %2 %3")
                                      .arg(QLatin1String(words[word(random)]), QLatin1String(words[word(random)]))
                                      .arg(word(random) * 97 + i % 13);
            const QString artist = QLatin1String(words[word(random)]) + QStringLiteral(" Band");
            TMdrSimplePlaylistItem *entry = nullptr;
            if (i % 2) {
                entry = engine.AddKeyword(artist + QLatin1Char(' ') + title);
                TMdrSongSearchSongLinksGroupItem group;
                for (int r = 0; r < 3; ++r) {
                    TMdrOnlineSongLinkDataItem *link = group.AddNewItem()->LinkItem();
                    link->SongTitle = title;
                    link->ArtistTitle = artist;
                    link->SongFileSize = 3000000 + r * 1000 + i;
                    link->SearchKeyText = entry->Keyword();
                    link->AddUrl(QStringLiteral("http://127.0.0.1/files/%1-%2.mp3").arg(i).arg(r), QString(), 10, 0);
                }
                engine.AddSongLinksToEngines(entry, &group);
                entry->SongLinkIndex = 0;
            } else {
                entry = engine.Items()->AddNew();
                entry->ItemType = spitLocalFile;
                entry->FileName = QStringLiteral("/home/user/Music/%1/%2.mp3").arg(artist, title);
                entry->FileLength = 4000000 + i;
                entry->Bitrate = 128 + 64 * (i % 4);
                entry->SongLength = 180000 + i;
            }
            entry->Title = title;
            entry->Artist = artist;
            entry->Album = QLatin1String(words[word(random)]) + QStringLiteral(" Album");
        }
        // Ten online entries in view are searching.
        for (int row = 1, made = 0; made < Searching; row += 2, ++made) {
            TMdrSimplePlaylistItem *entry = engine.GetPlayItem(row);
            entry->SetState(pisSearchCacheDoing);
            entry->CacheDoing = true;
            searching.push_back(entry);
        }
        for (int i = 0; i < engine.EntryCount(); ++i)
            original.push_back(engine.GetPlayItem(i));
        // The list saved after a sort is file writing: left out.
        centre.SortAdapter()->OnAfterSort = [this](TUltraSkinTreeAdapter *) { centre.RefreshPlaylistTree(); };
        centre.resize(1000, 700);
        centre.show();
        (void)QTest::qWaitForWindowExposed(&centre);
        list = centre.treePlaylist;
        centre.ForceRefreshPlaylistTree();
        counter = std::make_unique<PaintCounter>(list->viewport());
        QApplication::processEvents();
    }

    void reset()
    {
        std::vector<int> order;
        for (TMdrSimplePlaylistItem *entry : original)
            order.push_back(centre.PlaylistModel()->RowOf(entry));
        centre.PlaylistModel()->PutRowOrder(order);
        list->scrollToTop();
        QApplication::processEvents();
    }

    Span tick()
    {
        reset();
        const int before = counter->paints;
        const Stopwatch timer;
        // What the engine's frame step does to the searching entries.
        for (TMdrSimplePlaylistItem *entry : searching)
            entry->ImageDoingIndex = (entry->ImageDoingIndex + 1) % 12;
        centre.RefreshAnimation();
        waitForPaint(*counter, before);
        return timer.elapsed();
    }

    Span sort()
    {
        reset();
        const int before = counter->paints;
        const Stopwatch timer;
        clickHeader(list, TMdrPlaylistTreeModel::pcTitle);
        waitForPaint(*counter, before);
        return timer.elapsed();
    }

    quint32 clock = 0;
    TfmPlayCenter centre;
    QTreeView *list = nullptr;
    std::unique_ptr<PaintCounter> counter;
    std::vector<TMdrSimplePlaylistItem *> original;
    std::vector<TMdrSimplePlaylistItem *> searching;
};

// A QTreeView over a QStandardItemModel of the same texts.
class Peer
{
public:
    explicit Peer(const std::vector<QStringList> &rows)
        : texts(rows)
    {
        view.resize(1000, 700);
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSortingEnabled(true);
        view.setModel(&model);
        build();
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        counter = std::make_unique<PaintCounter>(view.viewport());
        QApplication::processEvents();
    }

    void build()
    {
        model.clear();
        view.header()->setSortIndicator(-1, Qt::AscendingOrder);
        model.setColumnCount(int(texts.front().size()));
        model.setRowCount(int(texts.size()));
        for (int row = 0; row < int(texts.size()); ++row)
            for (int column = 0; column < texts[size_t(row)].size(); ++column)
                model.setItem(row, column, new QStandardItem(texts[size_t(row)][column]));
        QApplication::processEvents();
    }

    Span repaint()
    {
        const int before = counter->paints;
        const Stopwatch timer;
        view.viewport()->update();
        waitForPaint(*counter, before);
        return timer.elapsed();
    }

    Span sort()
    {
        build();
        const int before = counter->paints;
        const Stopwatch timer;
        clickHeader(&view, 0);
        waitForPaint(*counter, before);
        return timer.elapsed();
    }

    std::vector<QStringList> texts;
    QStandardItemModel model;
    QTreeView view;
    std::unique_ptr<PaintCounter> counter;
};

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int count = argc > 1 ? std::max(2 * Searching, std::atoi(argv[1])) : 10000;
    QTemporaryDir home;
    qputenv("KAVO_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QApplication app(argc, argv);
    testsupport::createKavoGlobals();

    std::vector<Span> oursTick, peerRepaint, oursSort, peerSort;
    {
        TMdrMediaSettings settings;
        settings.SetOptionsFileName(home.filePath(QStringLiteral("kavo.ini")));
        auto own = std::make_unique<Ours>(settings, count);
        std::vector<QStringList> texts;
        const TMdrPlaylistTreeModel &model = *own->centre.PlaylistModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model.columnCount(); ++column)
                cells << model.index(row, column).data().toString();
            texts.push_back(cells);
        }
        auto other = std::make_unique<Peer>(texts);
        own->tick();
        other->repaint();
        own->sort();
        other->sort();
        for (int run = 0; run < Runs; ++run) {
            oursTick.push_back(own->tick());
            peerRepaint.push_back(other->repaint());
            oursSort.push_back(own->sort());
            peerSort.push_back(other->sort());
        }
        std::printf("%d entries, %d searching in view, views 1000 x 700\n", count, Searching);
        other.reset();
        own->centre.Playlist()->Shutdown();
        own.reset();
    }
    std::printf("%-34s %38s   %38s\n", "median of 7, ms", "wall: ours, QTreeView, runs' ratio",
                "thread CPU: ours, QTreeView, runs' ratio");
    report("tick / peer's plain repaint", oursTick, peerRepaint, 34, 2);
    report("sort by Title", oursSort, peerSort, 34, 2);

    testsupport::freeKavoGlobals();
    return 0;
}
