/*
 * Tests how TUltraWebScanData cuts fields out of a page by marker rules, and how it gets the page
 * first. The rule tests put HTML straight into HtmlResult, so Execute needs no fetch. The fetch
 * tests set a URL on a loopback server and load their rules from an ini file, apart from one that
 * builds its rule by hand. Results come back through the scanner's handlers, which a Collector
 * turns into event texts and songs. Fetches in a browser page run on a worker thread while the
 * main thread keeps handling events until the worker reports that it has finished.
 */
#include "web/WebScanData.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "web/UltraWebCopy.h"
#include "web/WebContentPages.h"

#include "BrowserTestApp.h"
#include "QtPrinters.h"
#include "LoopbackHttpServer.h"
#include "ResultPages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

using resultpages::Song;

namespace {

// Every event of a scraper as text, and the songs its records make.
struct Collector
{
    std::recursive_mutex lock; // a stop reports from another thread
    QStringList events;
    QList<Song> songs;
    // Thread that delivered the latest field. It is compared with the thread that called Execute,
    // and clearing events and songs between fetches does not reset it.
    Qt::HANDLE dataThread = nullptr;

    // Replaces all six handlers, so calling it again also puts back one that a test has swapped.
    // The handlers capture this: the collector must stay where it is for as long as the scanner
    // can report.
    void attach(TUltraWebScanData &scanner)
    {
        // A record opens with an empty song, which the fields that follow fill in through
        // songs.last().
        scanner.OnStartScanItem = [this](TUltraWebScanData *) {
            std::lock_guard guard(lock);
            events << QStringLiteral("start");
            songs.append(Song());
        };
        scanner.OnScanData = [this](TUltraWebScanData *sender) {
            std::lock_guard guard(lock);
            dataThread = QThread::currentThreadId();
            const QString title = sender->ScanItem()->Title;
            events << title + u'=' + sender->ScanResult();
            // Rules can report fields without a record having been started; last() on an empty
            // list would be invalid, so such a field is kept as an event alone.
            if (songs.isEmpty())
                return;
            if (title == u"Title")
                songs.last().title = sender->ScanResult();
            else if (title == u"Singer")
                songs.last().singer = sender->ScanResult();
            else if (title == u"Link")
                songs.last().link = sender->ScanResult();
        };
        scanner.OnEndScanItem = [this](TUltraWebScanData *) { add(QStringLiteral("end")); };
        scanner.OnScanError = [this](TUltraWebScanData *sender) { add(QStringLiteral("error ") + sender->ErrorText()); };
        scanner.OnScanComplete = [this](TUltraWebScanData *) { add(QStringLiteral("complete")); };
        // The sender is null when a fetch was stopped, so it serves as the flag here and must not
        // be used without this check.
        scanner.OnGetHtmlDone = [this](TUltraWebScanData *sender) {
            add(sender ? QStringLiteral("html done") : QStringLiteral("html stopped"));
        };
    }

    void add(const QString &event)
    {
        std::lock_guard guard(lock);
        events << event;
    }

    // Polled by the test's thread while a worker may still be adding events, hence the lock.
    bool seen(const QString &event)
    {
        std::lock_guard guard(lock);
        return events.contains(event);
    }
};

// The markers and options of one rule, in an order that lets a test write them as a braced list:
// {"[", "", "]"} makes ScanFirst "[", ScanFrom empty and ScanTo "]". dataCalled is false unless
// given, so a missed field is not reported.
struct Rule
{
    const char *first, *from, *to;
    TUltraWebScanItemOptions options = {};
    bool dataCalled = false;
};

// The fields one rule (with optional sub-rules) cuts from html.
QStringList scan(const QString &html, const Rule &rule, const QList<Rule> &children = {})
{
    TUltraWebScanData scanner;
    // Copies the whole of a Rule into a scanner item, dataCalled included, so the scanner's own
    // default for it plays no part in these cases.
    auto setUp = [](TUltraWebScanItem *item, const Rule &r, const QString &title) {
        item->Title = title;
        item->ScanFirst = QString::fromUtf8(r.first);
        item->ScanFrom = QString::fromUtf8(r.from);
        item->ScanTo = QString::fromUtf8(r.to);
        item->Options = r.options;
        item->DataCalled = r.dataCalled;
    };
    TUltraWebScanItem *top = scanner.Items()->AddItem();
    setUp(top, rule, QStringLiteral("top"));
    // Sub-rules are titled by their position, child0, child1 and so on, so the expected texts show
    // which of them made a field.
    for (int i = 0; i < children.size(); ++i)
        setUp(top->AddItem(), children[i], QStringLiteral("child%1").arg(i));
    QStringList fields;
    // Errors and completions have no handler here: an empty list means that no field was reported,
    // not why.
    scanner.OnScanData = [&](TUltraWebScanData *sender) { fields << sender->ScanItem()->Title + u'=' + sender->ScanResult(); };
    scanner.HtmlResult = html;
    scanner.Execute();
    return fields;
}

// Text is stored as Latin-1, so a character outside it would be lost. The file is opened without
// text translation, which keeps the \r\n line ends as written.
QString writeIni(const QTemporaryDir &folder, const QString &name, const QString &text)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toLatin1());
    // The file is closed when the QFile goes out of scope here, so the text is on disk before the
    // caller gives the path to an ini reader.
    return path;
}

