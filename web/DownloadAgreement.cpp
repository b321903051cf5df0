/*
 * Tracks which source wrote which bytes of a data file and decides, by comparing windows of those
 * bytes, which sources belong to one group. Written and Unwritten maintain FRuns, and the
 * questions about trust are worked out from it and the groups at each call. Next chooses a window
 * and leaves it in FPending; the caller fills in the held bytes and the answers and calls Settle,
 * which waits, merges two groups or widens the comparison to a vote that Tally counts. One
 * comparison runs at a time: Next gives nothing until the last one is cleared.
 */
#include "web/DownloadAgreement.h"

#include <algorithm>

void TUltraDownloadAgreement::Reset(const QList<Range> &recorded)
{
    FSources.clear();
    // Index 0 is kFileSource, with group 0 and not askable, so URLs are numbered from 1 and the
    // loops that look for a source to ask start there.
    FSources.push_back(TSourceEntry{QString(), 0, false, 0, false});
    FIndex.clear();
    FRuns.clear();
    FRecorded.clear();
    for (const Range &range : recorded)
        if (range.end > range.start)
            FRecorded.append(range);
    FPending.reset();
    FNextGroup = 1;
}

int TUltraDownloadAgreement::Source(const QString &url)
{
    // Without the file's entry in place, the first URL would get index 0 and be taken for the
    // file.
    if (FSources.empty())
        Reset({});
    const auto found = FIndex.constFind(url);
    if (found != FIndex.cend())
        return *found;
    // A new source gets a group of its own, so it agrees with nobody until a comparison merges it.
    FSources.push_back(TSourceEntry{url, FNextGroup++, false, 0, true});
    const int index = int(FSources.size()) - 1;
    FIndex.insert(url, index);
    return index;
}

QString TUltraDownloadAgreement::Url(int source) const
{
    return source > 0 && source < SourceCount() ? FSources[size_t(source)].url : QString();
}

bool TUltraDownloadAgreement::IsDropped(int source) const
{
    return source > 0 && source < SourceCount() && FSources[size_t(source)].dropped;
}

bool TUltraDownloadAgreement::IsDropped(const QString &url) const
{
    const auto found = FIndex.constFind(url);
    return found != FIndex.cend() && IsDropped(*found);
}

void TUltraDownloadAgreement::Unaskable(int source)
{
    if (source > 0 && source < SourceCount())
        FSources[size_t(source)].askable = false;
}

bool TUltraDownloadAgreement::ValidatorsChanged(const QString &url, const QByteArray &etag,
                                                const QByteArray &lastModified)
{
    // A validator counts only when both the earlier and the present reply carry it, so the first
    // reply for a URL gives false. An empty one does not erase what is known: ETags "a", none, "b"
    // still report a change at "b".
    QPair<QByteArray, QByteArray> &known = FValidators[url];
    const bool changed = (!etag.isEmpty() && !known.first.isEmpty() && etag != known.first)
                         || (!lastModified.isEmpty() && !known.second.isEmpty() && lastModified != known.second);
    if (!etag.isEmpty())
        known.first = etag;
    if (!lastModified.isEmpty())
        known.second = lastModified;
    return changed;
}

QList<TUltraDownloadAgreement::Range> TUltraDownloadAgreement::Forget(int source)
{
    QList<Range> gone;
    if (source <= 0 || source >= SourceCount())
        return gone;
    for (auto it = FRuns.begin(); it != FRuns.end();) {
        if (it->second.source == source) {
            gone.append({it->first, it->second.end});
            it = FRuns.erase(it);
        } else {
            ++it;
        }
    }
    TSourceEntry &entry = FSources[size_t(source)];
    // A fresh group number undoes the source's agreements without touching the other members of
    // its old group. The dropped and askable flags stay as they are.
    entry.group = FNextGroup++;
    entry.failures = 0;
    return gone;
}

// ---------------------------------------------------------------- bytes

