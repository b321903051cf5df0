/*
 * Reads the header of an ASF file into memory as a list of objects, takes the tag texts and stream
 * figures from it, and writes changed texts back. ReadHeader fills m_objects, m_headerStart and
 * m_headerEnd, which the other steps depend on. ReadFromFile goes on to decode the objects into
 * the public values. SaveToFile loads the header again, replaces the bodies of the two text
 * objects in m_objects, and joins the rebuilt header to the file's bytes from m_headerEnd on.
 */
#include "media/WMA.h"

#include "media/ByteReader.h"
#include "media/FileBytes.h"
#include "media/TagFileAccess.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// 16 bytes of GUID, 8 of header size, 4 of object count, and 2 more that buildHeader copies
// through unchanged.
constexpr qint64 kHeaderStartSize = 30;
constexpr qint64 kObjectHeadSize = 24; // GUID and 64-bit size
constexpr int kMaxTextChars = 51200;

constexpr const char *kHeaderGuid = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
constexpr const char *kFilePropertiesGuid = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
constexpr const char *kStreamPropertiesGuid = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
constexpr const char *kContentDescriptionGuid = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
constexpr const char *kExtendedContentGuid = "D2D0A440-E307-11D2-97F0-00A0C95EA850";
constexpr const char *kAudioMediaGuid = "F8699E40-5B4D-11CF-A8FD-00805F5C442B";

enum ValueType : quint16 { vtText = 0, vtBytes = 1, vtBool = 2, vtDword = 3, vtQword = 4, vtWord = 5 };

// A GUID in the order ASF stores it: the first three fields little-endian.
QByteArray guidBytes(const char *text)
{
    // toRfc4122 gives the bytes in the order they are printed, so 75B22630-668E-11CF becomes 30 26
    // B2 75 8E 66 CF 11. The last eight bytes keep their order.
    QByteArray b = QUuid(QString::fromLatin1(text)).toRfc4122();
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.begin() + 6);
    std::reverse(b.begin() + 6, b.begin() + 8);
    return b;
}

// UTF-16LE bytes up to the first zero character, at most kMaxTextChars.
QString fromUtf16(const QByteArray &bytes)
{
    // The division drops an odd last byte: 7 bytes give 3 characters.
    const qsizetype chars = std::min<qsizetype>(bytes.size() / 2, kMaxTextChars);
    QString text(chars, Qt::Uninitialized);
    ByteReader reader(bytes);
    qsizetype n = 0;
    for (; n < chars; ++n) {
        const quint16 c = reader.le16(n * 2);
        if (c == 0)
            break;
        text[n] = QChar(c);
    }
    text.truncate(n);
    return text;
}

// UTF-16LE with its terminating zero, cut so that its length fits maxBytes.
QByteArray toUtf16(const QString &text, qsizetype maxBytes)
{
    // One character is held back for the terminating zero. With maxBytes 0xFFFF that is 65535 / 2
    // - 1 = 32766 characters, or 65534 bytes with the zero, which still fits a 16-bit length
    // field.
    const qsizetype chars = std::min<qsizetype>({text.size(), kMaxTextChars, maxBytes / 2 - 1});
    QByteArray out;
    out.reserve((chars + 1) * 2);
    for (qsizetype i = 0; i < chars; ++i)
        appendLe16(out, text.at(i).unicode());
    appendLe16(out, 0);
    return out;
}

struct Descriptor
{
    // Written back instead of name, so the name of a descriptor that is only passed through stays
    // the same byte for byte.
    QByteArray nameBytes; // as stored, terminating zero included
    QString name;
    quint16 type = vtText;
    QByteArray value;
};

