/*
 * Shows one audio file's tags and format data in a modal dialog and writes edited tags back.
 * ExecuteFile and StepEntry clear the fields and call LoadFile, which fills them through ShowFile.
 * Edits then reach DataChanged, which collects a bit per field in FChangedFields, and SaveTags
 * writes just those fields. FTrackChanges must be off while code fills the fields, or its own
 * changes would count as edits. Closing with reject and stepping to another entry both go through
 * ResolveEdits, which may save, drop the edits or call the move off.
 */
#include "nowplaying/widgets/SongPropertiesWnd.h"

#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "library/SongItems.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/TagEdit.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/Paths.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The walk over the list gives up after this many entries.
constexpr int MaxStepEntries = 1000;

// A box for free text: the completer is removed after setEditable has created it, and NoInsert
// keeps Enter from adding what was typed to the list.
QComboBox *newTagCombo(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QLineEdit *newReadOnlyEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// page and group boxes must therefore stay declared before the fields that take them as parents.
// tsInfo starts without a parent and gets one from addTab.
TfmSongProperties::TfmSongProperties(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , pcProperties(new QTabWidget(this))
    , tsInfo(new QWidget)
    , edFileName(newReadOnlyEdit(tsInfo))
    , gbSongInfo(new QGroupBox(tsInfo))
    , edSongName(new QLineEdit(gbSongInfo))
    , edArtistName(newTagCombo(gbSongInfo))
    , edAlbumName(newTagCombo(gbSongInfo))
    , edGenre(newTagCombo(gbSongInfo))
    , edReleaseDate(new QLineEdit(gbSongInfo))
    , gbSongFrame(new QGroupBox(tsInfo))
    , edBitrate(newReadOnlyEdit(gbSongFrame))
    , edStereo(newReadOnlyEdit(gbSongFrame))
    , edFrequency(newReadOnlyEdit(gbSongFrame))
    , edTrackLength(newReadOnlyEdit(gbSongFrame))
    , edFileSize(newReadOnlyEdit(gbSongFrame))
    , btnPrevSong(new QPushButton(this))
    , btnNextSong(new QPushButton(this))
    , btnApply(new QPushButton(this))
    , sBitBtn1(new QPushButton(this))
    , FTexts(QStringLiteral("fmSongProperties"), GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmSongProperties"));
    // Keys that equal an object name are looked up through that name in SetTexts; the others, such
    // as Caption or PromptSaveData, are asked for by key where they are needed.
    FTexts.AddTexts({
        {"Caption", "Track Properties", "歌曲属性"},
        {"tsInfo", "Song", "歌曲"},
        {"lbFileName", "Location:", "文件定位："},
        {"gbSongInfo", "Information", "歌曲信息"},
        {"lbSongName", "Title:", "歌曲名称："},
        {"lbArtistName", "Artist:", "歌手名称："},
        {"lbAlbumName", "Album:", "专辑名称："},
        {"lbGenre", "Genre:", "所属流派："},
        {"lbReleaseDate", "Year:", "发行日期："},
        {"gbSongFrame", "Format", "格式"},
        {"lbBitrate", "Bitrate:", "码率："},
        {"lbStereo", "Channel:", "声道："},
        {"lbFrequency", "Frequency:", "频率："},
        {"lbTrackLength", "Length:", "歌曲长度："},
        {"lbFileSize", "Size:", "文件大小："},
        {"btnPrevSong", "Prev Song", "上一首"},
        {"btnNextSong", "Next Song", "下一首"},
        {"btnApply", "Apply", "应用"},
        {"sBitBtn1", "Close", "关闭"},
        {"PromptSaveData", "Some song information modified, are you save it now?",
         "一些音乐信息已经改变，您现在要保存吗？"},
        {"Title_StereoSong", "Stereo", "立体声"},
        {"Title_MonoSong", "Mono", "单声道"},
        {"TagWriteFailed", "The tags of the file could not be written:", "无法写入文件的Tag信息："},
    });
    FTexts.OnChangeLanguage = [this](TUltraTranslator *) { SetTexts(); };

    // Builds one row per pair, label left and field right. The label's object name is its text
    // key, and only labels listed in FLabels get their text from SetTexts, so a label added
    // elsewhere must do both, as lbFileName does.
    const auto grid = [this](QWidget *owner, std::initializer_list<std::pair<const char *, QWidget *>> rows) {
        auto *layout = new QGridLayout(owner);
        int row = 0;
        for (const auto &[key, field] : rows) {
            auto *label = new QLabel(owner);
            label->setObjectName(QLatin1String(key));
            label->setBuddy(field);
            FLabels << label;
            layout->addWidget(label, row, 0);
            layout->addWidget(field, row++, 1);
        }
        return layout;
    };
    grid(gbSongInfo, {{"lbSongName", edSongName},
                      {"lbArtistName", edArtistName},
                      {"lbAlbumName", edAlbumName},
                      {"lbGenre", edGenre},
                      {"lbReleaseDate", edReleaseDate}});
    grid(gbSongFrame, {{"lbBitrate", edBitrate},
                       {"lbStereo", edStereo},
                       {"lbFrequency", edFrequency},
                       {"lbTrackLength", edTrackLength},
                       {"lbFileSize", edFileSize}});
    auto *location = new QHBoxLayout;
    auto *lbFileName = new QLabel(tsInfo);
    lbFileName->setObjectName(QStringLiteral("lbFileName"));
    FLabels << lbFileName;
    location->addWidget(lbFileName);
    location->addWidget(edFileName);
    auto *groups = new QHBoxLayout;
    groups->addWidget(gbSongInfo, 3);
    groups->addWidget(gbSongFrame, 2);
    auto *sheet = new QVBoxLayout(tsInfo);
    sheet->addLayout(location);
    sheet->addLayout(groups);
    // The tab has no text until SetTexts names it by its index 0.
    pcProperties->addTab(tsInfo, QString());

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnPrevSong);
    buttons->addWidget(btnNextSong);
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(sBitBtn1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcProperties);
    layout->addLayout(buttons);
    resize(663, 289);

    const struct
    {
        QObject *object;
        const char *name;
    } names[] = {{tsInfo, "tsInfo"},
                 {edFileName, "edFileName"},
                 {gbSongInfo, "gbSongInfo"},
                 {edSongName, "edSongName"},
                 {edArtistName, "edArtistName"},
                 {edAlbumName, "edAlbumName"},
                 {edGenre, "edGenre"},
                 {edReleaseDate, "edReleaseDate"},
                 {gbSongFrame, "gbSongFrame"},
                 {edBitrate, "edBitrate"},
                 {edStereo, "edStereo"},
                 {edFrequency, "edFrequency"},
                 {edTrackLength, "edTrackLength"},
                 {edFileSize, "edFileSize"},
                 {btnPrevSong, "btnPrevSong"},
                 {btnNextSong, "btnNextSong"},
                 {btnApply, "btnApply"},
                 {sBitBtn1, "sBitBtn1"}};
    // Must run before SetTexts, which finds the button texts by object name; the labels got their
    // names when they were created.
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1String(name));
    SetTexts();

    // The field is copied by an init-capture because a structured binding cannot be captured by
    // plain name before C++20.
    for (const auto &[edit, field] : {std::pair{edSongName, tfTitle}, {edReleaseDate, tfYear}})
        connect(edit, &QLineEdit::textChanged, this, [this, field = field] { DataChanged(field); });
    // editTextChanged reports typing as well as a choice from the list, so either counts as an
    // edit.
    for (const auto &[box, field] : {std::pair{edArtistName, tfArtist}, {edAlbumName, tfAlbum}, {edGenre, tfGenre}})
        connect(box, &QComboBox::editTextChanged, this, [this, field = field] { DataChanged(field); });
    connect(btnApply, &QPushButton::clicked, this, [this] { ApplyClick(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnPrevSong, &QPushButton::clicked, this, [this] { StepEntry(-1); });
    connect(btnNextSong, &QPushButton::clicked, this, [this] { StepEntry(1); });
}

TfmSongProperties::~TfmSongProperties() = default;

QString TfmSongProperties::Text(const char *key) const
{
    return FTexts.GetText(QString::fromLatin1(key));
}

void TfmSongProperties::SetTexts()
{
    for (QLabel *label : std::as_const(FLabels))
        label->setText(Text(label->objectName().toLatin1().constData()));
    pcProperties->setTabText(0, Text("tsInfo"));
    gbSongInfo->setTitle(Text("gbSongInfo"));
    gbSongFrame->setTitle(Text("gbSongFrame"));
    for (QPushButton *button : {btnPrevSong, btnNextSong, btnApply, sBitBtn1})
        button->setText(Text(button->objectName().toLatin1().constData()));
    // Rebuilds the caption in the current language. Passing the present state keeps the star and
    // leaves the bits of edited fields alone.
    SetModified(FModified);
}

int TfmSongProperties::ExecuteFile(const QString &fileName, int entryIndex)
{
    // Clearing the fields fires their change signals, which must not count as edits; LoadFile
    // turns tracking on again when it is done.
    FTrackChanges = false;
    ResetFields();
    LoadFile(fileName, entryIndex);
    return exec();
}

void TfmSongProperties::ClearSongs()
{
    FLibrarySongs.clear();
}

void TfmSongProperties::AddSong(TMdrSongItem *song)
{
    // Songs are kept as plain pointers that this dialog never deletes, so they must outlive their
    // stay in the list, which ends with ClearSongs.
    if (song)
        FLibrarySongs.append(song);
}

void TfmSongProperties::ShowProperties(TMdrSongItem *song)
{
    if (!song && !FLibrarySongs.isEmpty())
        song = FLibrarySongs.first();
    // The index -1 says that the song has no row in a playlist; Next then starts at the first
    // entry and Previous at the last.
    if (song)
        ExecuteFile(song->GetFileName(), -1);
}

void TfmSongProperties::ResetFields()
{
    for (QLineEdit *edit :
         {edFileName, edSongName, edReleaseDate, edFileSize, edTrackLength, edBitrate, edStereo, edFrequency})
        edit->clear();
    for (QComboBox *box : {edArtistName, edAlbumName, edGenre})
        box->setEditText(QString());
    pcProperties->setCurrentWidget(tsInfo);
    // Provisional: LoadFile sets this again once it knows whether the new file may be written.
    SetEditable(true);
}

void TfmSongProperties::SetEditable(bool editable)
{
    for (QWidget *field :
         std::initializer_list<QWidget *>{edSongName, edArtistName, edAlbumName, edGenre, edReleaseDate})
        field->setEnabled(editable);
    btnApply->setEnabled(editable);
}

// Does not clear the fields itself. ShowFile returns early for a file it cannot read and leaves
// the old texts standing, so callers that switch files run ResetFields first.
void TfmSongProperties::LoadFile(const QString &fileName, int entryIndex)
{
    FTrackChanges = false;
    FFileName = fileName;
    FEntryIndex = entryIndex;
    FWriteLocked = IsInCachesFolder(fileName);
    SetEditable(!FWriteLocked);
    ShowFile();
    // Comes after the fields are filled and before tracking starts, so a fresh file begins with no
    // edited fields.
    SetModified(false);
    FTrackChanges = true;
}

// Fills as much as can be had: nothing for a missing file, only location and size when no format
// item is found or the details cannot be read, and otherwise the tags and format data too.
void TfmSongProperties::ShowFile()
{
    const QFileInfo info(FFileName);
    if (!info.isFile())
        return;
    edFileName->setText(info.absoluteFilePath());
    // Counts 1048576 bytes to the MB with two decimals: 3500000 bytes show as "3.34MB".
    edFileSize->setText(QStringLiteral("%1MB").arg(double(info.size()) / 1048576, 0, 'f', 2));
    TMdrFormatsCore formats;
    formats.SetFileName(FFileName);
    if (!formats.Item() || !formats.ReadDetail())
        return;
    formats.Item()->ReadFrameInfo();
    const TMdrSongData *detail = formats.Detail();
    edSongName->setText(detail->SongName);
    edArtistName->setEditText(detail->ArtistName);
    edAlbumName->setEditText(detail->AlbumName);
    edReleaseDate->setText(detail->ReleaseDate);
    edGenre->setEditText(detail->Genres);
    edTrackLength->setText(TUltraSysUtils::DurationToText(false, 0, 0, detail->SongLength));
    const TMdrSongFrameData *frame = detail->Frame();
    edBitrate->setText(QStringLiteral("%1 Kbps").arg(frame->BitRate));
    edStereo->setText(Text(frame->Stereo ? "Title_StereoSong" : "Title_MonoSong"));
    edFrequency->setText(QStringLiteral("%1 Hz").arg(frame->SampleRate));
}

void TfmSongProperties::DataChanged(TMdrTagField field)
{
    if (!FTrackChanges)
        return;
    // Bits only add up: editing the title and then the year leaves both set, and typing the old
    // text back does not clear them.
    FChangedFields |= field;
    SetModified(true);
}

// Passing false also forgets which fields were edited, so a save has to happen before that call.
void TfmSongProperties::SetModified(bool value)
{
    FModified = value;
    if (!value)
        FChangedFields = 0;
    QString caption = Text("Caption");
    if (value)
        caption += QStringLiteral(" *");
    if (windowTitle().compare(caption, Qt::CaseInsensitive) != 0)
        setWindowTitle(caption);
}

// Fills an empty title field with the file name less its last suffix, "Song.live.mp3" giving
// "Song.live". This changes the field on screen, not just the returned text.
QString TfmSongProperties::TitleOrBaseName()
{
    if (edSongName->text().isEmpty())
        edSongName->setText(QFileInfo(FFileName).completeBaseName());
    return edSongName->text();
}

// Reads the edited bits but does not reset them; ApplyClick and ResolveEdits do that afterwards
// through SetModified.
void TfmSongProperties::SaveTags()
{
    // A file gone since it was shown is a failed write, told below.
    if (FWriteLocked || FFileName.isEmpty())
        return;
    // TitleOrBaseName may fill the title field below, which is no edit by the user.
    FTrackChanges = false;
    // Only the fields the user edited: what the dialog shows of the others
    // is the file's tags as read and cleaned, not as stored.
    TMdrTagEdit edit;
    // A title the user emptied is written as the file's base name; the other fields are written as
    // they stand, even when empty.
    if (FChangedFields & tfTitle)
        edit.Set(tfTitle, TitleOrBaseName());
    if (FChangedFields & tfArtist)
        edit.Set(tfArtist, edArtistName->currentText());
    if (FChangedFields & tfAlbum)
        edit.Set(tfAlbum, edAlbumName->currentText());
    if (FChangedFields & tfGenre)
        edit.Set(tfGenre, edGenre->currentText());
    if (FChangedFields & tfYear)
        edit.Set(tfYear, edReleaseDate->text());
    QString reason;
    const bool written = edit.WriteTo(FFileName, &reason);
    FTrackChanges = true;
    if (!written) {
        const QString message =
            Text("TagWriteFailed") + QLatin1Char('\n') + TMdrTagEdit::FailureLines({{FFileName, reason}});
        if (OnShowWriteError)
            OnShowWriteError(message);
        else
            TUltraGlobalDialogs::MessageDlg(message, mtWarning, mbOK);
        // OnTagsSaved is left out, so its listener does not take the old tags for new ones.
        return;
    }
    if (OnTagsSaved)
        OnTagsSaved(this);
}

void TfmSongProperties::ApplyClick()
{
    if (!FModified)
        return;
    SaveTags();
    // Only after SaveTags, which needs the bits this clears. The accept that follows does not pass
    // through reject, so no question is asked.
    SetModified(false);
    accept();
}

bool TfmSongProperties::ResolveEdits()
{
    if (!FModified)
        return true;
    const QString question = Text("PromptSaveData");
    const int answer = OnAskSave ? OnAskSave(question)
                                 : TUltraGlobalDialogs::MessageDlg(question, mtConfirmation, mbYes | mbNo | mbCancel);
    if (answer == mrCancel)
        return false;
    // Any answer but Yes and Cancel drops the edits: their marks go, while the texts stay in the
    // fields until the next load.
    if (answer == mrYes)
        SaveTags();
    SetModified(false);
    return true;
}

// The Close button, Escape and the window's own close button all arrive here; after Cancel the
// base class is not called and the dialog stays open.
void TfmSongProperties::reject()
{
    if (ResolveEdits())
        QDialog::reject();
}

int TfmSongProperties::FindStepTarget(int direction) const
{
    const int count = Playlist ? Playlist->EntryCount() : 0;
    int index = FEntryIndex;
    // Without a valid row the walk starts just outside the list: of 5 entries, Next tries (-1 + 1
    // + 5) % 5 = 0 first and Previous (0 - 1 + 5) % 5 = 4.
    if (index < 0 || index >= count)
        index = direction > 0 ? -1 : 0;
    // At most count entries are tried, so a walk from a valid row ends on that row itself, which
    // is the result when no other entry has a file. An empty list never enters the loop, and so
    // never divides by zero.
    for (int step = 0; step < MaxStepEntries && step < count; ++step) {
        // Adding count keeps the sum from going negative, since % would then give a negative
        // index.
        index = (index + direction + count) % count;
        const TMdrSimplePlaylistItem *entry = Playlist->GetPlayItem(index);
        if (entry && !entry->FileName.isEmpty() && QFileInfo(entry->FileName).isFile())
            return index;
    }
    return -1;
}

void TfmSongProperties::StepEntry(int direction)
{
    int index = FindStepTarget(direction);
    if (index < 0)
        return;
    if (FModified) {
        // The question's event loop serves the engine, which may remove
        // entries: the step is sought again once it is answered.
        if (!ResolveEdits())
            return;
        if ((index = FindStepTarget(direction)) < 0)
            return;
    }
    // Not null: FindStepTarget returns only indexes whose entry it has checked, and no event loop
    // runs in between.
    TMdrSimplePlaylistItem *entry = Playlist->GetPlayItem(index);
    // As in ExecuteFile, the reset must not count as an edit. The dialog keeps running and only
    // its file changes.
    FTrackChanges = false;
    ResetFields();
    LoadFile(entry->FileName, index);
    if (OnEntryLoaded)
        OnEntryLoaded(entry);
}

bool TfmSongProperties::CopyTagsToEntry(TMdrSimplePlaylistItem *entry)
{
    // On false the entry is left untouched. The file must still exist, and the entry must name the
    // same one.
    if (!entry || !QFileInfo(FFileName).isFile() || !platform::samePath(entry->FileName, FFileName))
        return false;
    // Takes the texts as shown, edited or not, with the base name standing in for an empty title.
    entry->Title = TitleOrBaseName();
    entry->Artist = edArtistName->currentText();
    entry->Album = edAlbumName->currentText();
    return true;
}
