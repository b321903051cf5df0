#include "foundation/UltraStream.h"

#include "foundation/UltraText.h"
#include "platform/AtomicFile.h"
#include "platform/BmpCodec.h"
#include "platform/CodePage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {
constexpr qsizetype kWriteChunk = 64 * 1024;
constexpr qsizetype kReadChunk = 256 * 1024;

// QByteArray's append grows it to the exact size it needs: grown by half
// again here, each chunk no longer copies all that was written before it.
void appendGrowing(QByteArray &target, const char *data, qsizetype size)
{
    const qsizetype needed = target.size() + size;
    if (needed > target.capacity())
        target.reserve(std::max(needed, target.capacity() + target.capacity() / 2));
    target.append(data, size);
}
} // namespace

struct TUltraStream::TDateTimes {
    static constexpr qsizetype MaxCount = 1024;
    QHash<QByteArray, QDateTime> byBytes[2]; // by text form
};

TUltraStream::TUltraStream() = default;

TUltraStream::~TUltraStream()
{
    // Freeing closes: what was written is put in place, unless a write
    // failed or a save was cut short by an exception; then the old file
    // stays.
    if (FWriting && std::uncaught_exceptions() > FExceptionsAtOpen)
        FWriteError = true;
    Close();
}

void TUltraStream::reset()
{
    FDevice.reset();
    FWriteTarget = nullptr;
    FWriteBuffer.reset();
    FWriteUsed = 0;
    FWriting = false;
    FWriteError = false;
    FFailed = false;
    FReadPastEnd = false;
    FReadSize = 0;
    FReadOffset = 0;
    FReadChunk.clear();
    FReadChunkPos = 0;
    FNesting = 0;
}

bool TUltraStream::OpenWrite(const QString &fileName)
{
    Close();
    if (fileName.isEmpty() || !platform::ensureParentFolder(fileName))
        return false;
    auto file = std::make_unique<QSaveFile>(fileName);
    // Unbuffered: we buffer ourselves and must see every short write.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    FDevice = std::move(file);
    FWriting = true;
    FExceptionsAtOpen = std::uncaught_exceptions();
    FFileName = fileName;
    return true;
}

bool TUltraStream::OpenRead(const QString &fileName, bool readWrite)
{
    Close();
    if (fileName.isEmpty())
        return false;
    auto file = std::make_unique<QFile>(fileName);
    const bool exists = QFileInfo::exists(fileName);
    // Unbuffered: the stream reads in large chunks of its own.
    const QIODevice::OpenMode mode = ((readWrite || !exists) ? QIODevice::ReadWrite
                                                             : QIODevice::ReadOnly) |
                                     QIODevice::Unbuffered;
    if (!file->open(mode))
        return false;
    // Asking the file system for the size at every guard would cost a
    // system call each time.
    FReadSize = file->size();
    FDevice = std::move(file);
    FFileName = fileName;
    return true;
}

bool TUltraStream::OpenReadBuffer(const QByteArray &bytes)
{
    Close();
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    FReadSize = bytes.size();
    FDevice = std::move(buffer);
    return true;
}

bool TUltraStream::OpenWriteBuffer(QByteArray *target)
{
    Close();
    if (!target)
        return false;
    FWriteTarget = target;
    FWriting = true;
    FExceptionsAtOpen = std::uncaught_exceptions();
    return true;
}

bool TUltraStream::IsOpen() const
{
    return FDevice != nullptr || FWriteTarget != nullptr;
}

bool TUltraStream::Close()
{
    if (!IsOpen())
        return false;
    bool ok = true;
    if (FWriting) {
        ok = flushWriteBuffer() && !FWriteError;
        if (auto *save = qobject_cast<QSaveFile *>(FDevice.get())) {
            if (ok)
                ok = save->commit();
            else
                save->cancelWriting();
        }
    }
    reset();
    return ok;
}