// The descriptors of an Extended Content Description body; false when a
// count or length runs past the body.
bool parseDescriptors(const QByteArray &body, std::vector<Descriptor> &out)
{
    out.clear();
    if (body.size() < 2)
        return false;
    ByteReader reader(body);
    const int count = reader.le16(0);
    qsizetype at = 2;
    for (int i = 0; i < count; ++i) {
        if (body.size() - at < 2)
            return false;
        Descriptor d;
        const quint16 nameLength = reader.le16(at);
        at += 2;
        // The 4 extra bytes are the type and the value length behind the name, so both can be read
        // below without another check.
        if (body.size() - at < nameLength + 4)
            return false;
        d.nameBytes = body.mid(at, nameLength);
        d.name = fromUtf16(d.nameBytes);
        at += nameLength;
        d.type = reader.le16(at);
        const quint16 valueLength = reader.le16(at + 2);
        at += 4;
        if (body.size() - at < valueLength)
            return false;
        d.value = body.mid(at, valueLength);
        at += valueLength;
        out.push_back(std::move(d));
    }
    return true;
}

// The reverse of parseDescriptors. The casts to 16 bits lose nothing as long as the list holds at
// most 0xFFFF entries, which writeExtendedDescriptors checks first, and as names and values were
// parsed from 16-bit lengths or built within that limit.
QByteArray serializeDescriptors(const std::vector<Descriptor> &list)
{
    QByteArray out;
    appendLe16(out, quint16(list.size()));
    for (const Descriptor &d : list) {
        appendLe16(out, quint16(d.nameBytes.size()));
        out.append(d.nameBytes);
        appendLe16(out, d.type);
        appendLe16(out, quint16(d.value.size()));
        out.append(d.value);
    }
    return out;
}

// The first descriptor of that exact name, case included, or null. The pointer goes into list and
// is valid only until list changes.
const Descriptor *findDescriptor(const std::vector<Descriptor> &list, const char *name)
{
    const QString wanted = QString::fromLatin1(name);
    for (const Descriptor &d : list)
        if (d.name == wanted)
            return &d;
    return nullptr;
}

} // namespace

bool TWMA::IsHeaderGuid(const QByteArray &firstBytes)
{
    return firstBytes.size() >= 16 && firstBytes.left(16) == guidBytes(kHeaderGuid);
}

// Called by ReadFromFile but not by ReadHeader, since SaveToFile also runs ReadHeader and must
// keep the values it is about to write.
void TWMA::clearValues()
{
    Title.clear();
    Author.clear();
    Copyright.clear();
    Description.clear();
    Rating.clear();
    Album.clear();
    Genre.clear();
    Year.clear();
    Composer.clear();
    Lyrics.clear();
    SDKVersion.clear();
    Track = 0;
    Channels = 0;
    ChannelMode.clear();
    SampleRate = 0;
    BitRate = 0;
    Duration = 0;
}

bool TWMA::ReadHeader(const QString &fileName)
{
    FileBytes file(fileName);
    return ReadHeader(file);
}

