#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtEndian>

#include <memory>

class QIODevice;
class QImage;

// The binary reader and writer behind every data file: strictly sequential
// little-endian primitives, no header and no framing. Reads with no open
// file, past the end, or after the stream has failed give zero values.
//
//   Int32     4 bytes            Boolean  4 bytes, FF FF FF FF / 00 00 00 00
//   Int64     8 bytes            Double   8 bytes, IEEE 754
//   String    Int32 n, n bytes of ANSI (GBK) text, no terminator
//   Date      String, the regional long date ("2007年5月3日")
//   DateTime  String, short date and long time ("2007-5-3 9:04:05")
//   Bitmap    Int32 n, n bytes of a BMP file image (32 bits, alpha kept)
//
// Writing goes to a temporary file that Close() (or freeing the stream)
// renames over the target, so a failed save leaves the old file whole.
class TUltraStream
{
public:
    // Strings longer than this are cut (at a character boundary) on writing
    // and read only this far.
    static constexpr qint32 MaxStringBytes = 16384;
    // Nesting of object records that a reader follows before giving up.
    static constexpr int MaxNesting = 128;

    TUltraStream();
    ~TUltraStream();
    TUltraStream(const TUltraStream &) = delete;
    TUltraStream &operator=(const TUltraStream &) = delete;

    // Name of the file last opened successfully.
    QString FileName() const { return FFileName; }

    // Starts writing fileName anew, creating missing folders. The content
    // replaces the old file only when Close() succeeds.
    bool OpenWrite(const QString &fileName);

    // Opens an existing file for reading; a missing file is created empty
    // (so reads give zero values). False when it cannot be opened.
    bool OpenRead(const QString &fileName, bool readWrite = false);

    // In-memory streams: read from bytes, or write into *target (appended).
    bool OpenReadBuffer(const QByteArray &bytes);
    bool OpenWriteBuffer(QByteArray *target);

    // Ends reading or writing; for a file being written, puts it in place.
    // False when nothing was open or the written file could not be saved.
    bool Close();

    bool IsOpen() const;

    void WriteInteger(qint32 value);
    // Inline where the value lies whole in the chunk read last: a library's
    // load reads millions of them.
    qint32 ReadInteger()
    {
        if (!FWriting && !FFailed && FReadChunk.size() - FReadChunkPos >= qint64(sizeof(qint32))) {
            const qint32 value = qFromLittleEndian<qint32>(FReadChunk.constData() + FReadChunkPos);
            FReadChunkPos += qint64(sizeof(qint32));
            FReadOffset += qint64(sizeof(qint32));
            return value;
        }
        return readIntegerRest();
    }
    void WriteBoolean(bool value);
    bool ReadBoolean();
    void WriteInt64(qint64 value);
    qint64 ReadInt64();
    void WriteDouble(double value);
    double ReadDouble();
    // How texts the code page cannot hold are written: as numeric character
    // references that reading gives back (tfReferences, the programs' data
    // files, so that every name is kept; see platform::toAnsiWithReferences),
    // or as "?" (tfAnsi, as the original programs wrote them). Kept across
    // Open and Close.
    enum TTextForm { tfAnsi, tfReferences };
    void SetTextForm(TTextForm form) { FTextForm = form; }
    TTextForm TextForm() const { return FTextForm; }

    void WriteString(QStringView value);
    QString ReadString();
    // The same into a string whose storage is reused (see platform::fromAnsi).
    void ReadString(QString &into);
    // The same, with *storedForm the bytes read when writing the text gives
    // exactly them back (a null view when it would not, or cannot be told),
    // for a reader that keeps the stored form of a name. The view holds
    // until the next read.
    QString ReadString(QByteArrayView *storedForm);
    void WriteDate(QDate value);
    // A text that is no date reads as 1900-01-01.
    QDate ReadDate();
    void WriteDateTime(const QDateTime &value);
    // A null QDateTime for "1900-1-1", an empty or an unreadable text.
    QDateTime ReadDateTime();

    // Nothing at all is written or read for a null bitmap. A stored size
    // below 1 empties the bitmap. False when the image could not be read
    // (the stream fails when its size exceeds what is left).
    void WriteBitmap32(const QImage *bitmap);
    bool ReadBitmap32(QImage *bitmap);

    // Guards for readers of untrusted data.
    qint64 BytesLeft() const;
    // Ends reading for good: every later read gives its zero value. Readers
    // call it when the data cannot be trusted any further, and a read past
    // the end calls it too; a writer whose save went wrong calls it so that
    // nothing of it is saved (the old file stays).
    void Fail();
    bool Failed() const { return FFailed; }
    // True once a read asked for more bytes than the data had left: the
    // record was cut short.
    bool ReadPastEnd() const { return FReadPastEnd; }
    // Object records nest; false (and the stream fails) past MaxNesting.
    bool EnterNesting();
    void LeaveNesting();

    // For a save taken in slices: the record of owner (a list) writes no
    // children, and the stream keeps the place where they go, so that they
    // can be written apart and put there. ChildrenPlace: that offset in the
    // written bytes, -1 while owner's children were not met.
    void SetChildrenApart(const void *owner);
    // Asked by a list before its children: true when they are left apart
    // (the place is then kept).
    bool LeavesChildrenApart(const void *owner);
    qint64 ChildrenPlace() const { return FChildrenPlace; }

private:
    void writeBytes(const char *data, qint64 size);
    // size bytes of the write buffer to fill, after what it holds; nullptr
    // when size exceeds a chunk or what it held could not be written.
    char *writeSpace(qint64 size);
    // A text's bytes as WriteString writes them: count of bytes kept.
    qsizetype encodeString(QStringView value, QByteArray &bytes) const;
    qint64 readBytes(char *data, qint64 size);
    // A string's bytes up to its first NUL: in the read chunk, else in
    // scratch; null for a string of no bytes.
    QByteArrayView readStringBytes(QByteArray &scratch);
    qint32 readIntegerRest();
    template <typename T> T readValue();
    template <typename T> void writeValue(T value);
    bool flushWriteBuffer();
    void reset();

    QString FFileName;
    std::unique_ptr<QIODevice> FDevice;
    QByteArray *FWriteTarget = nullptr;
    std::unique_ptr<char[]> FWriteBuffer;
    qint64 FWriteUsed = 0;
    bool FWriting = false;
    bool FWriteError = false;
    bool FFailed = false;
    bool FReadPastEnd = false;
    qint64 FReadSize = 0;   // of the data being read
    qint64 FReadOffset = 0; // bytes handed out so far
    QByteArray FReadChunk;  // the part of the data read last
    qint64 FReadChunkPos = 0;
    int FNesting = 0;
    const void *FChildrenApart = nullptr;
    qint64 FChildrenPlace = -1;
    int FExceptionsAtOpen = 0;
    TTextForm FTextForm = tfReferences;
    // Date-times read so far, by their text: a library's times repeat (a
    // scan adds songs by the thousand in one second), and each local
    // date-time made anew asks the C library for the zone.
    struct TDateTimes;
    std::unique_ptr<TDateTimes> FDateTimes;
    // The date written last and its bytes: a library's dates repeat.
    QDate FLastDate;
    QByteArray FLastDateBytes;
    TTextForm FLastDateForm = tfReferences;
};
