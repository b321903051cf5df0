#pragma once

#include "foundation/MediaEnumerations.h"
#include "platform/MessageWindow.h"

#include <QString>

#include <deque>

class TUltraCommandLine;

// What a command asks of the main window and its play centre.
class TMdrCommandTarget
{
public:
    virtual ~TMdrCommandTarget() = default;

    // The keyword hand-off; the index of the now-playing entry, or -1.
    virtual int AddSearchKeyword(const QString &Keyword, const QString &SubFolder,
                                 TMdrPlayItemRenameMode RenameMode, bool Silent,
                                 TMdrKeywordActionType ActionType, bool DownloadNow) = 0;
    // The play centre's "start all downloads".
    virtual void StartAllDownload() = 0;
    // Starts all downloads a little later (tmDelayStartDownload).
    virtual void DelayStartDownload() = 0;
    // A portal album page or a song-list page; False when nothing came of it.
    virtual bool ImportWebUrl(const QString &Url) = 0;
    // Shows an artist set and downloads it when the user agrees; False for a
    // set that cannot be read.
    virtual bool ImportMelvaneFile(const QString &FileName) = 0;
    // The song-list dialog over ";"-separated keywords; True when the list
    // was taken for downloading.
    virtual bool RunSongListBatchDownloader(const QString &KeywordsText) = 0;
    // After an artist set was opened at start: the list shown and saved.
    virtual void RefreshPlaylistTree() = 0;
    // Writes the now-playing list now: also after a keyword was handed
    // over, which has no other copy once its sender ended.
    virtual void SavePlaylist() = 0;
    // The sub-folder of a single keyword from a link ("Hot Alone Song").
    virtual QString HotAloneSongFolder() const = 0;
};

// Turns command lines, forwarded texts and "kavo://" payloads into work of
// the target. A payload runs after the message being handled: each post
// queues it and posts "RendoPlayer_CallCmdLineProtocolUrl" to the main
// window's message window, whose handler runs the oldest one.
class TMdrCommandDispatcher
{
public:
    TMdrCommandDispatcher(TMdrCommandTarget &target, TUltraCommandLine &commandLine,
                          platform::MessageWindow &window, platform::MessageId runMessage);
    ~TMdrCommandDispatcher();
    TMdrCommandDispatcher(const TMdrCommandDispatcher &) = delete;
    TMdrCommandDispatcher &operator=(const TMdrCommandDispatcher &) = delete;

    // One argument of a second start: a payload, else a command text.
    void HandleForwardedArgument(const QString &Text);
    // A "@@@@"-joined command line: it becomes the command line, and its
    // "-SearchKey" runs.
    void HandleCommandText(const QString &Text);
    void RunSearchKeyParam();
    // False for an empty payload or a message window that is gone.
    bool PostProtocolCommand(const QString &Payload);
    // The oldest payload waiting.
    void RunProtocolCommand();

    // At start, in this order, over the command line as it was when the
    // dispatcher was made: a text forwarded before start-up does not take
    // its place.
    bool OpenCommandLineArtistSet();
    void PostCommandLineProtocol();
    void RunOwnCommandLine();

    int PendingCount() const { return static_cast<int>(FPending.size()); }

private:
    TMdrCommandTarget &FTarget;
    TUltraCommandLine &FCommandLine;
    platform::MessageWindow &FWindow;
    platform::MessageId FRunMessage;
    // The program's own command line, joined.
    QString FOwnText;
    // Payloads posted and not run yet, oldest first.
    std::deque<QString> FPending;
    // The artist set opened at start, whose posted payload only starts the
    // downloads.
    QString FOpenedArtistSet;
};