bool TWMA::ReadHeader(FileBytes &file)
{
    // Emptied first and filled again only after every check has passed, so a failed read leaves no
    // objects of an earlier file behind.
    m_objects.clear();
    m_headerStart.clear();
    m_fileSize = 0;
    m_headerEnd = 0;

    if (!file.isOpen())
        return false;
    m_fileSize = file.size();
    const QByteArray start = file.read(0, kHeaderStartSize);
    if (start.size() != kHeaderStartSize || !IsHeaderGuid(start))
        return false;

    // The header's size and object count must fit the bytes really there.
    ByteReader startBytes(start);
    const quint64 headerSize = startBytes.le64(16);
    const quint32 count = startBytes.le32(24);
    // The lower bound comes first because the unsigned subtraction after it would wrap for a size
    // under 30. An object takes at least 24 bytes, so a header of 5054 bytes can hold at most
    // (5054 - 30) / 24 = 209 of them. This also limits what reserve is asked for below.
    if (headerSize < quint64(kHeaderStartSize) || headerSize > quint64(m_fileSize)
        || count > (headerSize - kHeaderStartSize) / kObjectHeadSize)
        return false;

    const QByteArray header = file.read(0, qint64(headerSize));
    if (header.size() != qint64(headerSize))
        return false;
    ByteReader headerBytes(header);
    std::vector<Object> objects;
    objects.reserve(count);
    qint64 at = kHeaderStartSize;
    for (quint32 i = 0; i < count; ++i) {
        // A size counts its own 24-byte head, so a smaller one would give a negative body length
        // and could stop the walk from advancing. Each accepted size fits in what is left, so at
        // never passes headerSize and the subtraction cannot wrap.
        const quint64 size = headerBytes.le64(at + 16);
        if (headerBytes.failed() || size < quint64(kObjectHeadSize)
            || size > headerSize - quint64(at))
            return false;
        Object object;
        object.guid = header.mid(at, 16);
        object.body = header.mid(at + kObjectHeadSize, qint64(size) - kObjectHeadSize);
        at += qint64(size);
        objects.push_back(std::move(object));
    }
    m_headerStart = start;
    m_objects = std::move(objects);
    m_headerEnd = qint64(headerSize);
    return true;
}

// Gives an index, not a pointer, because the writers append to m_objects. Reading and writing both
// choose the last of several equal objects, so a saved text lands in the object it is read from.
// Returns -1 when there is none.
int TWMA::findLast(const char *guidText) const
{
    const QByteArray guid = guidBytes(guidText);
    for (int i = int(m_objects.size()) - 1; i >= 0; --i)
        if (m_objects[size_t(i)].guid == guid)
            return i;
    return -1;
}

// The last Stream Properties object of an audio stream: the video stream of
// a WMV file has no wave format to read.
int TWMA::findAudioStream() const
{
    const QByteArray guid = guidBytes(kStreamPropertiesGuid);
    const QByteArray audio = guidBytes(kAudioMediaGuid);
    for (int i = int(m_objects.size()) - 1; i >= 0; --i) {
        const Object &o = m_objects[size_t(i)];
        // The body of a Stream Properties object begins with the GUID of its media type.
        if (o.guid == guid && o.body.size() >= 16 && o.body.left(16) == audio)
            return i;
    }
    return -1;
}

bool TWMA::readContentDescription(const QByteArray &body)
{
    // Five 16-bit lengths come first, then the five texts in the same order. With lengths 8, 6, 0,
    // 0, 0 the title starts at 10, the author at 18, and the body needs 24 bytes. When a length
    // runs past the body, the texts before it are already set; ReadFromFile clears them.
    if (body.size() < 10)
        return false;
    QString *fields[5] = {&Title, &Author, &Copyright, &Description, &Rating};
    ByteReader lengths(body);
    qsizetype at = 10;
    for (int i = 0; i < 5; ++i) {
        const quint16 length = lengths.le16(i * 2);
        if (body.size() - at < length)
            return false;
        *fields[i] = fromUtf16(body.mid(at, length));
        at += length;
    }
    return true;
}

bool TWMA::readExtendedDescriptors(const QByteArray &body)
{
    std::vector<Descriptor> list;
    if (!parseDescriptors(body, list))
        return false;
    // A missing descriptor, or one that is not text, gives an empty string.
    auto text = [&](const char *name) {
        const Descriptor *d = findDescriptor(list, name);
        return d && d->type == vtText ? fromUtf16(d->value) : QString();
    };
    if (const Descriptor *d = findDescriptor(list, "WM/Track"); d && d->type == vtDword && d->value.size() >= 4)
        Track = qint32(ByteReader(d->value).le32(0));
    Genre = text("WM/Genre");
    if (Genre.isEmpty())
        Genre = text("WM/GenreID");
    Album = text("WM/AlbumTitle");
    Year = text("WM/Year");
    Composer = text("WM/Composer");
    Lyrics = text("WM/Lyrics");
    SDKVersion = text("WMFSDKVersion");
    return true;
}

