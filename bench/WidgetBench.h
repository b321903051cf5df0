#pragma once

// What the widget benchmarks share: paints counted, the event loop run until
// one comes, wall and thread CPU time, medians and a click on a header.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace widgetbench {

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop until the widget painted again, 10 s at most.
inline void waitForPaint(const PaintCounter &counter, int before)
{
    QElapsedTimer limit;
    limit.start();
    while (counter.paints == before && limit.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Wall and thread CPU milliseconds.
struct Span
{
    double wall = 0;
    double cpu = 0;
};

inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class Stopwatch
{
public:
    Stopwatch()
        : FCpu(threadCpuMs())
    {
        FWall.start();
    }
    Span elapsed() const { return {double(FWall.nsecsElapsed()) / 1e6, threadCpuMs() - FCpu}; }

private:
    QElapsedTimer FWall;
    double FCpu;
};

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline void clickHeader(QTreeView *tree, int column)
{
    QHeaderView *header = tree->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// One line of medians: wall and thread CPU, ours beside the peer's, and
// the medians of the runs' ratios (ours over the peer's of the same run)
// with their spread.
inline void report(const char *what, const std::vector<Span> &ours, const std::vector<Span> &peer, int labelWidth,
                   int decimals)
{
    const auto pick = [](const std::vector<Span> &spans, double Span::*field) {
        std::vector<double> values;
        for (const Span &span : spans)
            values.push_back(span.*field);
        return median(values);
    };
    const auto ratios = [&](double Span::*field) {
        std::vector<double> values;
        for (size_t i = 0; i < ours.size() && i < peer.size(); ++i)
            values.push_back(ours[i].*field / peer[i].*field);
        std::sort(values.begin(), values.end());
        return values;
    };
    const double wallA = pick(ours, &Span::wall), wallB = pick(peer, &Span::wall);
    const double cpuA = pick(ours, &Span::cpu), cpuB = pick(peer, &Span::cpu);
    const std::vector<double> wall = ratios(&Span::wall), cpu = ratios(&Span::cpu);
    std::printf("%-*s %8.*f %8.*f %6.2fx (%.2f-%.2f)   %8.*f %8.*f %6.2fx (%.2f-%.2f)\n", labelWidth, what, decimals,
                wallA, decimals, wallB, median(wall), wall.front(), wall.back(), decimals, cpuA, decimals, cpuB,
                median(cpu), cpu.front(), cpu.back());
}

} // namespace widgetbench
