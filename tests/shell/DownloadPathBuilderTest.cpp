// Where a song lands in the download folder: the folder and file-name
// modes, the placeholders, the characters no file name holds, and names
// from web results that try to leave the download folder.

#include "shell/DownloadPathBuilder.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row of the table below: what goes into the builder and the path that must come out. The
// strings are UTF-8 literals, converted with fromUtf8 just before use, and `what` is appended to a
// failure so the row can be found.
struct Case {
    const char *what;
    int folderMode;
    int fileNameMode;
    const char *title;
    const char *artist;
    const char *album;
    const char *subFolder;
    TMdrSongType type;
    const char *expected; // below the base folder; empty: no path
};

} // namespace

TEST(DownloadPathBuilder, NamesSongsByTheModes)
{
    // Music is not created here, so the first row also shows that the builder makes the base
    // folder itself.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("Music"));
    // Folder mode 0 gives artist, 1 artist/album, 2 none; name mode 0 gives the title, 1
    // album-title, 2 artist-title, 3 artist-album-title. Mode 9 acts like folder mode 2 with name
    // mode 0. An empty or placeholder part goes together with its dash or folder level. Each
    // forbidden character becomes one space and runs are not merged: `>|"` leaves three. A folder
    // part made up of just dots and spaces is dropped, so "../../.." adds no level, while "../Set"
    // becomes the single folder ".. Set".
    const Case cases[] = {
        {"placeholder artist dropped", 2, 2, "Song", "Untitled Artist", "", "", mafMP3, "Song.MP3"},
        {"placeholder in any case", 2, 2, "Song", "untitled ARTIST", "", "", mafMP3, "Song.MP3"},
        {"artist before the name", 2, 2, "River", "Moon", "Blue", "", mafMP3, "Moon-River.MP3"},
        {"name alone", 2, 0, "River", "Moon", "Blue", "", mafWMA, "River.WMA"},
        {"album before the name", 2, 1, "River", "Moon", "Blue", "", mafMP3, "Blue-River.MP3"},
        {"artist and album", 2, 3, "River", "Moon", "Blue", "", mafMP3, "Moon-Blue-River.MP3"},
        {"placeholder album dropped", 2, 3, "River", "Moon", "Untitled Album", "", mafMP3, "Moon-River.MP3"},
        {"artist folder", 0, 0, "River", "Moon", "Blue", "", mafMP3, "Moon/River.MP3"},
        {"no artist, no folder", 0, 0, "River", "", "Blue", "", mafMP3, "River.MP3"},
        {"artist and album folders", 1, 2, "River", "Moon", "Blue", "", mafMP3, "Moon/Blue/Moon-River.MP3"},
        {"album folder alone", 1, 0, "River", "", "Blue", "", mafMP3, "Blue/River.MP3"},
        {"unknown modes", 9, 9, "River", "Moon", "Blue", "", mafMP3, "River.MP3"},
        {"sub-folder", 2, 2, "Song", "", "", "Hot Alone Song", mafMP3, "Hot Alone Song/Song.MP3"},
        {"sub-folder and artist folder", 0, 2, "Song", "Moon", "", "Set", mafMP3, "Set/Moon/Moon-Song.MP3"},
        {"title from the file", 2, 2, "", "", "", "", mafWMA, "Track 7.WMA"},
        {"colon and question mark", 2, 2, "a:b?c", "", "", "", mafMP3, "a b c.MP3"},
        {"other characters", 2, 2, "x*y<z>|\"w", "", "", "", mafMP3, "x y z   w.MP3"},
        // Names from web results stay inside the download folder.
        {"climbing artist", 0, 0, "Song", "../../etc", "", "", mafMP3, ".. .. etc/Song.MP3"},
        {"dot-dot artist", 0, 2, "Song", "..", "", "", mafMP3, "Song.MP3"},
        {"dot artist", 1, 0, "Song", ".", "..", "", mafMP3, "Song.MP3"},
        {"blank artist", 0, 2, "Song", " \t ", "", "", mafMP3, "Song.MP3"},
        {"separators", 1, 0, "Song", "AC/DC", "Back\\in", "", mafMP3, "AC DC/Back in/Song.MP3"},
        {"control characters", 0, 0, "So\nng", "Mo\x01on", "", "", mafMP3, "Mo on/So ng.MP3"},
        {"climbing sub-folder", 2, 2, "Song", "", "", "../../..", mafMP3, "Song.MP3"},
        {"sub-folder with a name", 2, 2, "Song", "", "", "../Set", mafMP3, ".. Set/Song.MP3"},
        {"absolute sub-folder", 2, 2, "Song", "", "", "/etc", mafMP3, " etc/Song.MP3"},
        {"climbing title", 2, 2, "../../x", "", "", "", mafMP3, ".. .. x.MP3"},
        {"dot-dot title", 2, 2, "..", "", "", "", mafMP3, "...MP3"},
    };
    for (const Case &c : cases) {
        // A new builder for each row, so no field carries over; the folders on disk do stay from
        // row to row.
        TMdrDownloadPathBuilder builder;
        builder.BaseFolder = base;
        builder.FolderMode = c.folderMode;
        builder.FileNameMode = c.fileNameMode;
        builder.Title = QString::fromUtf8(c.title);
        builder.Artist = QString::fromUtf8(c.artist);
        builder.Album = QString::fromUtf8(c.album);
        builder.UntitledArtist = QStringLiteral("Untitled Artist");
        builder.UntitledAlbum = QStringLiteral("Untitled Album");
        // The source path stays the same: its "Track 7" is used when the title is empty, and its
        // .wma never decides the extension, which follows the type (mafMP3 gives .MP3).
        const QString path =
            builder.BuildTargetPath(QStringLiteral("/music/Track 7.wma"), c.type, QString::fromUtf8(c.subFolder));
        EXPECT_EQ(path.toStdString(), (base + u'/' + QString::fromUtf8(c.expected)).toStdString()) << c.what;
        // cleanPath resolves any ".." by text alone, so a climbing path would lose the base
        // prefix. The slash after the base keeps a sibling such as "Music2" from matching.
        EXPECT_TRUE(QDir::cleanPath(path).startsWith(base + u'/')) << c.what;
        EXPECT_TRUE(QFileInfo(path).absoluteDir().exists()) << c.what << ": the folders are made";
    }
}

