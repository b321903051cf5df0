#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

// What the user is told of the entries that did not play. Each fact about
// an entry (its file is gone, its search found nothing, ...) is told once,
// until the entry plays or the user plays or changes it again: a list that
// goes round would otherwise tell it on every pass. Failures that come
// together are told together, so that a list of many gone files does not
// flood the desktop. GUI thread only.
class TMdrNotPlayedNotices : public QObject
{
public:
    // A notice waits this long after the last failure for more...
    static constexpr int QuietMs = 1000;
    // ...and no longer than this after the first.
    static constexpr int LongestWaitMs = 10000;

    struct TNotPlayed
    {
        quint64 Uid = 0;
        // What was wrong, as a key: the same fact of an entry is told once.
        QString Fact;
        QString Title;
        // The notice of this failure alone.
        QString Text;
        // Why, in a few words, for a notice of several.
        QString Reason;
    };

    explicit TMdrNotPlayedNotices(QObject *parent = nullptr);

    // Dropped when the entry's fact was told already.
    void Add(TNotPlayed failure);
    // The entry's failures are told again from now on.
    void Forget(quint64 uid);
    // Tells what waits now.
    void Flush();
    int Waiting() const { return int(FWaiting.size()); }

    // The failures gathered, in the order they came; never empty.
    std::function<void(const std::vector<TNotPlayed> &failures)> OnTell;

private:
    QHash<quint64, QSet<QString>> FTold;
    std::vector<TNotPlayed> FWaiting;
    QTimer FQuiet;
    QElapsedTimer FSinceFirst;
};
