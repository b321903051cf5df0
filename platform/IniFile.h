#pragma once

#include "platform/ProfileStore.h"

#include <QByteArray>
#include <QString>

#include <vector>

// An ini file read and written the way the Windows profile functions do it:
// [Section] and key=value lines, names compared without regard to case, the
// first of duplicate sections or keys wins, blanks around names and values
// dropped, one pair of matching quotes around a value removed on reading, no
// escaping. Text is in the ANSI code page, what it cannot hold kept as
// numeric character references (or UTF-8 where the caller says so). Lines
// that are not touched (comments,
// unknown keys, odd spacing, line ends, bytes that are no valid ANSI text) are
// written back as they were.
//
// Every write reaches the file at once, atomically; reads see changes that
// other objects or processes made to the file since. A file that exists but
// cannot be read (or is larger than a settings file can be) is never
// overwritten: reads give defaults and writes fail.
namespace platform {

class IniFile final : public ProfileStore
{
public:
    // The text of the file: the ANSI code page, as the profile functions
    // read it, with what the code page cannot hold written as numeric
    // character references (see platform::toAnsiWithReferences), so that
    // the programs' own files keep every name; the code page alone, "?" for
    // what it cannot hold, for files other programs read (playlists); or
    // UTF-8 for files of other programs written in it.
    enum class Encoding { Ansi, AnsiPlain, Utf8 };

    explicit IniFile(QString path, Encoding encoding = Encoding::Ansi);
    ~IniFile() override;

    const QString &path() const { return m_path; }

    // Keeps the file readable and writable by its owner only (mode 0600),
    // for files that hold a password; applied at the next save.
    void setOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }
    bool ownerOnly() const { return m_ownerOnly; }
    // False when the file exists but could not be read.
    bool isReadable();

    bool sectionExists(QStringView section) override;
    std::optional<QString> value(QStringView section, QStringView key) override;
    bool setValue(QStringView section, QStringView key, QStringView value) override;
    bool deleteKey(QStringView section, QStringView key) override;
    bool eraseSection(QStringView section) override;
    QStringList sections() override;
    QStringList keys(QStringView section) override;
    void beginUpdate() override;
    bool endUpdate() override;

    // The bytes the file would hold now.
    QByteArray toBytes() const;

    // Largest file the engine reads.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

private:
    struct Line
    {
        QByteArray bytes; // without the line end
        QByteArray end;   // "\r\n", "\n" or empty for a last line without one
        QString text;     // bytes read in the ANSI code page
    };
    struct Entry
    {
        QString key;
        int line;
    };
    struct Section
    {
        QString name;
        int header;    // line of "[name]", -1 for the lines before any section
        int lastEntry; // last key line, or the header
        std::vector<Entry> entries;
    };
    struct FileStamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        bool operator==(const FileStamp &) const = default;
    };

    void refresh();
    void load();
    void parse(const QByteArray &data);
    void buildIndex();
    // A key line inserted at line, after the last entry of the section.
    void indexNewEntry(size_t section, int line, QString key);
    const Section *findSection(QStringView name) const;
    const Entry *findEntry(const Section &section, QStringView key) const;
    QByteArray newLineEnd() const;
    bool commit(std::vector<Line> &&previous);
    void replaceLine(int index, QByteArray bytes);
    void insertLine(int index, QByteArray bytes);
    FileStamp stamp() const;
    bool save();
    QString decode(QByteArrayView bytes) const;
    QByteArray encode(QStringView text) const;

    QString m_path;
    Encoding m_encoding;
    std::vector<Line> m_lines;
    std::vector<Section> m_sections;
    FileStamp m_stamp;
    bool m_loaded = false;
    bool m_unreadable = false;
    int m_updateDepth = 0;
    bool m_dirty = false;
    bool m_ownerOnly = false;
    std::vector<Line> m_beforeUpdate;
};

} // namespace platform