// Turns the enum value into its key, such as ugmHttp. The same text serves as the WebGetMethod
// value in the ini files and as the suffix of the parameterised test names.
QString methodName(TWebScanGetMethod method)
{
    return QString::fromLatin1(QMetaEnum::fromType<TWebScanGetMethod>().valueToKey(method));
}

QList<Song> latinAsScanned()
{
    QList<Song> songs = resultpages::latinSongs();
    songs[2].title = QStringLiteral("Blue Sky"); // blank runs collapse
    return songs;
}

} // namespace

TEST(WebScanRules, MarkersFollowTheTemplateRules)
{
    // Builds an option set from a braced list, so that a case can write wsi({wsiLooped}) in place.
    const auto wsi = [](std::initializer_list<TUltraWebScanItemOption> options) {
        TUltraWebScanItemOptions set;
        for (TUltraWebScanItemOption option : options)
            set |= option;
        return set;
    };
    // Case is ignored in markers; the field keeps the page's case.
    EXPECT_EQ(scan("<TD class=Name>Moon River</td>", {"<td class=name>", "", "</TD>"}), QStringList{"top=Moon River"});
    // Alternatives are tried in their order, not by position.
    EXPECT_EQ(scan("B:first A:second;", {"A:@@@@B:", "", ";"}), QStringList{"top=second"});
    // A: is not on the page, so the second alternative B: is used. The second marker
    // @@@skipfirst@@@ is not looked for as page text: the page lacks it and the field is still
    // cut.
    EXPECT_EQ(scan("B:only;", {"A:@@@@B:", "@@@skipfirst@@@", ";"}), QStringList{"top=only"});
    // An empty end marker never reports, and sub-rules are not scanned.
    EXPECT_EQ(scan("<a>x</a><b>y</b>", {"<a>", "", ""}, {{"<b>", "", "</b>"}}), QStringList{});
    // All three markers empty: not found, reported empty when asked.
    EXPECT_EQ(scan("text", {"", "", "", {}, true}), QStringList{"top="});
    // The same miss stays silent when DataCalled is off.
    EXPECT_EQ(scan("text", {"", "", "", {}, false}), QStringList{});
    // A looped rule reports one extra empty field when its second marker is
    // the one that fails, none when its first marker fails.
    EXPECT_EQ(scan("[1][2]", {"[", "", "]", wsi({wsiLooped}), true}), (QStringList{"top=1", "top=2"}));
    // The third <i> is found but no "[" follows it, which gives the extra empty field. In the case
    // before, the third round already fails to find "[" as its first marker, so nothing is added.
    EXPECT_EQ(scan("<i>[1]<i>[2]<i>", {"<i>", "[", "]", wsi({wsiLooped}), true}),
              (QStringList{"top=1", "top=2", "top="}));
    // Escapes: \r\n is a line break, a doubled backslash one backslash, a
    // final single backslash never matches.
    EXPECT_EQ(scan("a\r\nvalue\r\nb", {"a\\r\\n", "", "\\r\\n"}), QStringList{"top=value"});
    EXPECT_EQ(scan("C:\\dir\\file;", {"c:\\\\", "", ";"}), QStringList{"top=dir\\file"});
    // Here the marker ends in one backslash, so it finds nothing although the page does contain
    // x\.
    EXPECT_EQ(scan("x\\y;", {"x\\", "", ";"}), QStringList{});
    // Tags removed and blank runs collapsed.
    EXPECT_EQ(scan("[<b>x</b>  y\n z]", {"[", "", "]", wsi({wsiClearResultTags})}), QStringList{"top=x y z"});
    // Entities and %XX escapes decoded, the stored second marker put in front.
    EXPECT_EQ(scan("href=a%20b&amp;c>", {"", "href=", ">", wsi({wsiIncludeScanFrom})}), QStringList{"top=href=a b&c"});
    // A zero character ends the page.
    EXPECT_EQ(scan(QString("[a]") + QChar(0) + "[b]", {"[", "", "]", wsi({wsiLooped})}), QStringList{"top=a"});
    // Sub-rules read what follows their parent's field; a missing one is skipped.
    EXPECT_EQ(scan("<r>1</r><x>a</x><z>b</z><r>2</r><z>c</z>", {"<r>", "", "</r>", wsi({wsiLooped})},
                   {{"<x>", "", "</x>"}, {"<z>", "", "</z>"}}),
              (QStringList{"top=1", "child0=a", "child1=b", "top=2", "child1=c"}));
}

