// The two-level owner-drawn list with the library list's own song rows
// (TMdrMediaSongShowEx::PaintSongRow: type flag, title, action buttons, time,
// artist, rating stars) beside a QListView whose delegate draws the same
// texts (title, artist, time) of the same songs, on the offscreen platform:
// a repaint, a page scrolled (and repainted) at the top, in the middle and
// at the end, a hit test and a resize (with its repaint), at 100,000 and
// 1,000,000 rows, flat (top-level rows) and in one group under the song
// column header. Row i shows song i of a pool of 10,000 library songs.
//
// Every case has views of its own, made for it, so that no case meets a view
// another one scrolled or resized. The two sides take turns, the one that
// goes first changing from round to round; each round times the operation
// for at least 50 ms. A case runs five rounds, and more until the middle
// half of a repaint's rounds lies within 20 % of their median on both sides
// (at most 40 rounds). It prints the medians of both sides, the median of
// the rounds' ratios with their whole range, and each side's interquartile
// spread.
//
//   bench_list [--quick]     (--quick: 100,000 rows only)
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowObject.h"
#include "library/AlbumItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "libraryui/MediaShowPainters.h"
#include "libraryui/MediaShowResources.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ViewWidth = 600;
constexpr int ViewHeight = 600;
constexpr int PoolSize = 10000;
constexpr int MinRounds = 5;
constexpr int MaxRounds = 40;
constexpr double MaxSpread = 0.20;
constexpr qint64 RoundNs = 50'000'000;

enum class Form { Flat, Group };

// The songs the rows show: a library of their own, with artists.
class SongPool
{
public:
    SongPool()
        : FLibrary(nullptr, FFolder.path())
    {
        FLibrary.LoadAllGroups();
        QRandomGenerator random(20240601);
        static const char *const words[] = {"晴天", "稻香", "夜曲", "Love",  "Rain", "青花瓷",
                                            "Blue", "Road", "告白", "Night", "星晴", "Home"};
        std::vector<TMdrArtistItem *> artists;
        for (int i = 0; i < 200; ++i) {
            TMdrArtistItem *artist = FLibrary.NewArtist();
            artist->SetArtistName(QStringLiteral("Singer %1 %2").arg(QString::fromUtf8(words[i % 12])).arg(i));
            FLibrary.GetArtists()->AddArtist(artist);
            artists.push_back(artist);
        }
        for (int i = 0; i < PoolSize; ++i) {
            TMdrSongItem *song = FLibrary.GetSongs()->NewSong();
            song->SetTitle(QString::fromUtf8(words[random.bounded(12)]) + QLatin1Char(' ')
                           + QString::fromUtf8(words[random.bounded(12)]) + QStringLiteral(" %1").arg(i));
            song->SetArtistId(artists[size_t(i % 200)]->ArtistId);
            song->SongLength = 60000 + qint32(random.bounded(300000));
            song->Rate = qint32(random.bounded(11));
            FLibrary.GetSongs()->AddSong(song);
            FSongs.push_back(song);
        }
    }

    TMdrSongItem *Song(int row) const { return FSongs[size_t(row % PoolSize)]; }

private:
    QTemporaryDir FFolder;
    TMdrMediaManager FLibrary;
    std::vector<TMdrSongItem *> FSongs;
};

SongPool &pool()
{
    static SongPool songs;
    return songs;
}

TMdrMediaShowResource &resource()
{
    static TMdrMediaShowResource res;
    if (res.WorkPath().isEmpty())
        res.SetWorkPath(QStringLiteral(KAVO_SOURCE_DIR "/data/Images/"));
    return res;
}

// Rows (0, -1, i) of a flat list, or (1, 0, i) under the one group (0, -1, 0)
// whose header is the song column header.
class SongRows : public TUltraListShowItemObject
{
public:
    SongRows(TUltraListShowObject *list, Form form, int rows)
        : TUltraListShowItemObject(list)
        , FForm(form)
        , FRows(rows)
    {
        UniformTopRows = form == Form::Flat;
        FPainter.Res = &resource();
    }

    void GetItemRect(int level, int, int index, TUltraRect &rect) override
    {
        const int width = ListView()->width();
        const int row = FPainter.SongItemHeight;
        const int header = FPainter.SongHeaderHeight;
        if (FForm == Form::Flat)
            rect = TUltraRect::InclusiveFromSize(0, row * index, width, row);
        else if (level == 0)
            rect = TUltraRect::InclusiveFromSize(0, 0, width, header + row * FRows);
        else
            rect = TUltraRect::InclusiveFromSize(0, header + row * index, width, row);
    }
    void PaintItem() override
    {
        const TUltraListShowItemData &item = *ItemData();
        TUltraRect rect;
        GetItemRect(item.Level(), item.ParentIndex(), item.Index(), rect);
        FPainter.Buffer = ListView()->PaintBuffer();
        FPainter.ShowX = 0;
        FPainter.ShowY = ListView()->VertOffset();
        if (FForm == Form::Group && item.Level() == 0) {
            rect = TUltraRect::InclusiveFromSize(rect.Left, rect.Top, rect.ExclusiveWidth() + 1,
                                                 FPainter.SongHeaderHeight);
            FPainter.PaintSongHeader(rect);
        } else {
            FPainter.PaintSongRow(rect, pool().Song(item.Index()), nullptr);
        }
    }

private:
    Form FForm;
    int FRows;
    TMdrMediaSongShowEx FPainter;
};

