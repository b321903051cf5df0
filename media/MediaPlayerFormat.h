#pragma once

#include "media/FormatObject.h"

// Handler of the Windows Media group: WMA, WMV, ASF and AVI names are read
// from and written to the ASF header, APE files through their APE tag and
// Monkey's Audio header; the other types are recognised only.
class TMdrMediaPlayerFormat : public TMdrFormatObject
{
public:
    explicit TMdrMediaPlayerFormat(TUltraComponent *owner = nullptr);
    const char *ClassName() const override { return "TMdrMediaPlayerFormat"; }

    QString GetFilterTitle() const override;
    QString GetScanExts() const override;
    bool ReadTags() override;
    bool WriteTags() override;
    bool ReadFrameInfo() override;
    bool IsVideoFile() const override;

private:
    bool isWindowsMedia() const;
    bool readApeTags();
    bool writeApeTags();
};