void TUltraStream::SetChildrenApart(const void *owner)
{
    FChildrenApart = owner;
    FChildrenPlace = -1;
}

bool TUltraStream::LeavesChildrenApart(const void *owner)
{
    if (!owner || owner != FChildrenApart || !FWriting || !flushWriteBuffer())
        return false;
    FChildrenPlace = FWriteTarget ? FWriteTarget->size() : FDevice->pos();
    return true;
}

bool TUltraStream::flushWriteBuffer()
{
    if (FWriteUsed == 0)
        return !FWriteError;
    if (FWriteTarget) {
        appendGrowing(*FWriteTarget, FWriteBuffer.get(), FWriteUsed);
    } else if (FDevice) {
        if (FDevice->write(FWriteBuffer.get(), FWriteUsed) != FWriteUsed)
            FWriteError = true;
    }
    FWriteUsed = 0;
    return !FWriteError;
}

char *TUltraStream::writeSpace(qint64 size)
{
    if (size > kWriteChunk || (FWriteUsed + size > kWriteChunk && !flushWriteBuffer()))
        return nullptr;
    if (!FWriteBuffer)
        FWriteBuffer = std::make_unique_for_overwrite<char[]>(size_t(kWriteChunk));
    char *space = FWriteBuffer.get() + FWriteUsed;
    FWriteUsed += size;
    return space;
}

// A record is written a few bytes at a time: they are copied into the
// buffer, which goes to the file a chunk at a time.
void TUltraStream::writeBytes(const char *data, qint64 size)
{
    if (!FWriting || FWriteError || size <= 0)
        return;
    if (char *space = writeSpace(size)) {
        std::memcpy(space, data, size_t(size));
        return;
    }
    // Larger than a chunk: straight on, after what the buffer holds.
    if (!flushWriteBuffer())
        return;
    if (FWriteTarget)
        appendGrowing(*FWriteTarget, data, size);
    else if (FDevice && FDevice->write(data, size) != size)
        FWriteError = true;
}

qint64 TUltraStream::readBytes(char *data, qint64 size)
{
    if (!FDevice || FWriting || FFailed || size <= 0)
        return 0;
    // Records are read a few bytes at a time: they come from a chunk of the
    // file, not from the device each time.
    qint64 got = 0;
    while (got < size) {
        if (FReadChunkPos >= FReadChunk.size()) {
            FReadChunk.resize(kReadChunk);
            const qint64 n = FDevice->read(FReadChunk.data(), kReadChunk);
            FReadChunk.resize(n > 0 ? n : 0);
            FReadChunkPos = 0;
            if (n <= 0)
                break;
        }
        const qint64 n = qMin<qint64>(size - got, FReadChunk.size() - FReadChunkPos);
        std::memcpy(data + got, FReadChunk.constData() + FReadChunkPos, size_t(n));
        FReadChunkPos += n;
        got += n;
    }
    FReadOffset += got;
    // A record cut short: nothing after it can be trusted, and the file it
    // came from is no whole file.
    if (got < size) {
        FReadPastEnd = true;
        Fail();
    }
    return got;
}

qint64 TUltraStream::BytesLeft() const
{
    if (!FDevice || FWriting || FFailed)
        return 0;
    return qMax<qint64>(0, FReadSize - FReadOffset);
}

void TUltraStream::Fail()
{
    FFailed = true;
    if (FWriting)
        FWriteError = true;
}

bool TUltraStream::EnterNesting()
{
    if (FNesting >= MaxNesting) {
        Fail();
        return false;
    }
    ++FNesting;
    return true;
}

void TUltraStream::LeaveNesting()
{
    if (FNesting > 0)
        --FNesting;
}