TEST(WebScanRules, TemplatesLoadFromIniSections)
{
    QTemporaryDir folder;
    // The number before the comma is a rule's depth: B and C at 1 go under A, and D at 0 starts
    // the next top rule. ItemTitle4 is left out on purpose of the count of 6, and ItemTitle5 must
    // still load: a gap does not end the list.
    const QString path = writeIni(folder, "t.ini",
                                  "[Nested]\r\nWebGetMethod=UGMWEBCOPY\r\nFieldCount=6\r\n"
                                  "ItemTitle0=0,A\r\nItemTitle1=1,B\r\nItemTitle2=1,C\r\nItemTitle3=0,D\r\n"
                                  "ItemTitle5=x,E\r\n"
                                  "[ScanItem_A]\r\nTitle=a\r\nOptions=wsiLooped,wsiUnknown,wsiIncludeScanFrom\r\n"
                                  "[ScanItem_B]\r\nTitle=b\r\nDataCalled=0\r\n"
                                  "[ScanItem_C]\r\nTitle=c\r\n[ScanItem_D]\r\nTitle=d\r\n[ScanItem_E]\r\nTitle=e\r\n"
                                  "[Broken]\r\nFieldCount=3\r\nItemTitle0=0,A\r\nItemTitle1=1,Missing\r\nItemTitle2=0,D\r\n"
                                  "[NoName]\r\nFieldCount=2\r\nItemTitle0=0,A\r\nItemTitle1=justaname\r\n"
                                  "[Empty]\r\nFieldCount=0\r\nStartScanItemTitle=kept\r\n"
                                  "[BadMethod]\r\nWebGetMethod=ugmTelepathy\r\nFieldCount=1\r\nItemTitle0=0,A\r\n");
    TUltraRegIniFile ini;
    ini.SetPath(path);
    TUltraWebScanData scanner;
    ASSERT_TRUE(scanner.LoadTemplate(&ini, "Nested"));
    // The method's name is read without regard to case: the ini says UGMWEBCOPY.
    EXPECT_EQ(scanner.GetMethod, ugmWebCopy);
    // The root item stays the same object through the later loads, so this pointer is kept. The
    // rules below it are replaced, so they are looked up again after a load.
    TUltraWebScanItem *root = scanner.Items();
    EXPECT_EQ(root->GetItem(0)->Title, "a");
    // The unknown name wsiUnknown is dropped, and the known options on both sides of it are kept.
    EXPECT_EQ(root->GetItem(0)->Options, TUltraWebScanItemOptions(wsiLooped | wsiIncludeScanFrom));
    ASSERT_EQ(root->GetItem(0)->Count(), 2);
    EXPECT_EQ(root->GetItem(0)->GetItem(0)->Title, "b");
    EXPECT_FALSE(root->GetItem(0)->GetItem(0)->DataCalled);
    // C has no DataCalled key and gets true, while B turned it off with 0.
    EXPECT_TRUE(root->GetItem(0)->GetItem(1)->DataCalled);
    EXPECT_EQ(root->GetItem(0)->GetItem(1)->ParentObject(), root->GetItem(0));
    EXPECT_EQ(root->GetItem(1)->Title, "d");
    EXPECT_EQ(root->GetItem(1)->ParentObject(), root);
    ASSERT_EQ(root->Count(), 2);
    // A level that is no number counts as the level of the run that reads it.
    ASSERT_EQ(root->GetItem(1)->Count(), 1);
    EXPECT_EQ(root->GetItem(1)->GetItem(0)->Title, "e");

    // A missing rule section stops the load there; the rule stays, empty.
    ASSERT_TRUE(scanner.LoadTemplate(&ini, "Broken"));
    // D comes third in the section, after the missing rule, and is not reached: one top rule
    // instead of two.
    ASSERT_EQ(root->Count(), 1);
    ASSERT_EQ(root->GetItem(0)->Count(), 1);
    EXPECT_TRUE(root->GetItem(0)->GetItem(0)->Title.isEmpty());
    ASSERT_TRUE(scanner.LoadTemplate(&ini, "NoName"));
    // The entry justaname has neither level nor comma and still adds one rule, below A.
    EXPECT_EQ(root->GetItem(0)->Count(), 1);
    // This section names no method. The load goes back to ugmHttp rather than keeping the
    // ugmWebCopy that Nested had set.
    EXPECT_EQ(scanner.GetMethod, ugmHttp);

    // No rule keys: the rules stay as they were.
    ASSERT_TRUE(scanner.LoadTemplate(&ini, "Empty"));
    EXPECT_EQ(root->Count(), 1);
    // With no rules to read, the section's other settings are still taken over.
    EXPECT_EQ(scanner.StartScanItemTitle, "kept");
    // An unknown method name, a section that does not exist and a null ini file each make the load
    // return false.
    EXPECT_FALSE(scanner.LoadTemplate(&ini, "BadMethod"));
    EXPECT_FALSE(scanner.LoadTemplate(&ini, "NoSuchSection"));
    EXPECT_FALSE(scanner.LoadTemplate(nullptr, "Nested"));
    EXPECT_EQ(root->Count(), 1);
}

