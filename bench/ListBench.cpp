// The two-level owner-drawn list beside a QListView over a model of the
// same rows, on the offscreen platform: a repaint of the view, a page
// scrolled (and repainted) at the top, in the middle and at the end, a hit
// test and a resize (with its repaint), at 100,000 and 1,000,000 rows, the
// rows flat (top-level rows) and in one group. The QListView has uniform
// item sizes, as the list's rows have fixed heights; it knows no groups, so
// it stands beside both forms with the same number of rows.
//
//   bench_list [Google Benchmark options]
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowObject.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr int ViewWidth = 400;
constexpr int ViewHeight = 600;
constexpr int RowHeight = 20;
constexpr int GroupHeader = 24;
constexpr int GroupFoot = 4;

enum class Form { Flat, Group };

// Rows (0, -1, i) of a flat list, or (1, 0, i) under the one group (0, -1, 0):
// placed from their index alone, painted as a line of text on a fill.
class BenchPainter : public TUltraListShowItemObject
{
public:
    BenchPainter(TUltraListShowObject *list, Form form)
        : TUltraListShowItemObject(list)
        , FForm(form)
    {
        // Flat rows are placed from their index alone, all of one height.
        UniformTopRows = form == Form::Flat;
    }

    void GetItemRect(int level, int, int index, TUltraRect &rect) override
    {
        const int width = ListView()->width();
        if (FForm == Form::Flat)
            rect = TUltraRect::InclusiveFromSize(0, RowHeight * index, width, RowHeight);
        else if (level == 0)
            rect = TUltraRect::InclusiveFromSize(0, 0, width, GroupHeader + RowHeight * FRows + GroupFoot);
        else
            rect = TUltraRect::InclusiveFromSize(8, GroupHeader + RowHeight * index, width - 8, RowHeight);
    }
    void PaintItem() override
    {
        TUltraRect rect;
        const TUltraListShowItemData &row = *ItemData();
        GetItemRect(row.Level(), row.ParentIndex(), row.Index(), rect);
        const QRect shown = rect.Translated(0, -ListView()->VertOffset()).ToQRectInclusive();
        QPainter painter(ListView()->PaintBuffer());
        const bool group = FForm == Form::Group && row.Level() == 0;
        painter.fillRect(shown, group ? QColor(0x30, 0x50, 0xA0) : row.Index() % 2 ? Qt::white : QColor(0xF4F4F4));
        if (!group)
            painter.drawText(shown.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Song %1").arg(row.Index()));
    }

    void SetRows(int rows) { FRows = rows; }

private:
    Form FForm;
    int FRows = 0;
};

class BenchList : public TUltraListShowObject
{
public:
    BenchList(Form form, int rows)
        : FForm(form)
        , FRows(rows)
    {
        auto *painter = new BenchPainter(this, form);
        painter->SetRows(rows);
        SetRowPainter(painter);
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

class SongModel : public QAbstractListModel
{
public:
    explicit SongModel(int rows)
        : FRows(rows)
    {}
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : FRows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return QStringLiteral("Song %1").arg(index.row());
        if (role == Qt::SizeHintRole)
            return QSize(ViewWidth, RowHeight);
        return {};
    }

private:
    int FRows;
};

// What a benchmark drives: the list or the QListView, in a window of its own.
class View
{
public:
    virtual ~View() = default;
    virtual void Repaint() = 0;
    virtual int Position() const = 0;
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
        : FList(new BenchList(form, rows))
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
    int Position() const override { return FList->VertOffset(); }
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
    BenchList *FList;
    QScrollBar *FBar;
};

class QtListView : public View
{
public:
    explicit QtListView(int rows)
        : FModel(rows)
    {
        FView.setUniformItemSizes(true);
        FView.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        FView.setModel(&FModel);
        FView.resize(ViewWidth + 16, ViewHeight);
        FView.show();
        QCoreApplication::processEvents();
        FView.doItemsLayout();
    }
    void Repaint() override { FView.viewport()->repaint(); }
    int Position() const override { return FView.verticalScrollBar()->value(); }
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
    QListView FView;
};

// One view per kind and size, made on first use; widgets all, so they go
// before the application does.
std::map<std::pair<std::string, int>, std::unique_ptr<View>> &views()
{
    static std::map<std::pair<std::string, int>, std::unique_ptr<View>> made;
    return made;
}

View &viewFor(const std::string &kind, int rows)
{
    std::unique_ptr<View> &view = views()[{kind, rows}];
    if (!view) {
        if (kind == "list-flat")
            view = std::make_unique<ListView>(Form::Flat, rows);
        else if (kind == "list-group")
            view = std::make_unique<ListView>(Form::Group, rows);
        else
            view = std::make_unique<QtListView>(rows);
    }
    return *view;
}

// Where the page scrolls from.
int startOf(View &view, const std::string &where)
{
    if (where == "top")
        return 0;
    if (where == "middle")
        return view.Maximum() / 2;
    return view.Maximum() - view.Page();
}

void registerAll()
{
    for (const int rows : {100000, 1000000})
        for (const std::string kind : {"list-flat", "list-group", "QListView"}) {
            const std::string name = kind + "/" + std::to_string(rows) + "/";
            benchmark::RegisterBenchmark((name + "repaint").c_str(), [kind, rows](benchmark::State &state) {
                View &view = viewFor(kind, rows);
                view.ScrollTo(view.Maximum() / 2);
                for (auto _ : state)
                    view.Repaint();
            })->Unit(benchmark::kMicrosecond);
            for (const std::string where : {"top", "middle", "end"})
                benchmark::RegisterBenchmark((name + "page-" + where).c_str(), [kind, rows,
                                                                                where](benchmark::State &state) {
                    View &view = viewFor(kind, rows);
                    const int from = startOf(view, where);
                    bool down = true;
                    for (auto _ : state) {
                        view.ScrollTo(down ? from + view.Page() : from);
                        view.Repaint();
                        down = !down;
                    }
                })->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((name + "hit-test").c_str(), [kind, rows](benchmark::State &state) {
                View &view = viewFor(kind, rows);
                view.ScrollTo(view.Maximum() / 2);
                int y = 0;
                for (auto _ : state) {
                    benchmark::DoNotOptimize(view.HitTest(QPoint(100, y)));
                    y = (y + 37) % ViewHeight;
                }
            })->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((name + "resize").c_str(), [kind, rows](benchmark::State &state) {
                View &view = viewFor(kind, rows);
                view.ScrollTo(view.Maximum() / 2);
                bool larger = true;
                for (auto _ : state) {
                    view.Resize(larger ? QSize(ViewWidth + 40, ViewHeight + 30) : QSize(ViewWidth, ViewHeight));
                    view.Repaint();
                    larger = !larger;
                }
            })->Unit(benchmark::kMicrosecond);
        }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    views().clear();
    benchmark::Shutdown();
    return 0;
}
