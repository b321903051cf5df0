#pragma once

#include "media/FormatObject.h"

// Handler of the types the BASS player kind plays: MP3, FLAC and AAC are
// read and written; AC3, WV, ALAC and MPC are recognised only.
class TMdrBassFormat : public TMdrFormatObject
{
public:
    explicit TMdrBassFormat(TUltraComponent *owner = nullptr);
    const char *ClassName() const override { return "TMdrBassFormat"; }

    QString GetFilterTitle() const override;
    QString GetScanExts() const override;
    bool ReadTags() override;
    bool WriteTags() override;
    bool ReadFrameInfo() override;

private:
    bool readMp3Tags();
    bool readFlacTags();
    bool readAacTags();
    bool writeMp3Tags();
    bool writeFlacTags();
    bool writeAacTags();
};
