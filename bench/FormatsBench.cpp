// Reading a library's tags and audio properties: the formats core beside
// TagLib on the same trees of files (made by make_tag_tree.py), as a library
// scan reads them: names, genre, year, length, bit rate, sample rate and
// channels of every file, one thread, warm cache. Both readers take turns,
// five runs each of at least 0.5 s (whole passes over the tree), the one
// that goes first changing from run to run; the figures are files per
// second and CPU time per file, and the medians of each run's ratios.
// Before timing, every value is checked against what mutagen read from the
// file, and the files each reader opens per file are counted.
//
// Usage: bench_formats [--runs N] [--min-seconds S] [--only core|taglib] [--show N] TREE...
#include "media/FormatObject.h"
#include "media/FormatsCore.h"

#include "OpenCounter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

// The values index Tree::counts and benchTree's per-kind tables, and KindNames follows the same
// order. KindCount must stay last, as it is the size of those arrays and no kind itself.
enum Kind { Mp3, Flac, Wma, KindCount };
const char *const KindNames[KindCount] = {"MP3", "FLAC", "WMA"};

// One manifest entry: the reference both readers are checked against. Length is in seconds and bit
// rate in bit/s here, while Values holds ms and kbit/s, so the checks convert before comparing.
struct Expected
{
    QString path;
    // Encoded once while loading, so TagLib's timed passes don't pay for turning the path into
    // bytes.
    QByteArray localPath;
    Kind kind = Mp3;
    qint64 fileSize = 0;
    QString title, artist, album, genre, date;
    double length = 0; // seconds
    int bitRate = 0;   // bit/s
    int sampleRate = 0;
    int channels = 0;
    int frameSamples = 0; // MP3: samples per frame
};

// What either reader delivers for one file, in common units, so that the two can be checked and
// timed through the same Reader signature.
struct Values
{
    QString title, artist, album, genre, date;
    qint64 lengthMs = 0;
    int bitRate = 0; // kbit/s
    int sampleRate = 0;
    int channels = 0; // 1 or 2; the core knows mono or not
};

struct Tree
{
    QString dir;
    std::vector<Expected> files;
    int counts[KindCount] = {};
};

