// What the track-properties dialog writes into a file: the fields the user
// edited and nothing else, text outside ASCII as other programs read it,
// and a write that fails told to the user instead of taken as saved.
#include "nowplaying/widgets/SongPropertiesWnd.h"

#include "foundation/widgets/UltraGlobalDialogs.h"
#include "media/TaggedMp3s.h"
#include "support/QtApp.h"
#include "support/ScopedAppHome.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SongPropertiesTags : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        if (!fixtures::haveFfmpeg() || !fixtures::haveMutagen())
            GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
        tone = dir.filePath("tone.mp3");
        ASSERT_TRUE(
            fixtures::encodeTone(tone, 2, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "96k", "-id3v2_version", "0"}));
        dialog = std::make_unique<TfmSongProperties>();
        dialog->OnAskSave = [](const QString &) {
            ADD_FAILURE() << "asked to save";
            return int(mrCancel);
        };
        dialog->OnShowWriteError = [this](const QString &message) { told << message; };
        dialog->OnTagsSaved = [this](TfmSongProperties *) { ++saved; };
    }

    QString tagged(const QString &kind)
    {
        const QString path = dir.filePath(kind + ".mp3");
        EXPECT_TRUE(QFile::copy(tone, path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        fixtures::tagAs(kind, path);
        return path;
    }

    testing_support::ScopedAppHome home;
    QTemporaryDir dir;
    QString tone;
    std::unique_ptr<TfmSongProperties> dialog;
    QStringList told;
    int saved = 0;
};

} // namespace

// A title typed in Chinese and accented Latin, for MP3s of every tagging:
// mutagen reads that title, and the artist, album, year, genre, every other
// frame and the audio are as before; no ID3v1 tag is added, none turns
// into genre 148.
TEST_F(SongPropertiesTags, TitleOnlyEditWritesTheTitleAlone)
{
    for (const QString &kind : fixtures::TagKinds) {
        SCOPED_TRACE(kind.toStdString());
        const QString path = tagged(kind);
        const fixtures::TagReading before(path);
        dialog->LoadFile(path, -1);
        dialog->edSongName->setText(fixtures::NonAsciiTitle);
        dialog->btnApply->click();
        EXPECT_FALSE(dialog->Modified());

        const fixtures::TagReading after(path);
        EXPECT_EQ(after.frames()["TIT2"].toString(), fixtures::NonAsciiTitle);
        fixtures::expectOnlyTheTitleChanged(before, after);
        dialog->LoadFile(path, -1);
        EXPECT_EQ(dialog->edSongName->text(), fixtures::NonAsciiTitle);
    }
    EXPECT_EQ(saved, int(fixtures::TagKinds.size()));
    EXPECT_TRUE(told.isEmpty());
}

// The file moved away while the dialog was open: the user is told which
// file and why, the entry is not given the new names, and nothing is
// written anywhere.
TEST_F(SongPropertiesTags, FailedWriteIsToldAndNotTakenAsSaved)
{
    const QString path = tagged("ID3v2.3");
    dialog->LoadFile(path, -1);
    dialog->edArtistName->setEditText("New Artist");
    const QString away = dir.filePath("away.mp3");
    ASSERT_TRUE(QFile::rename(path, away));
    const QByteArray bytes = fixtures::readFile(away);
    dialog->btnApply->click();

    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(), "The tags of the file could not be written:\n" + path + ": No such file or directory");
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(fixtures::readFile(away), bytes);
}
