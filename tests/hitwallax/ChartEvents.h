/*
 * Turns the manager's callbacks into lines of text, so a test can compare a whole run with an
 * expected list. The constructor hooks the handlers; update and search then start work and process
 * events until the manager reports itself idle, while the handlers append to the log. Build it
 * before the work starts, or early events go unrecorded.
 */
#pragma once

#include "QtApp.h"
#include "QtPrinters.h"

#include "hitwallax/BatchDownEnginesManager.h"

#include <QStringList>
#include <QThread>

// Records the manager's events in order, as short texts.
class ChartEvents
{
public:
    explicit ChartEvents(TMdrBatchDownEnginesManager &manager)
        : m_manager(manager)
    {
        // The handlers keep this object's address, so it must outlive the last event.
        const auto record = [this](const QString &text) {
            return [this, text](TMdrBatchDownEnginesManager *sender) {
                EXPECT_EQ(sender, &m_manager);
                // Every event runs in the thread that made the manager.
                EXPECT_EQ(QThread::currentThread(), m_creator);
                log.append(text);
            };
        };
        manager.OnNotifyMsg = [this](TMdrBatchDownEnginesManager *sender) {
            EXPECT_EQ(QThread::currentThread(), m_creator);
            // The message goes in last, so a "%1" inside it stays as it is. Type 2 with message
            // Top gives "notice 2 Top".
            log.append(QStringLiteral("notice %1 %2").arg(int(sender->NotifyType())).arg(sender->NotifyMsg()));
        };
        manager.OnSongListUpdateDone = record(QStringLiteral("list done"));
        manager.OnLoadDone = record(QStringLiteral("load done"));
        manager.OnRefreshGUI = record(QStringLiteral("refresh gui"));
        manager.OnUpdateDone = record(QStringLiteral("update done"));
        manager.OnFindSong = record(QStringLiteral("find"));
        manager.OnSearchDone = record(QStringLiteral("search done"));
        manager.OnSearchBreak = record(QStringLiteral("search break"));
    }

    // Starts an update and waits until its worker has ended.
    bool update(bool force, int timeoutMs = 120000)
    {
        m_manager.StartUpdate(force);
        return testsupport::processEventsUntil([this] { return !m_manager.Updating(); }, timeoutMs);
    }
    bool search(const QString &text, int timeoutMs = 60000)
    {
        m_manager.SearchKeyword(text);
        return testsupport::processEventsUntil([this] { return !m_manager.Searching(); }, timeoutMs);
    }

    QStringList log;

private:
    TMdrBatchDownEnginesManager &m_manager;
    // Taken from the thread that builds this object, which must therefore be the manager's own.
    QThread *m_creator = QThread::currentThread();
};
