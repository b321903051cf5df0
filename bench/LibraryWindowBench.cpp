// The library window over the 100,000-song library bench_library builds,
// beside a QTreeView over a flat table model of the same rows, offscreen at
// 1020 x 740, each in a fresh process:
//   - the window as the loader makes it: time from the start of the process
//     to the first paint of its list (library loaded); it then writes the
//     rows of the combined-albums and folders views as tab-separated files;
//   - the peer reads those files into its model and is timed the same way.
// Then, for both views and the window's artists view (beside the peer over
// the artists' rows: artist, album and song rows): median repaint at the
// top, middle and end, a wheel step (the event and the repaint after it)
// and, for the window, the relayout of the view. Resident memory of each
// process is printed.
// Goals: first paint under 1.5 s; every median under 16 ms and at most
// twice the peer's.
//
//   bench_library_window              builds a library in a temporary folder
//   bench_library_window DIR          uses the library bench_library built in DIR
//   bench_library_window window DIR   (child) the library window
//   bench_library_window peer DIR     (child) the peer over DIR's row files
#include "bench/WidgetBench.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/MediaGroups.h"
#include "library/MediaItemObject.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "library/SongManager.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "libraryui/MediaBrowserPlusShow.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMap>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Width = 1020;
constexpr int Height = 740;
constexpr int Repeats = 31;

QElapsedTimer processClock;

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