void TUltraDownloadAgreement::Unwritten(qint64 start, qint64 end)
{
    if (end <= start)
        return;
    // The run that begins at or before start may reach into the range, so the search steps back by
    // one.
    auto it = FRuns.upper_bound(start);
    if (it != FRuns.begin())
        --it;
    while (it != FRuns.end() && it->first < end) {
        const qint64 runStart = it->first;
        const TRun run = it->second;
        if (run.end <= start) {
            ++it;
            continue;
        }
        // A run that overlaps is taken out and its parts outside the range are put back. Clearing
        // 40 to 60 from a run 0 to 100 leaves 0 to 40 and 60 to 100, both with the same source;
        // the loop then ends, as the second part starts at end.
        it = FRuns.erase(it);
        if (runStart < start)
            FRuns[runStart] = TRun{start, run.source};
        if (run.end > end)
            it = FRuns.emplace(end, TRun{run.end, run.source}).first;
    }
}

void TUltraDownloadAgreement::Written(int source, qint64 start, qint64 end)
{
    if (end <= start || source <= 0 || source >= SourceCount())
        return;
    // Clearing the range first keeps the runs in FRuns from overlapping, which the lookups by
    // start depend on: the last writer of a byte is its source.
    Unwritten(start, end);
    auto next = FRuns.lower_bound(start);
    if (next != FRuns.begin()) {
        auto before = std::prev(next);
        // Bytes that follow on a run of the same source extend it, so a steady download stays one
        // run and can grow to the length of a window. A run that starts at end is not joined.
        if (before->second.end == start && before->second.source == source) {
            before->second.end = end;
            return;
        }
    }
    FRuns.emplace(start, TRun{end, source});
}

bool TUltraDownloadAgreement::HasBytes(int source) const
{
    // The file's bytes have no entry in FRuns; the recorded ranges stand for them.
    if (source == kFileSource)
        return !FRecorded.isEmpty();
    for (const auto &[start, run] : FRuns)
        if (run.source == source)
            return true;
    return false;
}

int TUltraDownloadAgreement::GroupSize(int group) const
{
    int size = 0;
    for (int i = 0; i < SourceCount(); ++i) {
        const TSourceEntry &source = FSources[size_t(i)];
        // The file counts as a member only when it recorded bytes; otherwise a link merged into
        // its group would look confirmed by nothing.
        if (source.group == group && !source.dropped && (i != kFileSource || HasBytes(kFileSource)))
            ++size;
    }
    return size;
}

QList<int> TUltraDownloadAgreement::GroupsWithBytes() const
{
    QList<int> groups;
    for (int i = 0; i < SourceCount(); ++i)
        if (!FSources[size_t(i)].dropped && HasBytes(i) && !groups.contains(GroupOf(i)))
            groups.append(GroupOf(i));
    return groups;
}

bool TUltraDownloadAgreement::Voting(int group) const
{
    if (!FPending || !FPending->vote)
        return false;
    // The whole group of the holder or of a source asked is in doubt during a vote, not just the
    // source itself.
    if (GroupOf(FPending->holder) == group)
        return true;
    for (const int source : FPending->asked)
        if (GroupOf(source) == group)
            return true;
    return false;
}

bool TUltraDownloadAgreement::Trusted(int source) const
{
    // Before the first Reset or Source there are no entries to look up, and only the file's own
    // index is accepted.
    if (FSources.empty() || source < 0 || source >= SourceCount())
        return source == kFileSource;
    const TSourceEntry &entry = FSources[size_t(source)];
    if (entry.dropped || Voting(entry.group))
        return false;
    if (GroupSize(entry.group) >= 2 || (GroupOf(kFileSource) == entry.group && HasBytes(kFileSource)))
        return true;
    // With a single group holding bytes there is nothing to contradict it. This ends for an
    // unconfirmed link as soon as a second group writes.
    return GroupsWithBytes().size() <= 1;
}

bool TUltraDownloadAgreement::Confirmed(const QString &url) const
{
    const auto found = FIndex.constFind(url);
    if (found == FIndex.cend() || IsDropped(*found))
        return false;
    // Being the only group with bytes is enough for Trusted but not here: a second live member or
    // the file's recorded bytes must back the source.
    const int group = GroupOf(*found);
    return GroupSize(group) >= 2 || (GroupOf(kFileSource) == group && HasBytes(kFileSource));
}

