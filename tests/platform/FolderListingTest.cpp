/*
 * Builds a real folder tree in a temporary directory, lists it through FolderListing and compares
 * the answers with a table of expected facts. A listing is filled by list(), then each entry is
 * passed back to the same object to learn its kind and size. One object is listed repeatedly, so
 * the tests also cover what a later or failed call leaves in entries().
 */
#include "platform/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

using platform::FolderListing;

namespace {

// The file is closed when this returns, so its full size is on disk before any listing. A failed
// ASSERT leaves only this helper, not the calling test.
void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

struct Facts
{
    bool link, folder, regular;
    qint64 size;
    bool operator==(const Facts &) const = default;
};

} // namespace

// Every kind of entry a walk meets, as QFileInfo would tell it: links
// followed for what they lead to, and known as links.
TEST(FolderListing, TellsWhatEachEntryIsAndFollowsLinks)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    writeFile(root + "song.mp3", 1234);
    writeFile(root + ".hidden.mp3", 10);
    writeFile(root + QString::fromUtf8("晴天.flac"), 7);
    ASSERT_TRUE(QDir().mkdir(root + "folder"));
    // Named like a song, yet neither a folder nor a regular file: the kind must not come from the
    // name.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "pipe.mp3").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(root + "song.mp3", root + "to-song.mp3"));
    ASSERT_TRUE(QFile::link(root + "folder", root + "to-folder"));
    // The target is never created, so this stays a link that leads nowhere.
    ASSERT_TRUE(QFile::link(root + "gone.mp3", root + "dangling.mp3"));

    FolderListing listing;
    ASSERT_TRUE(listing.list(root));
    std::map<QString, Facts> seen;
    for (FolderListing::Entry &entry : listing.entries()) {
        const bool folder = listing.isFolder(entry);
        const bool regular = listing.isRegularFile(entry);
        seen[entry.name] = {entry.link, folder, regular, listing.size(entry)};
    }
    // A link reports its target's size: to-song.mp3 gives 1234, not the length of its stored path.
    const std::map<QString, Facts> expected = {
        {"song.mp3", {false, false, true, 1234}},
        {".hidden.mp3", {false, false, true, 10}},
        {QString::fromUtf8("晴天.flac"), {false, false, true, 7}},
        {"folder", {false, true, false, 0}},
        {"pipe.mp3", {false, false, false, 0}},
        {"to-song.mp3", {true, false, true, 1234}},
        {"to-folder", {true, true, false, 0}},
        {"dangling.mp3", {true, false, false, 0}},
    };
    EXPECT_EQ(seen.size(), expected.size()); // no "." or ".."
    for (const auto &[name, facts] : expected) {
        ASSERT_TRUE(seen.count(name)) << name.toStdString();
        EXPECT_EQ(seen[name], facts) << name.toStdString();
    }

    // An entry gone since the listing is neither a folder nor a file.
    ASSERT_TRUE(listing.list(root));
    ASSERT_TRUE(QFile::remove(root + "song.mp3"));
    for (FolderListing::Entry &entry : listing.entries())
        if (entry.name == "song.mp3") {
            EXPECT_EQ(listing.size(entry), 0);
            EXPECT_FALSE(listing.isRegularFile(entry));
        }
}

TEST(FolderListing, AFolderThatCannotBeListedGivesNoEntries)
{
    QTemporaryDir dir;
    FolderListing listing;
    EXPECT_FALSE(listing.list(dir.filePath("missing")));
    EXPECT_TRUE(listing.entries().isEmpty());
    writeFile(dir.filePath("file"), 3);
    EXPECT_FALSE(listing.list(dir.filePath("file")));
    EXPECT_TRUE(listing.entries().isEmpty());
    // After two failures the same object lists again, and finds just "file".
    ASSERT_TRUE(listing.list(dir.path()));
    EXPECT_EQ(listing.entries().size(), 1);
}
