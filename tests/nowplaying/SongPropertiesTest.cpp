// The track-properties dialog over files that ffmpeg made and mutagen
// tagged: edits written and read back by mutagen with the other frames
// kept, the question about unsaved edits on closing and on stepping, the
// walk over the play centre's entries, and a file in the caches folder left
// untouched.

#include "NowPlayingFixtures.h"
#include "PlayCenterFixture.h"

#include "ScopedAppHome.h"

#include "audio/AudioFixtures.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "nowplaying/widgets/SongPropertiesWnd.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace nowplayingtest;

namespace {

// An MP3 with ID3v2.3 title, artist, album and a comment that the dialog
// does not show.
QString songPropsMp3(const QString &folder, const QString &name, const QString &title)
{
    // mutagen files a comment frame under its description and language, so this COMM is read back
    // as COMM::eng. Its survival shows that a save leaves alone a frame that has no field in the
    // dialog.
    return taggedMp3Song(folder, name, 3,
                         {{QStringLiteral("TIT2"), title},
                          {QStringLiteral("TPE1"), QStringLiteral("Old Artist")},
                          {QStringLiteral("TALB"), QStringLiteral("Old Album")},
                          {QStringLiteral("COMM"), QStringLiteral("keep me")}});
}

// The dialog comes from the play centre, so stepping, row selection and the copying of names into
// entries run against the centre's own playlist. A test sets answer, acts on the dialog, then
// looks at questions to see whether it was asked.
class SongProperties : public QuietPlayCenterTest
{
protected:
    // The base must run first because the dialog comes from center. A failed ASSERT returns from
    // the base method alone, so without the check the next line would go on to use a centre that
    // may not be there.
    void SetUp() override
    {
        QuietPlayCenterTest::SetUp();
        if (HasFatalFailure())
            return;
        dialog = center->SongProperties();
        // The lambda reads answer at the moment of asking, so a test can change the reply between
        // two clicks without setting the handler again.
        dialog->OnAskSave = [this](const QString &question) {
            questions << question;
            return answer;
        };
    }

    // Nothing here looks at the disk, so a test may add a missing file or an empty name. Tests
    // that depend on rows call RefreshPlaylist once their entries are in.
    TMdrSimplePlaylistItem *addEntry(const QString &fileName, const QString &title)
    {
        TMdrSimplePlaylistItem *entry = center->Playlist()->Items()->AddNew();
        entry->ItemType = spitLocalFile;
        entry->FileName = fileName;
        entry->Title = title;
        return entry;
    }

    // Gives -1 both for no selection and for several rows, so a match with a row number also
    // proves that the row is selected alone.
    int selectedRow() const
    {
        const QModelIndexList rows = center->treePlaylist->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }

    TfmSongProperties *dialog = nullptr;
    QStringList questions;
    // Cancel by default: a question that a test did not expect leaves the edits in place and shows
    // up in questions.
    int answer = mrCancel;
};

} // namespace