bool TUltraDownloadAgreement::HasWritten(const QString &url) const
{
    const auto found = FIndex.constFind(url);
    return found != FIndex.cend() && HasBytes(*found);
}

qint64 TUltraDownloadAgreement::TrustedEnd(qint64 from, qint64 to) const
{
    // Trust is the same for every byte of a source: asked once per source.
    std::vector<signed char> trusted(FSources.size() + 1, -1);
    const auto trust = [&](int source) {
        signed char &known = trusted[size_t(std::clamp(source, 0, int(FSources.size())))];
        if (known < 0)
            known = Trusted(source) ? 1 : 0;
        return known == 1;
    };
    // Walks from run to run, treating gaps as the file's bytes. With runs 0 to 100 from a trusted
    // source and 150 to 200 from an untrusted one, and the file trusted, a call for 0 to 200 moves
    // to 100, then to 150, and returns 150.
    qint64 at = from;
    while (at < to) {
        auto next = FRuns.upper_bound(at);
        if (next != FRuns.begin()) {
            const auto holding = std::prev(next);
            if (holding->second.end > at) {
                if (!trust(holding->second.source))
                    return at;
                at = std::min(holding->second.end, to);
                continue;
            }
        }
        // Not written in this run: the file's bytes from before it.
        if (!trust(kFileSource))
            return at;
        at = next == FRuns.end() ? to : std::min(next->first, to);
    }
    return to;
}

bool TUltraDownloadAgreement::Settled() const
{
    return !FPending && GroupsWithBytes().size() <= 1;
}

// ---------------------------------------------------------------- comparing

void TUltraDownloadAgreement::Merge(int a, int b)
{
    if (a == b)
        return;
    // All members of b move, not just the source that was compared, since they had already agreed
    // among themselves.
    for (TSourceEntry &source : FSources)
        if (source.group == b)
            source.group = a;
}

qint64 TUltraDownloadAgreement::BytesOf(int source) const
{
    qint64 bytes = 0;
    for (const auto &[start, run] : FRuns)
        if (run.source == source)
            bytes += run.end - start;
    return bytes;
}

int TUltraDownloadAgreement::AskableIn(int group, qint64 written) const
{
    int best = -1;
    for (int i = 1; i < SourceCount(); ++i) {
        const TSourceEntry &source = FSources[size_t(i)];
        if (source.group != group || source.dropped || !source.askable || (written > 0 && BytesOf(i) < written))
            continue;
        // The fewest failures in a row wins, and the lower index on a tie, so a source that gave
        // no answer yields to another of its group.
        if (best < 0 || source.failures < FSources[size_t(best)].failures)
            best = i;
    }
    return best;
}

std::optional<TUltraDownloadAgreement::Range> TUltraDownloadAgreement::WindowIn(int group, bool shortWindows,
                                                                                bool seamsOnly) const
{
    const auto length = [](const Range &range) { return range.end - range.start; };
    // Where a run of this group begins after other bytes: the start of a
    // slice, the best place to see two links meet.
    for (const auto &[start, run] : FRuns) {
        if (start == 0 || GroupOf(run.source) != group || IsDropped(run.source))
            continue;
        // The window is the run's first bytes: a run from 20000 to 60000 gives 20000 to 28192.
        const Range whole{start, run.end};
        if (length(whole) >= kWindow)
            return Range{start, start + kWindow};
        if (shortWindows)
            return whole;
    }
    if (GroupOf(kFileSource) == group) {
        // The end of what was recorded, where this run went on.
        std::optional<Range> best;
        bool seam = false;
        for (const Range &range : FRecorded) {
            // A recorded range that a run continues is preferred and ends the search; failing
            // that, the longest one is used.
            seam = FRuns.count(range.end) > 0;
            if (!best || seam || length(range) > length(*best))
                best = range;
            if (seam)
                break;
        }
        // Takes the range's last bytes: 0 to 20000 gives 11808 to 20000. A range shorter than
        // kWindow is given whole, whatever shortWindows says.
        if (best)
            return Range{std::max(best->start, best->end - kWindow), best->end};
    }
    if (seamsOnly)
        return std::nullopt;
    // A run from the file's head: its newest bytes, away from a tag that
    // other files of the song may share.
    for (const auto &[start, run] : FRuns) {
        if (start != 0 || GroupOf(run.source) != group || IsDropped(run.source))
            continue;
        const Range whole{start, run.end};
        if (length(whole) >= kWindow)
            return Range{whole.end - kWindow, whole.end};
        if (shortWindows)
            return whole;
    }
    return std::nullopt;
}

