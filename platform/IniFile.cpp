/*
 * Holds an ini file as a list of lines, each with its raw bytes, line end and decoded text, beside
 * an index of sections and keys that refers to lines by number. Lookups and edits first compare
 * the file's stamp with the one last seen and reload when it differs. An edit changes the lines,
 * brings the index back in step and ends in commit(), which saves, or inside an update only notes
 * that there is something to save. If a save fails, the lines from before the edit return. Output
 * is joined from the raw bytes, so untouched lines are never re-encoded.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedRead.h"
#include "platform/CodePage.h"

#include <QFile>

#include <sys/stat.h>

namespace platform {
namespace {

bool isBlank(QChar c)
{
    // The profile functions trim with isspace.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The result is a view into the caller's text and must not outlive it.
QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// "[name]" with the last "]" of the line closing it; empty optional for any
// other line.
std::optional<QStringView> sectionName(QStringView line)
{
    const QStringView text = trimmed(line);
    if (!text.startsWith(u'['))
        return std::nullopt;
    // Taking the last "]" lets a name contain one: "[a]b] x" gives "a]b", and the text after the
    // bracket is ignored. "[]" gives an empty name, which is still a header.
    const qsizetype close = text.lastIndexOf(u']');
    if (close <= 0)
        return std::nullopt;
    return trimmed(text.mid(1, close - 1));
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// A value is one line; whatever follows a line break would turn into lines
// of its own (new keys, new sections), so it is cut off there.
QStringView firstLine(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\n' || text[i] == u'\r')
            return text.left(i);
    return text;
}

bool validSectionName(QStringView name)
{
    return !name.isEmpty() && !hasLineBreak(name);
}

// Expects a trimmed key. A "=" in it would move the split between key and value, and a leading "["
// could turn the line into a header: key "[a" with value "b]" would be written as "[a=b]".
bool validKeyName(QStringView key)
{
    return !key.isEmpty() && !hasLineBreak(key) && !key.contains(u'=') && !key.startsWith(u'[');
}

} // namespace

IniFile::IniFile(QString path, Encoding encoding) : m_path(std::move(path)), m_encoding(encoding) {}

IniFile::~IniFile() = default;

QString IniFile::decode(QByteArrayView bytes) const
{
    switch (m_encoding) {
    case Encoding::Utf8: return QString::fromUtf8(bytes);
    case Encoding::AnsiPlain: return fromAnsi(bytes);
    case Encoding::Ansi: break;
    }
    return fromAnsiWithReferences(bytes);
}

QByteArray IniFile::encode(QStringView text) const
{
    switch (m_encoding) {
    case Encoding::Utf8: return text.toUtf8();
    case Encoding::AnsiPlain: return toAnsi(text);
    case Encoding::Ansi: break;
    }
    return toAnsiWithReferences(text);
}

// The inode tells apart a file that was replaced by another of the same size and time. When stat
// fails, the default stamp stands for "no file".
IniFile::FileStamp IniFile::stamp() const
{
    FileStamp result;
    struct stat info;
    const QByteArray name = QFile::encodeName(m_path);
    if (name.isEmpty() || ::stat(name.constData(), &info) != 0)
        return result;
    result.exists = true;
    result.size = info.st_size;
    result.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    result.inode = info.st_ino;
    return result;
}

void IniFile::refresh()
{
    if (m_loaded && m_updateDepth > 0)
        return; // the batch's own changes are not on disk yet
    if (!m_loaded || stamp() != m_stamp)
        load();
}

void IniFile::load()
{
    m_loaded = true;
    m_unreadable = false;
    // Taken before the read: if the file changes while it is being read, the next stamp differs
    // and refresh() loads again.
    m_stamp = stamp();
    QByteArray data;
    if (m_stamp.exists) {
        QFile file(m_path);
        if (m_stamp.size > kMaxFileSize || !file.open(QIODevice::ReadOnly)) {
            m_unreadable = true;
        } else {
            // One byte above the limit is asked for, so that a file that grew after the stamp was
            // taken is noticed rather than silently cut short.
            data = readAtMost(file, kMaxFileSize + 1);
            if (file.error() != QFileDevice::NoError || data.size() > kMaxFileSize) {
                m_unreadable = true;
                data.clear();
            }
        }
    }
    // A missing file and an unreadable one both parse as empty, but only the unreadable one sets
    // m_unreadable, which makes the edits refuse.
    parse(data);
}

// Splits at "\n" and counts a "\r" right before it as part of the line end. "a=1\r\nb" becomes
// bytes "a=1" with end "\r\n", then bytes "b" with an empty end. A "\r" anywhere else stays in the
// line's bytes.
void IniFile::parse(const QByteArray &data)
{
    m_lines.clear();
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype lf = data.indexOf('\n', pos);
        Line line;
        if (lf < 0) {
            line.bytes = data.mid(pos);
            pos = data.size();
        } else {
            qsizetype contentEnd = lf;
            if (contentEnd > pos && data[contentEnd - 1] == '\r')
                --contentEnd;
            line.bytes = data.mid(pos, contentEnd - pos);
            line.end = data.mid(contentEnd, lf + 1 - contentEnd);
            pos = lf + 1;
        }
        QByteArrayView content = line.bytes;
        // Only the decoded text loses the mark; the bytes keep it, so it is written back.
        if (m_lines.empty() && content.startsWith("\xEF\xBB\xBF"))
            content = content.sliced(3); // a byte-order mark is no part of the first name
        line.text = decode(content);
        m_lines.push_back(std::move(line));
    }
    buildIndex();
}

void IniFile::buildIndex()
{
    m_sections.clear();
    for (int i = 0; i < int(m_lines.size()); ++i) {
        const QString &text = m_lines[size_t(i)].text;
        if (std::optional<QStringView> name = sectionName(text)) {
            // lastEntry starts at the header, so the first key added to an empty section lands
            // directly below it.
            m_sections.push_back(Section{name->toString(), i, i, {}});
            continue;
        }
        if (m_sections.empty())
            continue; // lines before the first section belong to none
        // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c". Lines without one
        // stay in m_lines but are not indexed.
        const qsizetype eq = text.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView key = trimmed(QStringView(text).left(eq));
        if (key.isEmpty())
            continue;
        Section &section = m_sections.back();
        section.entries.push_back(Entry{key.toString(), i});
        section.lastEntry = i;
    }
}

// The pointer leads into m_sections and is void after the next buildIndex().
const IniFile::Section *IniFile::findSection(QStringView name) const
{
    const QStringView wanted = trimmed(name);
    for (const Section &section : m_sections)
        if (sameName(section.name, wanted))
            return &section;
    return nullptr;
}

const IniFile::Entry *IniFile::findEntry(const Section &section, QStringView key) const
{
    const QStringView wanted = trimmed(key);
    for (const Entry &entry : section.entries)
        if (sameName(entry.key, wanted))
            return &entry;
    return nullptr;
}

// Follows the first line end found in the file, so added lines match it; a file with none gets
// "\r\n".
QByteArray IniFile::newLineEnd() const
{
    for (const Line &line : m_lines)
        if (!line.end.isEmpty())
            return line.end;
    return QByteArrayLiteral("\r\n");
}

bool IniFile::isReadable()
{
    refresh();
    return !m_unreadable;
}

bool IniFile::sectionExists(QStringView section)
{
    refresh();
    return findSection(section) != nullptr;
}

std::optional<QString> IniFile::value(QStringView section, QStringView key)
{
    refresh();
    const Section *found = findSection(section);
    if (!found)
        return std::nullopt;
    const Entry *entry = findEntry(*found, key);
    if (!entry)
        return std::nullopt;
    const QString &text = m_lines[size_t(entry->line)].text;
    // An indexed line has a "=", so the search cannot fail. An empty value comes back as an empty
    // string, unlike a missing key, which gives no value.
    QStringView result = trimmed(QStringView(text).sliced(text.indexOf(u'=') + 1));
    // One pair of matching quotes around the whole value is dropped.
    if (result.size() >= 2 && (result.front() == u'"' || result.front() == u'\'')
        && result.back() == result.front())
        result = result.sliced(1, result.size() - 2);
    return result.toString();
}

void IniFile::replaceLine(int index, QByteArray bytes)
{
    Line &line = m_lines[size_t(index)];
    // Decoded from the encoded bytes, and before they are moved away, so memory shows what a
    // reload would read.
    line.text = decode(bytes);
    line.bytes = std::move(bytes);
}

void IniFile::insertLine(int index, QByteArray bytes)
{
    // A last line without an end must get one first, or "a=1" and a new "b=2" would run together
    // as "a=1b=2". The index is left to the caller.
    if (index > 0 && m_lines[size_t(index - 1)].end.isEmpty())
        m_lines[size_t(index - 1)].end = newLineEnd();
    Line line;
    line.text = decode(bytes);
    line.bytes = std::move(bytes);
    line.end = newLineEnd();
    m_lines.insert(m_lines.begin() + index, std::move(line));
}

bool IniFile::setValue(QStringView section, QStringView key, QStringView text)
{
    refresh();
    const QStringView sectionText = trimmed(section);
    const QStringView keyText = trimmed(key);
    if (m_unreadable || !validSectionName(sectionText) || !validKeyName(keyText))
        return false;
    const QByteArray valueBytes = encode(firstLine(text));

    // Within an update nothing is saved before its end, which keeps its own
    // copy; a batch of many keys then costs no copy per key.
    std::vector<Line> previous;
    if (m_updateDepth == 0)
        previous = m_lines;
    const Section *found = findSection(sectionText);
    if (!found) {
        // A blank line sets the new section off, unless the file is empty or already ends in one.
        if (!m_lines.empty() && !trimmed(m_lines.back().text).isEmpty())
            insertLine(int(m_lines.size()), QByteArray());
        insertLine(int(m_lines.size()), '[' + encode(sectionText) + ']');
        insertLine(int(m_lines.size()), encode(keyText) + '=' + valueBytes);
        buildIndex();
    } else if (const Entry *entry = findEntry(*found, keyText)) {
        // Keep the key as written, with its spacing around "=".
        const QByteArray &old = m_lines[size_t(entry->line)].bytes;
        // For "Key = old" cut goes from 5 to 6, past the blank, so "Key = " is kept and the new
        // value follows it.
        qsizetype cut = old.indexOf('=') + 1;
        while (cut < old.size() && (old[cut] == ' ' || old[cut] == '\t'))
            ++cut;
        QByteArray bytes = old.left(cut) + valueBytes;
        if (bytes == old)
            return true;
        replaceLine(entry->line, std::move(bytes)); // the key and the index stay
    } else {
        const int at = found->lastEntry + 1;
        insertLine(at, encode(keyText) + '=' + valueBytes);
        indexNewEntry(size_t(found - m_sections.data()), at, keyText.toString());
    }
    return commit(std::move(previous));
}

// Moves every line number at or past the new line down by one, instead of rebuilding the whole
// index for each key. The shift must come before the new entry is added, or that entry would be
// shifted too.
void IniFile::indexNewEntry(size_t section, int line, QString key)
{
    for (Section &s : m_sections) {
        if (s.header >= line)
            ++s.header;
        if (s.lastEntry >= line)
            ++s.lastEntry;
        for (Entry &entry : s.entries)
            if (entry.line >= line)
                ++entry.line;
    }
    Section &target = m_sections[section];
    target.entries.push_back(Entry{std::move(key), line});
    target.lastEntry = line;
}

bool IniFile::deleteKey(QStringView section, QStringView key)
{
    refresh();
    if (m_unreadable)
        return false;
    const Section *found = findSection(section);
    if (!found)
        return true;
    std::vector<int> doomed;
    const QStringView wanted = trimmed(key);
    // Duplicates go as well; removing just the first would bring the next one's value to light.
    for (const Entry &entry : found->entries)
        if (sameName(entry.key, wanted))
            doomed.push_back(entry.line);
    if (doomed.empty())
        return true;
    std::vector<Line> previous;
    if (m_updateDepth == 0)
        previous = m_lines;
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        m_lines.erase(m_lines.begin() + *it);
    buildIndex();
    return commit(std::move(previous));
}

// Walks the lines rather than the index, so every section of that name goes, along with its
// comments and blank lines up to the next header.
bool IniFile::eraseSection(QStringView section)
{
    refresh();
    if (m_unreadable)
        return false;
    const QStringView wanted = trimmed(section);
    std::vector<Line> kept;
    bool erasing = false;
    bool changed = false;
    for (const Line &line : m_lines) {
        if (std::optional<QStringView> name = sectionName(line.text))
            erasing = sameName(*name, wanted);
        if (erasing)
            changed = true;
        else
            kept.push_back(line);
    }
    if (!changed)
        return true;
    std::vector<Line> previous = std::move(m_lines);
    m_lines = std::move(kept);
    buildIndex();
    return commit(std::move(previous));
}

QStringList IniFile::sections()
{
    refresh();
    QStringList names;
    for (const Section &section : m_sections)
        if (!names.contains(section.name, Qt::CaseInsensitive))
            names.append(section.name);
    return names;
}

QStringList IniFile::keys(QStringView section)
{
    refresh();
    QStringList names;
    if (const Section *found = findSection(section))
        for (const Entry &entry : found->entries)
            if (!names.contains(entry.key, Qt::CaseInsensitive))
                names.append(entry.key);
    return names;
}

void IniFile::beginUpdate()
{
    // Must run before the depth is raised, since refresh() skips the disk check inside an update.
    refresh();
    if (m_updateDepth++ == 0) {
        m_beforeUpdate = m_lines;
        m_dirty = false;
    }
}

bool IniFile::endUpdate()
{
    if (m_updateDepth == 0)
        return true;
    // Inner levels just count down; the outermost call saves and is the one that reports a
    // failure, which undoes the whole batch.
    if (--m_updateDepth > 0)
        return true;
    std::vector<Line> previous = std::move(m_beforeUpdate);
    m_beforeUpdate.clear();
    if (!m_dirty)
        return true;
    return commit(std::move(previous));
}

bool IniFile::commit(std::vector<Line> &&previous)
{
    if (m_updateDepth > 0) {
        m_dirty = true;
        return true;
    }
    m_dirty = false;
    if (save()) {
        // Records our own write, so that the next refresh() does not take it for a foreign change
        // and reload.
        m_stamp = stamp();
        return true;
    }
    // Memory keeps what the file holds.
    m_lines = std::move(previous);
    buildIndex();
    return false;
}

bool IniFile::save()
{
    return writeFileAtomically(m_path, toBytes(), m_ownerOnly ? FileAccess::OwnerOnly : FileAccess::Kept);
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    for (const Line &line : m_lines) {
        out += line.bytes;
        out += line.end;
    }
    return out;
}

} // namespace platform