template <typename T> T TUltraStream::readValue()
{
    // Most values lie whole in the chunk read last.
    if (FDevice && !FWriting && !FFailed && FReadChunk.size() - FReadChunkPos >= qint64(sizeof(T))) {
        const T value = qFromLittleEndian<T>(FReadChunk.constData() + FReadChunkPos);
        FReadChunkPos += qint64(sizeof(T));
        FReadOffset += qint64(sizeof(T));
        return value;
    }
    char bytes[sizeof(T)];
    if (readBytes(bytes, sizeof(T)) != qint64(sizeof(T)))
        return T{};
    return qFromLittleEndian<T>(bytes);
}

template <typename T> void TUltraStream::writeValue(T value)
{
    if (!FWriting || FWriteError)
        return;
    if (char *space = writeSpace(qint64(sizeof(T))))
        qToLittleEndian<T>(value, space);
}

void TUltraStream::WriteInteger(qint32 value) { writeValue<qint32>(value); }
qint32 TUltraStream::readIntegerRest() { return readValue<qint32>(); }
void TUltraStream::WriteInt64(qint64 value) { writeValue<qint64>(value); }
qint64 TUltraStream::ReadInt64() { return readValue<qint64>(); }

void TUltraStream::WriteBoolean(bool value)
{
    writeValue<quint32>(value ? 0xFFFFFFFFu : 0u);
}

bool TUltraStream::ReadBoolean()
{
    // Only the lowest byte counts.
    return (readValue<quint32>() & 0xFFu) != 0;
}

void TUltraStream::WriteDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeValue<quint64>(bits);
}