const TUltraDownloadAgreement::Comparison *TUltraDownloadAgreement::Next(bool shortWindows)
{
    if (FPending || FSources.empty())
        return nullptr;
    const QList<int> groups = GroupsWithBytes();
    if (groups.size() < 2)
        return nullptr;
    // The largest group is the one the others are measured against.
    int main = groups.front();
    for (const int group : groups) {
        const int size = GroupSize(group), mainSize = GroupSize(main);
        // On equal size the file's group is preferred, otherwise the group found first stays.
        if (size > mainSize || (size == mainSize && group == GroupOf(kFileSource) && HasBytes(kFileSource)))
            main = group;
    }
    // A window chosen in the recorded ranges may have been written over in this run, so the holder
    // is looked up by who holds its first byte now.
    const auto holderAt = [this](const Range &window) {
        auto next = FRuns.upper_bound(window.start);
        if (next != FRuns.begin() && std::prev(next)->second.end > window.start)
            return std::prev(next)->second.source;
        return int(kFileSource);
    };
    // Where links meet; the newer group's own bytes asked from the larger,
    // else the other way round. The head of the file only once no run grows,
    // or when a source that was asked gave no answer: a window it may give.
    std::optional<Comparison> best;
    int bestFailures = 0;
    bool unaskable = false;
    for (const int group : groups)
        unaskable |= AskableIn(group) < 0;
    for (const bool seamsOnly : {true, false}) {
        // A window found in the first pass whose source has no failures ends the search, unless
        // shortWindows is set; even then nothing can replace it, because a later candidate needs
        // fewer failures.
        if (!seamsOnly && !shortWindows && !(best && bestFailures > 0) && !(!best && unaskable))
            break;
        for (const int other : groups) {
            if (other == main)
                continue;
            for (const auto &[held, asking] : {std::pair{other, main}, std::pair{main, other}}) {
                const int asked = AskableIn(asking, shortWindows ? 0 : kWindow);
                if (asked < 0)
                    continue;
                const std::optional<Range> window = WindowIn(held, shortWindows, seamsOnly);
                const int failures = FSources[size_t(asked)].failures;
                if (!window || (best && failures >= bestFailures))
                    continue;
                best = Comparison();
                best->start = window->start;
                best->length = qint32(window->end - window->start);
                best->holder = holderAt(*window);
                best->asked = {asked};
                bestFailures = failures;
            }
        }
    }
    if (!best)
        return nullptr;
    // The pointer returned leads into FPending, so it is good only until the comparison is
    // settled, cancelled or reset.
    FPending = std::move(best);
    return &*FPending;
}

void TUltraDownloadAgreement::Drop(int source)
{
    if (source > 0 && source < SourceCount())
        FSources[size_t(source)].dropped = true;
}