TEST(WebScanRules, RulesSurviveTheirStreamRecord)
{
    TUltraWebScanData scanner;
    TUltraWebScanItem *top = scanner.Items()->AddItem();
    // Text outside Latin-1 shows that the record keeps full Unicode.
    top->Title = QStringLiteral("歌曲");
    top->ScanFirst = QStringLiteral("<a@@@@<b");
    top->ScanTo = QStringLiteral("\\r\\n");
    top->Options = wsiLooped | wsiClearResultTags;
    top->GroupItemCount = 3;
    top->ItemNo = 7;
    top->DataCalled = true;
    // The child checks that the record holds the whole tree and not the top rules alone.
    top->AddItem()->Title = QStringLiteral("child");
    QByteArray bytes;
    TUltraStream out;
    ASSERT_TRUE(out.OpenWriteBuffer(&bytes));
    scanner.SaveToStream(out);
    out.Close();

    TUltraWebScanData copy;
    TUltraStream in;
    ASSERT_TRUE(in.OpenReadBuffer(bytes));
    copy.LoadFromStream(in);
    ASSERT_EQ(copy.Items()->Count(), 1);
    const TUltraWebScanItem *loaded = copy.Items()->GetItem(0);
    EXPECT_EQ(loaded->Title, top->Title);
    EXPECT_EQ(loaded->ScanFirst, top->ScanFirst);
    EXPECT_EQ(loaded->ScanTo, top->ScanTo);
    EXPECT_EQ(loaded->Options, top->Options);
    EXPECT_EQ(loaded->GroupItemCount, 3);
    EXPECT_EQ(loaded->ItemNo, 7);
    EXPECT_TRUE(loaded->DataCalled);
    ASSERT_EQ(loaded->Count(), 1);
    EXPECT_EQ(loaded->GetItem(0)->Title, "child");
    // The names come in an order of their own, not the order in which the options were set:
    // wsiLooped was given first and is listed last.
    EXPECT_EQ(top->OptionsText(), "[wsiClearResultTags,wsiLooped]");

    // This rule belongs to no scanner, and Assign has to work on it all the same.
    TUltraWebScanItem assigned;
    assigned.Assign(*top);
    EXPECT_EQ(assigned.ScanFirst, top->ScanFirst);
    EXPECT_EQ(assigned.Options, top->Options);
}

