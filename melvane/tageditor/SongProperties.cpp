/*
 * Puts a dialog around TSongEditor: the controls show its fields, and what the user types goes
 * straight back into it. FTracking separates the two directions: while it is false, changes to the
 * controls come from the program and are not recorded as edits. LoadProperties fills the form for
 * one song or the added list, selectionChanged swaps the fields with the selected rows, and Apply
 * saves and closes. Closing in another way passes through done, which asks about unsaved edits.
 * The managers have to be set before loading, or nothing is shown.
 */
#include "melvane/tageditor/SongProperties.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "melvane/tageditor/SongEditorTexts.h"
#include "melvane/tageditor/SongListModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace melvane {

namespace {

const QString TrackEditorSection = QStringLiteral("TrackEditor");
const QString AutoUpdateTagKey = QStringLiteral("AutoUpdateTag");
constexpr int PropertiesHeight = 285;
constexpr int SongListHeight = 187;

QComboBox *makeCombo(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    // An editable combo box brings its own completer, which could replace typed text with a
    // similar entry.
    combo->setEditable(true);
    // Typing completes nothing.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

QLineEdit *makeReadOnly(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    return edit;
}

// Grey (the button face) for a field whose songs disagree, else the
// window colour. The text field inside a date edit or combo box takes it
// too: under a style sheet a date edit's own does not follow its palette.
void setGrey(QWidget *widget, bool grey)
{
    // Starts from the widget's own palette and changes one colour; the standard one is taken from
    // the application, so a grey field finds its way back to the normal colour.
    QPalette palette = widget->palette();
    const QPalette standard = QApplication::palette(widget);
    palette.setColor(QPalette::Base, grey ? standard.color(QPalette::Button) : standard.color(QPalette::Base));
    widget->setPalette(palette);
    for (QLineEdit *text : widget->findChildren<QLineEdit *>())
        text->setPalette(palette);
}

} // namespace

// The editor starts without a songs manager, which SetSongsManager supplies later. An empty file
// name selects the default ini file.
TfmSongProperties::TfmSongProperties(QWidget *parent, const QString &iniFileName)
    : QDialog(parent)
    , FEditor(nullptr)
    , FIniFileName(iniFileName.isEmpty() ? TUltraRegIniFile::DefaultIniFileName() : iniFileName)
{
    setObjectName(QStringLiteral("fmSongProperties"));
    buildForm();
    TUltraRegIniFile ini;
    ini.SetPath(FIniFileName);
    // Read after buildForm, because the check box has to exist to show the value. setChecked emits
    // no clicked signal, so the value just read is not written back.
    FEditor.AutoUpdateTag = ini.ReadBoolFrom(TrackEditorSection, AutoUpdateTagKey, true);
    cbAutoUpdateTag->setChecked(FEditor.AutoUpdateTag);
    // Both questions to the user go through replaceable callbacks. done calls AskSave without
    // testing it, so a replacement has to be callable; with an empty ShowWriteFailures, Apply
    // closes without a message.
    AskSave = [](const QString &prompt) {
        return TUltraGlobalDialogs::MessageDlg(prompt, mtConfirmation, mbYes | mbNo | mbCancel);
    };
    ShowWriteFailures = [](const QString &message) { TUltraGlobalDialogs::MessageDlg(message, mtWarning, mbOK); };
    updateCaption();
}

// The setting is stored here as well as on each click of the check box, so it is in the ini file
// after any use of the dialog.
TfmSongProperties::~TfmSongProperties()
{
    storeAutoUpdateTag();
}

// Creates the controls first and connects them last, so that setting them up triggers none of the
// handlers.
void TfmSongProperties::buildForm()
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlProperties = new QWidget(this);
    pnlProperties->setObjectName(QStringLiteral("pnlProperties"));
    pnlProperties->setFixedHeight(PropertiesHeight);
    auto *propertiesLayout = new QVBoxLayout(pnlProperties);
    pcProperties = new QTabWidget(pnlProperties);
    pcProperties->setObjectName(QStringLiteral("pcProperties"));
    auto *tsInfo = new QWidget(pcProperties);
    tsInfo->setObjectName(QStringLiteral("tsInfo"));
    pcProperties->addTab(tsInfo, SongEditorText(QStringLiteral("tsInfo")));
    propertiesLayout->addWidget(pcProperties);

