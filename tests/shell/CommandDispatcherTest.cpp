// Forwarded arguments, command texts and "kavo://" payloads, run against a
// target that records what it was asked.

#include "shell/CommandDispatcher.h"
#include "shell/UrlProtocol.h"

#include "foundation/UltraCommandLine.h"
#include "platform/MessageWindow.h"

#include "QtApp.h"

#include <QCoreApplication>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Each operation appends a short text with its arguments to one list, so a test compares both what
// was asked and in which order. HotAloneSongFolder is a mere question and leaves no entry.
class RecordingTarget : public TMdrCommandTarget
{
public:
    QStringList calls;
    // The result of all three import operations. The tests leave it false, so the expected lists
    // show what the dispatcher does even after an import that reports failure.
    bool importsSucceed = false;

    int AddSearchKeyword(const QString &Keyword, const QString &SubFolder, TMdrPlayItemRenameMode RenameMode,
                         bool Silent, TMdrKeywordActionType ActionType, bool DownloadNow) override
    {
        // The first arg call fills %1 and %2 together, the second takes the lowest number left,
        // %3, and the last fills %4 to %6.
        calls.append(QStringLiteral("add[%1|%2|%3|%4|%5|%6]")
                         .arg(Keyword, SubFolder)
                         .arg(int(RenameMode))
                         .arg(Silent ? "silent" : "shown", ActionType == katSearch ? "search" : "play",
                              DownloadNow ? "now" : "later"));
        // The expected lists show that saving and starting follow even when the add returns -1.
        return -1;
    }
    void StartAllDownload() override { calls.append(QStringLiteral("start")); }
    void DelayStartDownload() override { calls.append(QStringLiteral("delay")); }
    bool ImportWebUrl(const QString &Url) override
    {
        calls.append(QStringLiteral("web[%1]").arg(Url));
        return importsSucceed;
    }
    bool ImportMelvaneFile(const QString &FileName) override
    {
        calls.append(QStringLiteral("set[%1]").arg(FileName));
        return importsSucceed;
    }
    bool RunSongListBatchDownloader(const QString &KeywordsText) override
    {
        calls.append(QStringLiteral("list[%1]").arg(KeywordsText));
        return importsSucceed;
    }
    void RefreshPlaylistTree() override { calls.append(QStringLiteral("refresh")); }
    void SavePlaylist() override { calls.append(QStringLiteral("save")); }
    QString HotAloneSongFolder() const override { return QStringLiteral("Hot Alone Song"); }
};

// A search keyword as the dispatcher hands it over.
QString searched(const QString &keyword, const QString &folder = QString())
{
    // Rename mode, "shown", "search" and "now" are fixed here, so every expected search checks
    // these arguments as well.
    return QStringLiteral("add[%1|%2|%3|shown|search|now]").arg(keyword, folder).arg(int(pirmKeySongArtist));
}

class Dispatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        startWith({"kavo"});
    }

    // The dispatcher of a program started with arguments.
    void startWith(const QStringList &arguments)
    {
        // The old dispatcher goes before the command line it refers to is parsed anew. The first
        // argument takes the place of the program name.
        dispatcher.reset();
        commandLine.ParseParamStr(arguments);
        dispatcher.emplace(target, commandLine, window, run);
    }

    // Lets the posted payloads run.
    void settle() { QCoreApplication::processEvents(); }

    RecordingTarget target;
    TUltraCommandLine commandLine;
    platform::MessageWindow window;
    const platform::MessageId run = platform::registerMessage(u"RendoPlayer_CallCmdLineProtocolUrl");
    // Declared last, so it is destroyed first, while the target, command line and window it was
    // built with still exist.
    std::optional<TMdrCommandDispatcher> dispatcher;
};

} // namespace