bool TWMA::ReadFromFile(const QString &fileName)
{
    FileBytes file(fileName);
    return ReadFromFile(file);
}

bool TWMA::ReadFromFile(FileBytes &file)
{
    clearValues();
    if (!ReadHeader(file))
        return false;

    if (const int s = findAudioStream(); s >= 0) {
        const QByteArray &body = m_objects[size_t(s)].body;
        // The last field read starts at 62 and takes 4 bytes. It holds bytes per second, so 16000
        // becomes 16000 * 8 / 1000 = 128 kbit/s; the 64-bit product cannot overflow.
        if (body.size() >= 66) {
            ByteReader format(body);
            Channels = format.le16(56);
            SampleRate = qint32(std::min<quint32>(format.le32(58), INT32_MAX));
            BitRate = qint32(quint64(format.le32(62)) * 8 / 1000);
        }
    }
    ChannelMode = Channels == 1 ? QStringLiteral("Mono")
                  : Channels == 2 ? QStringLiteral("Stereo")
                                  : QStringLiteral("Unknown");

    if (const int f = findLast(kFilePropertiesGuid); f >= 0) {
        const QByteArray &body = m_objects[size_t(f)].body;
        if (body.size() >= 80) {
            // The play duration (100 ns units, preroll in ms included) is
            // exact; the size over the maximum bit rate is only an estimate.
            ByteReader properties(body);
            const quint64 play = properties.le64(40);
            const quint64 preroll = properties.le64(56);
            const quint32 maxBitRate = properties.le32(76);
            // A play value of 2430000000 is 243 s, and a preroll of 3000 takes off 3 s, leaving
            // 240 s. When nothing positive remains, 4800000 bytes at a maximum of 128000 bit/s
            // would give 300 s.
            const double exact = double(play) / 1e7 - double(preroll) / 1000.0;
            if (play > 0 && exact > 0)
                Duration = exact;
            else if (maxBitRate > 0)
                Duration = double(m_fileSize) * 8.0 / double(maxBitRate);
        }
    }

    // A file without either text object is still read successfully; only a malformed one makes the
    // result false.
    bool ok = true;
    if (const int c = findLast(kContentDescriptionGuid); c >= 0)
        ok = readContentDescription(m_objects[size_t(c)].body);
    if (ok) {
        if (const int e = findLast(kExtendedContentGuid); e >= 0)
            ok = readExtendedDescriptors(m_objects[size_t(e)].body);
    }
    if (!ok) {
        // The content texts may be partly filled by now. The descriptor values are still at their
        // defaults, because readExtendedDescriptors parses the whole list before it sets any of
        // them. The stream figures and Duration stay.
        Title.clear();
        Author.clear();
        Album.clear();
        Copyright.clear();
        Description.clear();
        Rating.clear();
    }
    return ok;
}

bool TWMA::writeContentDescription()
{
    // The order must match the one in readContentDescription, as the object stores no names.
    const QString *fields[5] = {&Title, &Author, &Copyright, &Description, &Rating};
    int index = findLast(kContentDescriptionGuid);
    if (index < 0) {
        if (std::all_of(std::begin(fields), std::end(fields), [](const QString *s) { return s->isEmpty(); }))
            return true;
        m_objects.push_back({guidBytes(kContentDescriptionGuid), QByteArray()});
        index = int(m_objects.size()) - 1;
    }
    QByteArray lengths, texts;
    // An existing object is rebuilt whole, so an emptied text is cleared in the file too. "Song"
    // takes 10 bytes with its zero, and an empty text takes 2.
    for (const QString *field : fields) {
        const QByteArray bytes = toUtf16(*field, 0xFFFF);
        appendLe16(lengths, quint16(bytes.size()));
        texts.append(bytes);
    }
    m_objects[size_t(index)].body = lengths + texts;
    return true;
}