// A page of many tiny fields, each paused after: its scan is bounded by
// fields and by time, by the caller's deadline, and ends on a stop from
// another thread, each time with the fields found so far and a completion.
TEST(WebScanRules, APageScanIsBoundedAndEndsOnAStop)
{
    QString page;
    for (int i = 0; i < 20000; ++i)
        page += QStringLiteral("<b>%1</b>").arg(i);
    // What one scan reported. The scanner's handlers write to it by reference, so it has to live
    // until the scan has ended.
    struct Run
    {
        int fields = 0;
        int completions = 0;
    };
    // Sets up one looped rule that matches every <b> of the page. The page is copied into
    // HtmlResult, so all the blocks below start from the same text.
    const auto prepared = [&](TUltraWebScanData &scanner, Run &run) {
        TUltraWebScanItem *rule = scanner.Items()->AddItem();
        rule->Title = QStringLiteral("Bold");
        rule->ScanFirst = QStringLiteral("<b>");
        rule->ScanTo = QStringLiteral("</b>");
        rule->Options = wsiLooped;
        scanner.OnScanData = [&run](TUltraWebScanData *) { ++run.fields; };
        scanner.OnScanComplete = [&run](TUltraWebScanData *) { ++run.completions; };
        scanner.HtmlResult = page;
    };

    {
        TUltraWebScanData scanner;
        Run run;
        prepared(scanner, run);
        scanner.MaxPageFields = 25;
        scanner.Execute();
        EXPECT_EQ(run.fields, 25);
        // At least one completion is asked for; how often it is reported is left open.
        EXPECT_GE(run.completions, 1);
        EXPECT_FALSE(scanner.Scanning());
        // The next page is scanned again, to its own bound.
        run = {};
        // Rules and page are still in the scanner, so nothing is set up again. The counters were
        // cleared, so 25 is the count of this scan alone: the bound starts afresh with each
        // Execute.
        scanner.Execute();
        EXPECT_EQ(run.fields, 25);
    }
    {
        TUltraWebScanData scanner;
        Run run;
        prepared(scanner, run);
        scanner.MaxPageScanMs = 50;
        QElapsedTimer clock;
        clock.start();
        scanner.Execute();
        EXPECT_GT(run.fields, 0);
        // Together with the check before it, this shows a scan cut off midway: some fields were
        // found before the 50 ms ran out, but not all 20000.
        EXPECT_LT(run.fields, 20000);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_GE(run.completions, 1);
    }
    {
        TUltraWebScanData scanner;
        Run run;
        prepared(scanner, run);
        // This deadline has already passed when Execute starts, so the scan ends before its first
        // field and still reports its completion.
        scanner.Deadline = QDeadlineTimer(0);
        scanner.Execute();
        EXPECT_EQ(run.fields, 0);
        EXPECT_GE(run.completions, 1);
    }
    {
        TUltraWebScanData scanner;
        Run run;
        prepared(scanner, run);
        std::atomic<int> seen{0};
        // Takes the place of the handler that prepared set, so run.fields stays 0 here while
        // run.completions still counts. The counter is atomic because the stopper reads it during
        // the scan.
        scanner.OnScanData = [&](TUltraWebScanData *) { ++seen; };
        std::thread stopper([&] {
            // Waiting for ten fields makes the stop land in a running scan. The loop relies on the
            // page yielding that many.
            while (seen.load() < 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            scanner.StopScan();
        });
        scanner.Execute();
        stopper.join();
        EXPECT_GE(seen.load(), 10);
        // Staying below the default bound shows that the stop ended the scan, not the field limit.
        EXPECT_LT(seen.load(), TUltraWebScanData::DefaultMaxPageFields);
        EXPECT_GE(run.completions, 1);
        EXPECT_FALSE(scanner.Scanning());
    }
}

TEST(WebScanRules, ErrorsAreReportedAndTheTemplateSurvivesAFailedScan)
{
    Collector collector;
    TUltraWebScanData scanner;
    collector.attach(scanner);
    scanner.HtmlResult = QStringLiteral("<b>x</b>");
    // The three runs each lack something else: first there are no rules, then no page and no URL
    // to fetch one from, then a page on which the rule finds nothing. They give the three errors
    // below in that order, with no completion.
    scanner.Execute();
    TUltraWebScanItem *rule = scanner.Items()->AddItem();
    rule->Title = QStringLiteral("Bold");
    rule->ScanFirst = QStringLiteral("<b>");
    rule->ScanTo = QStringLiteral("</b>");
    // An empty HtmlResult makes Execute turn to the URL, which was never set.
    scanner.HtmlResult.clear();
    scanner.Execute();
    scanner.HtmlResult = QStringLiteral("<i>nothing</i>");
    scanner.Execute();
    EXPECT_EQ(collector.events, (QStringList{"error scan items not found!", "error url is invalid!",
                                             "error Cannot do collect!"}));

    // A handler that throws ends that scan only.
    scanner.OnScanData = [](TUltraWebScanData *) { throw std::runtime_error("consumer failed"); };
    scanner.HtmlResult = QStringLiteral("<b>x</b>");
    // The exception has to be caught inside Execute; if it came out, the test would end here.
    scanner.Execute();
    EXPECT_EQ(scanner.Items()->Count(), 1);
    // Puts the collecting handler back in place of the one that throws. The same rule then gives
    // its field again.
    collector.attach(scanner);
    collector.events.clear();
    scanner.Execute();
    EXPECT_EQ(collector.events, (QStringList{"Bold=x", "complete"}));
    // After a scan that ran to its end Scanning is still true, while the scans above that were cut
    // short or stopped leave it false. It does not tell whether Execute is running.
    EXPECT_TRUE(scanner.Scanning());

    // Setting a URL drops the page; stamps reach the rules that fire.
    const QDateTime stamp = QDateTime::currentDateTime();
    scanner.SetVerifyId(stamp);
    scanner.Execute();
    EXPECT_EQ(rule->VerifyId, stamp);
    // Nothing is fetched from this address: SetURL alone empties HtmlResult, so a later Execute
    // cannot cut the old page under the new URL.
    scanner.SetURL(QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_TRUE(scanner.HtmlResult.isEmpty());
}

namespace {

// Runs its tests once for each fetch method. The method reaches the scanner by way of the ini
// template, as a setting would, and not by assignment. The server is declared first and is
// therefore destroyed last, after the scanner.
class WebScanFetchTest : public ::testing::TestWithParam<TWebScanGetMethod>
{
protected:
    void SetUp() override
    {
        ensureBrowserApp();
        ASSERT_TRUE(server.start());
        resultpages::serve(server);
        ini.SetPath(writeIni(folder, "engine.ini", QString::fromLatin1(resultpages::templateIni()).arg(methodName(GetParam()))));
        ASSERT_TRUE(scanner.LoadTemplate(&ini, "ResultFields"));
        collector.attach(scanner);
    }

    // Fetches and cuts one page of the test server. Songs and events are cleared first, so what
    // they hold afterwards belongs to this page; SetURL drops the page before it, which forces a
    // new fetch.
    QList<Song> fetch(const QString &path)
    {
        collector.songs.clear();
        collector.events.clear();
        scanner.SetURL(server.url(path));
        scanner.Execute();
        return collector.songs;
    }

    LoopbackHttpServer server;
    QTemporaryDir folder;
    TUltraRegIniFile ini;
    TUltraWebScanData scanner;
    Collector collector;
};

} // namespace

TEST_P(WebScanFetchTest, CutsResultPagesIntoRecords)
{
    EXPECT_EQ(scanner.GetMethod, GetParam());
    EXPECT_EQ(fetch("/utf8"), latinAsScanned());
    // The fetch reports its end before the first record opens, and a record's fields lie between
    // its start and end.
    EXPECT_EQ(collector.events.mid(0, 6),
              (QStringList{"html done", "start", "Title=Moon River", "Singer=Andy W", "Link=/song/1.mp3", "end"}));
    EXPECT_EQ(collector.events.last(), "complete");
    EXPECT_EQ(fetch("/gbk"), resultpages::chineseSongs());
    EXPECT_EQ(fetch("/moved"), latinAsScanned());
    EXPECT_EQ(fetch("/cookie"), latinAsScanned());
    EXPECT_EQ(fetch("/malformed"), latinAsScanned());
    // The rows of this page appear in the browser alone. The two other methods get the page, as
    // "html done" shows, but find no record in it and leave TextResult empty.
    if (GetParam() == ugmWebBrowser) {
        EXPECT_EQ(fetch("/script"), latinAsScanned());
        EXPECT_TRUE(scanner.TextResult.contains("script link"));
    } else {
        EXPECT_TRUE(fetch("/script").isEmpty());
        EXPECT_EQ(collector.events, (QStringList{"html done", "error Cannot do collect!"}));
        EXPECT_TRUE(scanner.TextResult.isEmpty());
    }
    // An error status is no page.
    EXPECT_TRUE(fetch("/no-such-page").isEmpty());
    // When the fetch fails the error comes before "html done", the reverse of a page that arrives
    // but has no records.
    EXPECT_EQ(collector.events, (QStringList{"error Cannot get html content of url!", "html done"}));
    // Set by hand because fetch would put the server's address in front. A file URL ends with the
    // same two events as an error status.
    scanner.SetURL(QStringLiteral("file:///etc/passwd"));
    collector.events.clear();
    scanner.Execute();
    EXPECT_EQ(collector.events, (QStringList{"error Cannot get html content of url!", "html done"}));
}

TEST_P(WebScanFetchTest, ScansInTheCallersThread)
{
    // caller and songs need no lock: the worker writes them, and they are read after join.
    Qt::HANDLE caller = nullptr;
    std::atomic<bool> finished{false};
    QList<Song> songs;
    std::thread worker([&] {
        caller = QThread::currentThreadId();
        songs = fetch("/utf8");
        finished = true;
    });
    // The main thread has to keep handling events while the worker waits, since the browser page
    // lives there. Joining at once could leave both waiting for each other.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return finished.load(); }, 120000));
    worker.join();
    EXPECT_EQ(songs, latinAsScanned());
    EXPECT_EQ(collector.dataThread, caller);
}

INSTANTIATE_TEST_SUITE_P(EachFetchMethod, WebScanFetchTest, ::testing::Values(ugmHttp, ugmWebBrowser, ugmWebCopy),
                         [](const auto &info) { return methodName(info.param).toStdString(); });

TEST(WebScanFetch, CopierFetchesInParallelUseTemporaryFilesOfTheirOwn)
{
    ensureBrowserApp();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    resultpages::serve(server);
    LoopbackHttpServer::Reply slowGbk = resultpages::htmlReply(
        platform::toAnsi(resultpages::page("gbk", resultpages::rows(resultpages::chineseSongs()))), "text/html");
    // The low rate stretches both transfers so that they overlap. The pages differ in charset and
    // songs, so a mix-up of their files would show in the results.
    slowGbk.bytesPerSecond = 4000;
    server.setReply("/slow-gbk", slowGbk);
    LoopbackHttpServer::Reply slowLatin = resultpages::htmlReply(
        resultpages::page("utf-8", resultpages::rows(resultpages::latinSongs())).toUtf8(), "text/html");
    slowLatin.bytesPerSecond = 4000;
    server.setReply("/slow-latin", slowLatin);
    QTemporaryDir folder;
    const QString iniPath =
        writeIni(folder, "engine.ini", QString::fromLatin1(resultpages::templateIni()).arg("ugmWebCopy"));

    // Runs one whole fetch with an ini reader, scanner and collector of its own. The two threads
    // share the ini file's path and the server, and each writes to its own list.
    const auto run = [&](const char *path, QList<Song> &songs) {
        TUltraRegIniFile ini;
        ini.SetPath(iniPath);
        TUltraWebScanData scanner;
        scanner.LoadTemplate(&ini, "ResultFields");
        Collector collector;
        collector.attach(scanner);
        scanner.SetURL(server.url(path));
        scanner.Execute();
        songs = collector.songs;
        // Prints the events, which tell why no records came.
        if (songs.isEmpty())
            ADD_FAILURE() << collector.events.join(" | ").toStdString();
    };
    QList<Song> chinese, latin;
    // The main thread handles no events while it joins these threads, so a copier fetch has to
    // finish without its help.
    std::thread first([&] { run("/slow-gbk", chinese); });
    std::thread second([&] { run("/slow-latin", latin); });
    first.join();
    second.join();
    EXPECT_EQ(chinese, resultpages::chineseSongs());
    EXPECT_EQ(latin, latinAsScanned());
}

TEST(WebScanFetch, BrowserFetchCanSkipCompletionNotices)
{
    ensureBrowserApp();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    resultpages::serve(server);
    TWebContentPages pages;
    pages.Install();
    // The scanner's browser fetches use the page of this name, so its state can be watched from
    // here in both rounds.
    TfmWebContentGetter *page = pages.Page(QStringLiteral("GetHtml"));
    QTemporaryDir folder;
    TUltraRegIniFile ini;
    ini.SetPath(writeIni(folder, "engine.ini", QString::fromLatin1(resultpages::templateIni()).arg("ugmWebBrowser")));
    // The value is the number of completion notices to pass over: 0 scans at the first one, 1
    // waits for the next.
    for (int countDown : {0, 1}) {
        resultpages::lateRelease = false;
        // Otherwise the /release request of the first round would satisfy the wait of the second
        // at once.
        server.clearRequests();
        TUltraWebScanData scanner;
        ASSERT_TRUE(scanner.LoadTemplate(&ini, "ResultFields"));
        scanner.DocDoneCountDown = countDown;
        Collector collector;
        collector.attach(scanner);
        scanner.SetURL(server.url("/late-frame"));
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            scanner.Execute();
            finished = true;
        });
        // The rows come once the page's first completion has been read.
        const auto released = [&] {
            for (const LoopbackHttpServer::Request &request : server.requests()) {
                if (request.path == "/release" && page->Done())
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(testsupport::processEventsUntil(released, 60000));
        // Lets the rows through after the first completion, so they can be seen by a scan that
        // waited for a later one.
        resultpages::lateRelease = true;
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return finished.load(); }, 120000));
        worker.join();
        if (countDown == 0)
            EXPECT_TRUE(collector.songs.isEmpty()) << "the first notice comes before the rows";
        else
            EXPECT_EQ(collector.songs, (QList<Song>{{"Late Song", "Frame", "/song/9.mp3"}}));
    }
}

