#pragma once

#include "artistsets/BatchSongListMan.h"

#include "QtApp.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>
#include <optional>

// A song-list import run on the event loop until it answers, and what the
// run saw: the thread the answer came on and how often a GUI timer fired
// meanwhile.
struct SongListLoadRun
{
    // start begins the import on man. Nothing when start refuses or no
    // answer comes within timeoutMs; the timer fires every tickMs.
    std::optional<bool> run(TBatchSongListMan &man, const std::function<bool()> &start, int tickMs, int timeoutMs)
    {
        std::optional<bool> answer;
        man.OnLoadDone = [this, &answer](TBatchSongListMan *, bool ok) {
            answerThread = QThread::currentThread();
            answer = ok;
        };
        QTimer ticker;
        ticks = 0;
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start(tickMs);
        if (start())
            testsupport::processEventsUntil([&answer] { return answer.has_value(); }, timeoutMs);
        man.OnLoadDone = nullptr;
        return answer;
    }

    QThread *answerThread = nullptr;
    int ticks = 0;
};