class SongList : public TUltraListShowObject
{
public:
    SongList(Form form, int rows)
        : FForm(form)
        , FRows(rows)
    {
        SetRowPainter(new SongRows(this, form, rows));
    }
    int GetLevelCount() override { return FForm == Form::Flat ? 1 : 2; }
    int GetChildCount(int level, int, int index) override
    {
        if (FForm == Form::Flat)
            return level == 0 && index < 0 ? FRows : 0;
        if (level == 0)
            return index < 0 ? 1 : FRows;
        return 0;
    }

private:
    Form FForm;
    int FRows;
};

// The same songs' texts for the QListView.
class SongModel : public QAbstractListModel
{
public:
    static constexpr int ArtistRole = Qt::UserRole + 1;
    static constexpr int TimeRole = Qt::UserRole + 2;

    explicit SongModel(int rows)
        : FRows(rows)
    {}
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : FRows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const TMdrSongItem *song = pool().Song(index.row());
        switch (role) {
        case Qt::DisplayRole: return song->Title();
        case ArtistRole: return song->GetArtistName();
        case TimeRole: {
            const int seconds = song->SongLength / 1000;
            return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        }
        default: return {};
        }
    }

private:
    int FRows;
};

// Draws the title, the artist and the time of a row, each shortened to its
// cell, in the font of the library's song rows.
class SongDelegate : public QStyledItemDelegate
{
public:
    explicit SongDelegate(int rowHeight, QFont font)
        : FRowHeight(rowHeight)
        , FFont(std::move(font))
    {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        painter->setFont(FFont);
        const QFontMetrics metrics(FFont);
        const QRect row = option.rect.adjusted(28, 0, -4, 0);
        const int titleWidth = row.width() * 45 / 100;
        const int artistWidth = row.width() * 35 / 100;
        const QRect title(row.left(), row.top(), titleWidth, row.height());
        const QRect artist(title.right() + 1, row.top(), artistWidth, row.height());
        const QRect time(artist.right() + 1, row.top(), row.right() - artist.right(), row.height());
        const auto draw = [&](const QRect &cell, const QString &text) {
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(text, Qt::ElideRight, cell.width()));
        };
        draw(title, index.data(Qt::DisplayRole).toString());
        draw(artist, index.data(SongModel::ArtistRole).toString());
        draw(time, index.data(SongModel::TimeRole).toString());
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(ViewWidth, FRowHeight);
    }

private:
    int FRowHeight;
    QFont FFont;
};

// What a case drives: the list or the QListView, in a window of its own.
class View
{
public:
    virtual ~View() = default;
    virtual void Repaint() = 0;
    virtual int Maximum() const = 0;
    virtual int Page() const = 0;
    // Scrolls to position (limited as the view limits it).
    virtual void ScrollTo(int position) = 0;
    virtual bool HitTest(QPoint point) = 0;
    virtual void Resize(QSize size) = 0;
};

class ListView : public View
{
public:
    ListView(Form form, int rows)
        : FList(new SongList(form, rows))
        , FBar(new QScrollBar(&FWindow))
    {
        FWindow.resize(ViewWidth + 16, ViewHeight);
        FList->setParent(&FWindow);
        FList->SetScrollBar(FBar);
        FBar->setGeometry(ViewWidth, 0, 16, ViewHeight);
        FList->SetBounds(0, 0, ViewWidth, ViewHeight);
        FWindow.show();
        QCoreApplication::processEvents();
    }
    void Repaint() override { FList->repaint(); }
    int Maximum() const override { return FList->ContentHeight() - FList->height(); }
    int Page() const override { return FBar->pageStep(); }
    void ScrollTo(int position) override { FList->SetVertOffset(position); }
    bool HitTest(QPoint point) override
    {
        int level, parentIndex, index;
        TUltraRect rect;
        return FList->GetItemAtPos(point, level, parentIndex, index, rect);
    }
    void Resize(QSize size) override { FList->SetBounds(0, 0, size.width(), size.height()); }

private:
    QWidget FWindow;
    SongList *FList;
    QScrollBar *FBar;
};

