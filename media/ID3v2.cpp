/*
 * Reads and rewrites the frame-based tag at the start of a file, in versions 2.2, 2.3 and 2.4.
 * Reading goes from readTag through parseFrames to a list of frames, whose texts are sorted into
 * slots and then into the public fields; a snapshot of these fields is kept with the file's path.
 * Saving parses the file again with its frames in stored form, compares the fields with the
 * snapshot and replaces frames only for fields that differ. Frames nobody changed are thus written
 * back byte for byte, including kinds this code does not interpret.
 */
#include "media/ID3v2.h"

#include "media/ByteReader.h"
#include "media/FileBytes.h"
#include "media/ID3v1.h"
#include "media/TagFileAccess.h"
#include "platform/CodePage.h"

#include <QList>

#include <algorithm>
#include <array>
#include <functional>

namespace media {
namespace {

using tagfile::trimLowCodes;

constexpr int HeaderSize = 10;
constexpr qsizetype SlotBytes = 250; // bytes of a frame that a slot takes

// The values index SlotTable, so both must keep the same order. The slots ending in 2 are
// fallbacks, used when the main slot is empty.
enum Slot {
    slTitle, slArtist, slAlbum, slTrack, slYear, slGenre, slComment, slComposer,
    slEncoder, slCopyright, slLanguage, slLink, slYear2, slArtist2, slTitle2, slAlbum2,
    SlotCount
};

struct SlotIds
{
    const char *v3; // ID3v2.3 and 2.4
    const char *v2; // ID3v2.2
};

constexpr std::array<SlotIds, SlotCount> SlotTable = {{
    {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TRCK", "TRK"},
    {"TYER", "TYE"}, {"TCON", "TCO"}, {"COMM", "COM"}, {"TCOM", "TCM"},
    {"TENC", "TEN"}, {"TCOP", "TCR"}, {"TLAN", "TLA"}, {"WXXX", "WXX"},
    {"TDRC", "TOR"}, {"TOPE", "TOA"}, {"TIT1", "TT1"}, {"TOAL", "TOT"},
}};

QByteArray slotId(int version, int slot)
{
    return version == 2 ? SlotTable[slot].v2 : SlotTable[slot].v3;
}

// Undoes unsynchronisation: every 0xFF 0x00 pair loses its 0x00.
QByteArray resync(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        out.append(in[i]);
        // Only the one zero after 0xFF goes: FF 00 00 gives FF 00, and FF 00 E0 gives FF E0. A
        // 0xFF as the last byte stays as it is.
        if (static_cast<unsigned char>(in[i]) == 0xFF && i + 1 < in.size() && in[i + 1] == '\0')
            ++i;
    }
    return out;
}

// Frames parsed for a reader have no stored bytes, and frames made by replaceFrames have only id
// and stored. A save must therefore start from frames parsed with Frames::All.
struct Frame
{
    QByteArray id;
    int slot = -1;      // the text slot the id belongs to
    QByteArray stored;  // header and data as found, written back unchanged
    QByteArray payload; // data with flags undone; empty when unusable
    bool usable = false;
};

// The size covers the header, the frames, any padding and the footer. It is 0 when the header
// claims more bytes than the file has.
struct Tag
{
    bool exists = false;
    int version = 0;
    qint64 size = 0;
    QList<Frame> frames;
};

int slotOf(int version, QByteArrayView id)
{
    for (int s = 0; s < SlotCount; ++s)
        if (id == QByteArrayView(version == 2 ? SlotTable[s].v2 : SlotTable[s].v3))
            return s;
    return -1;
}

// The frames of the tag body. A reader wants the frames of the text slots
// only; a writer wants every frame, with its bytes as stored.
enum class Frames { OfSlots, All };

void parseFrames(Tag &tag, int flags, QByteArray body, Frames wanted)
{
    const int v = tag.version;
    // Up to version 2.3 the scheme covers the whole body, frame headers included, so it is undone
    // before any size or position is read. Version 2.4 applies it frame by frame, further down.
    if (v < 4 && (flags & 0x80))
        body = resync(body);
    qsizetype pos = 0;
    if (v == 2 && (flags & 0x40))
        return; // compressed ID3v2.2 tags have no defined scheme
    ByteReader bytes(body);
    // The size in a 2.3 extended header leaves out its own four bytes, the one in 2.4 includes
    // them: a stored 6 in version 2.3 puts the first frame at 10. A size beyond the body is held
    // to its end, so that no frame is parsed.
    if (v >= 3 && (flags & 0x40) && body.size() >= 4) {
        const qint64 ext = v == 3 ? qint64(bytes.be32(0)) + 4 : qint64(bytes.syncSafe32(0));
        pos = ext <= body.size() ? ext : body.size();
    }
    const qsizetype headerLen = v == 2 ? 6 : 10;
    while (pos + headerLen <= body.size()) {
        // Frame ids start with a capital letter; anything else, normally a zero byte, is padding
        // and ends the list.
        const char first = body[pos];
        if (first < 'A' || first > 'Z')
            break;
        const QByteArrayView id = QByteArrayView(body).sliced(pos, v == 2 ? 3 : 4);
        // The size field differs by version: three plain bytes, four plain bytes, or four bytes of
        // seven bits each.
        const qint64 size = v == 2 ? bytes.be24(pos + 3)
                                   : v == 3 ? bytes.be32(pos + 4) : bytes.syncSafe32(pos + 4);
        // With a 100-byte body and a 2.3 frame at 60, 30 bytes are left for data: a size of 30 is
        // accepted, 31 ends the parse. The slices below rely on this check.
        if (size > body.size() - pos - headerLen)
            break;
        const qsizetype start = pos;
        // Moved on before the slot test, so that a skipped frame does not stop the loop at the
        // same place.
        pos += headerLen + size;
        const int slot = slotOf(v, id);
        if (slot < 0 && wanted == Frames::OfSlots)
            continue;
        Frame frame;
        frame.id = id.toByteArray();
        frame.slot = slot;
        const quint16 fflags = v == 2 ? 0 : bytes.be16(start + 8);
        // Copied for a writer only, which spares a reader the copy.
        if (wanted == Frames::All)
            frame.stored = body.mid(start, headerLen + size);
        QByteArray data = body.mid(start + headerLen, size);
        frame.usable = true;
        if (v == 3) {
            if (fflags & 0x00C0) // compressed or encrypted
                frame.usable = false;
            else if (fflags & 0x0020)
                data.remove(0, 1);
        } else if (v == 4) {
            if (fflags & 0x000C) {
                frame.usable = false;
            } else {
                // The extra bytes go in the order in which they stand: one for the group, then
                // four for the data length. With both flags set five bytes are removed, and only
                // the remaining data is resynchronised.
                if (fflags & 0x0040)
                    data.remove(0, 1);
                if (fflags & 0x0001)
                    data.remove(0, 4);
                if ((fflags & 0x0002) || (flags & 0x80))
                    data = resync(data);
            }
        }
        // A compressed or encrypted frame is still appended, with an empty payload, so that a
        // writer can copy its stored bytes.
        if (frame.usable)
            frame.payload = data;
        tag.frames.append(frame);
    }
}

// The whole tag of these header bytes: header, frames and footer.
qint64 tagSize(QByteArrayView header)
{
    // The size in the header leaves out header and footer. The bytes 00 00 02 01 say 2 * 128 + 1 =
    // 257, so the tag takes 267 bytes, or 277 with a 2.4 footer.
    const bool footer = header[3] == 4 && (header[5] & 0x10);
    return qint64(ByteReader(header).syncSafe32(6)) + HeaderSize + (footer ? HeaderSize : 0);
}

// Reads the header and the frames. False when the 10 header bytes could
// not be read.
bool readTag(FileBytes &file, Tag &tag, Frames wanted)
{
    const QByteArray header = file.read(0, HeaderSize);
    if (header.size() < HeaderSize)
        return false;
    if (!header.startsWith("ID3"))
        return true;
    tag.exists = true;
    tag.version = static_cast<unsigned char>(header[3]);
    const int flags = static_cast<unsigned char>(header[5]);
    const bool footer = tag.version == 4 && (flags & 0x10);
    tag.size = tagSize(header);
    // Size 0 stops the parse below, so a tag that claims more than the file holds is reported as
    // existing, but without frames.
    if (tag.size > file.size())
        tag.size = 0;
    if (tag.version < 2 || tag.version > 4 || tag.size == 0)
        return true;
    const qint64 bodySize = tag.size - HeaderSize - (footer ? HeaderSize : 0);
    parseFrames(tag, flags, file.read(HeaderSize, bodySize), wanted);
    return true;
}

// One string of the given text encoding; rest receives what follows its
// terminator (nothing when there is none). cut: bytes end where the slot cut
// the frame off.
QString takeString(int encoding, QByteArrayView bytes, QByteArrayView *rest = nullptr,
                   bool cut = false)
{
    const bool wide = encoding == 1 || encoding == 2;
    qsizetype end = bytes.size();
    qsizetype next = bytes.size();
    if (wide) {
        // Steps by whole two-byte units. In 41 00 00 42 the two zeros belong to different
        // characters and do not end the text.
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == '\0' && bytes[i + 1] == '\0') {
                end = i;
                next = i + 2;
                break;
            }
    } else {
        const qsizetype zero = bytes.indexOf('\0');
        if (zero >= 0) {
            end = zero;
            next = zero + 1;
        }
    }
    if (rest)
        *rest = bytes.sliced(next);
    QByteArrayView text = bytes.first(end);
    switch (encoding) {
    case 1:
    case 2: {
        // Encoding 2 is big-endian and encoding 1 without a byte-order mark is read as
        // little-endian. A mark, when present, overrides either and is not part of the text.
        bool bigEndianText = encoding == 2;
        if (text.size() >= 2) {
            const auto b0 = static_cast<unsigned char>(text[0]);
            const auto b1 = static_cast<unsigned char>(text[1]);
            if (b0 == 0xFF && b1 == 0xFE) {
                bigEndianText = false;
                text = text.sliced(2);
            } else if (b0 == 0xFE && b1 == 0xFF) {
                bigEndianText = true;
                text = text.sliced(2);
            }
        }
        // The division drops an odd last byte, as a cut in the middle of a character leaves one.
        QString s(text.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i) {
            const auto hi = static_cast<unsigned char>(text[2 * i + (bigEndianText ? 0 : 1)]);
            const auto lo = static_cast<unsigned char>(text[2 * i + (bigEndianText ? 1 : 0)]);
            s[i] = QChar(static_cast<char16_t>((hi << 8) | lo));
        }
        return s;
    }
    case 3:
        return tagfile::decodeUtf8Prefix(text);
    default:
        // The cut matters only when no terminator was found; a text that ended before the cut is
        // complete.
        return cut && end == bytes.size() ? tagfile::decodeCutAnsiText(text)
                                          : tagfile::decodeAnsiText(text);
    }
}

// The bytes of a frame that a slot takes.
QByteArrayView slotBytes(const Frame &frame)
{
    // The limit includes the encoding byte, so 249 bytes remain for text. In UTF-16 with a
    // byte-order mark that is 247 bytes after the mark, or 123 characters. It limits what is shown
    // in the fields, not the stored frame.
    return QByteArrayView(frame.payload).first(std::min(frame.payload.size(), SlotBytes));
}

QString frameText(const Frame &frame)
{
    const QByteArrayView data = slotBytes(frame);
    if (data.isEmpty())
        return {};
    const bool cut = frame.payload.size() > SlotBytes;
    return trimLowCodes(takeString(static_cast<unsigned char>(data[0]), data.sliced(1), nullptr, cut));
}

// COMM: encoding, language, description, text. WXXX: encoding, description, URL.
bool describedFrame(const Frame &frame, bool isComment, QString *description, QString *value)
{
    const QByteArrayView data = slotBytes(frame);
    // The four bytes are the encoding and a three-letter language code; a link has no language.
    const qsizetype skip = isComment ? 4 : 1;
    if (data.size() < skip)
        return false;
    const int encoding = static_cast<unsigned char>(data[0]);
    const bool cut = frame.payload.size() > SlotBytes;
    // The description is taken first and leaves the value in rest. Without a terminator everything
    // counts as description and the value is empty. The address of a link is Latin-1 whatever the
    // encoding of its description.
    QByteArrayView rest;
    *description = takeString(encoding, data.sliced(skip), &rest);
    *value = trimLowCodes(isComment ? takeString(encoding, rest, nullptr, cut) : QString::fromLatin1(rest));
    return true;
}

bool isDigits(const QString &text)
{
    // An empty text is no number, which keeps "()" from counting as a genre reference.
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

// "(17)Rock" gives "Rock"; "(17)" alone and "17" give the name of genre 17.
QString genreText(const QString &text)
{
    QString rest = text;
    QString firstRef;
    // Strips the leading references and remembers the first. "(4)Eurodisco" gives "Eurodisco",
    // "(4)(17)" gives the name of genre 4, "Disco". A doubled parenthesis starts ordinary text and
    // ends the loop.
    while (rest.startsWith(u'(') && !rest.startsWith(u"((")) {
        const qsizetype close = rest.indexOf(u')');
        if (close < 0)
            break;
        const QString ref = rest.mid(1, close - 1);
        if (!isDigits(ref) && ref != u"RX" && ref != u"CR")
            break;
        if (firstRef.isEmpty())
            firstRef = ref;
        rest = rest.mid(close + 1);
    }
    rest = trimLowCodes(rest);
    if (rest.isEmpty() && firstRef.isEmpty())
        return {};
    if (rest.isEmpty())
        rest = firstRef;
    if (rest == u"RX")
        return QStringLiteral("Remix");
    if (rest == u"CR")
        return QStringLiteral("Cover");
    // The length test comes before toInt, so that a long row of digits stays text. A number
    // without a name, such as "200", is returned as it stands.
    if (isDigits(rest) && rest.size() <= 3 && rest.toInt() < TID3v1::GenreCount)
        return TID3v1::GenreName(rest.toInt());
    return rest;
}

quint8 trackNumber(const QString &text)
{
    // The text may also give the total: "7/12" yields 7. A text that is no number yields 0, which
    // means no track.
    const qsizetype slash = text.indexOf(u'/');
    bool ok = false;
    const int n = trimLowCodes(slash >= 0 ? text.left(slash) : text).toInt(&ok);
    return ok ? static_cast<quint8>(n) : 0;
}

QByteArray frameBytes(int version, const QByteArray &id, const QByteArray &payload)
{
    QByteArray frame = id;
    // A payload of 200 bytes has the size 00 00 C8 in version 2.2, 00 00 00 C8 in 2.3 and 00 00 01
    // 48 in 2.4, where each byte holds seven bits (128 + 72). The two zero bytes after it are the
    // frame flags, which 2.2 does not have.
    if (version == 2) {
        appendBigEndian(frame, quint32(payload.size()), 3);
    } else {
        if (version == 4)
            appendSyncSafe32(frame, quint32(payload.size()));
        else
            appendBigEndian(frame, quint32(payload.size()), 4);
        frame.append(2, '\0');
    }
    return frame + payload;
}

// Text as other programs read it: all ASCII stays ISO-8859-1 (encoding 0);
// any other text is UTF-8 (3) in an ID3v2.4 tag and UTF-16 with a byte-order
// mark (1) in the versions before, which know no UTF-8.
int textEncoding(int version, const QString &text)
{
    if (tagfile::isAscii(text))
        return 0;
    return version == 4 ? 3 : 1;
}

// The text and its terminator when terminated.
QByteArray encodedText(int encoding, const QString &text, bool terminated = false)
{
    switch (encoding) {
    case 1: {
        // The mark is written even for an empty text, so an empty terminated description is FF FE
        // 00 00. takeString drops the mark and returns an empty string, which is how a later save
        // recognises this comment as one without description.
        QByteArray out("\xFF\xFE", 2);
        for (QChar c : text) {
            out.append(static_cast<char>(c.unicode() & 0xFF));
            out.append(static_cast<char>(c.unicode() >> 8));
        }
        return terminated ? out.append(2, '\0') : out;
    }
    case 3: {
        QByteArray out = text.toUtf8();
        return terminated ? out.append('\0') : out;
    }
    default: {
        QByteArray out = text.toLatin1();
        return terminated ? out.append('\0') : out;
    }
    }
}

QByteArray textPayload(int version, const QString &text)
{
    const int encoding = textEncoding(version, text);
    return char(encoding) + encodedText(encoding, text);
}

// Encoding, language, an empty description, the text.
QByteArray commentPayload(int version, const QString &text)
{
    const int encoding = textEncoding(version, text);
    return char(encoding) + QByteArray("eng") + encodedText(encoding, QString(), true) + encodedText(encoding, text);
}

QByteArray linkPayload(const QString &url)
{
    // The two zeros are encoding 0 and the terminator of an empty description.
    return QByteArray(2, '\0') + platform::toAnsi(url);
}

// Replaces the frames that match with one new frame (none when payload is
// empty), placed where the first of them stood.
void replaceFrames(QList<Frame> &frames, const std::function<bool(const Frame &)> &matches,
                   int version, const QByteArray &id, const QByteArray &payload)
{
    qsizetype at = -1;
    // Runs backwards, so that a removal does not shift the frames still to be visited, and ends
    // with the position of the first match. With matches at 1 and 3 of four frames, the new frame
    // goes to 1.
    for (qsizetype i = frames.size() - 1; i >= 0; --i)
        if (matches(frames[i])) {
            frames.removeAt(i);
            at = i;
        }
    // An empty payload means that the field was cleared: the old frames are gone and nothing takes
    // their place.
    if (payload.isEmpty())
        return;
    Frame frame;
    frame.id = id;
    frame.stored = frameBytes(version, id, payload);
    frames.insert(at >= 0 ? at : frames.size(), frame);
}

} // namespace

TID3v2::TID3v2()
{
    ClearFields();
}

void TID3v2::ClearFields()
{
    Exists = false;
    VersionID = 0;
    Size = 0;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Genre.clear();
    Comment.clear();
    Composer.clear();
    Encoder.clear();
    Copyright.clear();
    Language.clear();
    Link.clear();
    Track = 0;
}

TID3v2::Texts TID3v2::current() const
{
    // Filled by position, so the order here has to follow the members of Texts.
    return {Title, Artist, Album, Year, Genre, Comment, Composer, Encoder, Copyright,
            Language, Link, Track};
}

qint64 TID3v2::TagSizeAt(QByteArrayView header)
{
    // For callers that hold only the first bytes of a file: 0 means that no tag starts here. A
    // revision of 0xFF or a size byte with its top bit set cannot occur in a valid header, so
    // chance matches on "ID3" are turned down.
    if (header.size() < HeaderSize || !header.startsWith("ID3"))
        return 0;
    const auto version = static_cast<unsigned char>(header[3]);
    if (version < 2 || version > 4 || static_cast<unsigned char>(header[4]) == 0xFF)
        return 0;
    for (int i = 6; i < HeaderSize; ++i)
        if (static_cast<unsigned char>(header[i]) >= 0x80)
            return 0;
    return tagSize(header);
}

bool TID3v2::ReadFromFile(const QString &fileName)
{
    FileBytes file(fileName);
    return ReadFromFile(file);
}

bool TID3v2::ReadFromFile(FileBytes &file)
{
    ClearFields();
    // The snapshot goes first, so that after a failed read a save does not compare with the texts
    // of an earlier one.
    m_readFile.clear();
    m_read = {};
    Tag tag;
    if (!readTag(file, tag, Frames::OfSlots))
        return false;
    Exists = tag.exists;
    VersionID = static_cast<quint8>(tag.version);
    Size = tag.size;

    std::array<QString, SlotCount> slotTexts;
    std::array<bool, 2> describedEmpty = {false, false}; // comment, link
    // When several plain text frames belong to one slot, the last usable one wins.
    for (const Frame &frame : tag.frames) {
        const int s = frame.slot;
        if (!frame.usable || s < 0)
            continue;
        if (s == slComment || s == slLink) {
            QString description, value;
            if (!describedFrame(frame, s == slComment, &description, &value))
                continue;
            // A frame without description is the comment or link proper;
            // others (player data) count only when there is none.
            bool &proper = describedEmpty[s == slComment ? 0 : 1];
            // Once a frame without description was seen, those with one are ignored, wherever they
            // stand. Among several with a description the last one wins.
            if (description.isEmpty()) {
                slotTexts[s] = value;
                proper = true;
            } else if (!proper) {
                slotTexts[s] = value;
            }
        } else {
            slotTexts[s] = frameText(frame);
        }
    }

    // The fallback slot counts only when the main one gave no text, here TIT1 for TIT2.
    Title = slotTexts[slTitle].isEmpty() ? slotTexts[slTitle2] : slotTexts[slTitle];
    Artist = slotTexts[slArtist].isEmpty() ? slotTexts[slArtist2] : slotTexts[slArtist];
    Album = slotTexts[slAlbum].isEmpty() ? slotTexts[slAlbum2] : slotTexts[slAlbum];
    Track = trackNumber(slotTexts[slTrack]);
    // TDRC can hold a full timestamp, of which the year is the first four characters: "2004-05-01"
    // gives "2004".
    Year = slotTexts[slYear].isEmpty() ? slotTexts[slYear2].left(4) : slotTexts[slYear];
    Genre = genreText(slotTexts[slGenre]);
    Comment = slotTexts[slComment];
    Composer = slotTexts[slComposer];
    Encoder = slotTexts[slEncoder];
    Copyright = slotTexts[slCopyright];
    Language = slotTexts[slLanguage];
    Link = slotTexts[slLink];

    m_readFile = file.path();
    // Taken after the fields are final, since a save treats every difference from it as an edit.
    m_read = current();
    return true;
}

bool TID3v2::SaveToFile(const QString &fileName)
{
    Tag tag;
    {
        // The inner block closes the file before it is rewritten below.
        FileBytes file;
        if (!file.open(fileName) || !readTag(file, tag, Frames::All))
            return false;
    }
    // Frames are kept in the version in which they were found, because their stored bytes fit only
    // that version. Without a usable old tag a new one of version 2.3 is started.
    const bool keepOld = tag.exists && tag.version >= 2 && tag.version <= 4 && tag.size > 0;
    const int version = keepOld ? tag.version : 3;
    QList<Frame> frames = keepOld ? tag.frames : QList<Frame>();

    const Texts now = current();
    // For a file other than the one last read the comparison is with empty texts: each field that
    // has a text is written, and an empty field leaves the frame of the target file alone.
    const Texts before = m_readFile == fileName ? m_read : Texts();

    auto setText = [&](int slot, const QString &was, const QString &text) {
        // An unchanged field keeps its stored frame, so a text longer than the slot limit is not
        // shortened by saving another field.
        if (was == text)
            return;
        QByteArray id = slotId(version, slot);
        std::function<bool(const Frame &)> matches = [&](const Frame &f) { return f.id == id; };
        if (slot == slYear && version >= 3) {
            // ID3v2.4 keeps the year in TDRC, 2.3 in TYER; either frame in a
            // tag of the other version is the old year too, or it would
            // shadow the new one.
            if (version == 4)
                id = "TDRC";
            matches = [](const Frame &f) { return f.id == "TDRC" || f.id == "TYER"; };
        }
        replaceFrames(frames, matches, version, id, text.isEmpty() ? QByteArray() : textPayload(version, text));
    };
    // Comment and link frames carry a description; only the one without
    // description is ours to replace.
    auto setDescribed = [&](int slot, const QString &was, const QString &text) {
        if (was == text)
            return;
        const QByteArray id = slotId(version, slot);
        const bool isComment = slot == slComment;
        // A frame that cannot be decoded does not match, as its description is unknown, and so
        // stays in the tag.
        auto matches = [&](const Frame &f) {
            QString description, value;
            return f.id == id && f.usable && describedFrame(f, isComment, &description, &value)
                   && description.isEmpty();
        };
        QByteArray payload;
        if (!text.isEmpty())
            payload = isComment ? commentPayload(version, text) : linkPayload(text);
        replaceFrames(frames, matches, version, id, payload);
    };

    setText(slTitle, before.title, now.title);
    setText(slArtist, before.artist, now.artist);
    setText(slAlbum, before.album, now.album);
    // This test is needed because track 0 is passed as an empty text: 0 before and 0 now would
    // compare as "0" and "" and remove a track frame whose text was no number. Going from 5 to 0
    // removes the frame on purpose.
    if (before.track != now.track)
        setText(slTrack, QString::number(before.track),
                now.track ? QString::number(now.track) : QString());
    setText(slYear, before.year, now.year);
    setText(slGenre, before.genre, now.genre);
    setDescribed(slComment, before.comment, now.comment);
    setText(slComposer, before.composer, now.composer);
    setText(slEncoder, before.encoder, now.encoder);
    setText(slCopyright, before.copyright, now.copyright);
    setText(slLanguage, before.language, now.language);
    setDescribed(slLink, before.link, now.link);

    QByteArray body;
    for (const Frame &frame : frames)
        body += frame.stored;
    // Four bytes of seven bits hold 28 bits, so the largest body is 268,435,455 bytes. The test
    // comes before any writing and leaves the file as it was.
    if (body.size() >= (1 << 28))
        return false; // beyond what a sync-safe size can say
    QByteArray head;
    // Without frames no header is written either: clearing the last field removes the whole tag.
    if (!body.isEmpty()) {
        head = QByteArray("ID3", 3);
        head.append(static_cast<char>(version));
        head.append(2, '\0'); // revision, flags
        appendSyncSafe32(head, quint32(body.size()));
        head += body;
    }
    // The length passed is that of the whole old tag, so that the new head takes its place; with
    // no old tag it is 0.
    if (!tagfile::writeHeadAndRest(fileName, tag.exists ? tag.size : 0, head, fileName))
        return false;

    // State and snapshot change only after a successful write. After a failure the same
    // differences are still there for another try, and after a success a second save finds nothing
    // to replace.
    Exists = !head.isEmpty();
    VersionID = Exists ? version : 0;
    Size = head.size();
    m_readFile = fileName;
    m_read = now;
    return true;
}

void TID3v2::SetTitle(const QString &text)
{
    // Trimmed like the texts that frameText returns, so that a title differing only in the blanks
    // trimmed there does not count as an edit. The file changes only with SaveToFile.
    Title = trimLowCodes(text);
}

void TID3v2::SetArtist(const QString &text)
{
    Artist = trimLowCodes(text);
}

void TID3v2::SetAlbum(const QString &text)
{
    Album = trimLowCodes(text);
}

void TID3v2::SetYear(const QString &text)
{
    Year = trimLowCodes(text);
}

void TID3v2::SetGenre(const QString &text)
{
    Genre = trimLowCodes(text);
}

} // namespace media
