#include "melvane/tageditor/SongProperties.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/LibraryTexts.h"
#include "library/ListItems.h"
#include "library/MediaGroups.h"
#include "library/SongItems.h"
#include "media/FormatsCore.h"

#include "library/SongsManagerFixture.h"
#include "media/TaggedMp3s.h"
#include "melvane/tageditor/SongEditorTexts.h"
#include "support/ImageAssertions.h"
#include "support/LogCapture.h"
#include "support/ScopedAppHome.h"
#include "support/ScopedHandler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using melvane::TfmSongProperties;
using melvane::TSongEditor;

namespace {

// The names a file is tagged with.
struct Names
{
    QString title, artist, album, genre, year;
};

// Frames that the editor never sets and a write has to keep.
const QStringList KeptFrames{"COMM::eng", "TRCK", "TXXX:MOOD", "USLT::eng"};

} // namespace

// Melvane's formats, a library imported from MP3s made by ffmpeg and tagged
// by mutagen, and the editor over it.
class SongEditorTest : public SongsManagerTest
{
protected:
    void SetUp() override
    {
        TMdrFormatsCore::SetProgram(TMdrSettingsProgram::Melvane);
        SongsManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FTone = sharedTone("editor.mp3", 2, {"-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "0"});
        ASSERT_FALSE(FTone.isEmpty());
    }

    void TearDown() override
    {
        FForm.reset();
        SongsManagerTest::TearDown();
        TMdrFormatsCore::SetProgram(TMdrSettingsProgram::Kavo);
    }

    // An MP3 under music/ with these names, a comment, a track, lyrics and
    // a user frame.
    QString tagged(const QString &relative, const Names &n)
    {
        const QString path = root + "music/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(FTone, path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QJsonArray frames{QJsonObject{{"id", "COMM"}, {"text", "keep " + n.title}},
                          QJsonObject{{"id", "TRCK"}, {"text", "3"}}, QJsonObject{{"id", "USLT"}, {"text", "la la"}},
                          QJsonObject{{"id", "TXXX"}, {"desc", "MOOD"}, {"text", "calm"}}};
        for (const auto &[id, text] :
             {std::pair{"TIT2", n.title}, {"TPE1", n.artist}, {"TALB", n.album}, {"TCON", n.genre}, {"TDRC", n.year}})
            if (!text.isEmpty())
                frames.append(QJsonObject{{"id", id}, {"text", text}});
        fixtures::mutagen("id3-write", path, {{"frames", frames}, {"version", 3}});
        return path;
    }

    void importMusic()
    {
        songs->ImportFolder(root + "music");
        ASSERT_TRUE(settle());
    }

    QJsonObject frames(const QString &path) const { return fixtures::mutagen("id3-read", path)["frames"].toObject(); }

    TfmSongProperties &form()
    {
        if (!FForm) {
            FForm = std::make_unique<TfmSongProperties>(nullptr, root + "Melvane.ini");
            FForm->SetMediaCenter(center.get());
            FForm->SetSongsManager(songs.get());
            FForm->AskSave = [](const QString &) {
                ADD_FAILURE() << "asked to save";
                return int(mrCancel);
            };
        }
        return *FForm;
    }

    template <typename T> T *widget(const char *name) { return form().findChild<T *>(QLatin1String(name)); }
    QLineEdit *title() { return widget<QLineEdit>("edSongName"); }
    QComboBox *artist() { return widget<QComboBox>("edArtistName"); }
    QComboBox *album() { return widget<QComboBox>("edAlbumName"); }
    QComboBox *genre() { return widget<QComboBox>("edGenre"); }
    QDateEdit *date() { return widget<QDateEdit>("edReleaseDate"); }
    QTreeView *tree() { return widget<QTreeView>("treeSongs"); }
    void apply() { widget<QPushButton>("btnApply")->click(); }

    bool isGrey(QWidget *w) const
    {
        return w->palette().color(QPalette::Base) == QApplication::palette(w).color(QPalette::Button);
    }

    // Lists the songs, selects every row and shows their common fields.
    void showList(const QList<TMdrSongItem *> &list)
    {
        form().ClearSongs();
        for (TMdrSongItem *song : list)
            form().AddSong(song);
        ASSERT_TRUE(form().LoadProperties(nullptr));
        tree()->selectAll();
    }

    QStringList column(int c)
    {
        QStringList texts;
        for (int row = 0; row < tree()->model()->rowCount(); ++row)
            texts << tree()->model()->index(row, c).data().toString();
        return texts;
    }

    void clickHeader(int section)
    {
        QHeaderView *header = tree()->header();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    QString FTone;
    std::unique_ptr<TfmSongProperties> FForm;
};

// One song: the short editor shows its fields, and Apply moves it to
// another artist and album and changes its title, date and genre in the
// library and in the file, which keeps every other frame.
TEST_F(SongEditorTest, OneSongChangedInTheLibraryAndTheFile)
{
    const QString path = tagged("a/one.mp3", {"One", "Artist A", "Album X", "Pop", "2001"});
    tagged("a/two.mp3", {"Two", "Artist A", "Album X", "Pop", "2001"});
    importMusic();
    TMdrSongItem *song = songTitled("One");
    ASSERT_NE(song, nullptr);
    const QJsonObject before = frames(path);

    // Made by the face manager's factory, as the library window asks for it.
    testing_support::ScopedAppHome home;
    TMdrWindowsFaceManager faces;
    melvane::InstallSongPropertiesFactory(faces);
    faces.SetSongsMan(songs.get());
    QObject *made = faces.CreateSongPropertiesForm();
    ASSERT_NE(qobject_cast<TfmSongProperties *>(made), nullptr);
    EXPECT_NE(dynamic_cast<TMdrSongPropertiesForm *>(made), nullptr);
    EXPECT_EQ(faces.CreateSongPropertiesForm(), made);

    ASSERT_TRUE(form().LoadProperties(song));
    EXPECT_FALSE(widget<QWidget>("pnlSongList")->isVisibleTo(&form()));
    EXPECT_EQ(title()->text(), "One");
    EXPECT_EQ(artist()->currentText(), "Artist A");
    EXPECT_EQ(album()->currentText(), "Album X");
    // Songs sit in the genre list their tags name.
    const QString filed = song->Genres;
    EXPECT_EQ(filed, "Pop");
    EXPECT_EQ(genre()->currentText(), filed);
    EXPECT_EQ(date()->displayFormat(), "yyyy/MM/dd");
    EXPECT_EQ(date()->date(), song->GetAlbumItem()->ReleaseDate);
    EXPECT_EQ(widget<QLineEdit>("edFileName")->text(), path);
    EXPECT_EQ(widget<QLineEdit>("edStereo")->text(), QStringLiteral("立体声"));
    EXPECT_EQ(widget<QLineEdit>("edFrequency")->text(), "44100 Hz");
    EXPECT_EQ(widget<QLineEdit>("edFileSize")->text(), TSongEditor::SizeText(QFileInfo(path).size()));
    EXPECT_EQ(artist()->completer(), nullptr);
    EXPECT_FALSE(form().windowTitle().endsWith(" *"));

    title()->setText("One Edited");
    artist()->setEditText("Artist B");
    album()->setEditText("Album Y");
    genre()->setEditText("Rock");
    date()->setDate(QDate(2005, 6, 7));
    EXPECT_TRUE(form().windowTitle().endsWith(" *"));
    apply();
    EXPECT_EQ(form().result(), QDialog::Accepted);
    EXPECT_FALSE(form().windowTitle().endsWith(" *"));

    EXPECT_EQ(song->Title(), "One Edited");
    EXPECT_EQ(song->GetArtistName(), "Artist B");
    EXPECT_EQ(song->GetAlbumName(), "Album Y");
    EXPECT_EQ(song->GetAlbumItem()->ReleaseDate, QDate(2005, 6, 7));
    EXPECT_EQ(song->Genres, "Rock");
    EXPECT_TRUE(describe().contains("Artist B/Album Y/One Edited"));
    EXPECT_TRUE(describe().contains("Artist A/Album X/Two"));
    TMdrAllGenresLinks *genres = library()->GetGenres();
    ASSERT_NE(genres->FindGenreByName("Rock"), nullptr);
    EXPECT_EQ(songs->SongsOf(genres->FindGenreByName("Rock")), QList<TMdrSongItem *>{song});
    ASSERT_NE(genres->FindGenreByName(filed), nullptr);
    EXPECT_FALSE(songs->SongsOf(genres->FindGenreByName(filed)).contains(song));
    EXPECT_TRUE(songs->SongsOf(genres->FindGenreByName(filed)).contains(songTitled("Two")));
    EXPECT_TRUE(songs->DataModified());

    const QJsonObject after = frames(path);
    EXPECT_EQ(after["TIT2"].toString(), "One Edited");
    EXPECT_EQ(after["TPE1"].toString(), "Artist B");
    EXPECT_EQ(after["TALB"].toString(), "Album Y");
    EXPECT_EQ(after["TCON"].toString(), "Rock");
    EXPECT_EQ(after["TDRC"].toString(), "2005");
    for (const QString &key : KeptFrames)
        EXPECT_EQ(after[key], before[key]) << key.toStdString();
}

// The genre a file is tagged with, as ffmpeg writes it, as a number of the
// genre table or not at all, is what the editor shows; a title edit leaves
// it in the file.
TEST_F(SongEditorTest, TheEditorShowsTheGenreTheFileIsTaggedWith)
{
    const QString byFfmpeg =
        sharedTone("rock.mp3", 2, {"-c:a", "libmp3lame", "-b:a", "64k", "-metadata", "title=By Ffmpeg",
                                   "-metadata", "artist=Artist G", "-metadata", "genre=Rock"});
    ASSERT_FALSE(byFfmpeg.isEmpty());
    ASSERT_EQ(frames(byFfmpeg)["TCON"].toString(), "Rock");
    QDir().mkpath(root + "music/g");
    const QString copied = root + "music/g/by ffmpeg.mp3";
    ASSERT_TRUE(QFile::copy(byFfmpeg, copied));
    QFile(copied).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    tagged("g/numeric.mp3", {"Numeric", "Artist G", "Album G", "(17)", ""});
    tagged("g/none.mp3", {"None Tagged", "Artist G", "Album G", "", ""});
    importMusic();

    struct Case
    {
        const char *title;
        QString genre;
    };
    const Case cases[] = {
        {"By Ffmpeg", "Rock"},
        {"Numeric", "Rock"},
        {"None Tagged", MdrLibraryText("UntitledGenreTitle")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TMdrSongItem *song = songTitled(c.title);
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(form().LoadProperties(song));
        EXPECT_EQ(genre()->currentText(), c.genre);
    }

    ASSERT_TRUE(form().LoadProperties(songTitled("By Ffmpeg")));
    title()->setText("Retitled");
    apply();
    EXPECT_EQ(frames(copied)["TIT2"].toString(), "Retitled");
    EXPECT_EQ(frames(copied)["TCON"].toString(), "Rock");
    EXPECT_EQ(songTitled("Retitled")->Genres, "Rock");
}

// Songs of one artist from different albums: the album field is empty and
// grey; changing only the artist moves each song and keeps its album.
TEST_F(SongEditorTest, SeveralSongsChangeOnlyWhatWasEdited)
{
    const QStringList paths{tagged("b/1.mp3", {"S1", "Same", "First", "Pop", "1990"}),
                            tagged("b/2.mp3", {"S2", "Same", "Second", "Pop", "1991"}),
                            tagged("b/3.mp3", {"S3", "Same", "Third", "Pop", "1992"})};
    importMusic();
    const QList<TMdrSongItem *> list{songTitled("S1"), songTitled("S2"), songTitled("S3")};
    ASSERT_FALSE(list.contains(nullptr));
    // Two albums of one date, one of another.
    list[0]->GetAlbumItem()->ReleaseDate = QDate(1990, 3, 4);
    list[1]->GetAlbumItem()->ReleaseDate = QDate(1990, 3, 4);
    list[2]->GetAlbumItem()->ReleaseDate = QDate(1992, 1, 1);
    showList({list[0], list[1]});
    EXPECT_EQ(date()->date(), QDate(1990, 3, 4));
    EXPECT_FALSE(isGrey(date()));
    showList(list);
    EXPECT_EQ(date()->date(), TSongEditor::EmptyDate());
    EXPECT_TRUE(isGrey(date()));
    EXPECT_TRUE(widget<QWidget>("pnlSongList")->isVisibleTo(&form()));
    EXPECT_EQ(tree()->selectionModel()->selectedRows().size(), 3);
    EXPECT_EQ(artist()->currentText(), "Same");
    EXPECT_FALSE(isGrey(artist()));
    EXPECT_EQ(album()->currentText(), "");
    EXPECT_TRUE(isGrey(album()));
    EXPECT_EQ(genre()->currentText(), list[0]->Genres);
    EXPECT_EQ(title()->text(), "");
    EXPECT_TRUE(isGrey(title()));
    EXPECT_EQ(widget<QLineEdit>("edFileName")->text(), "");

    artist()->setEditText("Other");
    EXPECT_FALSE(isGrey(artist()));
    apply();
    EXPECT_EQ(form().result(), QDialog::Accepted);
    EXPECT_TRUE(describe().contains("Other/First/S1"));
    EXPECT_TRUE(describe().contains("Other/Second/S2"));
    EXPECT_TRUE(describe().contains("Other/Third/S3"));
    EXPECT_EQ(artistNamed("Same"), nullptr);
    const QStringList albums{"First", "Second", "Third"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject f = frames(paths[i]);
        EXPECT_EQ(f["TPE1"].toString(), "Other");
        EXPECT_EQ(f["TALB"].toString(), albums[i]);
        EXPECT_EQ(f["TIT2"].toString(), QString("S%1").arg(i + 1));
        EXPECT_EQ(f["TDRC"].toString(), QString::number(1990 + i));
        EXPECT_EQ(f["TCON"].toString(), "Pop");
    }
}

// Only the genre of several songs, with the update box checked: each file
// gets the new genre and keeps its title, artist, album, year and every
// other frame; an unknown genre is ID3v1 number 255, no genre.
TEST_F(SongEditorTest, OnlyTheGenreOfSeveralSongsReachesTheirFiles)
{
    const QStringList paths{tagged("c/1.mp3", {"G1", "Art 1", "Alb 1", "Pop", "1981"}),
                            tagged("c/2.mp3", {"G2", "Art 2", "Alb 2", "Jazz", "1982"})};
    for (const QString &path : paths)
        fixtures::mutagen("id3v1-write", path, {{"title", "v1"}, {"genre", "Pop"}});
    importMusic();
    QList<QJsonObject> before;
    for (const QString &path : paths)
        before << frames(path);
    // Filed under two genres in the library alone.
    widget<QCheckBox>("cbAutoUpdateTag")->click();
    for (const auto &[name, filed] : {std::pair{"G1", "Dance"}, {"G2", "Folk"}}) {
        ASSERT_TRUE(form().LoadProperties(songTitled(name)));
        genre()->setEditText(filed);
        apply();
        EXPECT_EQ(songTitled(name)->Genres, filed);
    }
    widget<QCheckBox>("cbAutoUpdateTag")->click();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(frames(paths[i]), before[i]);

    showList({songTitled("G1"), songTitled("G2")});
    ASSERT_TRUE(widget<QCheckBox>("cbAutoUpdateTag")->isChecked());
    EXPECT_EQ(genre()->currentText(), "");
    EXPECT_TRUE(isGrey(genre()));
    genre()->setEditText("Chamber Pop Noir");
    apply();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject f = frames(paths[i]);
        EXPECT_EQ(f["TCON"].toString(), "Chamber Pop Noir");
        for (const QString &key : KeptFrames + QStringList{"TIT2", "TPE1", "TALB", "TDRC"})
            EXPECT_EQ(f[key], before[i][key]) << key.toStdString();
        EXPECT_EQ(quint8(fixtures::readFile(paths[i]).right(128).at(127)), 255);
    }
    EXPECT_EQ(songTitled("G1")->Genres, "Chamber Pop Noir");
    EXPECT_EQ(songTitled("G2")->GetAlbumName(), "Alb 2");
}

// The date is taken only when it shows the album's date or was changed: a
// title edit keeps the file's year and genre, an undated album stays undated, and
// moving a song into a dated album leaves that album's date alone.
TEST_F(SongEditorTest, UntouchedDateIsNeitherWrittenNorApplied)
{
    const QString path = tagged("d/undated.mp3", {"Undated", "Artist D", "", "Pop", "1977"});
    tagged("d/dated.mp3", {"Dated", "Artist D", "Dated Album", "", "2003"});
    importMusic();
    TMdrSongItem *song = songTitled("Undated");
    ASSERT_NE(song, nullptr);
    TMdrAlbumItem *undated = song->GetAlbumItem();
    if (undated)
        undated->ReleaseDate = TSongEditor::EmptyDate();
    TMdrAlbumItem *dated = albumNamed("Dated Album");
    ASSERT_NE(dated, nullptr);
    dated->ReleaseDate = QDate(2003, 5, 1);

    ASSERT_TRUE(form().LoadProperties(song));
    EXPECT_EQ(date()->date(), TSongEditor::EmptyDate());
    title()->setText("Renamed");
    apply();
    EXPECT_EQ(song->Title(), "Renamed");
    EXPECT_EQ(frames(path)["TIT2"].toString(), "Renamed");
    EXPECT_EQ(frames(path)["TDRC"].toString(), "1977");
    // Nor does the library's untitled genre replace the file's.
    EXPECT_EQ(frames(path)["TCON"].toString(), "Pop");
    if (undated && song->GetAlbumItem() == undated) {
        EXPECT_EQ(undated->ReleaseDate, TSongEditor::EmptyDate());
    }

    ASSERT_TRUE(form().LoadProperties(song));
    album()->setEditText("Dated Album");
    apply();
    EXPECT_EQ(song->GetAlbumItem(), dated);
    EXPECT_EQ(dated->ReleaseDate, QDate(2003, 5, 1));
    EXPECT_EQ(frames(path)["TDRC"].toString(), "1977");
    EXPECT_EQ(frames(path)["TALB"].toString(), "Dated Album");

    // A date the user sets is taken.
    ASSERT_TRUE(form().LoadProperties(song));
    EXPECT_EQ(date()->date(), QDate(2003, 5, 1));
    date()->setDate(QDate(2010, 2, 3));
    apply();
    EXPECT_EQ(dated->ReleaseDate, QDate(2010, 2, 3));
    EXPECT_EQ(frames(path)["TDRC"].toString(), "2010");
}

// An emptied title becomes the file name without extension: for one song
// shown in the field too, for several each song its own.
TEST_F(SongEditorTest, EmptiedTitlesTakeTheFileNames)
{
    const QString one = tagged("e/first file.mp3", {"E1", "Artist E", "Album E", "", ""});
    const QString two = tagged("e/second.file.mp3", {"E2", "Artist E", "Album E", "", ""});
    tagged("e/third.mp3", {"E3", "Artist E", "Album E", "", ""});
    importMusic();
    TMdrSongItem *first = songTitled("E1");
    TMdrSongItem *second = songTitled("E2");
    TMdrSongItem *third = songTitled("E3");
    ASSERT_TRUE(first && second && third);

    ASSERT_TRUE(form().LoadProperties(first));
    title()->clear();
    apply();
    EXPECT_EQ(first->Title(), "first file");
    EXPECT_EQ(title()->text(), "first file");
    EXPECT_EQ(frames(one)["TIT2"].toString(), "first file");

    showList({second, third});
    title()->setText("x");
    title()->clear();
    apply();
    EXPECT_EQ(second->Title(), "second.file");
    EXPECT_EQ(third->Title(), "third");
    EXPECT_EQ(frames(two)["TIT2"].toString(), "second.file");
}

// Closing an edited editor asks: Cancel keeps it open with the edits, No
// closes without them, Yes applies them.
TEST_F(SongEditorTest, CloseQuestionYesNoCancel)
{
    tagged("f/f.mp3", {"F", "Artist F", "Album F", "", ""});
    importMusic();
    TMdrSongItem *song = songTitled("F");
    ASSERT_NE(song, nullptr);
    int asked = 0;
    int answer = mrCancel;
    testsupport::ScopedHandler onAskSave(form().AskSave, [&](const QString &prompt) {
        ++asked;
        EXPECT_FALSE(prompt.isEmpty());
        return answer;
    });

    // Apply without a change keeps the editor open and asks nothing.
    ASSERT_TRUE(form().LoadProperties(song));
    form().show();
    apply();
    EXPECT_TRUE(form().isVisible());
    widget<QPushButton>("sBitBtn1")->click();
    EXPECT_FALSE(form().isVisible());
    EXPECT_EQ(asked, 0);

    ASSERT_TRUE(form().LoadProperties(song));
    form().show();
    title()->setText("F cancelled");
    widget<QPushButton>("sBitBtn1")->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(form().isVisible());
    EXPECT_EQ(title()->text(), "F cancelled");
    EXPECT_EQ(song->Title(), "F");

    answer = mrNo;
    form().close();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(form().isVisible());
    EXPECT_EQ(form().result(), QDialog::Rejected);
    EXPECT_EQ(song->Title(), "F");

    ASSERT_TRUE(form().LoadProperties(song));
    form().show();
    title()->setText("F kept");
    answer = mrYes;
    form().reject();
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(form().isVisible());
    EXPECT_EQ(form().result(), QDialog::Accepted);
    EXPECT_EQ(song->Title(), "F kept");
}

// A header click sorts by that column ascending, a second click on it
// descending; the selected songs stay selected.
TEST_F(SongEditorTest, SortsByEveryColumn)
{
    tagged("g/b/m.mp3", {"Bravo", "Zed", "Alpha", "Rock", "2002"});
    tagged("g/a/z.mp3", {"alpha", "Yan", "Charlie", "Blues", "1999"});
    tagged("g/c/a.mp3", {"Charlie", "Xu", "bravo", "Jazz", "2010"});
    importMusic();
    TMdrSongItem *songA = songTitled("alpha");
    TMdrSongItem *songB = songTitled("Bravo");
    TMdrSongItem *songC = songTitled("Charlie");
    ASSERT_TRUE(songA && songB && songC);
    songA->Genres = "Blues";
    songB->Genres = "Rock";
    songC->Genres = "jazz";
    songA->SongLength = 3000;
    songB->SongLength = 1000;
    songC->SongLength = 2000;
    songA->GetAlbumItem()->ReleaseDate = QDate(1999, 1, 1);
    songB->GetAlbumItem()->ReleaseDate = QDate(2002, 1, 1);
    songC->GetAlbumItem()->ReleaseDate = QDate(2010, 1, 1);
    const qint64 base = QFileInfo(songA->GetFileName()).size();
    QFile(songA->GetFileName()).resize(base + 30000);
    QFile(songC->GetFileName()).resize(base + 20000);
    for (TMdrSongItem *song : {songA, songB, songC})
        song->GetFileItem()->FileSize = 0; // taken from the disk
    form().ClearSongs();
    for (TMdrSongItem *song : {songB, songA, songC})
        form().AddSong(song);
    ASSERT_TRUE(form().LoadProperties(nullptr));
    form().show();
    EXPECT_EQ(column(0), QStringList({"Bravo", "alpha", "Charlie"})); // the order added

    auto order = [&] {
        QString letters;
        for (int row = 0; row < 3; ++row) {
            TMdrSongItem *song = form().Editor().RowSong(row);
            letters += song == songA ? 'A' : song == songB ? 'B' : 'C';
        }
        return letters;
    };
    const char *ascending[TSongEditor::ColumnCount] = {"ABC", "CAB", "BCA", "ACB", "ABC", "BCA", "BCA", "CBA", "ABC"};
    for (int c = 0; c < TSongEditor::ColumnCount; ++c) {
        SCOPED_TRACE(c);
        clickHeader(c);
        EXPECT_EQ(order(), ascending[c]);
        clickHeader(c);
        QString reversed = ascending[c];
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(order(), reversed);
        EXPECT_EQ(tree()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }
    // The selection follows its song through a sort.
    tree()->selectionModel()->select(tree()->model()->index(form().Editor().RowOf(songC), 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(title()->text(), "Charlie");
    clickHeader(0);
    ASSERT_EQ(tree()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(form().Editor().RowSong(tree()->selectionModel()->selectedRows().first().row()), songC);
    EXPECT_EQ(form().Editor().Selection(), QList<int>{form().Editor().RowOf(songC)});
    EXPECT_EQ(column(6)[form().Editor().RowOf(songA)], TSongEditor::SizeText(base + 30000));
    EXPECT_EQ(column(7)[form().Editor().RowOf(songA)], "z.mp3");
    EXPECT_EQ(column(8)[form().Editor().RowOf(songA)], root + "music/g/a/");
    form().hide();
}

// A file larger than a 32-bit size shows its whole size.
TEST_F(SongEditorTest, ShowsTheWholeSizeOfASparseThreeGibibyteFile)
{
    const QString path = tagged("h/big.mp3", {"Big", "Artist H", "Album H", "", ""});
    constexpr qint64 size = qint64(3) << 30;
    ASSERT_TRUE(QFile(path).resize(size)); // sparse: no blocks behind the hole
    importMusic();
    TMdrSongItem *song = songTitled("Big");
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(form().LoadProperties(song));
    EXPECT_EQ(widget<QLineEdit>("edFileSize")->text(), "3072.00MB");
    showList({song});
    EXPECT_EQ(column(6), QStringList{"3072.00MB"});
    EXPECT_EQ(widget<QLineEdit>("edFileSize")->text(), "3072.00MB");
    EXPECT_EQ(TSongEditor::ShownFileSize(song), size);
}

// The update box is stored in [TrackEditor] AutoUpdateTag on every click
// and read by the next editor.
TEST_F(SongEditorTest, AutoUpdateTagStored)
{
    const QString ini = root + "Melvane.ini";
    TUltraRegIniFile file;
    file.SetPath(ini);
    QCheckBox *box = widget<QCheckBox>("cbAutoUpdateTag");
    EXPECT_TRUE(box->isChecked()); // the default
    box->click();
    EXPECT_FALSE(form().Editor().AutoUpdateTag);
    EXPECT_FALSE(file.ReadBoolFrom("TrackEditor", "AutoUpdateTag", true));
    FForm.reset();
    EXPECT_FALSE(widget<QCheckBox>("cbAutoUpdateTag")->isChecked());

    // Unchecked, an edit changes the library only.
    const QString path = tagged("i/i.mp3", {"I", "Artist I", "Album I", "", ""});
    importMusic();
    ASSERT_TRUE(form().LoadProperties(songTitled("I")));
    title()->setText("I library only");
    apply();
    EXPECT_NE(songTitled("I library only"), nullptr);
    EXPECT_EQ(frames(path)["TIT2"].toString(), "I");

    widget<QCheckBox>("cbAutoUpdateTag")->click();
    EXPECT_TRUE(file.ReadBoolFrom("TrackEditor", "AutoUpdateTag", false));
}

// Under Melvane's formats a folder brings in its MP3 and Windows Media
// files but no FLAC file.
TEST_F(SongEditorTest, ImportTakesNoFlacFile)
{
    tagged("j/song.mp3", {"Mp3 Song", "Artist J", "Album J", "", ""});
    flac("music/j/song.flac", "Artist J", "Album J", "Flac Song");
    ASSERT_TRUE(fixtures::encodeTone(root + "music/j/song.wma", 1, 44100, 2, {"-c:a", "wmav2"}));
    importMusic();
    EXPECT_NE(songTitled("Mp3 Song"), nullptr);
    EXPECT_EQ(songTitled("Flac Song"), nullptr);
    QStringList files;
    TMdrAllFileLinks *all = library()->GetFiles();
    for (int i = 0; i < all->GetFileCount(); ++i)
        files << QFileInfo(all->GetFile(i)->FileName()).fileName();
    files.sort();
    EXPECT_EQ(files, QStringList({"song.mp3", "song.wma"}));
}

// The library window's properties command: several songs open the editor
// with its list, modal, while the library's threads are paused; one song
// opens it without the list.
TEST_F(SongEditorTest, PropertiesCommandOpensTheEditorFromTheFaceManager)
{
    testing_support::ScopedAppHome home;
    tagged("k/1.mp3", {"K1", "Artist K", "Album K1", "", ""});
    tagged("k/2.mp3", {"K2", "Artist K", "Album K2", "", ""});
    importMusic();
    TMdrWindowsFaceManager faces;
    faces.SetSongsMan(songs.get());
    EXPECT_FALSE(faces.ShowSongProperties({songTitled("K1")})); // no factory
    melvane::InstallSongPropertiesFactory(faces);
    EXPECT_FALSE(faces.ShowSongProperties({}));

    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *shown = qobject_cast<TfmSongProperties *>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        seen = true;
        EXPECT_TRUE(songs->AllThreadPaused());
        EXPECT_TRUE(shown->findChild<QWidget *>("pnlSongList")->isVisible());
        EXPECT_EQ(shown->findChild<QTreeView *>("treeSongs")->model()->rowCount(), 2);
        shown->findChild<QTreeView *>("treeSongs")->selectAll();
        shown->findChild<QComboBox *>("edArtistName")->setEditText("Artist L");
        shown->findChild<QPushButton *>("btnApply")->click();
    });
    EXPECT_TRUE(faces.ShowSongProperties({songTitled("K1"), songTitled("K2")}));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(songs->AllThreadPaused());
    EXPECT_TRUE(describe().contains("Artist L/Album K1/K1"));
    EXPECT_TRUE(describe().contains("Artist L/Album K2/K2"));

    seen = false;
    QTimer::singleShot(0, [&] {
        auto *shown = qobject_cast<TfmSongProperties *>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        seen = true;
        EXPECT_FALSE(shown->findChild<QWidget *>("pnlSongList")->isVisible());
        EXPECT_EQ(shown->findChild<QLineEdit *>("edSongName")->text(), "K1");
        shown->findChild<QPushButton *>("sBitBtn1")->click();
    });
    EXPECT_TRUE(faces.ShowSongProperties({songTitled("K1")}));
    EXPECT_TRUE(seen);
}

// A tag write that fails (here cut short by a file-size limit) leaves the
// file as it was and is told, with the reason; the library keeps what the
// file holds.
TEST_F(SongEditorTest, FailedWriteIsToldAndKeepsTheLibraryAsTheFile)
{
    const QString path = tagged("m/m.mp3", {"M", "Artist M", "Album M", "Pop", "1999"});
    importMusic();
    TMdrSongItem *song = songTitled("M");
    ASSERT_NE(song, nullptr);
    const QByteArray before = fixtures::readFile(path);
    ASSERT_TRUE(form().LoadProperties(song));
    QStringList told;
    testsupport::ScopedHandler onShowWriteFailures(form().ShowWriteFailures,
                                                   [&](const QString &message) { told << message; });
    const QString longTitle(5000, QLatin1Char('m'));
    title()->setText(longTitle);
    testsupport::LogCapture log;
    {
        fixtures::FileSizeLimit limit(before.size());
        apply();
    }
    EXPECT_EQ(form().result(), QDialog::Accepted);
    EXPECT_EQ(song->Title(), "M");
    EXPECT_EQ(fixtures::readFile(path), before);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(path + ": File too large")) << told.first().toStdString();
    EXPECT_TRUE(log.contains("error Cannot save MP3 ID3v2 to file: " + path.toStdString()));
}

namespace {

// Makes a file unwritable for the test's life, as `chattr +i` does where
// the file system and the user allow it, else by taking the write
// permission of the file and of its folder.
class Unwritable
{
public:
    explicit Unwritable(const QString &path)
        : FPath(path)
    {
        FImmutable = setImmutable(true);
        if (!FImmutable) {
            QFile::setPermissions(path, QFile::ReadOwner);
            QFile::setPermissions(QFileInfo(path).path(), QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    ~Unwritable()
    {
        if (FImmutable)
            setImmutable(false);
        QFile::setPermissions(QFileInfo(FPath).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Unwritable(const Unwritable &) = delete;
    Unwritable &operator=(const Unwritable &) = delete;

    // True when the file can no longer be opened for writing.
    bool holds() const
    {
        QFile file(FPath);
        return !file.open(QIODevice::ReadWrite);
    }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(QFile::encodeName(FPath).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QString FPath;
    bool FImmutable = false;
};

QString songFileOf(const TMdrSongItem *song)
{
    return song ? song->GetFileName() : QString();
}

} // namespace

// Thirty songs edited together, one file moved away and one made
// unwritable meanwhile: one message names the two with the reason, the
// other 28 files and songs take the new title, the two songs keep what
// their files hold.
TEST_F(SongEditorTest, SeveralSongsWithTwoUnwritableFilesTellOnceAndKeepThoseTwo)
{
    for (int i = 0; i < 30; ++i)
        tagged(QString("n/%1/%2.mp3").arg(i == 7 ? "locked" : "all").arg(i, 2, 10, QLatin1Char('0')),
               {QString("N%1").arg(i), "Artist N", "Album N", "Pop", "2000"});
    importMusic();
    QList<TMdrSongItem *> list;
    for (int i = 0; i < 30; ++i)
        list << songTitled(QString("N%1").arg(i));
    ASSERT_FALSE(list.contains(nullptr));
    showList(list);
    ASSERT_EQ(tree()->selectionModel()->selectedRows().size(), 30);
    QStringList told;
    testsupport::ScopedHandler onShowWriteFailures(form().ShowWriteFailures,
                                                   [&](const QString &message) { told << message; });

    // While the editor is open.
    const QString moved = songFileOf(list[3]);
    const QString locked = songFileOf(list[7]);
    ASSERT_TRUE(QFile::rename(moved, root + "moved away.mp3"));
    const QByteArray lockedBytes = fixtures::readFile(locked);
    Unwritable guard(locked);
    ASSERT_TRUE(guard.holds());
    title()->setText(fixtures::NonAsciiTitle);
    apply();
    EXPECT_EQ(form().result(), QDialog::Accepted);

    ASSERT_EQ(told.size(), 1);
    const QString message = told.first();
    EXPECT_TRUE(message.startsWith(melvane::SongEditorText("TagWriteFailed"))) << message.toStdString();
    EXPECT_TRUE(message.contains(moved + ": No such file or directory")) << message.toStdString();
    EXPECT_TRUE(message.contains(locked + ": ")) << message.toStdString();
    EXPECT_EQ(message.count('\n'), 2);
    EXPECT_EQ(fixtures::readFile(locked), lockedBytes);
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        if (i == 3 || i == 7) {
            EXPECT_EQ(list[i]->Title(), QString("N%1").arg(i));
            continue;
        }
        EXPECT_EQ(list[i]->Title(), fixtures::NonAsciiTitle);
        const QJsonObject f = frames(songFileOf(list[i]));
        EXPECT_EQ(f["TIT2"].toString(), fixtures::NonAsciiTitle);
        EXPECT_EQ(f["TPE1"].toString(), "Artist N");
        EXPECT_EQ(f["TDRC"].toString(), "2000");
    }
    EXPECT_EQ(frames(root + "moved away.mp3")["TIT2"].toString(), "N3");
}

// A title-only edit of one song, for MP3s of every tagging and an APE file,
// in albums whose stored date is another year: the file's artist, album,
// year and genre as mutagen reads them stay, an untagged file gets neither
// the library's untitled names nor an ID3v1 tag, and no ID3v1 genre turns
// into 148.
TEST_F(SongEditorTest, TitleOnlyEditWritesTheTitleAlone)
{
    QStringList paths;
    for (const QString &kind : fixtures::TagKinds) {
        paths << root + "music/t/" + kind + ".mp3";
        QDir().mkpath(root + "music/t");
        ASSERT_TRUE(QFile::copy(FTone, paths.last()));
        QFile(paths.last()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        fixtures::tagAs(kind, paths.last(), "Old " + kind);
    }
    const QString ape = root + "music/t/monkey.ape";
    ASSERT_TRUE(
        fixtures::writeFile(ape, fixtures::monkeyHeader(16, 2, 44100, 73728, 10, 1000) + fixtures::pattern(4000, 3)));
    fixtures::mutagen("ape-write", ape,
                      {{"items", QJsonObject{{"Title", "Old Title"},
                                             {"Artist", "Ape Artist"},
                                             {"Album", "Ape Album"},
                                             {"Year", "1998"},
                                             {"Genre", "Jazz"}}}});
    importMusic();

    auto songOf = [&](const QString &path) -> TMdrSongItem * {
        TMdrAllSongLinks *all = library()->GetSongs();
        for (int i = 0; i < all->GetSongCount(); ++i)
            if (songFileOf(all->GetSong(i)) == path)
                return all->GetSong(i);
        return nullptr;
    };
    for (const QString &path : paths + QStringList{ape}) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        TMdrSongItem *song = songOf(path);
        ASSERT_NE(song, nullptr);
        // A later song of another year was scanned into the album.
        ASSERT_NE(song->GetAlbumItem(), nullptr);
        song->GetAlbumItem()->ReleaseDate = QDate(2015, 1, 1);
        const fixtures::TagReading before(path);

        ASSERT_TRUE(form().LoadProperties(song));
        title()->setText(fixtures::NonAsciiTitle);
        apply();
        EXPECT_EQ(song->Title(), fixtures::NonAsciiTitle);

        const fixtures::TagReading after(path);
        if (path == ape) {
            EXPECT_EQ(after.ape["Title"].toString(), fixtures::NonAsciiTitle);
            fixtures::expectSameExcept(before.ape, after.ape, "Title");
            continue;
        }
        EXPECT_EQ(after.frames()["TIT2"].toString(), fixtures::NonAsciiTitle);
        fixtures::expectOnlyTheTitleChanged(before, after);
    }
}

// The format box shows the file's own bit rate, channels and sample rate.
TEST_F(SongEditorTest, FormatBoxShowsTheFilesOwnFrames)
{
    const QString path = root + "music/f/mono.mp3";
    QDir().mkpath(root + "music/f");
    ASSERT_TRUE(fixtures::encodeTone(path, 2, 22050, 1, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    const QJsonObject info = fixtures::mutagen("mp3-info", path);
    ASSERT_EQ(std::lround(info["bitrate"].toDouble() / 1000), 128);
    ASSERT_EQ(info["channels"].toInt(), 1);
    ASSERT_EQ(info["sample_rate"].toInt(), 22050);
    importMusic();
    TMdrSongItem *song = songTitled("mono");
    ASSERT_NE(song, nullptr);

    ASSERT_TRUE(form().LoadProperties(song));
    EXPECT_EQ(widget<QLineEdit>("edBitrate")->text(), "128 Kbps");
    EXPECT_EQ(widget<QLineEdit>("edStereo")->text(), QStringLiteral("单声道"));
    EXPECT_EQ(widget<QLineEdit>("edFrequency")->text(), "22050 Hz");
}

// Under the skin's style sheet the date of songs whose dates differ shows
// grey on screen, as the other fields of disagreeing songs do; one song's
// date shows in the window colour.
TEST_F(SongEditorTest, GreyDateShowsUnderTheSkin)
{
    tagged("g/1.mp3", {"D1", "Artist D", "Album D1", "", "1990"});
    tagged("g/2.mp3", {"D2", "Artist D", "Album D2", "", "1991"});
    importMusic();
    const QList<TMdrSongItem *> list{songTitled("D1"), songTitled("D2")};
    ASSERT_FALSE(list.contains(nullptr));
    list[0]->GetAlbumItem()->ReleaseDate = QDate(1990, 1, 1);
    list[1]->GetAlbumItem()->ReleaseDate = QDate(1991, 1, 1);
    QFile sheet(KAVO_SOURCE_DIR "/data/Skins/MacMetal/Skin.qss");
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(
        QString::fromUtf8(sheet.readAll()).replace("%SKINPATH%", KAVO_SOURCE_DIR "/data/Skins/MacMetal/"));

    // The right end of the text field inside a control, clear of its text,
    // is in the colour of role.
    auto background = [](QWidget *control, QPalette::ColorRole role) {
        QWidget *field = control->findChild<QLineEdit *>();
        const QImage shot = control->grab().toImage();
        const QPoint at = field->mapTo(control, QPoint(field->width() - 4, field->height() / 2));
        return testing_support::PixelIs(shot, at.x(), at.y(), QApplication::palette(control).color(role).rgb());
    };
    showList(list);
    form().show();
    EXPECT_TRUE(isGrey(date()));
    EXPECT_TRUE(background(date(), QPalette::Button));
    EXPECT_TRUE(background(album(), QPalette::Button));
    tree()->selectionModel()->select(tree()->model()->index(0, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(date()->date(), QDate(1990, 1, 1));
    EXPECT_TRUE(background(date(), QPalette::Base));
    form().hide();
    qApp->setStyleSheet(before);
}
