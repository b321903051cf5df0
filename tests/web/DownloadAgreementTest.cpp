// The bookkeeping of which links agree, without a network: who wrote what,
// what is trusted, which window is compared, and how votes end.
#include "web/DownloadAgreement.h"

#include <gtest/gtest.h>

namespace {

using Agreement = TUltraDownloadAgreement;
using Verdict = Agreement::Verdict;
constexpr qint32 K = Agreement::kWindow;

QByteArray bytes(char fill)
{
    return QByteArray(K, fill);
}

// Answers the comparison under way: each source asked gives its bytes (an
// empty array for no answer).
Agreement::Outcome answer(Agreement &agreement, const QHash<int, QByteArray> &given)
{
    Agreement::Comparison *pending = agreement.Pending();
    if (!pending)
        return {};
    for (const int source : pending->asked) {
        if (pending->answers.contains(source) || pending->failed.contains(source))
            continue;
        if (given.value(source).isEmpty())
            pending->failed.append(source);
        else
            pending->answers.insert(source, given.value(source));
    }
    return agreement.Settle();
}

} // namespace

TEST(DownloadAgreement, BytesAreTrustedOnceTheirLinksAgree)
{
    Agreement agreement;
    agreement.Reset({});
    const int a = agreement.Source(QStringLiteral("http://a/f"));
    const int b = agreement.Source(QStringLiteral("http://b/f"));
    EXPECT_EQ(agreement.Source(QStringLiteral("http://a/f")), a);

    // One link alone: nothing to compare with.
    agreement.Written(a, 0, 100000);
    EXPECT_EQ(agreement.TrustedEnd(0, 100000), 100000);
    EXPECT_TRUE(agreement.Settled());
    EXPECT_EQ(agreement.Next(false), nullptr);

    // A second link: neither is trusted until they are compared, and its
    // slice's start is not compared before it holds a whole window.
    agreement.Written(b, 500000, 500000 + K / 2);
    EXPECT_EQ(agreement.TrustedEnd(0, 100000), 0);
    EXPECT_FALSE(agreement.Settled());
    EXPECT_EQ(agreement.Next(false), nullptr);
    agreement.Written(b, 500000 + K / 2, 520000);
    const Agreement::Comparison *comparison = agreement.Next(false);
    ASSERT_NE(comparison, nullptr);
    EXPECT_EQ(comparison->start, 500000);
    EXPECT_EQ(comparison->length, K);
    EXPECT_EQ(comparison->holder, b);
    EXPECT_EQ(comparison->asked, QList<int>{a});
    agreement.Pending()->held = bytes('x');
    EXPECT_EQ(answer(agreement, {{a, bytes('x')}}).verdict, Verdict::Agreed);
    EXPECT_TRUE(agreement.Settled());
    EXPECT_EQ(agreement.TrustedEnd(0, 100000), 100000);
    EXPECT_EQ(agreement.TrustedEnd(500000, 520000), 520000);
}