    auto *info = new QVBoxLayout(tsInfo);
    auto *fileRow = new QFormLayout;
    edFileName = makeReadOnly(tsInfo, "edFileName");
    fileRow->addRow(SongEditorText(QStringLiteral("lbFileName")), edFileName);
    info->addLayout(fileRow);

    auto *boxes = new QHBoxLayout;
    auto *gbSongInfo = new QGroupBox(SongEditorText(QStringLiteral("gbSongInfo")), tsInfo);
    gbSongInfo->setObjectName(QStringLiteral("gbSongInfo"));
    auto *songForm = new QFormLayout(gbSongInfo);
    edSongName = new QLineEdit(gbSongInfo);
    edSongName->setObjectName(QStringLiteral("edSongName"));
    edArtistName = makeCombo(gbSongInfo, "edArtistName");
    edAlbumName = makeCombo(gbSongInfo, "edAlbumName");
    edGenre = makeCombo(gbSongInfo, "edGenre");
    edReleaseDate = new QDateEdit(gbSongInfo);
    edReleaseDate->setObjectName(QStringLiteral("edReleaseDate"));
    edReleaseDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    // The empty date is the lowest one the control accepts, so a field without a date shows
    // 1900/01/01.
    edReleaseDate->setMinimumDate(TSongEditor::EmptyDate());
    songForm->addRow(SongEditorText(QStringLiteral("lbSongName")), edSongName);
    songForm->addRow(SongEditorText(QStringLiteral("lbArtistName")), edArtistName);
    songForm->addRow(SongEditorText(QStringLiteral("lbAlbumName")), edAlbumName);
    songForm->addRow(SongEditorText(QStringLiteral("lbGenre")), edGenre);
    songForm->addRow(SongEditorText(QStringLiteral("lbReleaseDate")), edReleaseDate);
    boxes->addWidget(gbSongInfo, 3);

    auto *gbSongFrame = new QGroupBox(SongEditorText(QStringLiteral("gbSongFrame")), tsInfo);
    gbSongFrame->setObjectName(QStringLiteral("gbSongFrame"));
    auto *frameForm = new QFormLayout(gbSongFrame);
    edBitrate = makeReadOnly(gbSongFrame, "edBitrate");
    edStereo = makeReadOnly(gbSongFrame, "edStereo");
    edFrequency = makeReadOnly(gbSongFrame, "edFrequency");
    edTrackLength = makeReadOnly(gbSongFrame, "edTrackLength");
    edFileSize = makeReadOnly(gbSongFrame, "edFileSize");
    frameForm->addRow(SongEditorText(QStringLiteral("lbBitrate")), edBitrate);
    frameForm->addRow(SongEditorText(QStringLiteral("lbStereo")), edStereo);
    frameForm->addRow(SongEditorText(QStringLiteral("lbFrequency")), edFrequency);
    frameForm->addRow(SongEditorText(QStringLiteral("lbTrackLength")), edTrackLength);
    frameForm->addRow(SongEditorText(QStringLiteral("lbFileSize")), edFileSize);
    boxes->addWidget(gbSongFrame, 2);
    info->addLayout(boxes);

    auto *buttons = new QHBoxLayout;
    cbAutoUpdateTag = new QCheckBox(SongEditorText(QStringLiteral("cbAutoUpdateTag")), tsInfo);
    cbAutoUpdateTag->setObjectName(QStringLiteral("cbAutoUpdateTag"));
    btnApply = new QPushButton(SongEditorText(QStringLiteral("btnApply")), tsInfo);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    sBitBtn1 = new QPushButton(SongEditorText(QStringLiteral("sBitBtn1")), tsInfo);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    buttons->addWidget(cbAutoUpdateTag);
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(sBitBtn1);
    info->addLayout(buttons);
    root->addWidget(pnlProperties);

