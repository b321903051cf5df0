#include "media/TagEdit.h"

#include "media/FormatsCore.h"
#include "media/ID3v1.h"

#include "TaggedMp3s.h"
#include "platform/CodePage.h"
#include "support/ScopedFileSizeLimit.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class TagEditFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fixtures::haveFfmpeg() || !fixtures::haveMutagen())
            GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
        tone = dir.filePath("tone.mp3");
        ASSERT_TRUE(
            fixtures::encodeTone(tone, 2, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "96k", "-id3v2_version", "0"}));
    }
    void TearDown() override { TMdrFormatsCore::SetProgram(TMdrSettingsProgram::Kavo); }

    // A copy of the tone tagged as kind says.
    QString tagged(const QString &kind, const QString &name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QFile::copy(tone, path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        tagAs(kind, path);
        return path;
    }

    QTemporaryDir dir;
    QString tone;
};

} // namespace

// A title outside ASCII set through the editors' tag edit, in both
// programs' formats, on MP3s of every tagging: mutagen reads the same
// title, and the audio, every other frame, the ID3v1 and APE tags' other
// fields stay as they were. A file without an ID3v1 tag gets none.
TEST_F(TagEditFiles, TitleOutsideAsciiReadsTheSameInMutagenAndNothingElseChanges)
{
    int n = 0;
    for (const TMdrSettingsProgram program : {TMdrSettingsProgram::Kavo, TMdrSettingsProgram::Melvane}) {
        TMdrFormatsCore::SetProgram(program);
        for (const QString &kind : TagKinds) {
            SCOPED_TRACE(testing::Message()
                         << kind.toStdString() << (program == TMdrSettingsProgram::Melvane ? " Melvane" : " kavo"));
            const QString path = tagged(kind, QStringLiteral("song%1.mp3").arg(++n));
            const TagReading before(path);
            ASSERT_FALSE(before.audio.isEmpty());

            TMdrTagEdit edit;
            edit.Set(tfTitle, NonAsciiTitle);
            QString reason;
            ASSERT_TRUE(edit.WriteTo(path, &reason)) << reason.toStdString();

            const TagReading after(path);
            EXPECT_EQ(after.frames()["TIT2"].toString(), NonAsciiTitle);
            const int version = kind == "ID3v2.4" ? 4 : 3;
            EXPECT_EQ(after.id3["version"].toArray().at(1).toInt(), version);
            expectOnlyTheTitleChanged(before, after);
            if (before.hasId3v1) {
                // ID3v1 has no encoding byte: the title in the ANSI code page.
                EXPECT_EQ(readFile(path).right(128).mid(3, 30),
                          platform::toAnsi(NonAsciiTitle).leftJustified(30, '\0'));
            }

            TMdrFormatsCore core;
            core.SetFileName(path);
            ASSERT_TRUE(core.ReadDetail());
            EXPECT_EQ(core.Detail()->SongName, NonAsciiTitle);
        }
    }
}

// A genre the ID3v1 table lacks, or none, is ID3v1 number 255 (no genre);
// the ID3v2 tag keeps the text, or drops the frame for none.
TEST_F(TagEditFiles, GenreOutsideTheTableIsNoId3v1Genre)
{
    struct Case
    {
        QString genre;
        int number;
    };
    for (const Case &c : {Case{"Blues", 0}, Case{"Chiptune Noir", 255}, Case{"", 255}}) {
        SCOPED_TRACE(c.genre.toStdString());
        const QString path = tagged("ID3v2.3", "genre.mp3");
        mutagen("id3v1-write", path, oldId3v1());
        TMdrTagEdit edit;
        edit.Set(tfGenre, c.genre);
        ASSERT_TRUE(edit.WriteTo(path));
        EXPECT_EQ(quint8(readFile(path).right(128).at(127)), c.number);
        const QJsonObject frames = TagReading(path).frames();
        EXPECT_EQ(frames.value("TCON").toString(), c.genre);
        EXPECT_EQ(frames["TIT2"].toString(), "Old Title");
        EXPECT_EQ(frames["TDRC"].toString(), "1995");
        QFile::remove(path);
    }
}

// A write that fails says why, in the system's words, and leaves the file
// as it was; one line names each file.
TEST_F(TagEditFiles, FailedWriteSaysWhy)
{
    TMdrTagEdit edit;
    edit.Set(tfTitle, NonAsciiTitle);
    EXPECT_EQ(edit.Fields(), int(tfTitle));
    QString reason;
    EXPECT_FALSE(edit.WriteTo(dir.filePath("gone.mp3"), &reason));
    EXPECT_EQ(reason, "No such file or directory");

    const QString path = tagged("ID3v2.3", "full.mp3");
    const QByteArray before = readFile(path);
    edit.Set(tfAlbum, QString(5000, QLatin1Char('a'))); // a tag larger than the room left
    {
        testing_support::ScopedFileSizeLimit limit(before.size());
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(edit.WriteTo(path, &reason));
    }
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(readFile(path), before);

    EXPECT_EQ(
        TMdrTagEdit::FailureLines({{"/music/a.mp3", "No such file or directory"}, {"/music/b.mp3", "File too large"}}),
        "/music/a.mp3: No such file or directory\n/music/b.mp3: File too large");

    // Nothing to write for a file whose type has no tags; its name is all.
    const QString wav = dir.filePath("a.wav");
    ASSERT_TRUE(fixtures::writeFile(wav, "RIFF"));
    EXPECT_TRUE(edit.WriteTo(wav, &reason));
}
