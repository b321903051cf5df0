/*
 * Turns command texts and protocol links into calls on the command target. Plain text is parsed
 * into the shared command line and acts at once through its SearchKey parameter. A protocol
 * payload is queued in FPending and announced by a window message, whose handler runs
 * RunProtocolCommand for one payload. The program's own start text is kept in FOwnText and is read
 * separately for an artist set, a protocol link and a search key.
 */
#include "shell/CommandDispatcher.h"

#include "foundation/UltraCommandLine.h"
#include "shell/UrlProtocol.h"

#include <spdlog/spdlog.h>

namespace {

const QString AlbumPrefix = QStringLiteral("ZMAD?");
const QString SongsPrefix = QStringLiteral("ZMSD?");

} // namespace

// FOwnText is taken now because HandleCommandText later parses other texts into the same command
// line object.
TMdrCommandDispatcher::TMdrCommandDispatcher(TMdrCommandTarget &target, TUltraCommandLine &commandLine,
                                             platform::MessageWindow &window, platform::MessageId runMessage)
    : FTarget(target), FCommandLine(commandLine), FWindow(window), FRunMessage(runMessage),
      FOwnText(commandLine.JoinText())
{
    FWindow.setHandler(FRunMessage, [this](const platform::Message &) {
        RunProtocolCommand();
        return 0;
    });
}

TMdrCommandDispatcher::~TMdrCommandDispatcher()
{
    // The handler captures this, so it must not outlive the dispatcher.
    FWindow.removeHandler(FRunMessage);
}

void TMdrCommandDispatcher::HandleForwardedArgument(const QString &Text)
{
    const QString payload = ParseProtocolParam(Text);
    if (!payload.isEmpty())
        PostProtocolCommand(payload);
    else
        HandleCommandText(Text);
}

void TMdrCommandDispatcher::HandleCommandText(const QString &Text)
{
    if (Text.isEmpty())
        return;
    FCommandLine.ParseText(Text);
    RunSearchKeyParam();
}

void TMdrCommandDispatcher::RunSearchKeyParam()
{
    const TUltraCmdLineParam *param = FCommandLine.FindParam(u"SearchKey");
    if (!param)
        return;
    // The values are joined by blanks: "blue" and "moon" search for "blue moon". An empty keyword
    // adds nothing, but the delayed download start below still happens.
    const QString keyword = param->Values.join(u' ');
    if (!keyword.isEmpty()) {
        FTarget.AddSearchKeyword(keyword, QString(), pirmKeySongArtist, false, katSearch, true);
        // The start that handed it over has ended already: the list's own
        // save, a moment later, would lose it to a kill meanwhile.
        FTarget.SavePlaylist();
    }
    FTarget.DelayStartDownload();
}

bool TMdrCommandDispatcher::PostProtocolCommand(const QString &Payload)
{
    if (Payload.isEmpty())
        return false;
    // Queued before the post, so that the handler finds its payload. If the post fails, the
    // payload is taken back; left there, it would be run by the message of a later command.
    FPending.push_back(Payload);
    if (FWindow.post({FRunMessage, 0, 0, {}}))
        return true;
    FPending.pop_back();
    return false;
}

void TMdrCommandDispatcher::RunProtocolCommand()
{
    if (FPending.empty())
        return;
    const QString command = FPending.front();
    // Removed before it runs, so a command that lets further messages through cannot be run twice.
    FPending.pop_front();
    // Prefixes match in any letter case: "zmsd?moon" leaves "moon". A ';' in that rest marks a
    // song list, which goes to the batch downloader instead of becoming a keyword. A command that
    // fits no branch is ignored.
    if (command.startsWith(AlbumPrefix, Qt::CaseInsensitive)) {
        const QString rest = command.mid(AlbumPrefix.size());
        FTarget.StartAllDownload();
        if (!rest.isEmpty() && !FTarget.ImportWebUrl(rest))
            spdlog::info("Nothing imported from {}", rest.toStdString());
    } else if (command.startsWith(SongsPrefix, Qt::CaseInsensitive)) {
        const QString rest = command.mid(SongsPrefix.size());
        if (!rest.contains(u';')) {
            // Added first: started over a list with nothing to do, all
            // downloads are all done and stop again, maybe before the
            // keyword would be there.
            FTarget.AddSearchKeyword(rest, FTarget.HotAloneSongFolder(), pirmKeySongArtist, false, katSearch, true);
            FTarget.SavePlaylist();
            FTarget.StartAllDownload();
        } else {
            FTarget.RunSongListBatchDownloader(rest);
        }
    } else if (IsArtistSetFileName(command)) {
        FTarget.StartAllDownload();
        // The set named at start is open already.
        if (!FOpenedArtistSet.isEmpty() && command == FOpenedArtistSet)
            FOpenedArtistSet.clear();
        else if (!FTarget.ImportMelvaneFile(command))
            spdlog::info("No artist set in {}", command.toStdString());
    }
}

bool TMdrCommandDispatcher::OpenCommandLineArtistSet()
{
    // Parsed into an object of its own, so that the shared command line keeps its parameters. The
    // first artist set found is the only one opened.
    TUltraCommandLine own;
    own.ParseText(FOwnText);
    for (int i = 0; i < own.Count(); ++i) {
        const TUltraCmdLineParam *param = own.Param(i);
        if (!param || !IsArtistSetFileName(param->Name))
            continue;
        FTarget.ImportMelvaneFile(param->Name);
        FTarget.RefreshPlaylistTree();
        FTarget.SavePlaylist();
        // Remembered so that RunProtocolCommand does not import the same set a second time.
        FOpenedArtistSet = param->Name;
        return true;
    }
    return false;
}

void TMdrCommandDispatcher::PostCommandLineProtocol()
{
    TUltraCommandLine own;
    own.ParseText(FOwnText);
    for (int i = 0; i < own.Count(); ++i) {
        const TUltraCmdLineParam *param = own.Param(i);
        const QString payload = param ? ParseProtocolParam(param->Name) : QString();
        if (!payload.isEmpty()) {
            // Only the first link is posted; it then runs from the message handler like a
            // forwarded one.
            PostProtocolCommand(payload);
            return;
        }
    }
}

void TMdrCommandDispatcher::RunOwnCommandLine()
{
    // Parses the start text into the shared command line again, whatever was parsed there since;
    // an empty text does nothing.
    HandleCommandText(FOwnText);
}