    pnlSongList = new QWidget(this);
    pnlSongList->setObjectName(QStringLiteral("pnlSongList"));
    pnlSongList->setFixedHeight(SongListHeight);
    auto *listLayout = new QVBoxLayout(pnlSongList);
    listLayout->setContentsMargins(4, 0, 4, 4);
    treeSongs = new QTreeView(pnlSongList);
    treeSongs->setObjectName(QStringLiteral("treeSongs"));
    // The model keeps a reference to FEditor and copies no rows, so it reflects whatever the
    // editor holds.
    FModel = new TSongListModel(FEditor, treeSongs);
    treeSongs->setModel(FModel);
    treeSongs->setRootIsDecorated(false);
    treeSongs->setUniformRowHeights(true);
    treeSongs->setAllColumnsShowFocus(true);
    treeSongs->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeSongs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeSongs->setStyleSheet(QStringLiteral("QTreeView::item { height: 22px; }"));
    // Set before sorting is enabled, because setSortingEnabled sorts at once by the marked column.
    // With -1 no column is marked and the songs stay in the order they were added.
    treeSongs->header()->setSortIndicator(-1, Qt::AscendingOrder);
    treeSongs->header()->setSortIndicatorShown(true);
    treeSongs->setSortingEnabled(true);
    // One width for each column, in the order of CellText.
    const int widths[TSongEditor::ColumnCount] = {150, 100, 100, 100, 100, 80, 100, 120, 120};
    // Never narrower than its title, which is longer in some languages.
    for (int column = 0; column < TSongEditor::ColumnCount; ++column)
        treeSongs->setColumnWidth(column, std::max(widths[column], treeSongs->header()->sectionSizeHint(column)));
    listLayout->addWidget(treeSongs);
    root->addWidget(pnlSongList);

    actSelectAllSongs = new QAction(SongEditorText(QStringLiteral("SelectAll")), this);
    actSelectAllSongs->setObjectName(QStringLiteral("actSelectAllSongs"));
    actSelectAllSongs->setToolTip(SongEditorText(QStringLiteral("SelectAllHint")));
    actSelectAllSongs->setShortcut(QKeySequence::SelectAll);
    // Limits the select-all key to the song list; in the text fields it goes on selecting text.
    actSelectAllSongs->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    treeSongs->addAction(actSelectAllSongs);
    connect(actSelectAllSongs, &QAction::triggered, treeSongs, &QTreeView::selectAll);

