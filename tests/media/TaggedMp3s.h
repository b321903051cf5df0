#pragma once

#include "MediaFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

// MP3s tagged by mutagen in every way the tag editors meet them, and what
// mutagen reads back, for the tests of tag writes.
namespace fixtures {

// The kinds of tagging: "ID3v2.3", "ID3v2.4", "ID3v1", "APE+ID3v1",
// "untagged".
inline const QStringList TagKinds{"ID3v2.3", "ID3v2.4", "ID3v1", "APE+ID3v1", "untagged"};

// A title outside ASCII, in Latin and Chinese letters.
inline const QString NonAsciiTitle = QString::fromUtf8("Café Müller 月亮代表我的心");

inline QJsonObject id3TextFrame(const char *id, const QString &text)
{
    return QJsonObject{{"id", id}, {"text", text}};
}

// The five names and every kind of frame an edit of them has to keep:
// comment, track, lyrics, a user frame and a picture.
inline QJsonArray richId3Frames(const QString &title, const QString &year)
{
    return QJsonArray{id3TextFrame("TIT2", title),
                      id3TextFrame("TPE1", QString::fromUtf8("老歌手")),
                      id3TextFrame("TALB", "Old Album"),
                      id3TextFrame("TCON", "Jazz"),
                      id3TextFrame("TDRC", year),
                      QJsonObject{{"id", "COMM"}, {"text", "a comment"}},
                      id3TextFrame("TRCK", "7/12"),
                      QJsonObject{{"id", "USLT"}, {"text", "line one\nline two"}},
                      QJsonObject{{"id", "TXXX"}, {"desc", "MOOD"}, {"text", "calm"}},
                      QJsonObject{{"id", "APIC"}, {"hex", QString::fromLatin1(pattern(3000, 5).toHex())}}};
}

inline QJsonObject oldId3v1(const QString &title = "Old Title", const QString &year = "1995")
{
    return QJsonObject{{"title", title},  {"artist", "Old Artist"}, {"album", "Old Album"}, {"year", year},
                       {"genre", "Jazz"}, {"comment", "v1 note"},   {"track", "7"}};
}

// Tags the file at path as kind says, with the title and year given.
inline void tagAs(const QString &kind, const QString &path, const QString &title = "Old Title",
                  const QString &year = "1995")
{
    if (kind == "ID3v2.3" || kind == "ID3v2.4")
        mutagen("id3-write", path, {{"frames", richId3Frames(title, year)}, {"version", kind == "ID3v2.3" ? 3 : 4}});
    if (kind == "ID3v1" || kind == "APE+ID3v1")
        mutagen("id3v1-write", path, oldId3v1(title, year));
    if (kind == "APE+ID3v1")
        mutagen("ape-write", path,
                {{"items",
                  QJsonObject{
                      {"Title", title}, {"Artist", QString::fromUtf8("老歌手")}, {"Year", year}, {"Genre", "Jazz"}}}});
}

// What mutagen reads of a file: its ID3 frames (ID3v1 ones merged in where
// ID3v2 lacks them), its ID3v1 and APE tags, and the audio between them.
struct TagReading
{
    QJsonObject id3, id3v1, ape, audio;
    bool hasId3v1 = false;
    quint8 id3v1Genre = 0;

    explicit TagReading(const QString &path)
        : id3(mutagen("id3-read", path))
        , id3v1(mutagen("id3v1-read", path))
        , ape(mutagen("ape-read", path))
        , audio(mutagen("audio-digest", path))
    {
        const QByteArray last = readFile(path).right(128);
        hasId3v1 = last.startsWith("TAG");
        id3v1Genre = hasId3v1 ? quint8(last.at(127)) : 0;
    }
    QJsonObject frames() const { return id3["frames"].toObject(); }
};

// Every key of before but skipped is in after with the same value, and
// after holds no other key but skipped.
inline void expectSameExcept(const QJsonObject &before, const QJsonObject &after, const QString &skipped)
{
    for (auto it = before.begin(); it != before.end(); ++it)
        if (it.key() != skipped) {
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        }
    for (auto it = after.begin(); it != after.end(); ++it)
        if (it.key() != skipped) {
            EXPECT_TRUE(before.contains(it.key())) << it.key().toStdString();
        }
}

// A title-only edit changed the title alone: every other frame, the audio,
// the APE tag and the ID3v1 tag's other fields are as before, no ID3v1 tag
// was added, and no ID3v1 genre is 148 or above but "none".
inline void expectOnlyTheTitleChanged(const TagReading &before, const TagReading &after)
{
    expectSameExcept(before.frames(), after.frames(), "TIT2");
    EXPECT_EQ(after.audio, before.audio);
    EXPECT_EQ(after.ape, before.ape);
    EXPECT_EQ(after.hasId3v1, before.hasId3v1);
    if (before.hasId3v1) {
        expectSameExcept(before.id3v1, after.id3v1, "TIT2");
        EXPECT_EQ(after.id3v1Genre, before.id3v1Genre);
    }
}

} // namespace fixtures