TEST(DownloadAgreement, VotesDropTheMinorityOrFailWithoutOne)
{
    struct Case
    {
        const char *name;
        int links;                    // a, b, c, d
        QHash<int, QByteArray> votes; // by link index; the holder's is the window's bytes
        Verdict first;                // after the asked link answered
        Verdict last;                 // after the vote
        QList<int> dropped;
    };
    // Link 0 holds the window; link 1 is asked first.
    const Case cases[] = {
        {"two links: no majority", 2, {{0, bytes('x')}, {1, bytes('y')}}, Verdict::NoMajority, Verdict::NoMajority, {}},
        {"a liar beside two",
         3,
         {{0, bytes('x')}, {1, bytes('y')}, {2, bytes('x')}},
         Verdict::Vote,
         Verdict::Dropped,
         {1}},
        {"the holder lies",
         3,
         {{0, bytes('x')}, {1, bytes('y')}, {2, bytes('y')}},
         Verdict::Vote,
         Verdict::Dropped,
         {0}},
        {"two against two",
         4,
         {{0, bytes('x')}, {1, bytes('y')}, {2, bytes('x')}, {3, bytes('y')}},
         Verdict::Vote,
         Verdict::NoMajority,
         {}},
        {"three files", 3, {{0, bytes('x')}, {1, bytes('y')}, {2, bytes('z')}}, Verdict::Vote, Verdict::NoMajority, {}},
        {"a voter that does not answer", 3, {{0, bytes('x')}, {1, bytes('y')}}, Verdict::Vote, Verdict::Retry, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Agreement agreement;
        agreement.Reset({});
        QList<int> sources;
        for (int i = 0; i < c.links; ++i)
            sources.append(agreement.Source(QStringLiteral("http://m%1/f").arg(i)));
        // The holder wrote the second slice, link 1 the first.
        agreement.Written(sources[1], 0, 2 * K);
        agreement.Written(sources[0], 4 * K, 6 * K);
        ASSERT_NE(agreement.Next(false), nullptr);
        Agreement::Comparison *pending = agreement.Pending();
        ASSERT_EQ(pending->holder, sources[0]);
        ASSERT_EQ(pending->asked, QList<int>{sources[1]});
        pending->held = c.votes.value(0);
        QHash<int, QByteArray> given;
        for (int i = 1; i < c.links; ++i)
            given.insert(sources[i], c.votes.value(i));
        EXPECT_EQ(answer(agreement, {{sources[1], given.value(sources[1])}}).verdict, c.first);
        if (c.first != Verdict::Vote)
            continue;
        // Everyone is asked; nobody is trusted while they vote.
        EXPECT_EQ(agreement.Pending()->asked.size(), c.links - 1);
        EXPECT_EQ(agreement.TrustedEnd(0, 6 * K), 0);
        const Agreement::Outcome outcome = answer(agreement, given);
        EXPECT_EQ(outcome.verdict, c.last);
        QList<int> dropped;
        for (const int index : c.dropped)
            dropped.append(sources[index]);
        EXPECT_EQ(outcome.dropped, dropped);
        for (const int source : dropped)
            EXPECT_TRUE(agreement.IsDropped(source));
        if (c.last == Verdict::Dropped) {
            // The dropped link's bytes go; the rest agree.
            for (const int source : dropped)
                agreement.Forget(source);
            EXPECT_TRUE(agreement.Settled());
        }
    }
}

TEST(DownloadAgreement, RecordedBytesStayTrustedAndAreComparedWhereTheRunGoesOn)
{
    Agreement agreement;
    agreement.Reset({{0, 300000}, {600000, 700000}});
    EXPECT_EQ(agreement.TrustedEnd(0, 300000), 300000);
    const int a = agreement.Source(QStringLiteral("http://a/f"));
    agreement.Written(a, 300000, 300100);
    // The recorded bytes stay trusted; the link's are not before it agrees.
    EXPECT_EQ(agreement.TrustedEnd(0, 300100), 300000);
    // A link that has sent less than a window is not asked while it runs:
    // it may be too slow to answer soon.
    EXPECT_EQ(agreement.Next(false), nullptr);
    agreement.Written(a, 300100, 300000 + K);
    const Agreement::Comparison *comparison = agreement.Next(false);
    ASSERT_NE(comparison, nullptr);
    // The last window recorded before the link went on, asked from it.
    EXPECT_EQ(comparison->holder, Agreement::kFileSource);
    EXPECT_EQ(comparison->start, 300000 - K);
    EXPECT_EQ(comparison->asked, QList<int>{a});

    // The link has another file now: with nobody to side with the file,
    // the recorded bytes lose.
    agreement.Pending()->held = bytes('x');
    EXPECT_EQ(answer(agreement, {{a, bytes('y')}}).verdict, Verdict::FileLost);

    // With the same bytes, the link joins the file's group.
    agreement.Reset({{0, 300000}});
    const int again = agreement.Source(QStringLiteral("http://a/f"));
    agreement.Written(again, 300000, 300100);
    // Its run no longer grows: the short link is asked all the same.
    ASSERT_NE(agreement.Next(true), nullptr);
    agreement.Pending()->held = bytes('x');
    EXPECT_EQ(answer(agreement, {{again, bytes('x')}}).verdict, Verdict::Agreed);
    EXPECT_EQ(agreement.TrustedEnd(0, 300100), 300100);
}

TEST(DownloadAgreement, ChangedValidatorsAndForgottenBytes)
{
    Agreement agreement;
    const QString url = QStringLiteral("http://a/f");
    EXPECT_FALSE(agreement.ValidatorsChanged(url, "\"1\"", "Mon, 01 Jan 2024 00:00:00 GMT"));
    EXPECT_FALSE(agreement.ValidatorsChanged(url, "\"1\"", {}));
    EXPECT_FALSE(agreement.ValidatorsChanged(url, {}, {}));
    EXPECT_TRUE(agreement.ValidatorsChanged(url, "\"2\"", {}));
    EXPECT_TRUE(agreement.ValidatorsChanged(url, {}, "Tue, 02 Jan 2024 00:00:00 GMT"));
    // Another server's validators are its own.
    EXPECT_FALSE(agreement.ValidatorsChanged(QStringLiteral("http://b/f"), "\"9\"", {}));

    agreement.Reset({});
    const int a = agreement.Source(url);
    const int b = agreement.Source(QStringLiteral("http://b/f"));
    agreement.Written(a, 0, 100);
    agreement.Written(a, 100, 200);
    agreement.Written(b, 200, 300);
    agreement.Written(a, 300, 400);
    agreement.Unwritten(150, 160);
    const QList<Agreement::Range> gone = agreement.Forget(a);
    ASSERT_EQ(gone.size(), 3);
    EXPECT_EQ(gone[0].start, 0);
    EXPECT_EQ(gone[0].end, 150);
    EXPECT_EQ(gone[1].start, 160);
    EXPECT_EQ(gone[1].end, 200);
    EXPECT_EQ(gone[2].start, 300);
    EXPECT_EQ(gone[2].end, 400);
    EXPECT_TRUE(agreement.Settled());
}
