#pragma once

#include "media/FormatObject.h"

#include <memory>

namespace media {
class TAAC;
class TFLAC;
class TMPEGaudio;
} // namespace media

// Handler of the types the BASS player kind plays: MP3, FLAC and AAC are
// read and written; AC3, WV, ALAC and MPC are recognised only.
class TMdrBassFormat : public TMdrFormatObject
{
public:
    explicit TMdrBassFormat(TUltraComponent *owner = nullptr);
    ~TMdrBassFormat() override;
    const char *ClassName() const override { return "TMdrBassFormat"; }

    QString GetFilterTitle() const override;
    QString GetScanExts() const override;
    bool ReadTags() override;
    bool WriteTags(int fields = MdrAllTagFields) override;
    bool ReadFrameInfo() override;

private:
    // Reads the file for part, unless the other half of the pair left
    // what it read.
    void readFile(TMdrReadPart part);
    void readFlacTags();
    void readAacTags();
    bool writeFlacTags(int fields);
    bool writeAacTags(int fields);

    // What the last read found.
    bool FOpened = false;
    bool FRead = false;
    std::unique_ptr<media::TMPEGaudio> FMpeg;
    std::unique_ptr<media::TFLAC> FFlac;
    std::unique_ptr<media::TAAC> FAac;
};
