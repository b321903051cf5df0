/*
 * Reads, rewrites and removes the APE tag at the end of a file. readFooter finds the footer, in
 * front of an ID3v1 tag if there is one, and splits the tag into items that keep their raw bytes.
 * ReadFromFile decodes the known items into the public fields and remembers them together with the
 * file's path. SaveToFile compares the fields with that memory, replaces only the items that
 * differ, and writes items, footer and ID3v1 tag back as one new tail. Read a file before saving
 * to it, or cleared fields will not be noticed as changes.
 */
#include "media/APE.h"

#include "media/ByteReader.h"
#include "media/FileBytes.h"
#include "media/TagFileAccess.h"
#include "platform/CodePage.h"

#include <QList>

#include <algorithm>
#include <array>

namespace media {
namespace {

using tagfile::trimLowCodes;

constexpr qint64 FooterSize = 32;
constexpr qint64 ID3v1Size = 128;
// Limits only the text shown in the fields; the stored bytes of a longer item stay whole and are
// written back unless its field changes.
constexpr qsizetype ApeSlotBytes = 250;
constexpr quint32 HeaderFlag = 0x80000000u;

// The order is shared with Keys and with the newTexts and oldTexts arrays in SaveToFile; a new
// slot needs an entry at the same place in each.
enum ApeSlot { apeTitle, apeArtist, apeAlbum, apeTrack, apeYear, apeGenre, apeComment, apeCopyright, ApeSlotCount };
constexpr std::array<const char *, ApeSlotCount> Keys = {
    "Title", "Artist", "Album", "Track", "Year", "Genre", "Comment", "Copyright"};

struct Item
{
    QByteArray key;
    quint32 flags = 0;
    QByteArray value;
    QByteArray stored; // the item as found, written back unchanged
};

struct Footer
{
    qint64 fileSize = 0;
    qint64 shift = 0; // 128 when an ID3v1 tag follows
    QByteArray id3v1;
    bool exists = false;
    qint32 version = 0;
    qint64 size = 0;  // items plus footer
    qint64 total = 0; // with the header when there is one
    qint64 count = 0;
    QList<Item> items;
};

// Locates the footer and reads the items; false when the footer position
// could not be read. Sizes and counts are bounded by the bytes there.
bool readFooter(FileBytes &file, Footer &ft)
{
    if (!file.isOpen())
        return false;
    ft.fileSize = file.size();
    if (ft.fileSize >= ID3v1Size) {
        const QByteArray last = file.read(ft.fileSize - ID3v1Size, ID3v1Size);
        // The ID3v1 bytes are kept because saving and removing rewrite everything from the APE tag
        // to the end of the file.
        if (last.startsWith("TAG")) {
            ft.shift = ID3v1Size;
            ft.id3v1 = last;
        }
    }
    const qint64 end = ft.fileSize - ft.shift;
    if (end < FooterSize)
        return false;
    const QByteArray footer = file.read(end - FooterSize, FooterSize);
    if (footer.size() != FooterSize)
        return false;
    if (!footer.startsWith("APETAGEX"))
        return true;
    ByteReader f(footer);
    const qint64 size = f.le32(12);
    // The stored size covers items and footer, so it can be neither below 32 nor more than the
    // bytes before end. This keeps the item read below inside the file.
    if (size < FooterSize || size > end)
        return true; // not a tag that fits the file: treat as none
    ft.exists = true;
    ft.version = qint32(f.le32(8));
    ft.size = size;
    ft.count = f.le32(16);
    const bool header = f.le32(20) & HeaderFlag;
    // The stored size leaves the header out: a size of 200 with a header gives a total of 232. The
    // 32 bytes are added only when they fit in front of the items.
    ft.total = size + (header && size + FooterSize <= end ? FooterSize : 0);

    const QByteArray items = file.read(end - size, size - FooterSize);
    ByteReader bytes(items);
    qsizetype pos = 0;
    // An item is a 4-byte value size, 4 bytes of flags, the key, a zero byte and the value. The
    // key "Title" with the value "Abc" has its zero at 13 and the next item at 17. The count comes
    // from the file, so the loop also stops at the first item that does not fit.
    for (qint64 i = 0; i < ft.count; ++i) {
        if (pos + 8 > items.size())
            break;
        const quint32 valueSize = bytes.le32(pos);
        const quint32 flags = bytes.le32(pos + 4);
        const qsizetype zero = items.indexOf('\0', pos + 8);
        if (zero < 0 || valueSize > quint64(items.size() - zero - 1))
            break;
        Item item;
        item.key = items.mid(pos + 8, zero - pos - 8);
        item.flags = flags;
        item.value = items.mid(zero + 1, valueSize);
        const qsizetype next = zero + 1 + valueSize;
        item.stored = items.mid(pos, next - pos);
        ft.items.append(item);
        pos = next;
    }
    return true;
}

// Gives the slot whose key matches without regard to case, or -1 for a key that has no field here.
int apeSlotOf(const QByteArray &key)
{
    const QString name = trimLowCodes(QString::fromLatin1(key));
    for (int s = 0; s < ApeSlotCount; ++s)
        if (name.compare(QLatin1String(Keys[s]), Qt::CaseInsensitive) == 0)
            return s;
    return -1;
}

// Takes the part before a slash, so "3/12" gives 3; text that is not a number gives 0, which
// stands for no track.
quint8 apeTrackNumber(const QString &text)
{
    const qsizetype slash = text.indexOf(u'/');
    bool ok = false;
    const int n = (slash >= 0 ? text.left(slash) : text).toInt(&ok);
    return ok ? static_cast<quint8>(n) : 0;
}

QByteArray itemBytes(const QByteArray &key, const QByteArray &value, quint32 flags = 0)
{
    QByteArray item;
    appendLe32(item, quint32(value.size()));
    appendLe32(item, flags);
    return item + key + QByteArray(1, '\0') + value;
}

} // namespace

TAPE::TAPE()
{
    ClearFields();
}

void TAPE::ClearFields()
{
    Exists = false;
    Version = 0;
    Size = 0;
    Title.clear();
    Artist.clear();
    Album.clear();
    Track = 0;
    Year.clear();
    Genre.clear();
    Comment.clear();
    Copyright.clear();
}

TAPE::Texts TAPE::current() const
{
    // Filled by position, so the order must follow the members of Texts, where track comes last.
    return {Title, Artist, Album, Year, Genre, Comment, Copyright, Track};
}

bool TAPE::ReadFromFile(const QString &fileName)
{
    FileBytes file(fileName);
    return ReadFromFile(file);
}

bool TAPE::ReadFromFile(FileBytes &file)
{
    ClearFields();
    // Forgotten first, so that after a failed read SaveToFile does not compare with the texts of
    // an earlier file.
    m_readFile.clear();
    m_read = {};
    Footer ft;
    if (!readFooter(file, ft))
        return false;
    if (ft.exists) {
        Exists = true;
        Version = ft.version;
        Size = qint32(ft.size);
        std::array<QString, ApeSlotCount> slotTexts;
        for (const Item &item : ft.items) {
            const int s = apeSlotOf(item.key);
            // Bits 1 and 2 of the flags give the kind of value, and 0 is text. When a key occurs
            // twice, the later item wins.
            if (s < 0 || ((item.flags >> 1) & 3) != 0) // unknown key, or not text
                continue;
            const QByteArrayView value = QByteArrayView(item.value).first(
                std::min(item.value.size(), ApeSlotBytes));
            // A cut at byte 250 can fall inside a multi-byte character, so a cut ANSI value goes
            // through a decoder of its own.
            const bool cut = item.value.size() > ApeSlotBytes;
            slotTexts[s] = trimLowCodes(Version > 1000 ? tagfile::decodeUtf8Prefix(value)
                                        : cut          ? tagfile::decodeCutAnsiText(value)
                                                       : tagfile::decodeAnsiText(value));
        }
        Title = slotTexts[apeTitle];
        Artist = slotTexts[apeArtist];
        Album = slotTexts[apeAlbum];
        Track = apeTrackNumber(slotTexts[apeTrack]);
        Year = slotTexts[apeYear];
        Genre = slotTexts[apeGenre];
        Comment = slotTexts[apeComment];
        Copyright = slotTexts[apeCopyright];
    }
    m_readFile = file.path();
    // Taken after all fields are set; this is the state SaveToFile measures changes against.
    m_read = current();
    return true;
}

bool TAPE::RemoveFromFile(const QString &fileName)
{
    Footer ft;
    {
        FileBytes file;
        file.open(fileName);
        // A file that cannot be opened or has no tag counts as done, as there is nothing to cut
        // off. The inner block closes the file before replaceTail rewrites it.
        if (!readFooter(file, ft) || !ft.exists)
            return true;
    }
    // With 10000 bytes, an ID3v1 tag and a total of 232, the cut starts at 10000 - 128 - 232 =
    // 9640.
    const qint64 start = ft.fileSize - ft.shift - ft.total;
    return tagfile::replaceTail(fileName, start, ft.id3v1);
}

bool TAPE::SaveToFile(const QString &fileName)
{
    Footer ft;
    {
        FileBytes file;
        if (!file.open(fileName))
            return false;
        if (!readFooter(file, ft)) {
            // Too short for a footer: the tag goes after whatever is there.
            ft = Footer();
            ft.fileSize = file.size();
        }
    }
    QList<Item> items = ft.items;

    const Texts now = current();
    // For a file other than the last one read the old texts are empty: filled fields replace their
    // items, and empty fields leave the file's items alone.
    const Texts before = m_readFile == fileName ? m_read : Texts();
    const std::array<QString, ApeSlotCount> newTexts = {
        now.title, now.artist, now.album, now.track ? QString::number(now.track) : QString(),
        now.year, now.genre, now.comment, now.copyright};
    const std::array<QString, ApeSlotCount> oldTexts = {
        before.title, before.artist, before.album,
        before.track ? QString::number(before.track) : QString(),
        before.year, before.genre, before.comment, before.copyright};

    // Kept items written in UTF-8 stay readable only under a UTF-8 version;
    // a new text outside ASCII is written in UTF-8 too, as other programs
    // read every APE tag's text. The kept ANSI texts of an older tag then
    // become UTF-8 as well.
    bool utf8 = ft.exists && ft.version > 1000;
    for (int s = 0; s < ApeSlotCount && !utf8; ++s)
        if (newTexts[s] != oldTexts[s] && !tagfile::isAscii(newTexts[s]))
            utf8 = true;
    const qint32 version = utf8 ? 2000 : 1000;
    // The version applies to the whole tag, so older ANSI texts are re-encoded when it rises to
    // 2000. ASCII texts are the same bytes in both, and binary items must not be touched.
    if (utf8 && ft.exists && ft.version <= 1000)
        for (Item &item : items)
            if (((item.flags >> 1) & 3) == 0 && !tagfile::isAscii(item.value))
                item.stored = itemBytes(item.key, tagfile::decodeAnsiText(item.value).toUtf8(), item.flags);

    for (int s = 0; s < ApeSlotCount; ++s) {
        if (newTexts[s] == oldTexts[s])
            continue;
        qsizetype at = -1;
        // Going backwards keeps the indexes still to be visited valid. All duplicates are removed
        // and at ends on the first one's place: with matches at 1 and 4, the new item goes to 1.
        for (qsizetype i = items.size() - 1; i >= 0; --i)
            if (apeSlotOf(items[i].key) == s) {
                items.removeAt(i);
                at = i;
            }
        // A field that was emptied, or a track set to 0, only loses its item.
        if (newTexts[s].isEmpty())
            continue;
        Item item;
        item.key = Keys[s];
        // Value: the text and a closing zero byte.
        item.stored = itemBytes(item.key, (utf8 ? newTexts[s].toUtf8() : platform::toAnsi(newTexts[s])) + '\0');
        items.insert(at >= 0 ? at : items.size(), item);
    }

    QByteArray tail;
    for (const Item &item : items)
        tail += item.stored;
    // Without items no footer is written, so the tag disappears and just the ID3v1 bytes follow
    // the audio.
    if (!items.isEmpty()) {
        if (tail.size() + FooterSize > 0x7FFFFFFF)
            return false;
        tail += "APETAGEX";
        appendLe32(tail, quint32(version));
        // At this point the tail holds the items plus 12 footer bytes, so 100 bytes of items give
        // 112 - 12 + 32 = 132. Moving this line changes the 12.
        appendLe32(tail, quint32(tail.size() - 12 + FooterSize));
        appendLe32(tail, quint32(items.size()));
        // Zero flags say that there is no header; an old one is dropped because start lies in
        // front of it.
        appendLe32(tail, 0);
        tail += QByteArray(8, '\0');
    }
    const qint64 start = ft.fileSize - ft.shift - (ft.exists ? ft.total : 0);
    tail += ft.id3v1;
    if (!tagfile::replaceTail(fileName, start, tail))
        return false;

    // Reached only after the write succeeded, so after a failure the changed fields still differ
    // from m_read and the next save tries them again.
    Exists = !items.isEmpty();
    Version = Exists ? version : 0;
    Size = Exists ? qint32(tail.size() - ft.id3v1.size()) : 0;
    m_readFile = fileName;
    m_read = now;
    return true;
}

// The setters trim as ReadFromFile does, so setting the same text again does not count as a
// change.
void TAPE::SetTitle(const QString &text)
{
    Title = trimLowCodes(text);
}

void TAPE::SetArtist(const QString &text)
{
    Artist = trimLowCodes(text);
}

void TAPE::SetAlbum(const QString &text)
{
    Album = trimLowCodes(text);
}

void TAPE::SetYear(const QString &text)
{
    Year = trimLowCodes(text);
}

void TAPE::SetGenre(const QString &text)
{
    Genre = trimLowCodes(text);
}

} // namespace media
