#pragma once

#include "media/FormatObject.h"

#include <memory>

namespace media {
class TMPEGaudio;
}

// Handler of MP3 files alone, for the program that plays nothing: the tags
// and frames as the player kind's handler reads and writes them.
class TMdrWinampFormat : public TMdrFormatObject
{
public:
    explicit TMdrWinampFormat(TUltraComponent *owner = nullptr);
    ~TMdrWinampFormat() override;
    const char *ClassName() const override { return "TMdrWinampFormat"; }

    QString GetFilterTitle() const override;
    QString GetScanExts() const override;
    // Nothing changes for another type than MP3 or a file without frames.
    bool ReadTags() override;
    bool WriteTags(int fields = MdrAllTagFields) override;
    bool ReadFrameInfo() override;

private:
    // Reads the file for part, unless the other half of the pair left
    // what it read; false when nothing usable was read.
    bool readFile(TMdrReadPart part);

    bool FRead = false;
    std::unique_ptr<media::TMPEGaudio> FMpeg;
};
