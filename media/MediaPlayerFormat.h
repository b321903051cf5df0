#pragma once

#include "media/FormatObject.h"

#include <memory>

namespace media {
class TAPE;
class TMonkey;
class TWMA;
} // namespace media

// Handler of the Windows Media group: WMA, WMV, ASF and AVI names are read
// from and written to the ASF header, APE files through their APE tag and
// Monkey's Audio header; the other types are recognised only.
class TMdrMediaPlayerFormat : public TMdrFormatObject
{
public:
    explicit TMdrMediaPlayerFormat(TUltraComponent *owner = nullptr);
    ~TMdrMediaPlayerFormat() override;
    const char *ClassName() const override { return "TMdrMediaPlayerFormat"; }

    QString GetFilterTitle() const override;
    QString GetScanExts() const override;
    bool ReadTags() override;
    bool WriteTags(int fields = MdrAllTagFields) override;
    bool ReadFrameInfo() override;
    bool IsVideoFile() const override;

private:
    bool isWindowsMedia() const;
    // Reads the file for part, unless the other half of the pair left
    // what it read.
    void readFile(TMdrReadPart part);
    bool readApeTags();
    bool writeApeTags(int fields);

    // What the last read found.
    bool FWmaRead = false;
    bool FApeRead = false;
    bool FMonkeyRead = false;
    std::unique_ptr<media::TWMA> FWma;
    std::unique_ptr<media::TAPE> FApe;
    std::unique_ptr<media::TMonkey> FMonkey;
};
