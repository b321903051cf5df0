/*
 * Reads the stream information and Vorbis comments of a FLAC file and writes changed comments
 * back. Reading and saving both start with the ID3v2 tag, because its size tells where the "fLaC"
 * marker is looked for, and then walk the metadata blocks. A read also keeps a snapshot of the
 * fields and the vendor with the file's path. Saving compares the current values with that
 * snapshot, edits only the comments that differ, rebuilds everything before the audio in memory
 * and passes it on together with the offset of the audio.
 */
#include "media/FLAC.h"

#include "media/ByteReader.h"
#include "media/FileBytes.h"
#include "media/TagFileAccess.h"

#include <QList>

namespace media {
namespace {

// The order must match TFLAC::Field, as both use the same indexes. The names must be upper case,
// because they are compared with upper-cased comment names.
constexpr std::array<const char *, TFLAC::FieldCount> Names = {
    "TITLE", "VERSION", "ALBUM", "ARTIST", "TRACKNUMBER", "ORGANIZATION", "DESCRIPTION",
    "DATE", "GENRE", "LOCATION", "COPYRIGHT", "ISRC", "PERFORMER", "LICENSE", "CONTACT",
    "COMMENT"};

constexpr int StreamInfo = 0;
constexpr int VorbisComment = 4;
// A block header holds the length in 24 bits, so a longer body could not be described.
constexpr qint64 MaxBlockLength = 0xFFFFFF;

struct Block
{
    int type = 0;
    bool last = false;
    QByteArray body;
};

struct Entry
{
    QByteArray name; // upper-cased
    // The whole comment, name and value, as found in the file; written back unchanged when its
    // field did not change, with the spelling of its name kept.
    QByteArray stored;
};

struct Comments
{
    QByteArray vendor;
    QList<Entry> items;
    bool complete = false; // every counted comment was there
};

// The metadata blocks after "fLaC"; a block whose length runs past the
// file ends the walk. audioStart receives the offset after the last block.
// A reader wants the bodies of the stream information and the comments
// only; a writer wants every body.
enum class Bodies { Wanted, All };

// False only when the marker is missing. A walk cut short still returns true, so a caller that
// needs the complete chain must check that the final block has its last flag set. With
// Bodies::Wanted the skipped blocks have empty bodies, and such a list must not be written back.
bool readBlocks(FileBytes &file, qint64 start, QList<Block> &blocks, qint64 &audioStart,
                Bodies bodies)
{
    if (file.read(start, 4) != "fLaC")
        return false;
    const qint64 size = file.size();
    qint64 pos = start + 4;
    while (pos + 4 <= size) {
        const QByteArray h = file.read(pos, 4);
        if (h.size() != 4)
            break;
        ByteReader bytes(h);
        Block block;
        // One byte holds both values: 0x84 is type 4 with the last flag set.
        block.type = bytes.u8(0) & 0x7F;
        block.last = bytes.u8(0) & 0x80;
        const qint64 length = bytes.be24(1);
        if (length > size - pos - 4)
            break;
        if (bodies == Bodies::All || block.type == StreamInfo || block.type == VorbisComment)
            block.body = file.read(pos + 4, length);
        blocks.append(block);
        pos += 4 + length;
        if (block.last)
            break;
    }
    audioStart = pos;
    return true;
}

// Lengths are little-endian here, unlike in the block headers. On a length that does not fit, the
// comments found so far are returned with complete still false: reading shows them, saving refuses
// to go on.
Comments parseComments(const QByteArray &body)
{
    Comments c;
    if (body.size() < 4)
        return c;
    ByteReader bytes(body);
    const quint32 vendorLength = bytes.le32(0);
    if (vendorLength > quint64(body.size() - 4))
        return c;
    c.vendor = body.mid(4, vendorLength);
    qsizetype pos = 4 + vendorLength;
    if (pos + 4 > body.size())
        return c;
    const quint32 count = bytes.le32(pos);
    pos += 4;
    for (quint32 i = 0; i < count; ++i) {
        if (pos + 4 > body.size())
            return c;
        const quint32 length = bytes.le32(pos);
        if (length > quint64(body.size() - pos - 4))
            return c;
        Entry comment;
        comment.stored = body.mid(pos + 4, length);
        const qsizetype eq = comment.stored.indexOf('=');
        // A comment without '=' is named by its whole text; ReadFromFile takes no value from it.
        comment.name = (eq >= 0 ? comment.stored.left(eq) : comment.stored).toUpper();
        c.items.append(comment);
        pos += 4 + length;
    }
    c.complete = true;
    return c;
}

int fieldIndex(const QByteArray &upperName)
{
    for (int i = 0; i < TFLAC::FieldCount; ++i)
        if (upperName == Names[i])
            return i;
    return -1;
}

// Type 4, last, with a length of 40 gives the bytes 84 00 00 28.
QByteArray blockHeader(int type, bool last, qint64 length)
{
    QByteArray h(1, static_cast<char>((last ? 0x80 : 0) | type));
    appendBigEndian(h, quint32(length), 3);
    return h;
}

} // namespace

QString TFLAC::FieldName(int index)
{
    return index >= 0 && index < FieldCount ? QString::fromLatin1(Names[index]) : QString();
}

TFLAC::TFLAC()
{
    ClearFields();
}

// Leaves the snapshot of the last read alone. Saving to the same file afterwards therefore removes
// the comments of the fields that had a value.
void TFLAC::ClearFields()
{
    Exists = false;
    Channels = 0;
    SampleRate = 0;
    BitsPerSample = 0;
    BitRate = 0;
    FileLength = 0;
    Samples = 0;
    VendorString.clear();
    TagExists = false;
    m_fields.fill(QString());
}

QString TFLAC::GetField(int index) const
{
    return index >= 0 && index < FieldCount ? m_fields[index] : QString();
}

void TFLAC::SetField(int index, const QString &text)
{
    if (index >= 0 && index < FieldCount)
        m_fields[index] = text;
}

bool TFLAC::IsValid() const
{
    // Also guards the division in GetDuration; a stream whose sample count is given as 0 has no
    // duration.
    return Exists && Channels > 0 && SampleRate > 0 && BitsPerSample > 0 && Samples > 0;
}

double TFLAC::GetDuration() const
{
    return IsValid() ? double(Samples) / SampleRate : 0;
}

bool TFLAC::ReadFromFile(const QString &fileName)
{
    FileBytes file(fileName);
    return ReadFromFile(file);
}

bool TFLAC::ReadFromFile(FileBytes &file)
{
    ClearFields();
    // Cleared before the open is checked, so a failed read leaves no snapshot that a later save
    // could compare with.
    m_readFile.clear();
    m_id3v1.ReadFromFile(file);
    m_id3v2.ReadFromFile(file);
    if (!file.isOpen())
        return false;
    FileLength = file.size();

    QList<Block> blocks;
    qint64 audioStart = 0;
    Exists = readBlocks(file, m_id3v2.Size, blocks, audioStart, Bodies::Wanted);
    bool commentsSeen = false;
    for (const Block &block : blocks) {
        // The packed values fill bytes 10 to 17, hence the 18. For bytes starting 0A C4 42 F0 the
        // top 20 bits are 0x0AC44 = 44100 Hz, the next three hold 1 for 2 channels, and the next
        // five hold 15 for 16 bits.
        if (block.type == StreamInfo && block.body.size() >= 18 && SampleRate == 0) {
            // 20 bits of sample rate, 3 of channels - 1, 5 of bits - 1, 36 of samples.
            const quint64 packed = ByteReader(block.body).be64(10);
            SampleRate = qint32(packed >> 44);
            Channels = quint8(((packed >> 41) & 7) + 1);
            BitsPerSample = quint8(((packed >> 36) & 31) + 1);
            Samples = qint64(packed & 0xFFFFFFFFFull);
        } else if (block.type == VorbisComment && !commentsSeen) {
            commentsSeen = true;
            const Comments c = parseComments(block.body);
            VendorString = QString::fromUtf8(c.vendor);
            TagExists = !c.items.isEmpty();
            for (const Entry &comment : c.items) {
                const int index = fieldIndex(comment.name);
                // The first comment of a name is the field's value.
                if (index >= 0 && m_fields[index].isEmpty()) {
                    const qsizetype eq = comment.stored.indexOf('=');
                    if (eq >= 0)
                        m_fields[index] = QString::fromUtf8(comment.stored.mid(eq + 1));
                }
            }
        }
    }
    const double duration = GetDuration();
    // An average over the whole file, tags and pictures included. Adding 500 rounds to the nearest
    // kbit: 900600 bit/s gives 901.
    if (duration > 0)
        BitRate = qint32((double(FileLength) * 8 / duration + 500) / 1000);
    m_readFile = file.path();
    m_readFields = m_fields;
    m_readVendor = VendorString;
    return true;
}

bool TFLAC::SaveToFile(const QString &fileName, const QString &newName)
{
    const QString target = newName.isEmpty() ? fileName : newName;
    FileBytes file;
    TID3v2 id3;
    if (!file.open(fileName) || !id3.ReadFromFile(file))
        return false;
    QList<Block> blocks;
    qint64 audioStart = 0;
    // A walk that never met the last block means a damaged file: leave it be.
    if (!readBlocks(file, id3.Size, blocks, audioStart, Bodies::All) || blocks.isEmpty()
        || blocks.first().type != StreamInfo || !blocks.last().last)
        return false;

    // For a file other than the one last read, everything is compared with empty text: fields with
    // a value are written, and empty ones leave the file's own comments in place.
    const bool sameFile = m_readFile == fileName;
    const auto &before = sameFile ? m_readFields : std::array<QString, FieldCount>();
    const QString beforeVendor = sameFile ? m_readVendor : QString();

    qsizetype commentBlock = -1;
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (blocks[i].type == VorbisComment) {
            commentBlock = i;
            break;
        }
    Comments c;
    if (commentBlock >= 0) {
        c = parseComments(blocks[commentBlock].body);
        if (!c.complete)
            return false; // a damaged block would lose comments on rewrite
    }
    if (VendorString != beforeVendor)
        c.vendor = VendorString.toUtf8();
    for (int i = 0; i < FieldCount; ++i) {
        if (m_fields[i] == before[i])
            continue;
        // Removes every comment of this name, going backwards so that the remaining indexes stay
        // right and at ends on the first position. Setting the artist to C in ARTIST=A, TITLE=x,
        // ARTIST=B gives ARTIST=C, TITLE=x.
        qsizetype at = -1;
        for (qsizetype k = c.items.size() - 1; k >= 0; --k)
            if (c.items[k].name == Names[i]) {
                c.items.removeAt(k);
                at = k;
            }
        // A field that trims to nothing is a deletion: its old comments are gone and no new one is
        // added.
        if (tagfile::trimLowCodes(m_fields[i]).isEmpty())
            continue;
        Entry comment;
        comment.name = Names[i];
        comment.stored = QByteArray(Names[i]) + '=' + m_fields[i].toUtf8();
        c.items.insert(at >= 0 ? at : c.items.size(), comment);
    }

    {
        QByteArray body;
        appendLe32(body, quint32(c.vendor.size()));
        body += c.vendor;
        appendLe32(body, quint32(c.items.size()));
        for (const Entry &comment : c.items) {
            appendLe32(body, quint32(comment.stored.size()));
            body += comment.stored;
        }
        if (body.size() > MaxBlockLength)
            return false;
        if (commentBlock >= 0) {
            blocks[commentBlock].body = body;
        } else if (!c.items.isEmpty()) {
            // A file without comments gets a block right after the stream information.
            Block block;
            block.type = VorbisComment;
            block.body = body;
            // The new block takes over the last flag before it is cleared on the stream
            // information; otherwise a file with that single block would have no last block.
            block.last = blocks.first().last;
            blocks.first().last = false;
            blocks.insert(1, block);
        }
    }

    // The ID3v2 tag in front of the marker is carried over as it is; a short read stops the save
    // before anything is written.
    QByteArray head = file.read(0, id3.Size);
    if (head.size() != id3.Size)
        return false;
    head += "fLaC";
    for (const Block &block : blocks)
        head += blockHeader(block.type, block.last, block.body.size()) + block.body;
    // Closed before the writer runs, since target may be this very file.
    file.close();
    if (!tagfile::writeHeadAndRest(fileName, audioStart, head, target))
        return false;

    TagExists = !c.items.isEmpty();
    // After writing a copy the snapshot stays, because the original still holds the old comments
    // and a later save to it must still see the differences.
    if (target == fileName) {
        m_readFile = fileName;
        m_readFields = m_fields;
        m_readVendor = VendorString;
    }
    return true;
}

} // namespace media