class QtListView : public View
{
public:
    explicit QtListView(int rows)
        : FModel(rows)
    {
        const TMdrMediaSongShowEx rowsOfLibrary;
        FDelegate = std::make_unique<SongDelegate>(rowsOfLibrary.SongItemHeight, rowsOfLibrary.SongTitleFont.ToQFont());
        FView.setUniformItemSizes(true);
        FView.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        FView.setItemDelegate(FDelegate.get());
        FView.setModel(&FModel);
        FView.resize(ViewWidth + 16, ViewHeight);
        FView.show();
        QCoreApplication::processEvents();
        FView.doItemsLayout();
    }
    void Repaint() override { FView.viewport()->repaint(); }
    int Maximum() const override { return FView.verticalScrollBar()->maximum(); }
    int Page() const override { return FView.verticalScrollBar()->pageStep(); }
    void ScrollTo(int position) override { FView.verticalScrollBar()->setValue(position); }
    bool HitTest(QPoint point) override { return FView.indexAt(point).isValid(); }
    void Resize(QSize size) override
    {
        FView.resize(size);
        // A layout the view put off belongs to the resize.
        QCoreApplication::sendPostedEvents(&FView);
    }

private:
    SongModel FModel;
    std::unique_ptr<SongDelegate> FDelegate;
    QListView FView;
};

// One operation of a case on a view, and what prepares the view for it.
struct Case
{
    std::string name;
    std::function<void(View &)> prepare;
    std::function<void(View &, int step)> operation;
    bool isRepaint = false;
};

// The mean time of one operation over a round, in microseconds.
double round(View &view, const Case &c)
{
    QElapsedTimer timer;
    int steps = 0;
    timer.start();
    while (timer.nsecsElapsed() < RoundNs || steps < 3)
        c.operation(view, steps++);
    return double(timer.nsecsElapsed()) / 1e3 / steps;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The interquartile range over the median: how far the middle half of the
// rounds lie apart. Unlike the whole range it settles as rounds are added,
// whatever a busy machine did to one of them.
double spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return (values[(3 * n) / 4 - (n % 4 == 0 ? 1 : 0)] - values[n / 4]) / median(values);
}

void runCase(const std::string &label, const std::function<std::unique_ptr<View>()> &makeOurs, int rows, const Case &c)
{
    const std::unique_ptr<View> ours = makeOurs();
    const std::unique_ptr<View> peer = std::make_unique<QtListView>(rows);
    c.prepare(*ours);
    c.prepare(*peer);
    // Untimed: first paints, caches.
    round(*ours, c);
    round(*peer, c);
    std::vector<double> a, b;
    for (int r = 0; r < MaxRounds; ++r) {
        if (r % 2 == 0) {
            a.push_back(round(*ours, c));
            b.push_back(round(*peer, c));
        } else {
            b.push_back(round(*peer, c));
            a.push_back(round(*ours, c));
        }
        if (a.size() >= size_t(MinRounds) && (!c.isRepaint || (spread(a) < MaxSpread && spread(b) < MaxSpread)))
            break;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-34s %10.1f %10.1f %6.2fx (%.2f-%.2f)  %3zu rounds, interquartile %3.0f%% / %3.0f%%\n",
                (label + c.name).c_str(), median(a), median(b), median(ratios), *low, *high, a.size(), spread(a) * 100,
                spread(b) * 100);
    std::fflush(stdout);
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    const auto middle = [](View &view) { view.ScrollTo(view.Maximum() / 2); };
    all.push_back({"repaint", middle, [](View &view, int) { view.Repaint(); }, true});
    for (const std::string where : {"top", "middle", "end"}) {
        const auto from = [where](View &view) {
            return where == "top" ? 0 : where == "middle" ? view.Maximum() / 2 : view.Maximum() - view.Page();
        };
        all.push_back({"page-" + where, [from](View &view) { view.ScrollTo(from(view)); },
                       [from](View &view, int step) {
                           view.ScrollTo(step % 2 == 0 ? from(view) + view.Page() : from(view));
                           view.Repaint();
                       }});
    }
    all.push_back(
        {"hit-test", middle, [](View &view, int step) { (void)view.HitTest(QPoint(100, (step * 37) % ViewHeight)); }});
    all.push_back({"resize", middle, [](View &view, int step) {
                       view.Resize(step % 2 == 0 ? QSize(ViewWidth + 40, ViewHeight + 30)
                                                 : QSize(ViewWidth, ViewHeight));
                       view.Repaint();
                   }});
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    pool();
    std::printf("%-34s %10s %10s %7s\n", "case (us per operation)", "list", "QListView", "ratio");
    for (const int rows : {100000, 1000000}) {
        if (quick && rows > 100000)
            break;
        for (const Form form : {Form::Flat, Form::Group})
            for (const Case &c : cases()) {
                const std::string label =
                    std::string(form == Form::Flat ? "flat/" : "group/") + std::to_string(rows) + "/";
                runCase(
                    label, [form, rows] { return std::make_unique<ListView>(form, rows); }, rows, c);
            }
    }
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("machine load: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