    // The view gets its selection model from setModel, so this connection has to come after it.
    connect(treeSongs->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChanged(); });
    // textChanged and editTextChanged also fire when the program sets a text, which is why
    // fieldEdited checks FTracking first.
    connect(edSongName, &QLineEdit::textChanged, this, [this](const QString &t) { fieldEdited(sfTitle, t); });
    connect(edArtistName, &QComboBox::editTextChanged, this, [this](const QString &t) { fieldEdited(sfArtist, t); });
    connect(edAlbumName, &QComboBox::editTextChanged, this, [this](const QString &t) { fieldEdited(sfAlbum, t); });
    connect(edGenre, &QComboBox::editTextChanged, this, [this](const QString &t) { fieldEdited(sfGenre, t); });
    // The date has its own handler, as EditText ignores sfDate.
    connect(edReleaseDate, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (!FTracking)
            return;
        FEditor.EditDate(date);
        setGrey(edReleaseDate, false);
        updateCaption();
    });
    // clicked reports the user's own changes and not those made by setChecked.
    connect(cbAutoUpdateTag, &QCheckBox::clicked, this, [this](bool checked) {
        FEditor.AutoUpdateTag = checked;
        storeAutoUpdateTag();
    });
    connect(btnApply, &QPushButton::clicked, this, &TfmSongProperties::Apply);
    // reject leads to done, so the close button asks about unsaved edits like any other way of
    // cancelling.
    connect(sBitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmSongProperties::SetSongsManager(TMdrSongsManager *songs)
{
    FEditor.SetSongsManager(songs);
}

void TfmSongProperties::SetMediaCenter(TMdrMediaCenter *center)
{
    FEditor.MediaCenter = center;
}

// The view has to hear of the emptied rows at once, or it would go on asking for rows that are
// gone.
void TfmSongProperties::ClearSongs()
{
    FEditor.ClearSongs();
    FModel->Reload();
}

// No reload is needed here: an added song becomes a row in LoadProperties, which reloads the model
// itself.
void TfmSongProperties::AddSong(TMdrSongItem *song)
{
    FEditor.AddSong(song);
}

bool TfmSongProperties::LoadProperties(TMdrSongItem *song)
{
    FTracking = false;
    pcProperties->setCurrentIndex(0);
    // Show puts the rows back into the order of adding, so the sort mark of an earlier use must
    // not remain.
    treeSongs->header()->setSortIndicator(-1, Qt::AscendingOrder);
    const bool shown = FEditor.Show(song);
    // Has to follow Show, which exchanges the rows, and precede the selection below, which a reset
    // would clear.
    FModel->Reload();
    if (shown && !FEditor.SingleSong() && FEditor.RowCount() > 0) {
        const QModelIndex first = FModel->index(0, 0);
        // Selects the first row in the view too, matching the selection Show made in the editor.
        // The signal this sends runs selectionChanged, which loads the same row again.
        treeSongs->selectionModel()->setCurrentIndex(first,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    fitHeight();
    showFields();
    updateCaption();
    FTracking = true;
    return shown;
}

// Opens nothing when the managers are not set; otherwise it blocks until the dialog is closed.
void TfmSongProperties::ShowProperties(TMdrSongItem *song)
{
    if (!LoadProperties(song))
        return;
    exec();
}

void TfmSongProperties::fitHeight()
{
    pnlSongList->setVisible(!FEditor.SingleSong());
    // The height is fixed for each mode: 285 for a single song, 285 + 187 = 472 with the list
    // below it.
    const int height = PropertiesHeight + (FEditor.SingleSong() ? 0 : SongListHeight);
    setFixedHeight(height);
}

void TfmSongProperties::showFields()
{
    // Callers come with tracking on (selectionChanged) or off (LoadProperties, Apply), so the
    // earlier state is put back instead of plain true. Without switching it off, setText on a
    // differing title would reach EditText and mark the song as modified.
    const bool tracking = FTracking;
    FTracking = false;
    const TSongEditorFields &f = FEditor.Fields();
    edFileName->setText(f.FileName);
    edSongName->setText(f.Title);
    edArtistName->setEditText(f.Artist);
    edAlbumName->setEditText(f.Album);
    edGenre->setEditText(f.Genre);
    edReleaseDate->setDate(f.Date);
    edBitrate->setText(f.BitRate);
    edStereo->setText(f.Stereo);
    edFrequency->setText(f.Frequency);
    edTrackLength->setText(f.Length);
    edFileSize->setText(f.Size);
    // The masked bit turns into true or false; every field is set on each call, so a grey left by
    // the last selection goes away.
    setGrey(edSongName, f.Grey & sfTitle);
    setGrey(edArtistName, f.Grey & sfArtist);
    setGrey(edAlbumName, f.Grey & sfAlbum);
    setGrey(edGenre, f.Grey & sfGenre);
    setGrey(edReleaseDate, f.Grey & sfDate);
    FTracking = tracking;
}

void TfmSongProperties::selectionChanged()
{
    // In single-song mode the list is hidden and the fields belong to the song passed to Show, not
    // to a row.
    if (FEditor.SingleSong())
        return;
    QList<int> rows;
    for (const QModelIndex &index : treeSongs->selectionModel()->selectedRows())
        rows.append(index.row());
    // The rows may come in any order, as SetSelection sorts them. Without a current row the focus
    // is -1, which is in no selection, so the first selected row is used.
    FEditor.SetSelection(rows, treeSongs->currentIndex().row());
    showFields();
}

// Records the text first, then takes the grey off the matching control, as EditText does with the
// field's mark. The last branch stands for sfGenre; the date does not come through here.
void TfmSongProperties::fieldEdited(TSongField field, const QString &text)
{
    if (!FTracking)
        return;
    FEditor.EditText(field, text);
    QWidget *control = field == sfTitle    ? static_cast<QWidget *>(edSongName)
                       : field == sfArtist ? static_cast<QWidget *>(edArtistName)
                       : field == sfAlbum  ? static_cast<QWidget *>(edAlbumName)
                                           : static_cast<QWidget *>(edGenre);
    setGrey(control, false);
    updateCaption();
}

void TfmSongProperties::updateCaption()
{
    QString caption = SongEditorText(QStringLiteral("Caption"));
    // The star marks unsaved edits and goes away with the next call after a save.
    if (FEditor.Modified())
        caption += QLatin1String(" *");
    if (caption.compare(windowTitle(), Qt::CaseInsensitive) != 0)
        setWindowTitle(caption);
}

// Saves, shows the result and closes the dialog. With nothing edited it returns early and the
// dialog stays open.
void TfmSongProperties::Apply()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool applied = FEditor.SaveChanges();
    // Put back before any message appears, so the user does not answer it under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!applied)
        return;
    FTracking = false;
    // The reset clears the view's selection without a selectionChanged signal, so the editor keeps
    // its own and showFields still shows the saved songs.
    FModel->Reload();
    showFields();
    FTracking = true;
    updateCaption();
    // Failed files do not keep the dialog open: the message lists them with their reasons, and the
    // dialog closes after it.
    if (const auto &failures = FEditor.WriteFailures(); !failures.isEmpty() && ShowWriteFailures)
        ShowWriteFailures(SongEditorText(QStringLiteral("TagWriteFailed")) + QLatin1Char('\n')
                          + TMdrTagEdit::FailureLines(failures));
    // Calls the base class directly, since the question in this class's done has no place after a
    // save.
    QDialog::done(Accepted);
}

// Every way of closing except a finished Apply comes through here. Yes hands over to Apply, which
// closes the dialog itself. No closes without saving; the edits remain in the editor until the
// next load resets them. Any other answer keeps the dialog open.
void TfmSongProperties::done(int result)
{
    if (result != Accepted && FEditor.Modified()) {
        switch (AskSave(SongEditorText(QStringLiteral("PromptSaveData")))) {
        case mrYes: Apply(); return;
        case mrNo: break;
        default: return; // stays open with the edits
        }
    }
    QDialog::done(result);
}

void TfmSongProperties::storeAutoUpdateTag()
{
    TUltraRegIniFile ini;
    ini.SetPath(FIniFileName);
    ini.WriteBoolTo(TrackEditorSection, AutoUpdateTagKey, FEditor.AutoUpdateTag);
}

// The factory captures nothing and takes the managers from the sender when a form is asked for, so
// it uses those in place at that moment. The caller owns the returned form.
void InstallSongPropertiesFactory(TMdrWindowsFaceManager &faces)
{
    faces.SongPropertiesFormFactory = [](TMdrWindowsFaceManager *sender) -> std::unique_ptr<QObject> {
        auto form = std::make_unique<TfmSongProperties>();
        // Set before the songs manager, which supplies its own media center when the sender has
        // none.
        form->SetMediaCenter(sender->MediaCenter);
        form->SetSongsManager(sender->SongsMan());
        return form;
    };
}

} // namespace melvane
