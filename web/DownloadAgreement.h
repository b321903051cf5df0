#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// Whether the links of one download serve the same file, so that the bytes
// of a mirror that lies (another file of the same size) are never kept. It
// knows which source (a URL) wrote which bytes of the data file in this run,
// which sources agreed and which were dropped; it does no I/O. The bytes a
// resumed job recorded before the run count as one more source, the file's,
// which has no URL to ask.
//
// Two groups that both wrote bytes are compared on a window: bytes that one
// of them wrote are asked again from a member of the other. Equal bytes make
// them one group; other bytes start a vote in which every live source gives
// the window, and the sources outside a strict majority are dropped. Bytes
// are trusted when their source is in a group of two or more, in the file's
// group, or in the only group that wrote bytes, and is not in a vote.
class TUltraDownloadAgreement
{
public:
    static constexpr int kFileSource = 0;
    // Bytes compared at once: far more than any block two files of one size
    // share by chance, and little to fetch twice.
    static constexpr qint32 kWindow = 8192;

    struct Range
    {
        qint64 start = 0;
        qint64 end = 0; // exclusive
    };
    // A comparison under way: the window, whose bytes the data file holds
    // there, and the sources asked for it.
    struct Comparison
    {
        qint64 start = 0;
        qint32 length = 0;
        int holder = kFileSource;
        QByteArray held; // the data file's bytes; the job fills them in
        QList<int> asked;
        QHash<int, QByteArray> answers;
        QList<int> failed;
        bool vote = false;
    };
    enum class Verdict {
        Pending,    // answers are missing
        Agreed,     // one group more
        Vote,       // the bytes differ: the sources in `asked` give theirs now
        Dropped,    // a vote dropped `dropped`; their bytes go
        FileLost,   // the bytes recorded before the run lost the vote: all go
        NoMajority, // the links cannot agree
        Retry,      // too few answers; ask again later
    };
    struct Outcome
    {
        Verdict verdict = Verdict::Pending;
        QList<int> dropped;
        // After a vote: the window, and the voters by the bytes they gave
        // (the holder's group first when it voted).
        qint64 start = 0;
        qint32 length = 0;
        QList<QList<int>> sides;
    };

    // A new run: the ranges the data file holds from before it. Sources,
    // groups and written ranges begin anew; validators are kept.
    void Reset(const QList<Range> &recorded);

    // The source of a URL, added when new.
    int Source(const QString &url);
    QString Url(int source) const;
    bool IsDropped(int source) const;
    bool IsDropped(const QString &url) const;
    // The source serves no ranges: it cannot be asked for a window.
    void Unaskable(int source);
    int SourceCount() const { return int(FSources.size()); }

    // Records a reply's validators; true when they differ from an earlier
    // reply of the same URL (the file changed on its server).
    bool ValidatorsChanged(const QString &url, const QByteArray &etag, const QByteArray &lastModified);
    // The source starts again from nothing: its bytes of this run, which
    // it returns, and its agreements go.
    QList<Range> Forget(int source);

    // Bytes the source wrote (they follow on what the data file holds).
    void Written(int source, qint64 start, qint64 end);
    // Bytes that are no longer held, whoever wrote them.
    void Unwritten(qint64 start, qint64 end);

    bool Trusted(int source) const;
    // Agreed with another source (or with the bytes recorded before): its
    // URL may serve the ranges other links began.
    bool Confirmed(const QString &url) const;
    // The source wrote bytes in this run.
    bool HasWritten(const QString &url) const;
    // The first byte of [from, to) whose writer is not trusted; `to` when
    // all are.
    qint64 TrustedEnd(qint64 from, qint64 to) const;
    // Nothing left to compare: one group wrote every byte, and no
    // comparison runs.
    bool Settled() const;

    // The comparison to make next, or null when none is due or none can be
    // made yet. `shortWindows` allows windows shorter than kWindow, for runs
    // that will not grow.
    const Comparison *Next(bool shortWindows);
    Comparison *Pending() { return FPending ? &*FPending : nullptr; }
    // Ends the comparison under way without a verdict.
    void Cancel() { FPending.reset(); }
    // Settles the comparison when every source asked has answered.
    Outcome Settle();

private:
    struct TSourceEntry
    {
        QString url;
        int group = 0;
        bool dropped = false;
        int failures = 0; // answers that did not come, in a row
        bool askable = true;
    };
    struct TRun
    {
        qint64 end = 0;
        int source = kFileSource;
    };

    static Outcome Only(Verdict verdict)
    {
        Outcome outcome;
        outcome.verdict = verdict;
        return outcome;
    }
    int GroupOf(int source) const { return FSources[size_t(source)].group; }
    int GroupSize(int group) const;
    bool HasBytes(int source) const;
    QList<int> GroupsWithBytes() const;
    bool Voting(int group) const;
    void Merge(int a, int b);
    // A window in `group`'s bytes: where a run begins after other bytes, or
    // in the recorded bytes (where a run goes on from them when one does);
    // unless seamsOnly, the newest bytes of a run from the file's head.
    // Nothing when none is long enough.
    std::optional<Range> WindowIn(int group, bool shortWindows, bool seamsOnly) const;
    // The source of the group to ask for a window, or -1. While runs grow,
    // only one that wrote a window itself: a link that has sent less is
    // slow, and would keep the others' bytes untrusted while it answers.
    int AskableIn(int group, qint64 written = 0) const;
    qint64 BytesOf(int source) const;
    Outcome Tally();
    void Drop(int source);

    std::vector<TSourceEntry> FSources;
    QHash<QString, int> FIndex;
    std::map<qint64, TRun> FRuns; // by start
    QList<Range> FRecorded;
    std::optional<Comparison> FPending;
    QHash<QString, QPair<QByteArray, QByteArray>> FValidators;
    int FNextGroup = 0;
};