double medianMs(const std::function<void()> &step, int repeats = Repeats)
{
    std::vector<double> times;
    step(); // untimed: caches warm
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void result(const char *name, double ms)
{
    std::printf("RESULT %s %.3f\n", name, ms);
    std::fflush(stdout);
}

void waitForPaint(const widgetbench::PaintCounter &watch, const std::function<bool()> &ready)
{
    while (watch.paints == 0 || !ready())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void sendWheel(QWidget *target, int delta)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// Top, middle and end repaints and a wheel step of a scrolled widget.
void measureScrolling(const char *view, QWidget *painted, int maxOffset, const std::function<void(int)> &scrollTo,
                      const std::function<int()> &position, QWidget *wheelTarget)
{
    // The wheel step must move the view, or it would time nothing.
    scrollTo(maxOffset / 2);
    const int before = position();
    sendWheel(wheelTarget, -120);
    std::printf("%s: one wheel step moves %d (of %d)\n", view, position() - before, maxOffset);
    const std::pair<const char *, int> places[] = {{"top", 0}, {"middle", maxOffset / 2}, {"end", maxOffset}};
    for (const auto &[place, offset] : places) {
        scrollTo(offset);
        result(QByteArray(view).append(".repaint.").append(place).constData(), medianMs([&] { painted->repaint(); }));
    }
    scrollTo(maxOffset / 2);
    int direction = -120;
    result(QByteArray(view).append(".wheel").constData(), medianMs([&] {
               sendWheel(wheelTarget, direction);
               direction = -direction;
               painted->repaint();
           }));
}

// ------------------------------------------------------------------ window

QString songRowText(const TMdrSongItem *song)
{
    if (!song)
        return QString();
    const qint32 seconds = song->SongLength / 1000;
    return QStringLiteral("S\t%1\t%2\t%3\t%4:%5")
        .arg(song->Title(), song->GetArtistName(), song->GetAlbumName())
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString rowText(TUltraLinkObject *item)
{
    TMdrSongItem *song = nullptr;
    if (auto *ref = dynamic_cast<TMdrRefSongItem *>(item))
        song = ref->GetSongItem();
    else if (auto *file = dynamic_cast<TMdrRefFileItem *>(item))
        song = file->GetFileItem() ? file->GetFileItem()->GetSongItem() : nullptr;
    return songRowText(song);
}

// The groups of the current view and their rows, one line each.
bool writeRows(TMdrSongsManager *songs, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    TUltraLinkObject *groups = songs->GetShowGroup();
    for (int g = 0; groups && g < groups->Count(); ++g) {
        auto *group = dynamic_cast<TMdrMediaCatalogObject *>(groups->Items(g));
        if (!group)
            continue;
        out << "G\t" << group->GetCatalogTitle() << "\t\t\t\n";
        for (int i = 0; i < group->Count(); ++i)
            if (const QString row = rowText(group->Items(i)); !row.isEmpty())
                out << row << '\n';
    }
    return true;
}

// The artists view's blocks as rows: each artist, each of its albums and
// their songs, one line each.
bool writeArtistRows(TMdrMediaManager *manager, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    TMdrAllArtistLinks *artists = manager->GetArtists();
    for (int i = 0; i < artists->GetArtistCount(); ++i) {
        TMdrArtistItem *artist = artists->GetArtist(i);
        out << "G\t" << artist->ArtistName() << "\t\t\t\n";
        for (int j = 0; j < artist->GetAlbumCount(); ++j) {
            TMdrAlbumItem *album = artist->GetAlbum(j);
            out << "G\t" << album->AlbumName() << "\t\t\t\n";
            for (int k = 0; k < album->GetSongCount(); ++k)
                if (const QString row = songRowText(album->GetSong(k)); !row.isEmpty())
                    out << row << '\n';
        }
    }
    return true;
}

int runWindow(const QString &folder)
{
    const double started = double(processClock.nsecsElapsed()) / 1e6;
    TfmLocalManLoader loader(nullptr, folder + QLatin1Char('/'));
    const double made = double(processClock.nsecsElapsed()) / 1e6;
    loader.StartLoad();
    const double loaded = double(processClock.nsecsElapsed()) / 1e6;
    std::printf("application up at %.0f ms, loader made at %.0f ms, library loaded at %.0f ms\n", started, made,
                loaded);
    auto *window = static_cast<TfmLocalManager *>(loader.LibraryWindow());
    TMdrMediaBrowserPlusShow *list = loader.View();
    widgetbench::PaintCounter watch(list);
    window->resize(Width, Height);
    window->show();
    waitForPaint(watch, [&] { return list->GetChildCount(0, -1, -1) > 0; });
    result("first-paint", double(processClock.nsecsElapsed()) / 1e6);
    result("resident-mb", residentMb());

    const std::pair<const char *, TMdrMediaGroupType> views[] = {{"albums", lstCombineAlbums}, {"folders", lstFolders}};
    for (const auto &[name, type] : views) {
        window->SetShowType(type);
        QApplication::processEvents();
        if (!writeRows(loader.SongsManager(), folder + QStringLiteral("/%1.tsv").arg(QLatin1String(name))))
            return 1;
        std::printf("%s: %d groups, content %d px\n", name, list->GetChildCount(0, -1, -1), list->ContentHeight());
        result(QByteArray(name).append(".relayout").constData(), medianMs([&] { list->RecalcLayout(); }, 5));
        const int maxOffset = std::max(0, list->ContentHeight() - list->height());
        measureScrolling(
            name, list, maxOffset, [&](int offset) { list->SetVertOffset(offset); }, [&] { return list->VertOffset(); },
            list);
    }

    window->SetShowType(lstArtists);
    QApplication::processEvents();
    TMdrArtistsBrowser *browser = window->ArtistsBrowser();
    TMdrMediaManager *manager = browser->MediaManager();
    if (!manager || !writeArtistRows(manager, folder + QStringLiteral("/artists.tsv")))
        return 1;
    std::printf("artists: %d artists, content %d px, view %d px\n", manager->GetArtists()->GetArtistCount(),
                browser->ContentHeight(), browser->height());
    result("artists.relayout", medianMs([&] { browser->RecalcLayout(); }, 5));
    measureScrolling(
        "artists", browser, std::max(0, browser->ContentHeight() - browser->height()),
        [&](int offset) { browser->ScrollTo(offset); }, [&] { return browser->VertOffset(); }, browser);
    result("resident-mb-end", residentMb());
    loader.ShutDown();
    return 0;
}

// ------------------------------------------------------------------ peer

// The rows as a flat table: a group row holds its title, a song row title,
// artist, album and length.
class RowsModel : public QAbstractTableModel
{
public:
    bool Load(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        beginResetModel();
        FRows.clear();
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                FRows.push_back(QString::fromUtf8(line).split(QLatin1Char('\t')).mid(1));
        endResetModel();
        return true;
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(FRows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return FRows[size_t(index.row())].value(index.column());
    }

private:
    std::vector<QStringList> FRows;
};

int runPeer(const QString &folder)
{
    RowsModel model;
    if (!model.Load(folder + QStringLiteral("/albums.tsv")))
        return 1;
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    widgetbench::PaintCounter watch(view.viewport());
    view.resize(Width, Height);
    view.show();
    waitForPaint(watch, [] { return true; });
    result("first-paint", double(processClock.nsecsElapsed()) / 1e6);
    result("resident-mb", residentMb());
    for (const char *name : {"albums", "folders", "artists"}) {
        if (!model.Load(folder + QStringLiteral("/%1.tsv").arg(QLatin1String(name))))
            return 1;
        QApplication::processEvents();
        QScrollBar *bar = view.verticalScrollBar();
        measureScrolling(
            name, view.viewport(), bar->maximum(), [&](int value) { bar->setValue(value); },
            [&] { return bar->value(); }, view.viewport());
    }
    result("resident-mb-end", residentMb());
    return 0;
}

// ------------------------------------------------------------------ parent

QMap<QString, double> runChild(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    QMap<QString, double> results;
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(arguments.join(' ')));
        return results;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3 && parts[0] == "RESULT")
            results[QString::fromLatin1(parts[1])] = parts[2].toDouble();
        else if (!line.isEmpty())
            std::printf("  %s\n", line.constData());
    }
    return results;
}

} // namespace

