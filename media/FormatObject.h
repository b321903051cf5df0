#pragma once

#include "foundation/UltraObjects.h"
#include "media/MediaFileFormat.h"
#include "media/SongData.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <vector>

namespace media {
class FileBytes;
}

// Base of the format handlers: one handler reads and writes the tags, the
// length and the frame data of the files of its types into its Detail.
// The open that SetFileName makes to check the file serves the first read
// after it; every other operation opens the file anew.
// The tags and the frame data of one ReadTags/ReadFrameInfo pair come from
// one read of the file: the first of the two reads it and keeps what the
// readers found, the second takes that, and the read after reads anew.
class TMdrFormatObject : public TUltraComponent
{
public:
    explicit TMdrFormatObject(TUltraComponent *owner = nullptr);
    ~TMdrFormatObject() override;
    const char *ClassName() const override { return "TMdrFormatObject"; }

    // Title " ( " list " ) " "|" list, empty without types.
    virtual QString GetFilter() const;
    virtual QString GetFilterTitle() const { return QString(); }
    // Stores the name when the file can be read, else an empty name.
    virtual void SetFileName(const QString &fileName);
    // "*" + extension + ";" per handled type, in list order.
    virtual QString GetExt() const;
    virtual QString GetScanExts() const { return QString(); }
    // False (and an error on the root logger) when a reader or writer
    // failed; types the handler reads nothing from answer true.
    virtual bool ReadTags() { return true; }
    // Writes the fields of Detail in fields (TMdrTagField bits) into the
    // file's tags; every other field and frame of the file stays.
    virtual bool WriteTags(int fields = MdrAllTagFields)
    {
        Q_UNUSED(fields);
        return true;
    }
    virtual bool ReadFrameInfo() { return true; }
    virtual bool IsVideoFile() const { return false; }

    QString FileName() const { return FFileName; }
    // The file's size when SetFileName opened it; -1 without a name.
    qint64 SizeAtName() const { return FSizeAtName; }
    const std::vector<TMdrMediaFileFormat> &AudioItems() const { return FAudioItems; }
    TMdrSongData *Detail() const { return FDetail.get(); }

    bool IsPlaylist = false;
    TMdrSongType SongType = mafMP3;
    TMdrMediaPlayType PlayType = mptAudio;
    bool FormatValided = false;

protected:
    enum TMdrReadPart { rpTags = 1, rpFrames = 2 };
    // True when part has to read the file: nothing of the last read is
    // kept, it served part already, or it was read as another SongType.
    // Counts part as served.
    bool StartRead(TMdrReadPart part);
    // Drops what the last read kept: the file or its name changed.
    void ForgetRead();
    // The file to read: the one SetFileName opened, the first time after
    // it, else opened now (see FileBytes::isOpen).
    std::unique_ptr<media::FileBytes> OpenFile();

    void AddAudioTypes(std::initializer_list<TMdrSongType> types);
    // "*" + extension + ";" for each of types.
    static QString ExtList(std::initializer_list<TMdrSongType> types);
    // Stereo from a channel count: 1 is mono, 0 and 2 stereo, more channels
    // leave the flag as it is.
    void SetChannels(int channels);

    QString FFileName;

private:
    int FServed = rpTags | rpFrames;
    std::unique_ptr<media::FileBytes> FNamedFile;
    qint64 FSizeAtName = -1;
    TMdrSongType FReadType = mafMP3;
    std::vector<TMdrMediaFileFormat> FAudioItems;
    std::unique_ptr<TMdrSongData> FDetail;
};