bool TWMA::writeExtendedDescriptors()
{
    std::vector<Descriptor> list;
    int index = findLast(kExtendedContentGuid);
    // A list that cannot be parsed stops the save here, before any file is written, because
    // rebuilding it would lose descriptors.
    if (index >= 0 && !parseDescriptors(m_objects[size_t(index)].body, list))
        return false;

    const auto add = [&](const char *name, quint16 type, QByteArray value) {
        Descriptor d;
        d.name = QString::fromLatin1(name);
        d.nameBytes = toUtf16(d.name, 0xFFFF);
        d.type = type;
        d.value = std::move(value);
        list.push_back(std::move(d));
    };
    // An existing descriptor of another type is left as it was.
    const auto setText = [&](const char *name, const QString &value, bool addWhenMissing) {
        // Only the first match is changed, the one findDescriptor returns when reading. An empty
        // value overwrites an existing text but never adds a descriptor.
        for (Descriptor &d : list) {
            if (d.name == QLatin1String(name)) {
                if (d.type == vtText)
                    d.value = toUtf16(value, 0xFFFF);
                return;
            }
        }
        if (addWhenMissing && !value.isEmpty())
            add(name, vtText, toUtf16(value, 0xFFFF));
    };
    QByteArray track;
    appendLe32(track, quint32(Track));
    setText("WM/AlbumTitle", Album, true);
    bool trackFound = false;
    for (Descriptor &d : list) {
        if (d.name == QLatin1String("WM/Track")) {
            trackFound = true;
            if (d.type == vtDword)
                d.value = track;
            break;
        }
    }
    // Zero stands for no track: it replaces a stored number but is not added as a new one.
    if (!trackFound && Track != 0)
        add("WM/Track", vtDword, track);
    setText("WM/Genre", Genre, true);
    // Reading falls back to WM/GenreID when WM/Genre is empty, so an old text left here would
    // bring back a genre the user had cleared.
    setText("WM/GenreID", Genre, false);
    setText("WM/Year", Year, true);
    setText("WM/Composer", Composer, true);
    setText("WM/Lyrics", Lyrics, true);

    if (list.size() > 0xFFFF)
        return false;
    if (index < 0) {
        if (list.empty())
            return true;
        m_objects.push_back({guidBytes(kExtendedContentGuid), QByteArray()});
        index = int(m_objects.size()) - 1;
    }
    m_objects[size_t(index)].body = serializeDescriptors(list);
    return true;
}

// Size and count are computed anew, since bodies may have changed length and objects may have been
// added. Bodies of 80 and 26 bytes give 104 + 50 + 30 = 184. Needs a successful ReadHeader for
// m_headerStart.
QByteArray TWMA::buildHeader() const
{
    QByteArray objects;
    for (const Object &o : m_objects) {
        objects.append(o.guid);
        appendLe64(objects, quint64(o.body.size()) + kObjectHeadSize);
        objects.append(o.body);
    }
    QByteArray header = m_headerStart.left(16);
    appendLe64(header, quint64(objects.size()) + kHeaderStartSize);
    appendLe32(header, quint32(m_objects.size()));
    header.append(m_headerStart.mid(28, 2));
    header.append(objects);
    return header;
}

bool TWMA::SaveToFile(const QString &fileName, const QString &newName)
{
    // Loaded afresh even after ReadFromFile, so that the objects and m_headerEnd describe the file
    // as it is now.
    if (!ReadHeader(fileName))
        return false;
    const QString target = newName.isEmpty() ? fileName : newName;
    if (!QFile::exists(target))
        return false;
    if (!writeContentDescription() || !writeExtendedDescriptors())
        return false;

    // m_headerEnd is still the length of the old header, which is where the rest of the source
    // begins, however long the new header is.
    return tagfile::writeHeadAndRest(fileName, m_headerEnd, buildHeader(), target);
}

} // namespace media