TEST(ProtocolParam, ReducesLinksAndArtistSetPaths)
{
    const struct {
        const char *text;
        const char *payload;
    } cases[] = {
        {"kavo://ZMSD/?周杰伦 晴天/", "ZMSD?周杰伦 晴天"},
        {"KAVO://zmsd/?a;b/", "zmsd?a;b"},
        {"kavo://ZMAD/?http://127.0.0.1/a/?x=1/", "ZMAD?http://127.0.0.1/a?x=1"},
        {"kavo://x//", "x/"},
        {"kavo://", ""},
        {"kavo:/x", ""},
        {"/music/Set.MELV", "/music/Set.MELV"},
        {"set.mlv", "set.mlv"},
        {"/music/a.melv/readme", ""},
        {"-SearchKey", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseProtocolParam(QString::fromUtf8(c.text)), QString::fromUtf8(c.payload)) << c.text;
}

TEST_F(Dispatcher, ForwardedArgumentsAndPayloadsReachTheirOperations)
{
    // A semicolon turns a ZMSD keyword into a song list for the batch downloader. ZMAD starts the
    // downloads before it imports; with nothing after the "?" it only starts them, and without a
    // "?" it does nothing. A bare -SearchKey has no keyword to add but still asks for the delayed
    // start.
    const struct {
        const char *argument;
        QStringList calls;
    } cases[] = {
        {"kavo://ZMSD/?晴天 周杰伦/", {searched("晴天 周杰伦", "Hot Alone Song"), "save", "start"}},
        {"kavo://zmsd/?a;b;c/", {"list[a;b;c]"}},
        {"kavo://ZMAD/?http://127.0.0.1/album.htm/", {"start", "web[http://127.0.0.1/album.htm]"}},
        {"kavo://ZMAD/?/", {"start"}},
        {"kavo://ZMAD/", {}},
        {"/music/set.melv", {"start", "set[/music/set.melv]"}},
        {"kavo://what/", {}},
        {"plain words", {}},
        {"-SearchKey", {"delay"}},
    };
    for (const auto &c : cases) {
        target.calls.clear();
        dispatcher->HandleForwardedArgument(QString::fromUtf8(c.argument));
        settle();
        EXPECT_EQ(target.calls, c.calls) << c.argument;
        // Holds for arguments that posted nothing as well as for those whose payload has run.
        EXPECT_EQ(dispatcher->PendingCount(), 0);
    }
}

TEST_F(Dispatcher, APayloadRunsAfterTheMessageThatPostedIt)
{
    dispatcher->HandleForwardedArgument(QStringLiteral("kavo://ZMSD/?x/"));
    EXPECT_TRUE(target.calls.isEmpty());
    EXPECT_EQ(dispatcher->PendingCount(), 1);
    settle();
    EXPECT_EQ(target.calls, (QStringList{searched("x", "Hot Alone Song"), "save", "start"}));
    // An empty payload is refused, which the false result reports.
    EXPECT_FALSE(dispatcher->PostProtocolCommand(QString()));
}

TEST_F(Dispatcher, TwoQuickPostsRunOnceEachInTheirOrder)
{
    ASSERT_TRUE(dispatcher->PostProtocolCommand(QStringLiteral("ZMSD?first")));
    ASSERT_TRUE(dispatcher->PostProtocolCommand(QStringLiteral("ZMSD?second")));
    settle();
    EXPECT_EQ(target.calls, (QStringList{searched("first", "Hot Alone Song"), "save", "start",
                                         searched("second", "Hot Alone Song"), "save", "start"}));
    // A stray run message finds nothing left to run.
    window.post({run, 0, 0, {}});
    settle();
    // Two payloads of three calls each make six, and the stray message adds none.
    EXPECT_EQ(target.calls.size(), 6);
}

TEST_F(Dispatcher, CommandTextReplacesTheCommandLineAndRunsItsSearchKey)
{
    // The line starts with a switch of its own, so the last check can tell that a text replaces
    // the line and is not merged into it.
    commandLine.ParseParamStr({"kavo", "-s"});
    const struct {
        QString text;
        QStringList calls;
    } cases[] = {
        // The blanks of the joined form go when the keyword is normalised.
        {"-SearchKey@@@@ 周杰伦@@@@ 晴天", {searched(" 周杰伦  晴天"), "save", "delay"}},
        {"-SearchKey@@@@ ,.;!", {searched(" ,.;!"), "save", "delay"}},
        {"-other@@@@x", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        target.calls.clear();
        // "@@@@" separates the parts of a joined command line. Two values after -SearchKey become
        // one keyword, with two blanks between them.
        dispatcher->HandleCommandText(c.text);
        settle();
        EXPECT_EQ(target.calls, c.calls) << c.text.toStdString();
    }
    // The last non-empty text is the command line now.
    EXPECT_EQ(commandLine.JoinText(), QStringLiteral("-other@@@@ x"));
}

TEST_F(Dispatcher, AnArtistSetNamedAtStartIsOpenedOnce)
{
    startWith({"kavo", "/music/a.melv", "-SearchKey", "k"});
    // True means that a set path was found and handed over, since the target itself reports
    // failure for the import.
    EXPECT_TRUE(dispatcher->OpenCommandLineArtistSet());
    dispatcher->PostCommandLineProtocol();
    dispatcher->RunOwnCommandLine();
    settle();
    // The set is opened and the list saved; its posted payload, which runs
    // last, only starts the downloads.
    EXPECT_EQ(target.calls,
              (QStringList{"set[/music/a.melv]", "refresh", "save", searched(" k"), "save", "delay", "start"}));

    // Handed over again later, the same set opens again.
    target.calls.clear();
    // Only the payload posted at start skips the set; a forwarded path takes the usual way.
    dispatcher->HandleForwardedArgument(QStringLiteral("/music/a.melv"));
    settle();
    EXPECT_EQ(target.calls, (QStringList{"start", "set[/music/a.melv]"}));
}

TEST_F(Dispatcher, TheStartCommandLineRunsItsLinkAndItsSearchKey)
{
    startWith({"kavo", "-x", "-SearchKey", "a", "b"});
    EXPECT_FALSE(dispatcher->OpenCommandLineArtistSet());
    dispatcher->PostCommandLineProtocol();
    dispatcher->RunOwnCommandLine();
    settle();
    // The unknown switch -x is passed over. The values "a" and "b" give " a  b": a blank stands
    // before each value and one more joins them.
    EXPECT_EQ(target.calls, (QStringList{searched(" a  b"), "save", "delay"}));

    target.calls.clear();
    startWith({"kavo", "kavo://ZMSD/?k/"});
    dispatcher->PostCommandLineProtocol();
    dispatcher->RunOwnCommandLine();
    settle();
    EXPECT_EQ(target.calls, (QStringList{searched("k", "Hot Alone Song"), "save", "start"}));

    // "-s" before a set path makes the path a value of "s": nothing opens.
    target.calls.clear();
    startWith({"kavo", "-s", "/music/a.melv"});
    EXPECT_FALSE(dispatcher->OpenCommandLineArtistSet());
    dispatcher->PostCommandLineProtocol();
    settle();
    EXPECT_TRUE(target.calls.isEmpty());
}

TEST_F(Dispatcher, ATextForwardedBeforeStartUpDoesNotTakeTheOwnCommandLinesPlace)
{
    startWith({"kavo", "/music/own.melv", "-SearchKey", "own"});
    // This replaces the shared command line before the program's own has been run. The set and the
    // key "own" must still be carried out afterwards, so they cannot be read from the replaced
    // line. The forwarded search runs at once and comes first; the payload of the own set is
    // posted and ends the list with "start".
    dispatcher->HandleCommandText(QStringLiteral("-SearchKey@@@@ other"));
    dispatcher->OpenCommandLineArtistSet();
    dispatcher->PostCommandLineProtocol();
    dispatcher->RunOwnCommandLine();
    settle();
    EXPECT_EQ(target.calls, (QStringList{searched(" other"), "save", "delay", "set[/music/own.melv]", "refresh", "save",
                                         searched(" own"), "save", "delay", "start"}));
}