// Appends to tree and adds to its counts, so it needs a fresh Tree. A manifest that can't be
// opened, isn't valid JSON or has no entries gives false; a key missing from an entry becomes an
// empty string or 0.
bool loadTree(const QString &dir, Tree &tree)
{
    QFile file(QDir(dir).filePath("manifest.json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    tree.dir = dir;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &value : entries) {
        const QJsonObject o = value.toObject();
        Expected e;
        e.path = QDir(dir).filePath(o["path"].toString());
        e.localPath = QFile::encodeName(e.path);
        const QString kind = o["kind"].toString();
        // Any kind other than "mp3" and "flac" is counted as WMA.
        e.kind = kind == "mp3" ? Mp3 : kind == "flac" ? Flac : Wma;
        // Taken from the disk, not from the manifest; checkCore works out the expected FLAC bit
        // rate from it.
        e.fileSize = QFileInfo(e.path).size();
        e.title = o["title"].toString();
        e.artist = o["artist"].toString();
        e.album = o["album"].toString();
        e.genre = o["genre"].toString();
        e.date = o["date"].toString();
        e.length = o["length"].toDouble();
        e.bitRate = o["bitrate"].toInt();
        e.sampleRate = o["sample_rate"].toInt();
        e.channels = o["channels"].toInt();
        e.frameSamples = o["frame_samples"].toInt();
        ++tree.counts[e.kind];
        tree.files.push_back(std::move(e));
    }
    return !tree.files.empty();
}

// The core's readers, as a library scan calls them: one core per file.
struct CoreOpens
{
    // Files opened by SetFileName alone, summed over the files of one kind.
    long name = 0;
    // Files opened by ReadDetail and ReadFrameInfo together, summed in the same way.
    long read = 0;
};

// The checking pass hands in opens to split the file opens into naming and reading; timed passes
// leave it null. Without an Item it returns false early, with v and opens untouched.
bool readCore(const Expected &e, Values &v, CoreOpens *opens = nullptr)
{
    const long before = openCount();
    TMdrFormatsCore core;
    core.SetFileName(e.path);
    const long named = openCount();
    if (!core.Item())
        return false;
    // Both results are stored before they are combined, so the frames are read even when the tags
    // fail. The values are copied out in that case too, and only the return value tells of the
    // failure.
    const bool tagsRead = core.ReadDetail();
    const bool framesRead = core.Item()->ReadFrameInfo();
    if (opens) {
        opens->name += named - before;
        opens->read += openCount() - named;
    }
    const TMdrSongData &d = *core.Detail();
    v.title = d.SongName;
    v.artist = d.ArtistName;
    v.album = d.AlbumName;
    v.genre = d.Genres;
    v.date = d.ReleaseDate;
    v.lengthMs = d.SongLength;
    v.bitRate = d.Frame()->BitRate;
    v.sampleRate = d.Frame()->SampleRate;
    // The core only tells stereo from mono, so a 6-channel file marked stereo gives 2 here;
    // checkCore caps the expected count at 2 to match.
    v.channels = d.Frame()->Stereo ? 2 : 1;
    return tagsRead && framesRead;
}

// Goes through UTF-8: to8Bit(true) encodes to it and fromStdString decodes it, so characters
// beyond Latin-1 survive. The conversion is part of TagLib's timed work.
QString fromTagLib(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

// The FileRef constructor opens the file and reads tag and audio properties in one go. Both belong
// to ref, so everything is copied into v before it goes out of scope. On failure v is left as it
// was.
bool readTagLib(const Expected &e, Values &v)
{
    TagLib::FileRef ref(e.localPath.constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.tag() || !ref.audioProperties())
        return false;
    const TagLib::Tag &tag = *ref.tag();
    v.title = fromTagLib(tag.title());
    v.artist = fromTagLib(tag.artist());
    v.album = fromTagLib(tag.album());
    v.genre = fromTagLib(tag.genre());
    // TagLib reports a missing year as 0. It becomes an empty string, which is also what loadTree
    // stores for an entry without a date.
    v.date = tag.year() ? QString::number(tag.year()) : QString();
    const TagLib::AudioProperties &p = *ref.audioProperties();
    v.lengthMs = p.lengthInMilliseconds();
    v.bitRate = p.bitrate();
    v.sampleRate = p.sampleRate();
    v.channels = p.channels();
    return true;
}

// Names as the core hands them out: separators and runs of blanks become
// one blank, the ends trimmed. Written apart from the core's own code, so
// that a character lost on the way shows.
QString cleanName(const QString &text)
{
    static const QString separators = QStringLiteral(" \"&'()*+,-/:<>?\\|\u3000");
    QString out;
    for (QChar c : text) {
        // Control characters are dropped before the separator test, so they leave no blank: "a",
        // tab, "b" becomes "ab".
        if (c.unicode() < 32)
            continue;
        if (separators.contains(c))
            c = u' ';
        // Looking at the end of out drops leading blanks and shortens runs. "AC/DC - Live" becomes
        // "AC DC Live": the slash turns into a blank, and of the blank, dash and blank only the
        // first is kept.
        if (c == u' ' && (out.isEmpty() || out.endsWith(u' ')))
            continue;
        out += c;
    }
    // At most one blank can be left at the end by the loop; it goes here.
    return out.trimmed();
}

// Differences from mutagen's values; where the formats' own rules say how
// a value is worked out, that rule sets what is expected.
struct Differences
{
    std::map<QString, int> byField;
    QStringList examples;
    int total = 0;

    // The caller decides what counts as the same; got and want are only for the printed example.
    // Each difference is counted, but no more than show examples are kept for a reader and tree.
    void check(const Expected &e, const char *field, bool same, const QString &got,
               const QString &want, int show)
    {
        if (same)
            return;
        ++byField[QString::fromLatin1(field)];
        ++total;
        // All four texts go in through one arg call, so a "%2" inside a path or title isn't taken
        // for a place marker.
        if (examples.size() < show)
            examples << QStringLiteral("%1 %2: %3, mutagen %4").arg(e.path, field, got, want);
    }
};

// Rounds to the nearest kbit/s, halves upwards for positive rates: 127,999 gives 128 and 128,500
// gives 129.
int roundedKbit(int bitsPerSecond)
{
    return int(std::lround(bitsPerSecond / 1000.0));
}

// Title, artist and album are compared with cleanName's form of mutagen's text, but the example
// prints the raw text. Separators seen there are therefore not what made the check fail.
void checkCore(const Expected &e, const Values &v, Differences &diff, int show)
{
    diff.check(e, "title", v.title == cleanName(e.title), v.title, e.title, show);
    diff.check(e, "artist", v.artist == cleanName(e.artist), v.artist, e.artist, show);
    diff.check(e, "album", v.album == cleanName(e.album), v.album, e.album, show);
    diff.check(e, "genre", v.genre == e.genre, v.genre, e.genre, show);
    diff.check(e, "year", v.date == e.date, v.date, e.date, show);
    diff.check(e, "sample rate", v.sampleRate == e.sampleRate, QString::number(v.sampleRate),
               QString::number(e.sampleRate), show);
    diff.check(e, "channels", v.channels == std::min(e.channels, 2), QString::number(v.channels),
               QString::number(e.channels), show);
    // FLAC: the bit rate of the whole file over its length, by the format's
    // rule; mutagen counts the audio bytes only.
    const int bitRate = e.kind == Flac && e.length > 0
                            ? int((double(e.fileSize) * 8 / e.length + 500) / 1000)
                            : roundedKbit(e.bitRate);
    // Must match exactly. A FLAC file of 30,000,000 bytes lasting 240 s has 1,000,000 bit/s;
    // adding 500 and dividing by 1000 gives 1000.5, cut to 1000.
    diff.check(e, "bit rate", v.bitRate == bitRate, QString::number(v.bitRate),
               QString::number(bitRate), show);
    // MP3: a LAME info frame counts every frame, mutagen leaves out the
    // encoder's delay and padding (up to two frames and 1105 samples).
    const double slack = e.kind == Mp3 ? (2.0 * e.frameSamples + 1105) / e.sampleRate * 1000 + 2 : 1;
    // For an MP3 with 1152 samples per frame at 44,100 Hz the slack is (2304 + 1105) / 44,100 s,
    // about 77.3 ms, plus 2 ms. The other kinds get 1 ms.
    diff.check(e, "length", std::abs(v.lengthMs - e.length * 1000) <= slack,
               QString::number(v.lengthMs), QString::number(e.length * 1000), show);
}

// Unlike checkCore, this compares names as they stand and channels without a cap, since readTagLib
// passes on TagLib's own texts and channel count.
void checkTagLib(const Expected &e, const Values &v, Differences &diff, int show)
{
    diff.check(e, "title", v.title == e.title, v.title, e.title, show);
    diff.check(e, "artist", v.artist == e.artist, v.artist, e.artist, show);
    diff.check(e, "album", v.album == e.album, v.album, e.album, show);
    diff.check(e, "genre", v.genre == e.genre, v.genre, e.genre, show);
    diff.check(e, "year", v.date == e.date, v.date, e.date, show);
    diff.check(e, "sample rate", v.sampleRate == e.sampleRate, QString::number(v.sampleRate),
               QString::number(e.sampleRate), show);
    diff.check(e, "channels", v.channels == e.channels, QString::number(v.channels),
               QString::number(e.channels), show);
    // One kbit/s either way is allowed, so cutting instead of rounding passes: 128,500 bit/s is
    // expected as 129, and 128 is accepted.
    diff.check(e, "bit rate", std::abs(v.bitRate - roundedKbit(e.bitRate)) <= 1,
               QString::number(v.bitRate), QString::number(roundedKbit(e.bitRate)), show);
    const double slack = e.kind == Mp3 ? (2.0 * e.frameSamples + 1105) / e.sampleRate * 1000 + 2 : 2;
    diff.check(e, "length", std::abs(v.lengthMs - e.length * 1000) <= slack,
               QString::number(v.lengthMs), QString::number(e.length * 1000), show);
}

using Reader = std::function<bool(const Expected &, Values &)>;

// Totals of one timed run. files and failed count reads over all passes, so a file that fails is
// counted again in each pass, and failed reads are included in files.
struct Run
{
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 files = 0;
    int failed = 0;
};

// User plus system time of the whole process, all threads included. Only the difference between
// two calls is meaningful for a run.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Passes over the whole tree until at least minSeconds have gone: a run
// long enough for the clocks, whatever the tree's size.
Run timedRun(const Tree &tree, const Reader &read, double minSeconds)
{
    Run run;
    // Shared by all reads of the run and not cleared between files; the timed passes never look at
    // the values.
    Values v;
    const double cpu = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The body runs before the test, so even a minimum of 0 makes one full pass. As loadTree
    // refuses empty trees, files is above zero and can be divided by.
    do {
        for (const Expected &e : tree.files)
            if (!read(e, v))
                ++run.failed;
        run.files += qint64(tree.files.size());
        // The clock is read once per pass, not per file. With passes of 0.2 s and a minimum of 0.5
        // s, the run stops after the third, at 0.6 s.
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (run.seconds < minSeconds);
    run.cpuSeconds = cpuSeconds() - cpu;
    return run;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty, or n / 2 - 1 would
// wrap round. {3, 1, 2} gives 2, and {1, 2, 3, 4} gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printDifferences(const char *reader, const Differences &diff)
{
    std::printf("  %-13s %d values differ from mutagen", reader, diff.total);
    // The colon comes only before the first field, so a reader without differences gets a line
    // that ends after "mutagen".
    const char *separator = ": ";
    for (const auto &[field, count] : diff.byField) {
        std::printf("%s%s %d", separator, qPrintable(field), count);
        separator = ", ";
    }
    std::printf("\n");
    for (const QString &example : diff.examples)
        std::printf("      %s\n", qPrintable(example));
}

struct Options
{
    int runs = 5;
    double minSeconds = 0.5;
    int show = 5;
    bool core = true;
    bool tagLib = true;
    QStringList trees;
};

// The untimed pass must come first: it brings the files into the cache, so the first timed run
// isn't charged for the disk.
void benchTree(const Tree &tree, const Options &options)
{
    std::printf("%s: %zu files (%d MP3, %d FLAC, %d WMA)\n", qPrintable(tree.dir),
                tree.files.size(), tree.counts[Mp3], tree.counts[Flac], tree.counts[Wma]);

    // An untimed pass of each reader warms the cache, checks the values and
    // counts the opened files.
    CoreOpens coreOpens[KindCount];
    long tagLibOpens[KindCount] = {};
    Differences coreDiff, tagLibDiff;
    for (const Expected &e : tree.files) {
        // New for each file, so a failed read is compared as empty values and not as those of the
        // file before. Such a file adds a "read" difference and one for each field that doesn't
        // match.
        Values v;
        if (options.core) {
            if (!readCore(e, v, &coreOpens[e.kind]))
                coreDiff.check(e, "read", false, "failed", "ok", options.show);
            checkCore(e, v, coreDiff, options.show);
        }
        if (options.tagLib) {
            const long before = openCount();
            if (!readTagLib(e, v))
                tagLibDiff.check(e, "read", false, "failed", "ok", options.show);
            tagLibOpens[e.kind] += openCount() - before;
            checkTagLib(e, v, tagLibDiff, options.show);
        }
    }
    // A kind the tree lacks has a count of 0; dividing by at least 1 prints 0.00 for it.
    auto perFile = [&](long opens, Kind kind) { return double(opens) / std::max(1, tree.counts[kind]); };
    std::printf("  files opened per file       MP3   FLAC  WMA\n");
    if (options.core) {
        std::printf("  formats core, FileName    %5.2f  %5.2f  %5.2f\n", perFile(coreOpens[Mp3].name, Mp3),
                    perFile(coreOpens[Flac].name, Flac), perFile(coreOpens[Wma].name, Wma));
        std::printf("  formats core, tags+frames %5.2f  %5.2f  %5.2f\n", perFile(coreOpens[Mp3].read, Mp3),
                    perFile(coreOpens[Flac].read, Flac), perFile(coreOpens[Wma].read, Wma));
    }
    if (options.tagLib)
        std::printf("  TagLib                    %5.2f  %5.2f  %5.2f\n", perFile(tagLibOpens[Mp3], Mp3),
                    perFile(tagLibOpens[Flac], Flac), perFile(tagLibOpens[Wma], Wma));
    if (options.core)
        printDifferences("formats core", coreDiff);
    if (options.tagLib)
        printDifferences("TagLib", tagLibDiff);

    // The lambda is needed because readCore has a third parameter, and its default doesn't carry
    // over into a std::function. readTagLib has the exact signature and converts directly.
    const Reader core = [](const Expected &e, Values &v) { return readCore(e, v); };
    const Reader tagLib = readTagLib;
    std::vector<double> coreRate, coreCpu, tagLibRate, tagLibCpu, rateRatio, cpuRatio;
    std::printf("  runs of at least %.1f s, the reader that goes first changing from run to run:\n",
                options.minSeconds);
    std::printf("  run  reader         files/s  us CPU/file  failed\n");
    for (int i = 1; i <= options.runs; ++i) {
        Run runs[2];
        const bool coreFirst = i % 2 == 1;
        // Gives core then TagLib in odd runs, and TagLib then core in even ones.
        for (const bool isCore : {coreFirst, !coreFirst}) {
            if (isCore ? !options.core : !options.tagLib)
                continue;
            const Run r = timedRun(tree, isCore ? core : tagLib, options.minSeconds);
            // The slot depends on the reader, not on the order of running, so the ratios below are
            // core over TagLib in every run.
            runs[isCore ? 0 : 1] = r;
            (isCore ? coreRate : tagLibRate).push_back(double(r.files) / r.seconds);
            (isCore ? coreCpu : tagLibCpu).push_back(r.cpuSeconds * 1e6 / double(r.files));
            std::printf("  %-4d %-13s %8.0f  %11.1f  %d\n", i, isCore ? "formats core" : "TagLib",
                        double(r.files) / r.seconds, r.cpuSeconds * 1e6 / double(r.files), r.failed);
        }
        // Ratios pair two neighbouring measurements, so load that slows both largely cancels out.
        // 3000 against 2000 files/s gives 1.50, where higher favours the core; 200 against 400 us
        // gives 0.50, where lower does.
        if (options.core && options.tagLib) {
            rateRatio.push_back((double(runs[0].files) / runs[0].seconds) / (double(runs[1].files) / runs[1].seconds));
            cpuRatio.push_back((runs[0].cpuSeconds / double(runs[0].files))
                               / (runs[1].cpuSeconds / double(runs[1].files)));
        }
    }
    if (options.core)
        std::printf("  median formats core  %8.0f files/s  %7.1f us CPU per file\n", median(coreRate), median(coreCpu));
    if (options.tagLib)
        std::printf("  median TagLib        %8.0f files/s  %7.1f us CPU per file\n", median(tagLibRate),
                    median(tagLibCpu));
    if (options.core && options.tagLib) {
        // The iterators point into the ratio lists, which hold at least one run each. median sorts
        // a copy, so they still point at the lowest and highest values when printed.
        const auto [rateLow, rateHigh] = std::minmax_element(rateRatio.begin(), rateRatio.end());
        const auto [cpuLow, cpuHigh] = std::minmax_element(cpuRatio.begin(), cpuRatio.end());
        std::printf("  formats core / TagLib, medians of the runs' ratios: %.2fx files per second (%.2f-%.2f), "
                    "%.2fx CPU per file (%.2f-%.2f)\n",
                    median(rateRatio), *rateLow, *rateHigh, median(cpuRatio), *cpuLow, *cpuHigh);
    }
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("  machine load: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("\n");
}

} // namespace

// Returns 2 for wrong usage and 1 at the first tree that can't be loaded; results of the trees
// before it are already printed.
int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // An option given last, without its value, fails the i + 1 test in each branch and ends up
        // at the usage message.
        if (arg == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that isn't a number, which is raised to 1; the medians need at
            // least one run.
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--min-seconds" && i + 1 < argc) {
            options.minSeconds = std::max(0.0, std::atof(argv[++i]));
        } else if (arg == "--show" && i + 1 < argc) {
            options.show = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            const QString only = QString::fromLocal8Bit(argv[++i]);
            options.core = only == "core";
            options.tagLib = only == "taglib";
        } else if (arg.startsWith("--")) {
            std::fprintf(stderr, "usage: %s [--runs N] [--min-seconds S] [--only core|taglib] [--show N] TREE...\n",
                         argv[0]);
            return 2;
        } else {
            options.trees << arg;
        }
    }
    if (options.trees.isEmpty()) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--min-seconds S] [--only core|taglib] [--show N] TREE...\n"
                     "  each TREE made by bench/make_tag_tree.py\n",
                     argv[0]);
        return 2;
    }
    for (const QString &dir : options.trees) {
        // Made anew for each directory, because loadTree adds to whatever the tree already holds.
        Tree tree;
        if (!loadTree(dir, tree)) {
            std::fprintf(stderr, "%s: no manifest.json with files\n", qPrintable(dir));
            return 1;
        }
        benchTree(tree, options);
    }
    return 0;
}
