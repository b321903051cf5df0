/*
 * Serves the audio player's reads from the owner's growing download until a cache file is set, and
 * from that file afterwards. Both sources share FOffset, so a switch in mid-song goes on at the
 * byte the owner's reads had reached. FLock guards the file, its name and the offset, and is not
 * held during calls to the owner.
 */
#include "playback/UserStreamFeed.h"

namespace media {

TMdrUserStreamFeed::TMdrUserStreamFeed(TMdrUserStreamCallbacks owner) : FOwner(std::move(owner)) {}

TMdrUserStreamFeed::~TMdrUserStreamFeed() = default;

platform::audio::StreamCallbacks TMdrUserStreamFeed::StreamCallbacks(const std::shared_ptr<TMdrUserStreamFeed> &feed)
{
    platform::audio::StreamCallbacks callbacks;
    callbacks.read = [feed](uint8_t *buffer, int64_t size) { return feed->Read(buffer, size); };
    callbacks.length = [feed] { return feed->Length(); };
    // Settled once, when the stream is made: without the owner's Seek the callback stays unset,
    // even after a cache file arrives.
    if (feed->FOwner.Seek)
        callbacks.seek = [feed](int64_t offset) { return feed->Seek(offset); };
    return callbacks;
}

void TMdrUserStreamFeed::SetCacheFile(const QString &fileName)
{
    std::lock_guard lock(FLock);
    if (fileName == FCacheFile)
        return;
    FFile.close();
    FCacheFile = fileName;
    FFile.setFileName(fileName);
    if (!fileName.isEmpty())
        FFile.open(QIODevice::ReadOnly);
}

QString TMdrUserStreamFeed::CacheFile() const
{
    std::lock_guard lock(FLock);
    return FCacheFile;
}

void TMdrUserStreamFeed::Close()
{
    // The exchange lets only the first caller through, so the owner hears of the close once.
    if (FClosed.exchange(true))
        return;
    if (FOwner.Closed)
        FOwner.Closed();
}

int64_t TMdrUserStreamFeed::ReadFileLocked(uint8_t *buffer, int64_t count)
{
    // The file is positioned before each read because the owner's reads and Seek move only
    // FOffset: after 4096 bytes from the owner, the first file read starts at byte 4096.
    if (!FFile.isOpen() || !FFile.seek(FOffset))
        return 0;
    const int64_t got = FFile.read(reinterpret_cast<char *>(buffer), count);
    if (got <= 0)
        return 0;
    FOffset += got;
    return got;
}

int64_t TMdrUserStreamFeed::Read(uint8_t *buffer, int64_t count)
{
    if (!buffer || count <= 0 || FClosed)
        return 0;
    {
        std::lock_guard lock(FLock);
        if (!FCacheFile.isEmpty())
            return ReadFileLocked(buffer, count);
    }
    // The owner may wait for its download here: no lock of ours is held.
    const int64_t got = FOwner.Read ? FOwner.Read(buffer, count) : 0;
    std::lock_guard lock(FLock);
    if (got > 0) {
        FOffset += got;
        return got;
    }
    // The download was handed over as a file while this read ran.
    if (!FCacheFile.isEmpty() && !FClosed)
        return ReadFileLocked(buffer, count);
    // The end, or a fault the decoder must not take for the end.
    return got;
}

bool TMdrUserStreamFeed::Seek(int64_t position)
{
    if (position < 0 || FClosed)
        return false;
    {
        std::lock_guard lock(FLock);
        if (!FCacheFile.isEmpty()) {
            // The end itself is allowed: with 1000 bytes, 1000 is accepted and 1001 refused.
            if (position > FFile.size())
                return false;
            FOffset = position;
            return true;
        }
    }
    if (!FOwner.Seek || !FOwner.Seek(position))
        return false;
    std::lock_guard lock(FLock);
    // The offset moves only after the owner agreed, so a refused seek leaves it as it was.
    FOffset = position;
    return true;
}

int64_t TMdrUserStreamFeed::Length()
{
    {
        std::lock_guard lock(FLock);
        if (!FCacheFile.isEmpty() && FFile.isOpen())
            return FFile.size();
    }
    const int64_t length = FOwner.Length ? FOwner.Length() : 0;
    return length > 0 ? length : -1;
}

} // namespace media