int main(int argc, char **argv)
{
    processClock.start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("window"))
        return runWindow(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("peer"))
        return runPeer(args[2]);

    QTemporaryDir temporary;
    QString folder = args.size() == 2 ? args[1] : temporary.path();
    if (args.size() != 2) {
        QProcess build;
        build.setProcessChannelMode(QProcess::ForwardedChannels);
        build.start(QStringLiteral(KAVO_BENCH_LIBRARY), {QStringLiteral("build"), folder});
        if (!build.waitForFinished(-1) || build.exitCode() != 0)
            return 1;
    }
    std::printf("library window:\n");
    const QMap<QString, double> ours = runChild(app.applicationFilePath(), {QStringLiteral("window"), folder});
    std::printf("QTreeView over a flat table model of the same rows:\n");
    const QMap<QString, double> peer = runChild(app.applicationFilePath(), {QStringLiteral("peer"), folder});
    if (ours.isEmpty() || peer.isEmpty())
        return 1;

    std::printf("\n%-24s %10s %10s %7s\n", "measure", "window", "QTreeView", "ratio");
    bool met = ours.value(QStringLiteral("first-paint")) < 1500;
    for (auto it = ours.cbegin(); it != ours.cend(); ++it) {
        const double theirs = peer.value(it.key(), -1);
        if (theirs > 0)
            std::printf("%-24s %10.3f %10.3f %7.2f\n", qPrintable(it.key()), it.value(), theirs, it.value() / theirs);
        else
            std::printf("%-24s %10.3f %10s\n", qPrintable(it.key()), it.value(), "-");
        const bool median = it.key().contains(QLatin1String(".repaint.")) || it.key().endsWith(QLatin1String(".wheel"));
        if (median && (it.value() >= 16 || (theirs > 0 && it.value() > 2 * theirs)))
            met = false;
    }
    std::printf("goals (first paint < 1500 ms; medians < 16 ms and <= 2x the peer's): %s\n", met ? "met" : "NOT met");
    return 0;
}