TUltraDownloadAgreement::Outcome TUltraDownloadAgreement::Settle()
{
    if (!FPending)
        return Only(Verdict::Pending);
    Comparison &comparison = *FPending;
    // Each source asked must show up in answers or in failed; one that is in neither keeps the
    // comparison pending.
    for (const int source : comparison.asked)
        if (!comparison.answers.contains(source) && !comparison.failed.contains(source))
            return Only(Verdict::Pending);
    // Failures are counted before the verdict so that the next call of Next can turn to another
    // source; an answer sets the count back to 0.
    for (const int source : comparison.failed)
        ++FSources[size_t(source)].failures;
    for (auto it = comparison.answers.cbegin(); it != comparison.answers.cend(); ++it)
        FSources[size_t(it.key())].failures = 0;
    if (!comparison.vote) {
        const int asked = comparison.asked.value(0, -1);
        if (!comparison.answers.contains(asked)) {
            FPending.reset();
            return Only(Verdict::Retry);
        }
        if (comparison.answers.value(asked) == comparison.held) {
            Merge(GroupOf(comparison.holder), GroupOf(asked));
            FPending.reset();
            return Only(Verdict::Agreed);
        }
        // Other bytes: every live source gives the window.
        comparison.vote = true;
        bool more = false;
        for (int i = 1; i < SourceCount(); ++i) {
            if (FSources[size_t(i)].dropped || !FSources[size_t(i)].askable || i == comparison.holder
                || comparison.asked.contains(i))
                continue;
            comparison.asked.append(i);
            more = true;
        }
        if (more)
            return Only(Verdict::Vote);
    }
    return Tally();
}

TUltraDownloadAgreement::Outcome TUltraDownloadAgreement::Tally()
{
    // Taken out of FPending first, so whatever the result, the vote is over and Next may start
    // another comparison.
    Comparison comparison = std::move(*FPending);
    FPending.reset();
    // Each voter's bytes: the holder's are those the data file holds.
    QList<std::pair<int, QByteArray>> votes;
    // The file gets no vote of its own. If it holds the window and a single link answers with
    // other bytes, that link is 1 of 1 voters and the verdict is FileLost.
    if (comparison.holder != kFileSource && !IsDropped(comparison.holder))
        votes.append({comparison.holder, comparison.held});
    for (auto it = comparison.answers.cbegin(); it != comparison.answers.cend(); ++it)
        votes.append({it.key(), it.value()});
    const qsizetype voters = votes.size();
    const qsizetype abstained = comparison.failed.size();
    QByteArray winner;
    qsizetype most = 0;
    for (const auto &vote : votes) {
        const qsizetype same =
            std::count_if(votes.cbegin(), votes.cend(), [&](const auto &other) { return other.second == vote.second; });
        if (same > most) {
            most = same;
            winner = vote.second;
        }
    }
    Outcome outcome;
    outcome.start = comparison.start;
    outcome.length = comparison.length;
    QList<QByteArray> contents;
    for (const auto &[source, bytes] : votes) {
        qsizetype side = contents.indexOf(bytes);
        if (side < 0) {
            contents.append(bytes);
            outcome.sides.append(QList<int>());
            side = contents.size() - 1;
        }
        outcome.sides[side].append(source);
    }
    // Sources that gave no answer count against a majority. Two equal votes of three win, as 4 is
    // more than 3; with one more source failed, 4 is not more than 4 and the verdict is Retry.
    if (voters == 0 || most * 2 <= voters + abstained) {
        // No strict majority: one that gave no answer may still make one.
        outcome.verdict = abstained > 0 ? Verdict::Retry : Verdict::NoMajority;
        return outcome;
    }
    int group = -1;
    for (const auto &[source, bytes] : votes) {
        if (bytes != winner) {
            // Dropping only sets a flag and leaves the source's runs in FRuns; the outcome's list
            // tells the caller whose bytes are concerned.
            Drop(source);
            outcome.dropped.append(source);
        } else if (group < 0) {
            group = GroupOf(source);
        } else {
            Merge(group, GroupOf(source));
        }
    }
    if (comparison.holder == kFileSource) {
        if (comparison.held != winner) {
            outcome.verdict = Verdict::FileLost;
            return outcome;
        }
        // The file joins the winners only when its bytes match theirs, which makes its recorded
        // ranges count as confirmed along with them.
        Merge(group, GroupOf(kFileSource));
    }
    outcome.verdict = outcome.dropped.isEmpty() ? Verdict::Agreed : Verdict::Dropped;
    return outcome;
}