TEST_F(SongProperties, AppliedEditsOfAnMp3ReadBackByMutagenWithTheOtherFramesKept)
{
    const QString path = songPropsMp3(songs.path(), QStringLiteral("one.mp3"), QStringLiteral("Old Title"));
    ASSERT_FALSE(path.isEmpty());
    TMdrSimplePlaylistItem *entry = addEntry(path, QStringLiteral("Old Title"));
    center->RefreshPlaylist();
    // The second argument is the entry's index in the playlist; tests that open a file without
    // going through an entry pass -1.
    dialog->LoadFile(path, 0);
    EXPECT_EQ(dialog->edSongName->text(), QStringLiteral("Old Title"));
    EXPECT_EQ(dialog->edArtistName->currentText(), QStringLiteral("Old Artist"));
    EXPECT_EQ(dialog->edAlbumName->currentText(), QStringLiteral("Old Album"));
    EXPECT_EQ(dialog->edBitrate->text(), QStringLiteral("128 Kbps"));
    EXPECT_EQ(dialog->edFrequency->text(), QStringLiteral("44100 Hz"));
    EXPECT_EQ(dialog->edTrackLength->text(), QStringLiteral("00:03"));
    // Three seconds at 128 kbit/s come to about 48,000 bytes, so MB is the unit even far below one
    // megabyte.
    EXPECT_TRUE(dialog->edFileSize->text().endsWith(QLatin1String("MB")));
    EXPECT_FALSE(dialog->Modified());

    dialog->edSongName->setText(QStringLiteral("Neue Lieder"));
    dialog->edArtistName->setEditText(QStringLiteral("Zoë Artist"));
    dialog->edAlbumName->setEditText(QStringLiteral("New Album"));
    EXPECT_TRUE(dialog->Modified());
    EXPECT_TRUE(dialog->windowTitle().endsWith(QLatin1String(" *")));
    dialog->btnApply->click();

    EXPECT_FALSE(dialog->Modified());
    // Read with mutagen and not with the dialog, since an encoding mistake made alike in writing
    // and reading would cancel itself out. The ë in the artist would show it.
    const QJsonObject frames = readWithMutagen(QStringLiteral("id3-read"), path)[QStringLiteral("frames")].toObject();
    EXPECT_EQ(frames[QStringLiteral("TIT2")].toString(), QStringLiteral("Neue Lieder"));
    EXPECT_EQ(frames[QStringLiteral("TPE1")].toString(), QStringLiteral("Zoë Artist"));
    EXPECT_EQ(frames[QStringLiteral("TALB")].toString(), QStringLiteral("New Album"));
    EXPECT_EQ(frames[QStringLiteral("COMM::eng")].toString(), QStringLiteral("keep me"));
    // The entry of the file took the new names.
    EXPECT_EQ(entry->Title, QStringLiteral("Neue Lieder"));
    EXPECT_EQ(entry->Artist, QStringLiteral("Zoë Artist"));
    EXPECT_EQ(entry->Album, QStringLiteral("New Album"));
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(SongProperties, AnEmptyTitleOfAFlacIsWrittenAsTheFileNameAndTheOtherTagsKept)
{
    const QString path = audiotest::makeSine(songs.path(), QStringLiteral("Flac Song.flac"), {"-c:a", "flac"}, 2);
    ASSERT_FALSE(path.isEmpty());
    // Values are lists because a FLAC tag name may occur more than once; the checks below take the
    // first element.
    runMutagen(QStringLiteral("flac-write"), path,
               {{"tags", QJsonObject{{"TITLE", QJsonArray{"Before"}},
                                     {"ARTIST", QJsonArray{"Someone"}},
                                     {"COMMENT", QJsonArray{"stays"}}}}});
    dialog->LoadFile(path, -1);
    EXPECT_EQ(dialog->edSongName->text(), QStringLiteral("Before"));
    // An empty title field does not erase the tag: the file's name without its extension takes its
    // place. GENRE is not among the tags written above, so this save also has to add one.
    dialog->edSongName->clear();
    dialog->edGenre->setEditText(QStringLiteral("Jazz"));
    dialog->btnApply->click();

    const QJsonObject tags = readWithMutagen(QStringLiteral("flac-read"), path)[QStringLiteral("tags")].toObject();
    EXPECT_EQ(tags[QStringLiteral("TITLE")].toArray().first().toString(), QStringLiteral("Flac Song"));
    EXPECT_EQ(tags[QStringLiteral("ARTIST")].toArray().first().toString(), QStringLiteral("Someone"));
    EXPECT_EQ(tags[QStringLiteral("GENRE")].toArray().first().toString(), QStringLiteral("Jazz"));
    EXPECT_EQ(tags[QStringLiteral("COMMENT")].toArray().first().toString(), QStringLiteral("stays"));
}

TEST_F(SongProperties, ClosingWithEditsAsksCancelKeepsThemAndNoDropsThem)
{
    const QString path = songPropsMp3(songs.path(), QStringLiteral("close.mp3"), QStringLiteral("Kept"));
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = sha256Of(path);
    dialog->LoadFile(path, -1);
    dialog->show();
    dialog->edSongName->setText(QStringLiteral("Changed"));

    answer = mrCancel;
    // sBitBtn1 leads to the same question as close() further down. Cancel has to stop the closing
    // itself and not just the save, so the dialog stays visible and modified.
    dialog->sBitBtn1->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first(), QStringLiteral("Some song information modified, are you save it now?"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Modified());
    EXPECT_EQ(dialog->edSongName->text(), QStringLiteral("Changed"));

    answer = mrNo;
    dialog->close();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(sha256Of(path), before);
}

// The list is 0 missing on disk, 1 first.mp3, 2 without a file name, 3 last.mp3. Next from 3 wraps
// to 0, passes over it because the file is not there and stops at 1; Prev from 1 passes over 0
// again and wraps back to 3.
TEST_F(SongProperties, NextOnTheLastEntryWrapsToTheFirstWithAFileAndSelectsItsRow)
{
    const QString first = songPropsMp3(songs.path(), QStringLiteral("first.mp3"), QStringLiteral("First"));
    const QString last = songPropsMp3(songs.path(), QStringLiteral("last.mp3"), QStringLiteral("Last"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(last.isEmpty());
    addEntry(songs.filePath(QStringLiteral("gone.mp3")), QStringLiteral("Gone"));
    addEntry(first, QStringLiteral("First"));
    addEntry(QString(), QStringLiteral("Online"));
    addEntry(last, QStringLiteral("Last"));
    center->RefreshPlaylist();

    dialog->LoadFile(last, 3);
    dialog->btnNextSong->click();
    EXPECT_EQ(dialog->EntryIndex(), 1);
    EXPECT_EQ(dialog->FileName(), first);
    EXPECT_EQ(dialog->edSongName->text(), QStringLiteral("First"));
    EXPECT_EQ(selectedRow(), 1);

    dialog->btnPrevSong->click();
    EXPECT_EQ(dialog->EntryIndex(), 3);
    EXPECT_EQ(selectedRow(), 3);

    // Opened from elsewhere, Next starts at the list's first file.
    dialog->LoadFile(last, -1);
    dialog->btnNextSong->click();
    EXPECT_EQ(dialog->EntryIndex(), 1);
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(SongProperties, SteppingWithEditsAsksFirst)
{
    const QString a = songPropsMp3(songs.path(), QStringLiteral("a.mp3"), QStringLiteral("A"));
    const QString b = songPropsMp3(songs.path(), QStringLiteral("b.mp3"), QStringLiteral("B"));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    addEntry(a, QStringLiteral("A"));
    addEntry(b, QStringLiteral("B"));
    center->RefreshPlaylist();
    dialog->LoadFile(a, 0);

    dialog->edSongName->setText(QStringLiteral("A edited"));
    answer = mrCancel;
    dialog->btnNextSong->click();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(dialog->EntryIndex(), 0);
    EXPECT_EQ(dialog->edSongName->text(), QStringLiteral("A edited"));

    // The edit kept by Cancel is what gets saved now. The save must come before b is loaded,
    // because loading replaces the fields: A edited has to end up in a.mp3 and in entry 0.
    answer = mrYes;
    dialog->btnNextSong->click();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(dialog->EntryIndex(), 1);
    EXPECT_EQ(dialog->edSongName->text(), QStringLiteral("B"));
    EXPECT_FALSE(dialog->Modified());
    const QJsonObject frames = readWithMutagen(QStringLiteral("id3-read"), a)[QStringLiteral("frames")].toObject();
    EXPECT_EQ(frames[QStringLiteral("TIT2")].toString(), QStringLiteral("A edited"));
    EXPECT_EQ(center->Playlist()->GetPlayItem(0)->Title, QStringLiteral("A edited"));

    // Hashed before the edit, so an equal hash afterwards shows that No dropped the text instead
    // of saving it on the way out.
    const QByteArray bBefore = sha256Of(b);
    dialog->edSongName->setText(QStringLiteral("B dropped"));
    answer = mrNo;
    dialog->btnPrevSong->click();
    EXPECT_EQ(questions.size(), 3);
    EXPECT_EQ(dialog->EntryIndex(), 0);
    EXPECT_EQ(sha256Of(b), bBefore);
}

TEST_F(SongProperties, AFileInTheCachesFolderIsShownButNeverWritten)
{
    ASSERT_TRUE(QDir().mkpath(GetCachesFolder()));
    const QString path = songPropsMp3(GetCachesFolder(), QStringLiteral("downloading.mp3"), QStringLiteral("Cached"));
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = sha256Of(path);
    // The time is kept beside the hash because a rewrite with identical bytes would leave the hash
    // equal and still move the modification time.
    const qint64 modified = QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    addEntry(path, QStringLiteral("Cached"));
    center->RefreshPlaylist();

    dialog->LoadFile(path, 0);
    EXPECT_TRUE(dialog->WriteLocked());
    EXPECT_EQ(dialog->edSongName->text(), QStringLiteral("Cached"));
    EXPECT_FALSE(dialog->edSongName->isEnabled());
    EXPECT_FALSE(dialog->btnApply->isEnabled());
    // Even a save forced through the code path leaves the file alone.
    dialog->edSongName->setText(QStringLiteral("Written?"));
    // Disabling a line edit stops the user but not setText, so the field now holds a changed
    // title. SaveTags is called directly, past the disabled button, and has to refuse by itself.
    dialog->SaveTags();
    EXPECT_EQ(sha256Of(path), before);
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(), modified);
}

// The names copied are those in the fields, not those in the file: New has not been saved when it
// reaches the entry, and Old Artist is what loading put there.
TEST_F(SongProperties, CopyTagsToEntryComparesNamesAsTheFileSystemDoes)
{
    const QString path = songPropsMp3(songs.path(), QStringLiteral("Case.mp3"), QStringLiteral("Case"));
    ASSERT_FALSE(path.isEmpty());
    dialog->LoadFile(path, -1);
    dialog->edSongName->setText(QStringLiteral("New"));

    TMdrSimplePlaylistItem *otherCase = addEntry(songs.filePath(QStringLiteral("case.mp3")), QStringLiteral("Old"));
    EXPECT_FALSE(dialog->CopyTagsToEntry(otherCase));
    EXPECT_EQ(otherCase->Title, QStringLiteral("Old"));
    EXPECT_FALSE(dialog->CopyTagsToEntry(nullptr));

    // The extra /./ spells the same path differently, so a plain comparison of strings would miss
    // the match.
    TMdrSimplePlaylistItem *same = addEntry(songs.path() + QStringLiteral("/./Case.mp3"), QStringLiteral("Old"));
    EXPECT_TRUE(dialog->CopyTagsToEntry(same));
    EXPECT_EQ(same->Title, QStringLiteral("New"));
    EXPECT_EQ(same->Artist, QStringLiteral("Old Artist"));
}

TEST_F(SongProperties, FilePropertiesInTheMenuOpensTheDialogOnTheFocusedEntry)
{
    const QString path = songPropsMp3(songs.path(), QStringLiteral("menu.mp3"), QStringLiteral("Menu Song"));
    ASSERT_FALSE(path.isEmpty());
    addEntry(path, QStringLiteral("Menu Song"));
    center->RefreshPlaylist();
    EXPECT_TRUE(center->pmPlaylist->actions().contains(center->actShowFileProperty));
    EXPECT_EQ(center->actShowFileProperty->text(), QStringLiteral("File Properties"));
    center->ShowEntryRow(center->Playlist()->GetPlayItem(0), true);

    QString shownFile;
    // Neither a playlist index nor the -1 of a file without an entry, so a timer that did not run
    // can be told from both.
    int shownIndex = -2;
    // The closing has to be queued before trigger(), which does not return while the dialog is
    // open. The timer fires inside the dialog's event loop, notes what is shown and rejects;
    // without it the test would hang.
    QTimer::singleShot(0, dialog, [&] {
        shownFile = dialog->edFileName->text();
        shownIndex = dialog->EntryIndex();
        dialog->reject();
    });
    center->actShowFileProperty->trigger();
    EXPECT_EQ(shownFile, QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(shownIndex, 0);
    EXPECT_EQ(center->SongProperties(), dialog);
}