double TUltraStream::ReadDouble()
{
    const quint64 bits = readValue<quint64>();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

qsizetype TUltraStream::encodeString(QStringView value, QByteArray &bytes) const
{
    const bool references = FTextForm == tfReferences;
    bytes = references ? platform::toAnsiWithReferences(value) : platform::toAnsi(value);
    return references ? platform::ansiSafeLengthWithReferences(bytes, MaxStringBytes)
                      : platform::ansiSafeLength(bytes, MaxStringBytes);
}

void TUltraStream::WriteString(QStringView value)
{
    // Most texts of a data file are short ASCII without a "&#" to escape:
    // their bytes are their characters, copied straight into the buffer.
    const qsizetype size = value.size();
    if (size <= MaxStringBytes && FWriting && !FWriteError && QtPrivate::isAscii(value)
        && (FTextForm != tfReferences || value.indexOf(u'&') < 0 || !value.contains(u"&#"))) {
        WriteInteger(static_cast<qint32>(size));
        if (char *space = size > 0 ? writeSpace(size) : nullptr) {
            const char16_t *text = value.utf16();
            for (qsizetype i = 0; i < size; ++i)
                space[i] = char(text[i]);
        }
        return;
    }
    QByteArray bytes;
    const qsizetype n = encodeString(value, bytes);
    WriteInteger(static_cast<qint32>(n));
    writeBytes(bytes.constData(), n);
}

QByteArrayView TUltraStream::readStringBytes(QByteArray &scratch)
{
    qint32 n = ReadInteger();
    if (n <= 0)
        return {};
    n = qMin(n, MaxStringBytes);
    const auto text = [](QByteArrayView bytes) {
        const qsizetype nul = bytes.indexOf('\0');
        return nul >= 0 ? bytes.first(nul) : bytes;
    };
    // Most strings lie whole in the chunk read last: no copy of their own.
    if (FDevice && !FWriting && !FFailed && FReadChunk.size() - FReadChunkPos >= n) {
        const QByteArrayView bytes(FReadChunk.constData() + FReadChunkPos, n);
        FReadChunkPos += n;
        FReadOffset += n;
        return text(bytes);
    }
    scratch.resize(n);
    scratch.truncate(readBytes(scratch.data(), n));
    return text(scratch);
}

QString TUltraStream::ReadString()
{
    QByteArray scratch;
    const QByteArrayView bytes = readStringBytes(scratch);
    if (bytes.isNull())
        return QString();
    return FTextForm == tfReferences ? platform::fromAnsiWithReferences(bytes) : platform::fromAnsi(bytes);
}

QString TUltraStream::ReadString(QByteArrayView *storedForm)
{
    *storedForm = QByteArrayView();
    QByteArray scratch;
    const QByteArrayView bytes = readStringBytes(scratch);
    if (bytes.isNull())
        return QString();
    if (FTextForm != tfReferences)
        return platform::fromAnsi(bytes);
    bool asIs = false;
    QString text = platform::fromAnsiWithReferences(bytes, &asIs);
    // Bytes of the scratch go with it; those of the chunk stay.
    if (asIs && bytes.data() != scratch.constData())
        *storedForm = bytes;
    return text;
}

void TUltraStream::ReadString(QString &into)
{
    QByteArray scratch;
    const QByteArrayView bytes = readStringBytes(scratch);
    platform::fromAnsi(bytes, into);
    if (FTextForm == tfReferences && platform::hasReferenceMark(bytes))
        into = platform::decodeCharacterReferences(into);
}

void TUltraStream::WriteDate(QDate value)
{
    // The long date is not ASCII: its bytes are kept for the next record
    // of the same date.
    if (value != FLastDate || FTextForm != FLastDateForm || FLastDateBytes.isNull()) {
        const qsizetype n = encodeString(TUltraText::DateToText(value, false), FLastDateBytes);
        FLastDateBytes.truncate(n);
        if (FLastDateBytes.isNull())
            FLastDateBytes = QByteArray("");
        FLastDate = value;
        FLastDateForm = FTextForm;
    }
    WriteInteger(static_cast<qint32>(FLastDateBytes.size()));
    writeBytes(FLastDateBytes.constData(), FLastDateBytes.size());
}

QDate TUltraStream::ReadDate()
{
    return TUltraText::TextToDate(ReadString());
}

void TUltraStream::WriteDateTime(const QDateTime &value)
{
    // Most stored times are unset: they all write the zero date-time.
    if (!value.isValid()) {
        static const QString zero = TUltraText::DateTimeToText(QDateTime());
        WriteString(zero);
        return;
    }
    WriteString(TUltraText::DateTimeToText(value));
}

QDateTime TUltraStream::ReadDateTime()
{
    QByteArray scratch;
    const QByteArrayView bytes = readStringBytes(scratch);
    if (!FDateTimes)
        FDateTimes = std::make_unique<TDateTimes>();
    // Known by their stored bytes: a time read before costs no text.
    QHash<QByteArray, QDateTime> &known = FDateTimes->byBytes[FTextForm];
    if (const auto it = known.constFind(QByteArray::fromRawData(bytes.data(), bytes.size())); it != known.cend())
        return it.value();
    if (known.size() >= TDateTimes::MaxCount)
        known.clear();
    const QString text = bytes.isNull()                ? QString()
                         : FTextForm == tfReferences ? platform::fromAnsiWithReferences(bytes)
                                                     : platform::fromAnsi(bytes);
    return known.insert(bytes.toByteArray(), TUltraText::TextToDateTime(text)).value();
}

void TUltraStream::WriteBitmap32(const QImage *bitmap)
{
    if (!bitmap)
        return;
    const QByteArray image = platform::encodeBmp32(*bitmap);
    WriteInteger(static_cast<qint32>(image.size()));
    writeBytes(image.constData(), image.size());
}

bool TUltraStream::ReadBitmap32(QImage *bitmap)
{
    if (!bitmap)
        return false;
    const qint32 size = ReadInteger();
    if (size < 1) {
        *bitmap = QImage();
        return true;
    }
    if (size > BytesLeft()) {
        Fail();
        return false;
    }
    QByteArray bytes(size, '\0');
    if (readBytes(bytes.data(), size) != size) {
        Fail();
        return false;
    }
    if (!platform::decodeBmp(bytes, bitmap)) {
        *bitmap = QImage();
        return false;
    }
    return true;
}
