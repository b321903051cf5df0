#pragma once

#include "platform/audio/AudioTypes.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace media {

// What the owner of a growing download gives the play core, so that a kernel
// plays the download rather than opening a second connection to the link.
// MayServe and Length are asked on the GUI thread; Read and Seek also on the
// decoder's thread. Read answers the bytes it gave, 0 at the end, below 0
// when the bytes could not be had (a fault, no end of the song); Seek
// answers whether the position is there. Closed runs once, on the GUI
// thread, before the stream is freed: the owner ends any read that waits.
struct TMdrUserStreamCallbacks {
    std::function<bool()> MayServe;
    std::function<int64_t()> Length;
    std::function<int64_t(uint8_t *buffer, int64_t count)> Read;
    std::function<bool(int64_t position)> Seek;
    std::function<void()> Closed;

    bool IsSet() const { return MayServe && Read; }
};

// One owner-fed stream of a kernel. Keeps the read offset, so that once the
// download is finished and handed over as a file (SetCacheFile) the rest is
// read from that file, and the owner's download may go.
class TMdrUserStreamFeed
{
public:
    explicit TMdrUserStreamFeed(TMdrUserStreamCallbacks owner);
    ~TMdrUserStreamFeed();
    TMdrUserStreamFeed(const TMdrUserStreamFeed &) = delete;
    TMdrUserStreamFeed &operator=(const TMdrUserStreamFeed &) = delete;

    // The callbacks of the audio player's stream; they keep the feed alive.
    static platform::audio::StreamCallbacks StreamCallbacks(const std::shared_ptr<TMdrUserStreamFeed> &feed);

    // From now on the bytes come from this complete file. Any thread.
    void SetCacheFile(const QString &fileName);
    QString CacheFile() const;
    // Tells the owner once; later reads answer 0.
    void Close();

    int64_t Read(uint8_t *buffer, int64_t count);
    bool Seek(int64_t position);
    int64_t Length();

private:
    int64_t ReadFileLocked(uint8_t *buffer, int64_t count);

    TMdrUserStreamCallbacks FOwner;
    mutable std::mutex FLock;
    QString FCacheFile;
    QFile FFile;
    int64_t FOffset = 0;
    std::atomic<bool> FClosed{false};
};

} // namespace media