TEST(DownloadPathBuilder, GivesNoPathWithoutAFolderOrAName)
{
    TMdrDownloadPathBuilder builder;
    builder.Title = QStringLiteral("Song");
    EXPECT_TRUE(builder.BuildTargetPath(QStringLiteral("/music/a.mp3"), mafMP3, {}).isEmpty());
    // A folder of nothing but blanks counts as no folder.
    builder.BaseFolder = QStringLiteral("  ");
    EXPECT_TRUE(builder.BuildTargetPath(QStringLiteral("/music/a.mp3"), mafMP3, {}).isEmpty());

    QTemporaryDir dir;
    // The folder is valid from here on, so the missing name is the sole reason for the empty
    // result.
    builder.BaseFolder = dir.path();
    builder.Title.clear();
    EXPECT_TRUE(builder.BuildTargetPath(QString(), mafMP3, {}).isEmpty()) << "no title and no file name";

    // A stored folder with Windows separators, and a colon kept in the path.
    builder.Title = QStringLiteral("Song");
    // Backslashes turn into slashes and the trailing one does not double up. The colon stays
    // because this is the user's folder; in a title it would become a space.
    builder.BaseFolder = dir.path() + QStringLiteral("\\Drive:D\\");
    EXPECT_EQ(builder.BuildTargetPath(QString(), mafMP3, {}), dir.path() + QStringLiteral("/Drive:D/Song.MP3"));
}

TEST(DownloadPathBuilder, ALongChineseTitleLandsUnderACutNameWithItsExtension)
{
    QTemporaryDir dir;
    TMdrDownloadPathBuilder builder;
    builder.BaseFolder = dir.filePath(QStringLiteral("Music"));
    builder.FolderMode = 0;
    // Each of these characters takes 3 bytes in UTF-8, so 100 of them are 300 bytes, more than the
    // 255 many file systems allow for a name. Title, artist and sub-folder use different
    // characters so that the cut pieces can be told apart below.
    builder.Title = QString(100, QChar(0x6674));
    builder.Artist = QString(100, QChar(0x5929));
    const QString path = builder.BuildTargetPath(QString(), mafMP3, QString(100, QChar(0x96E8)));
    ASSERT_FALSE(path.isEmpty());
    const qsizetype limit = platform::fileNameLimit(dir.path());
    // The limit holds for each path component, not for the whole path, and is compared in encoded
    // bytes rather than characters. Skipping the temporary folder and its slash leaves the parts
    // the builder made.
    for (const QString &part : QStringView(path).mid(dir.path().size() + 1).toString().split(u'/'))
        EXPECT_LE(QFile::encodeName(part).size(), limit) << part.toStdString();
    const QFileInfo file(path);
    EXPECT_EQ(file.suffix(), QStringLiteral("MP3"));
    // The artist in front gives way first: the title keeps most of the name.
    const QStringList parts = file.completeBaseName().split(u'-');
    // Fatal, because both parts are indexed below.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_FALSE(parts[0].isEmpty());
    // A run of the one character proves the cut fell between characters and left no broken one at
    // the end.
    EXPECT_EQ(parts[0], QString(parts[0].size(), QChar(0x5929)));
    EXPECT_EQ(parts[1], QString(parts[1].size(), QChar(0x6674)));
    // 50 characters are 150 bytes; with a 255-byte limit, the dash and ".MP3" leave 100 bytes for
    // the artist.
    EXPECT_GE(parts[1].size(), 50);
    EXPECT_TRUE(file.absoluteDir().exists());
    QFile song(path);
    ASSERT_TRUE(song.open(QIODevice::WriteOnly)) << "the file system takes the name";
}