TEST(WebScanFetch, BrowserFetchUsesTheNamedPageAndCanBeStopped)
{
    ensureBrowserApp();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    resultpages::serve(server);
    LoopbackHttpServer::Reply slow = resultpages::htmlReply("<html><body>late</body></html>", "text/html");
    // Far longer than the test needs to reach its stop, so the fetch is still waiting when the
    // stop comes.
    slow.stallMs = 60000;
    server.setReply("/slow", slow);
    TWebContentPages pages;
    pages.Install();

    TUltraWebScanData scanner;
    scanner.GetMethod = ugmWebBrowser;
    TUltraWebScanItem *rule = scanner.Items()->AddItem();
    rule->Title = QStringLiteral("Title");
    rule->ScanFirst = QStringLiteral("Song=");
    rule->ScanTo = QStringLiteral("</td>");
    rule->Options = wsiClearResultTags | wsiLooped;
    Collector collector;
    collector.attach(scanner);

    // Without waiting: the page is scanned when it arrives.
    scanner.SetURL(server.url("/utf8"));
    // Returns before the page is there; the handlers run while the main thread handles events
    // below.
    scanner.FetchPageAsync();
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return collector.seen("complete"); }, 60000));
    EXPECT_TRUE(collector.events.contains("Title=Moon River"));
    EXPECT_EQ(pages.Page("GetHtml")->URL(), server.url("/utf8"));

    // A stop ends a waiting fetch of a page that does not come.
    collector.events.clear();
    scanner.SetURL(server.url("/slow"));
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        scanner.Execute();
        finished = true;
    });
    // Stopped and joined also when the test fails on the way.
    const auto joinWorker = qScopeGuard([&] {
        // On the normal way through, the test has joined the worker itself and nothing is left to
        // do.
        if (!worker.joinable())
            return;
        // The stop has to come before the join, and events must be handled in between, or the join
        // would wait for a page that is still stalled.
        scanner.StopGetHtml();
        testsupport::processEventsUntil([&] { return finished.load(); }, 60000);
        worker.join();
    });
    // The stop is meant to meet a fetch under way, so the test waits until the page is loading.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return pages.Page("GetHtml")->Loading(); }, 60000));
    // The condition is never true: this simply handles events for 300 ms.
    testsupport::processEventsUntil([] { return false; }, 300);
    scanner.StopGetHtml();
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return finished.load(); }, 60000));
    worker.join();
    // A stop shows up twice, as the fetch notice with a null sender and as the error of a page
    // that could not be had. Their order is not checked.
    EXPECT_TRUE(collector.seen("html stopped"));
    EXPECT_TRUE(collector.seen("error Cannot get html content of url!"));
}
