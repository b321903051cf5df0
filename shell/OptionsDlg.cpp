/*
 * Builds the options dialog in code and moves values between its controls and a TMdrMediaSettings
 * object, one group of settings at a time. The constructor makes the pages, captions them and
 * connects their controls to MarkChanged. Execute loads the groups, shows the dialog and saves on
 * Ok, while Apply runs SaveChanges with the dialog still open. FReady is off while controls are
 * filled, so loading does not count as a change, and FChangedGroups records which groups
 * SaveChanges must write. The two filter lists are kept in text files, handled by the helpers at
 * the top.
 */
#include "shell/OptionsDlg.h"

#include "controls/BackgroundCenter.h"
#include "controls/BkgndDIY.h"
#include "controls/KitFonts.h"
#include "controls/UltraColor.h"
#include "controls/UltraProxyBox.h"
#include "controls/UltraSideTabWidget.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraWindowPlace.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "shell/TargetFolderHistory.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The key of a page's tab caption.
constexpr const char *TabTextKey = "tabTextKey";
// The dialog has this one size in pixels; the constructor fixes it, so a new control has to fit
// into the page it is put on.
constexpr int OptionsWidth = 592;
constexpr int OptionsHeight = 423;
// The lower bound, the step and the upper bound of the MP3 size boxes, used by SizeItemOfBytes and
// BytesOfSizeItem.
constexpr qint64 OptionsOneMiB = 1048576;
constexpr qint64 OptionsTwoMiB = 2097152;
constexpr qint64 OptionsTenMiB = 10485760;

// A control whose caption Translate sets from the key of its name.
template <typename T> T *optionsNamed(T *control, const char *name)
{
    // The object name doubles as the text key, so renaming a control means renaming its entry in
    // AddTexts too.
    control->setObjectName(QLatin1String(name));
    return control;
}

QCheckBox *optionsCheckBox(QWidget *parent, const char *name)
{
    return optionsNamed(new QCheckBox(parent), name);
}

// The range also bounds what is loaded: setValue moves a stored value outside it to the nearest
// end.
QSpinBox *optionsSpinEdit(QWidget *parent, const char *name, int minimum, int maximum)
{
    auto *edit = new QSpinBox(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setRange(minimum, maximum);
    return edit;
}

// The items stand in the order the size conversions count in: item 0 is 1M and item n is 2n M, so
// item 3 is 6M. A change to this list needs the same change in SizeItemOfBytes and
// BytesOfSizeItem.
QComboBox *optionsSizeBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems({QStringLiteral("1M ( 48 bps )"), QStringLiteral("2M ( 64 bps )"), QStringLiteral("4M ( 128 bps )"),
                   QStringLiteral("6M ( 192 bps )"), QStringLiteral("8M ( 256 bps )"),
                   QStringLiteral("10M ( 320 bps )")});
    return box;
}

constexpr const char *OptionsUrlFiltersName = "BadUrlFilters.txt";
constexpr const char *OptionsTitleFiltersName = "BadTitleFilters.txt";

// A filter file as its reader takes it: ANSI lines ended by CR, LF or both,
// what the code page cannot hold as character references.
QString readOptionsFilterFile(const QString &fileName)
{
    QFile file(fileName);
    // A list that cannot be opened reads as empty, the same as one that has no lines.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = platform::fromAnsiWithReferences(file.readAll());
    // CR LF pairs go first. Were single CRs replaced before them, each pair would turn into two
    // line ends and every second line would be blank.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // Only the end of the last line is dropped, so "a CR LF b CR LF" becomes two lines without a
    // blank third. This mirrors the writer, which ends each line, and lets an unchanged list
    // compare equal.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// Writes the memo's text with CR LF after each line, the last one included. An empty file name,
// which optionsFiltersFile returns when there is no folder to write to, gives false.
bool writeOptionsFilterFile(const QString &fileName, const QString &text)
{
    if (fileName.isEmpty())
        return false;
    QByteArray bytes;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines)
        bytes += platform::toAnsiWithReferences(line) + "\r\n";
    // Splitting an empty text still yields one empty line, which would be written as a bare CR LF.
    // An empty list becomes an empty file instead.
    if (text.isEmpty())
        bytes.clear();
    // The list is replaced as a whole, so a reader does not meet half of it.
    return platform::writeFileAtomically(fileName, bytes);
}

// Finds a filter list under Engines in the language folder. Reading asks for the file in use;
// writing names a file in the writable folder, so the two paths can differ. Without global
// resources or a writable folder the result is empty.
QString optionsFiltersFile(bool forWriting, const char *name)
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    if (!res)
        return QString();
    const QString file = QStringLiteral("Engines/") + QLatin1String(name);
    if (!forWriting)
        return res->GetLanguageFile(file);
    const QString folder = res->GetWritableLanguagePath();
    // The parts are joined without a separator: the folder has to end with one already.
    return folder.isEmpty() ? QString() : folder + file;
}

// A list written although unchanged would hide later updates of the
// shipped one: only a changed list gets a copy of its own.
void saveOptionsFilterFile(const char *name, const QString &text)
{
    // Compares with the list as it is read back, where line ends are already evened out, so a file
    // with other line ends does not count as changed.
    if (text != readOptionsFilterFile(optionsFiltersFile(false, name)))
        writeOptionsFilterFile(optionsFiltersFile(true, name), text);
}

// What a folder path may not hold, blanked.
QString blankedOptionsFolder(QString folder)
{
    // Only control characters below 0x20 are replaced, each by one space, so a tab pasted into the
    // middle of a path becomes a blank. Other characters pass unchanged.
    for (QChar &c : folder)
        if (c.unicode() < 0x20)
            c = u' ';
    return folder;
}

} // namespace

// ---------------------------------------------------------------- radio group

TOptionsRadioGroup::TOptionsRadioGroup(const QString &name, int count, QWidget *parent)
    : QGroupBox(parent)
    , FButtons(new QButtonGroup(this))
{
    setObjectName(name);
    auto *layout = new QVBoxLayout(this);
    // The buttons start without text; Translate fills them in through SetItems.
    for (int i = 0; i < count; ++i) {
        auto *button = new QRadioButton(this);
        // The id is the item's index, which lets ItemIndex return checkedId as it is. Without an
        // explicit id the group would hand out negative numbers.
        FButtons->addButton(button, i);
        layout->addWidget(button);
    }
    // idClicked comes from clicks and not from setChecked, so setting an index in code does not
    // emit Clicked.
    connect(FButtons, &QButtonGroup::idClicked, this, &TOptionsRadioGroup::Clicked);
}

// Pairs texts with buttons by index. A text beyond the last button is ignored, and a button beyond
// the last text keeps the caption it had.
void TOptionsRadioGroup::SetItems(const QStringList &items)
{
    for (int i = 0; i < items.size(); ++i)
        if (QAbstractButton *button = FButtons->button(i))
            button->setText(items[i]);
}

// Gives -1 when no button is checked. SaveDownload tests for that and keeps the stored value.
int TOptionsRadioGroup::ItemIndex() const
{
    return FButtons->checkedId();
}

// Checks the button with this index. An index without a button, such as a stored mode this group
// does not offer, leaves the whole group unchecked.
void TOptionsRadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton *button = FButtons->button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for the loop and restored right after it.
    FButtons->setExclusive(false);
    for (QAbstractButton *button : FButtons->buttons())
        button->setChecked(false);
    FButtons->setExclusive(true);
}

// Null when the index has no button.
QAbstractButton *TOptionsRadioGroup::Button(int index) const
{
    return FButtons->button(index);
}

// ---------------------------------------------------------------- colour selector

TOptionsColorSelector::TOptionsColorSelector(const QString &name, QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(name);
    connect(this, &QPushButton::clicked, this, &TOptionsColorSelector::Pick);
    // The first painting has to happen here, because SetWinColor returns early when it is given
    // the colour already held.
    Paint();
}

// Takes a colour, repaints the button and emits Changed, for picked and loaded colours alike.
// Setting the colour already held does nothing, so it emits no signal.
void TOptionsColorSelector::SetWinColor(quint32 color)
{
    // Keeps the three colour bytes and drops the top one, so that two values differing only there
    // count as the same colour.
    color &= 0xFFFFFF;
    if (color == FColor)
        return;
    FColor = color;
    Paint();
    emit Changed();
}

void TOptionsColorSelector::Pick()
{
    // The dialog opens at the present colour and returns an invalid one when it is cancelled,
    // which leaves the button as it was.
    const QColor chosen = QColorDialog::getColor(Color32ToQColor(WinColorToColor32(TColor(FColor))), this);
    if (chosen.isValid())
        SetWinColor(Color32ToWinColor(QColorToColor32(chosen)));
}

void TOptionsColorSelector::Paint()
{
    const QColor color = Color32ToQColor(WinColorToColor32(TColor(FColor)));
    // The button alone: a sheet without a selector reaches its children, the
    // colour dialog among them. No skin picture over the colour, and the
    // caption in black or white, whichever reads on it.
    const QColor caption = qGray(color.rgb()) < 128 ? QColor(Qt::white) : QColor(Qt::black);
    // The selector matches by class name, so renaming the class means changing this string too.
    // For the colour 32768, a green of 128, qGray gives 128 * 16 / 32 = 64, which is below 128, so
    // the caption is white.
    setStyleSheet(QStringLiteral("TOptionsColorSelector { border-image: none; border: 1px solid palette(dark); "
                                 "border-radius: 3px; background-color: %1; color: %2; }")
                      .arg(color.name(), caption.name()));
}

// ---------------------------------------------------------------- dialog

TfmOptions::TfmOptions(TMdrTargetFolderHistoryItem *history, QWidget *parent, TMdrMediaSettings *settings)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , Translator(QStringLiteral("fmOptions"), GlobalLangDispatcher())
    , FHistory(history)
    , FSettings(settings ? settings : MediaSettings)
{
    setObjectName(QStringLiteral("fmOptions"));
    // Keyed by the names of the controls they caption; a radio group's items
    // are its name and "Items", one a line.
    Translator.AddTexts({
        {"Caption", "Options", "选项"},
        {"Note", "NOTE: Need restart program take effect, include *", "注意：带 * 的选项需要重新启动程序才能生效"},
        {"Ok", "Ok", "确定"},
        {"Cancel", "Cancel", "取消"},
        {"Apply", "Apply", "应用"},
        {"PromptSelectDownloadPath", "Select Download Folder", "选择下载文件夹"},
        {"tsGeneral", "General"},
        {"tsDownload", "Download"},
        {"tsTargetRename", "Target Rename"},
        {"tsPlay", "Play"},
        {"tsLyric", "Lyric"},
        {"tsLyricSearch", "Lyric Search"},
        {"tsBkgndDIY", "Bkgnd DIY"},
        {"tsDownloadFilter", "Download Filter"},
        {"tsAdvance", "Advance"},
        {"cbAutoStartWhenSystemStartup", "Run after System Startup"},
        {"cbProxyUsed", "Use proxy"},
        {"gbProxy", "Proxy"},
        {"lbProxyAddress", "Address:"},
        {"lbProxyPort", "Port:"},
        {"lbProxyUserName", "Username:"},
        {"lbProxyPassword", "Password:"},
        {"cbUpgradeAutomatically", "Upgrade Automatically"},
        {"cbAutoUpgradeNoAsk", "No prompt auto upgrade."},
        {"cbTrayPopShow", "Show balloon of trayicon"},
        {"cbDeleteMediaFileDisabled", "Disable delete file to recycle bin."},
        {"cbCopyLinkNotifyVisible", "Notify window is visible that share music links and other for friends."},
        {"gbTargetFolder", "Target Folder"},
        {"lbTargetFolder", "Folder:"},
        {"btnSelectDownloadPath", "Select"},
        {"Hint_SelectDownloadPath", "Select Download Path"},
        {"cbMoveSongsToNewFolder", "Move song file to new folder"},
        {"cbDeleteItemWhenReDownload", "Delete file when research song."},
        {"cbDownloadCacheAfterStartup", "Download song after program startup"},
        {"cbInputKeywordWhenReSearchCache", "Input keyword when research song."},
        {"rgUserSearchMimeType", "Mime Type"},
        {"rgUserSearchMimeTypeItems", "All\nWMA\nMP3"},
        {"gbMultiThread", "Multi-Thread"},
        {"lbSearchJobCount", "Search Task Count (*):"},
        {"lbDownloadJobCount", "Download Task Count(*):"},
        {"lbDownloadThreadCount", "Download Thread Count:"},
        {"cbAutoUsePlayPlayPanelBkgndOfMelvane", "Change play panel when download automatically"},
        {"rgTargetFileNameMode", "Download Target Rename"},
        {"rgTargetFileNameModeItems", "%(SongTitle) Only\n%(AlbumTitle)-%(SongTitle)\n%(ArtistTitle)-%(SongTitle)\n"
                                      "%(ArtistTitle)-%(AlbumTitle)-%(SongTitle)"},
        {"rgTargetFolderMode", "Copy Target Filename"},
        {"rgTargetFolderModeItems", "Create Sub-Folder of Artist\nCreate Sub-Folder of Artist/Album\nCopy File Only"},
        {"cbPlayWhenStartup", "Play after program startup"},
        {"cbShowSongInfoInMSN", "Show playing song in MSN"},
        {"cbLyricShowVisible", "Display lyric show window"},
        {"cbLyricInMiniBarVisible", "Display lyric in mini play bar"},
        {"gbLyricShow", "Show"},
        {"lbLyricColor", "Color:"},
        {"csLyricNormalFontColor", "General"},
        {"csLyricFocusFontColor", "Highlight"},
        {"lbLyricBkgndColor", "Background:"},
        {"csLyricBkgndColor", "Background"},
        {"lbLyricFont", "Font:"},
        {"btnRestoreLyricShow", "Set to Default"},
        {"gbOnlineSearch", "Online Search"},
        {"cbLyricAutoSearch", "Search online when play song or download done."},
        {"cbDefaultLyricAutoSelect", "select best have more to select automatically"},
        {"gbUrlFilters", "URL Filters"},
        {"lbUrlFilters", "filter include text of links."},
        {"lbFiltersNote", "* Take filter effect when next search."},
        {"gbTitleFilters", "Title Filters"},
        {"cbSearchLinkWhenValidDownloadUsed", "Search link when valid download"},
        {"gbMP3SizeFilter", "* MP3 Size Filter"},
        {"lbMP3LimitMinSize", "From:"},
        {"lbMP3LimitMaxSize", "to:"},
        {"cbAfterStartupDownloadCachesCleared", "After Startup Download Caches Cleared"},
        {"gbAskWindowVisible", "Ask Window Visible"},
        {"cbMsgPrompt_ExitProgram", "Ask when exit to system?"},
        {"cbMsgPrompt_DeletePlaylist", "Ask when delete songs?"},
    });
    // Translate sets the window title to the bare caption, so RefreshCaption has to follow it to
    // put the change mark back.
    Translator.OnChangeLanguage = [this](TUltraTranslator *) {
        Translate();
        RefreshCaption();
    };
    // The pages come first, since both Translate and ConnectChanges reach into the controls made
    // there.
    CreatePages();
    Translate();
    setFixedSize(OptionsWidth, OptionsHeight);
    ConnectChanges();
    SelectGeneralPage();
}

TfmOptions::~TfmOptions() = default;

// Sets every text of the dialog for the present language. It runs once from the constructor and
// again at each language change, so it must leave the values in the controls alone.
void TfmOptions::Translate()
{
    const auto text = [this](const QString &key) { return Translator.GetText(key); };
    FCaption = text(QStringLiteral("Caption"));
    setWindowTitle(FCaption);
    lbNote->setText(text(QStringLiteral("Note")));
    btnOk->setText(text(QStringLiteral("Ok")));
    btnCancel->setText(text(QStringLiteral("Cancel")));
    btnApply->setText(text(QStringLiteral("Apply")));
    // A tab's key comes from the property CreatePages put on its page, not from the page's object
    // name, because the background page goes by another name.
    for (int i = 0; i < pcOptions->count(); ++i)
        pcOptions->setTabText(i, text(pcOptions->widget(i)->property(TabTextKey).toString()));
    // The list goes by position: the title, then address, port, user name and password.
    gbProxy->SetLabels({text(QStringLiteral("gbProxy")), text(QStringLiteral("lbProxyAddress")),
                        text(QStringLiteral("lbProxyPort")), text(QStringLiteral("lbProxyUserName")),
                        text(QStringLiteral("lbProxyPassword"))});
    btnSelectDownloadPath->setToolTip(text(QStringLiteral("Hint_SelectDownloadPath")));
    // Every other caption is keyed by its control's name; the background
    // form has texts of its own.
    for (QWidget *control : pcOptions->findChildren<QWidget *>()) {
        // The proxy box got its labels above. isAncestorOf leaves out the whole form inside the
        // background panel, and a control without a name has no key to look up.
        if (control == gbProxy || pnlBkgndDIY->isAncestorOf(control) || control->objectName().isEmpty())
            continue;
        const QString caption = text(control->objectName());
        // An empty text leaves the control's own caption standing.
        if (caption.isEmpty())
            continue;
        // This test must stay ahead of the one for QGroupBox: a radio group is a group box too,
        // and would otherwise get its title but not its items.
        if (auto *radios = qobject_cast<TOptionsRadioGroup *>(control)) {
            radios->setTitle(caption);
            // One line for each button in button order; "All\nWMA\nMP3" captions buttons 0, 1 and
            // 2.
            radios->SetItems(text(control->objectName() + QStringLiteral("Items")).split(QLatin1Char('\n')));
        } else if (auto *box = qobject_cast<QGroupBox *>(control)) {
            box->setTitle(caption);
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            label->setText(caption);
        } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            button->setText(caption);
        }
    }
}

void TfmOptions::CreatePages()
{
    pcOptions = new TUltraSideTabWidget(this);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));
    // The order here is the order of the tabs, and SelectGeneralPage relies on General being
    // first. The calls also set the member pointers, pnlBkgndDIY among them, which the loop below
    // compares with.
    const std::pair<QWidget *, const char *> pages[] = {
        {CreateGeneralPage(), "tsGeneral"},
        {CreateDownloadPage(), "tsDownload"},
        {CreateTargetRenamePage(), "tsTargetRename"},
        {CreatePlayPage(), "tsPlay"},
        {CreateLyricPage(), "tsLyric"},
        {CreateLyricSearchPage(), "tsLyricSearch"},
        {CreateBkgndPage(), "tsBkgndDIY"},
        {CreateFilterPage(), "tsDownloadFilter"},
        {CreateAdvancePage(), "tsAdvance"},
    };
    for (const auto &[page, name] : pages) {
        // The background page is the form panel, known by its own name.
        if (page != pnlBkgndDIY)
            page->setObjectName(QLatin1String(name));
        // Kept on the page itself, so that a tab finds its text key again at each change of
        // language.
        page->setProperty(TabTextKey, QLatin1String(name));
        // Added without a caption: Translate sets it from the property.
        pcOptions->addTab(page, QString());
    }

    lbNote = new QLabel(this);
    lbNote->setObjectName(QStringLiteral("lbNote"));
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Enter presses Ok.
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnApply = new QPushButton(this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    // Ok only closes the dialog; the saving is done in Execute once exec has returned.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Apply saves at once and leaves the dialog open. Its changes are stored by then, so a later
    // Cancel does not take them back.
    connect(btnApply, &QPushButton::clicked, this, &TfmOptions::SaveChanges);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lbNote, 1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnApply);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcOptions, 1);
    layout->addLayout(buttons);
}

QWidget *TfmOptions::CreateGeneralPage()
{
    auto *page = new QWidget;
    cbAutoStartWhenSystemStartup = optionsCheckBox(page, "cbAutoStartWhenSystemStartup");
    cbProxyUsed = optionsCheckBox(page, "cbProxyUsed");
    // The box is built around the checkbox made just before it, and it loads and saves the proxy
    // settings itself.
    gbProxy = new TUltraProxyBox(cbProxyUsed, {}, 0, page);
    // Taken from the box only so that ConnectChanges can watch them; LoadGeneral and SaveGeneral
    // go through gbProxy.
    edProxyAddress = gbProxy->edProxyAddress;
    edProxyPort = gbProxy->edProxyPort;
    edProxyUserName = gbProxy->edProxyUserName;
    edProxyPassword = gbProxy->edProxyPassword;
    cbUpgradeAutomatically = optionsCheckBox(page, "cbUpgradeAutomatically");
    cbAutoUpgradeNoAsk = optionsCheckBox(page, "cbAutoUpgradeNoAsk");
    cbTrayPopShow = optionsCheckBox(page, "cbTrayPopShow");
    cbDeleteMediaFileDisabled = optionsCheckBox(page, "cbDeleteMediaFileDisabled");
    cbCopyLinkNotifyVisible = optionsCheckBox(page, "cbCopyLinkNotifyVisible");
    auto *layout = new QVBoxLayout(page);
    for (QWidget *w : std::initializer_list<QWidget *>{cbAutoStartWhenSystemStartup, cbProxyUsed, gbProxy,
                                                       cbUpgradeAutomatically, cbAutoUpgradeNoAsk, cbTrayPopShow,
                                                       cbDeleteMediaFileDisabled, cbCopyLinkNotifyVisible})
        layout->addWidget(w);
    layout->addStretch();
    return page;
}

QWidget *TfmOptions::CreateDownloadPage()
{
    auto *page = new QWidget;
    auto *target = optionsNamed(new QGroupBox(page), "gbTargetFolder");
    cbDownloadTargetFolder = new QComboBox(target);
    cbDownloadTargetFolder->setObjectName(QStringLiteral("cbDownloadTargetFolder"));
    cbDownloadTargetFolder->setEditable(true);
    // Typing a folder and pressing Enter does not add it to the list. The list is filled by the
    // folder history, and SaveDownload adds a folder once it is accepted.
    cbDownloadTargetFolder->setInsertPolicy(QComboBox::NoInsert);
    // Without the completer a typed path is not finished with an older folder that begins the same
    // way.
    cbDownloadTargetFolder->setCompleter(nullptr);
    // A long folder does not widen the page.
    cbDownloadTargetFolder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbDownloadTargetFolder->setMinimumContentsLength(12);
    btnSelectDownloadPath = optionsNamed(new QPushButton(target), "btnSelectDownloadPath");
    connect(btnSelectDownloadPath, &QPushButton::clicked, this, &TfmOptions::SelectDownloadFolder);
    cbMoveSongsToNewFolder = optionsCheckBox(target, "cbMoveSongsToNewFolder");
    // Kept out of sight and out of the layout, though SaveDownload still reads it.
    cbMoveSongsToNewFolder->hide();
    auto *folder = new QHBoxLayout(target);
    folder->addWidget(optionsNamed(new QLabel(target), "lbTargetFolder"));
    folder->addWidget(cbDownloadTargetFolder, 1);
    folder->addWidget(btnSelectDownloadPath);

    cbDeleteItemWhenReDownload = optionsCheckBox(page, "cbDeleteItemWhenReDownload");
    cbDownloadCacheAfterStartup = optionsCheckBox(page, "cbDownloadCacheAfterStartup");
    cbInputKeywordWhenReSearchCache = optionsCheckBox(page, "cbInputKeywordWhenReSearchCache");
    // Three buttons for the three lines of its Items text. The index is cast straight to the
    // search type, so the order of the items must follow the enumeration.
    rgUserSearchMimeType = new TOptionsRadioGroup(QStringLiteral("rgUserSearchMimeType"), 3, page);
    auto *threads = optionsNamed(new QGroupBox(page), "gbMultiThread");
    // The three counts run from 1 to 30. A stored 0 would show as 1, and a stored 50 as 30; the
    // shown number is what the next save of the download group writes.
    edSearchJobCount = optionsSpinEdit(threads, "edSearchJobCount", 1, 30);
    edDownloadJobCount = optionsSpinEdit(threads, "edDownloadJobCount", 1, 30);
    edDownloadThreadCount = optionsSpinEdit(threads, "edDownloadThreadCount", 1, 30);
    auto *counts = new QFormLayout(threads);
    counts->addRow(optionsNamed(new QLabel(threads), "lbSearchJobCount"), edSearchJobCount);
    counts->addRow(optionsNamed(new QLabel(threads), "lbDownloadJobCount"), edDownloadJobCount);
    counts->addRow(optionsNamed(new QLabel(threads), "lbDownloadThreadCount"), edDownloadThreadCount);
    cbAutoUsePlayPlayPanelBkgndOfMelvane = optionsCheckBox(page, "cbAutoUsePlayPlayPanelBkgndOfMelvane");
    auto *row = new QHBoxLayout;
    row->addWidget(rgUserSearchMimeType);
    row->addWidget(threads, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(target);
    layout->addWidget(cbDeleteItemWhenReDownload);
    layout->addWidget(cbDownloadCacheAfterStartup);
    layout->addWidget(cbInputKeywordWhenReSearchCache);
    layout->addLayout(row);
    layout->addWidget(cbAutoUsePlayPlayPanelBkgndOfMelvane);
    layout->addStretch();
    return page;
}

QWidget *TfmOptions::CreateTargetRenamePage()
{
    auto *page = new QWidget;
    // The button counts, 4 and 3, must match the lines in the Items texts. The index itself is
    // stored as the mode, so reordering the lines would change the meaning of saved settings.
    rgTargetFileNameMode = new TOptionsRadioGroup(QStringLiteral("rgTargetFileNameMode"), 4, page);
    rgTargetFolderMode = new TOptionsRadioGroup(QStringLiteral("rgTargetFolderMode"), 3, page);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(rgTargetFileNameMode);
    layout->addWidget(rgTargetFolderMode);
    layout->addStretch();
    return page;
}

QWidget *TfmOptions::CreatePlayPage()
{
    auto *page = new QWidget;
    cbPlayWhenStartup = optionsCheckBox(page, "cbPlayWhenStartup");
    cbShowSongInfoInMSN = optionsCheckBox(page, "cbShowSongInfoInMSN");
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(cbPlayWhenStartup);
    layout->addWidget(cbShowSongInfoInMSN);
    layout->addStretch();
    return page;
}

// The colours and the font sit together in one box, because btnRestoreLyricShow resets just these
// and leaves the checkboxes of the page alone.
QWidget *TfmOptions::CreateLyricPage()
{
    auto *page = new QWidget;
    cbLyricShowVisible = optionsCheckBox(page, "cbLyricShowVisible");
    cbLyricInMiniBarVisible = optionsCheckBox(page, "cbLyricInMiniBarVisible");
    auto *show = optionsNamed(new QGroupBox(page), "gbLyricShow");
    csLyricNormalFontColor = new TOptionsColorSelector(QStringLiteral("csLyricNormalFontColor"), show);
    csLyricFocusFontColor = new TOptionsColorSelector(QStringLiteral("csLyricFocusFontColor"), show);
    csLyricBkgndColor = new TOptionsColorSelector(QStringLiteral("csLyricBkgndColor"), show);
    // Shows the chosen font, no caption of its own.
    btnLyricFont = new QPushButton(show);
    btnLyricFont->setObjectName(QStringLiteral("btnLyricFont"));
    // Gives the button a text before any settings are loaded. The button has to exist by now,
    // since SetLyricFont writes to it.
    SetLyricFont(QFont(QStringLiteral("新宋体"), 11));
    connect(btnLyricFont, &QPushButton::clicked, this, &TfmOptions::PickLyricFont);
    btnRestoreLyricShow = optionsNamed(new QPushButton(show), "btnRestoreLyricShow");
    connect(btnRestoreLyricShow, &QPushButton::clicked, this, &TfmOptions::RestoreLyricShow);
    auto *colors = new QHBoxLayout;
    colors->addWidget(csLyricNormalFontColor);
    colors->addWidget(csLyricFocusFontColor);
    auto *form = new QFormLayout(show);
    form->addRow(optionsNamed(new QLabel(show), "lbLyricColor"), colors);
    form->addRow(optionsNamed(new QLabel(show), "lbLyricBkgndColor"), csLyricBkgndColor);
    form->addRow(optionsNamed(new QLabel(show), "lbLyricFont"), btnLyricFont);
    form->addRow(btnRestoreLyricShow);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(cbLyricShowVisible);
    layout->addWidget(cbLyricInMiniBarVisible);
    layout->addWidget(show);
    layout->addStretch();
    return page;
}

QWidget *TfmOptions::CreateLyricSearchPage()
{
    auto *page = new QWidget;
    auto *online = optionsNamed(new QGroupBox(page), "gbOnlineSearch");
    cbLyricAutoSearch = optionsCheckBox(online, "cbLyricAutoSearch");
    cbDefaultLyricAutoSelect = optionsCheckBox(online, "cbDefaultLyricAutoSelect");
    auto *box = new QVBoxLayout(online);
    box->addWidget(cbLyricAutoSearch);
    box->addWidget(cbDefaultLyricAutoSelect);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(online);
    layout->addStretch();
    return page;
}

// Makes only an empty panel. The editor that fills it is created by LoadBackground when the
// background group is first loaded.
QWidget *TfmOptions::CreateBkgndPage()
{
    pnlBkgndDIY = new QWidget;
    pnlBkgndDIY->setObjectName(QStringLiteral("pnlBkgndDIY"));
    auto *layout = new QVBoxLayout(pnlBkgndDIY);
    layout->setContentsMargins(0, 0, 0, 0);
    return pnlBkgndDIY;
}

// The filters have a page of their own but belong to the download group: LoadDownload fills these
// controls and SaveDownload stores them.
QWidget *TfmOptions::CreateFilterPage()
{
    auto *page = new QWidget;
    auto *urls = optionsNamed(new QGroupBox(page), "gbUrlFilters");
    mmSearchUrlFilters = new QPlainTextEdit(urls);
    mmSearchUrlFilters->setObjectName(QStringLiteral("mmSearchUrlFilters"));
    auto *urlBox = new QVBoxLayout(urls);
    auto *urlsLabel = optionsNamed(new QLabel(urls), "lbUrlFilters");
    // The hint wraps, so a long translation does not widen the page.
    urlsLabel->setWordWrap(true);
    urlBox->addWidget(urlsLabel);
    urlBox->addWidget(mmSearchUrlFilters);
    auto *note = optionsNamed(new QLabel(urls), "lbFiltersNote");
    note->setWordWrap(true);
    urlBox->addWidget(note);
    auto *titles = optionsNamed(new QGroupBox(page), "gbTitleFilters");
    mmSearchTitleFilters = new QPlainTextEdit(titles);
    mmSearchTitleFilters->setObjectName(QStringLiteral("mmSearchTitleFilters"));
    auto *titleBox = new QVBoxLayout(titles);
    titleBox->addWidget(mmSearchTitleFilters);
    cbSearchLinkWhenValidDownloadUsed = optionsCheckBox(page, "cbSearchLinkWhenValidDownloadUsed");
    auto *sizes = optionsNamed(new QGroupBox(page), "gbMP3SizeFilter");
    cbMP3LimitMinSize = optionsSizeBox(sizes, "cbMP3LimitMinSize");
    cbMP3LimitMaxSize = optionsSizeBox(sizes, "cbMP3LimitMaxSize");
    auto *sizeRow = new QHBoxLayout(sizes);
    sizeRow->addWidget(optionsNamed(new QLabel(sizes), "lbMP3LimitMinSize"));
    sizeRow->addWidget(cbMP3LimitMinSize);
    sizeRow->addWidget(optionsNamed(new QLabel(sizes), "lbMP3LimitMaxSize"));
    sizeRow->addWidget(cbMP3LimitMaxSize);
    cbAfterStartupDownloadCachesCleared = optionsCheckBox(page, "cbAfterStartupDownloadCachesCleared");
    auto *memos = new QHBoxLayout;
    memos->addWidget(urls);
    memos->addWidget(titles);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(memos, 1);
    layout->addWidget(cbSearchLinkWhenValidDownloadUsed);
    layout->addWidget(sizes);
    layout->addWidget(cbAfterStartupDownloadCachesCleared);
    return page;
}

// These two boxes are loaded and saved with the general group, although they stand on another
// page.
QWidget *TfmOptions::CreateAdvancePage()
{
    auto *page = new QWidget;
    auto *ask = optionsNamed(new QGroupBox(page), "gbAskWindowVisible");
    cbMsgPrompt_ExitProgram = optionsCheckBox(ask, "cbMsgPrompt_ExitProgram");
    cbMsgPrompt_DeletePlaylist = optionsCheckBox(ask, "cbMsgPrompt_DeletePlaylist");
    auto *box = new QVBoxLayout(ask);
    box->addWidget(cbMsgPrompt_ExitProgram);
    box->addWidget(cbMsgPrompt_DeletePlaylist);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(ask);
    layout->addStretch();
    return page;
}

// Ties each control to the group whose save function stores it, which is not always the group of
// its page. A new control must be added here, or changing it alone leaves nothing for Ok or Apply
// to save.
void TfmOptions::ConnectChanges()
{
    // Picks the change signal by the control's type. A type without a branch here is passed over
    // silently.
    const auto mark = [this](QWidget *control, TGroup group) {
        if (auto *box = qobject_cast<QCheckBox *>(control))
            connect(box, &QCheckBox::toggled, this, [this, group] { MarkChanged(group); });
        else if (auto *edit = qobject_cast<QLineEdit *>(control))
            connect(edit, &QLineEdit::textChanged, this, [this, group] { MarkChanged(group); });
        else if (auto *spin = qobject_cast<QSpinBox *>(control))
            connect(spin, &QSpinBox::valueChanged, this, [this, group] { MarkChanged(group); });
        else if (auto *combo = qobject_cast<QComboBox *>(control))
            connect(combo, &QComboBox::currentTextChanged, this, [this, group] { MarkChanged(group); });
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
            connect(memo, &QPlainTextEdit::textChanged, this, [this, group] { MarkChanged(group); });
        else if (auto *radio = qobject_cast<TOptionsRadioGroup *>(control))
            connect(radio, &TOptionsRadioGroup::Clicked, this, [this, group] { MarkChanged(group); });
        else if (auto *color = qobject_cast<TOptionsColorSelector *>(control))
            connect(color, &TOptionsColorSelector::Changed, this, [this, group] { MarkChanged(group); });
    };
    // The two ask boxes of the Advance page are in this list because SaveGeneral writes them.
    for (QWidget *w : std::initializer_list<QWidget *>{
             cbAutoStartWhenSystemStartup, cbProxyUsed, edProxyAddress, edProxyPort, edProxyUserName, edProxyPassword,
             cbUpgradeAutomatically, cbAutoUpgradeNoAsk, cbTrayPopShow, cbDeleteMediaFileDisabled,
             cbCopyLinkNotifyVisible, cbMsgPrompt_ExitProgram, cbMsgPrompt_DeletePlaylist})
        mark(w, ogGeneral);
    // Covers three pages: Download, Target Rename and Download Filter.
    for (QWidget *w : std::initializer_list<QWidget *>{
             cbDownloadTargetFolder, cbMoveSongsToNewFolder, cbDeleteItemWhenReDownload, cbDownloadCacheAfterStartup,
             cbInputKeywordWhenReSearchCache, rgUserSearchMimeType, edSearchJobCount, edDownloadJobCount,
             edDownloadThreadCount, cbAutoUsePlayPlayPanelBkgndOfMelvane, rgTargetFileNameMode, rgTargetFolderMode,
             mmSearchUrlFilters, mmSearchTitleFilters, cbSearchLinkWhenValidDownloadUsed, cbMP3LimitMinSize,
             cbMP3LimitMaxSize, cbAfterStartupDownloadCachesCleared})
        mark(w, ogDownload);
    for (QWidget *w : std::initializer_list<QWidget *>{cbPlayWhenStartup, cbShowSongInfoInMSN})
        mark(w, ogPlay);
    // The font button is not here: PickLyricFont and RestoreLyricShow mark the group themselves.
    // The background editor likewise reports through its own handler.
    for (QWidget *w : std::initializer_list<QWidget *>{cbLyricShowVisible, cbLyricInMiniBarVisible,
                                                       csLyricNormalFontColor, csLyricFocusFontColor, csLyricBkgndColor,
                                                       cbLyricAutoSearch, cbDefaultLyricAutoSelect})
        mark(w, ogLyric);
}

// Depends on General being the first entry in CreatePages.
void TfmOptions::SelectGeneralPage()
{
    pcOptions->setCurrentIndex(0);
}

// Every change ends up here. The group's bit is added to those already set, so changes on several
// pages add up until they are saved or dropped.
void TfmOptions::MarkChanged(TGroup group)
{
    // While Execute fills the controls their signals fire too, and these must not count as changes
    // by the user.
    if (!FReady)
        return;
    FChangedGroups |= group;
    FChanged = (FChangedGroups & ogAll) != 0;
    RefreshCaption();
}

// Forgets the marks only; the controls keep what they show.
void TfmOptions::ClearChanged()
{
    FChangedGroups = 0;
    FChanged = false;
    RefreshCaption();
}

// Adds " - *" to the title while something is unsaved, so "Options" becomes "Options - *".
void TfmOptions::RefreshCaption()
{
    setWindowTitle(FChanged ? FCaption + QStringLiteral(" - *") : FCaption);
}

// Fills the controls from the settings, shows the dialog modally and returns true for Ok, false
// for Cancel. It can be called again on the same dialog, and each call starts from the stored
// values.
bool TfmOptions::Execute()
{
    // A dialog cancelled earlier keeps its marks. They are dropped here, or Ok would save groups
    // nobody touched this time.
    if (FReady)
        ClearChanged();
    // Makes every group load again, which overwrites edits left in the controls by a cancelled
    // run.
    FLoadedGroups = 0;
    SelectGeneralPage();
    RefreshCaption();
    for (TGroup group : {ogGeneral, ogDownload, ogPlay, ogLyric, ogBackground}) {
        if (FLoadedGroups & group)
            continue;
        // Off for the time of the loading, because the setters emit the same signals as the user's
        // edits.
        FReady = false;
        LoadGroup(group);
        FLoadedGroups |= group;
        FReady = true;
    }
    // Off again for the folder box. Its list is filled first and its text set afterwards, so that
    // it ends up showing the stored folder whatever the filling left there.
    FReady = false;
    if (FHistory)
        FHistory->FillComboBox(cbDownloadTargetFolder);
    if (FSettings)
        cbDownloadTargetFolder->setEditText(FSettings->DownloadSetting->GetDownloadTargetFolder());
    FReady = true;
    TUltraWindowPlace::CenterOnScreen(*this);
    if (exec() == QDialog::Accepted) {
        // After an Apply with no further edits nothing is marked, and Ok just closes.
        if (FChanged)
            SaveChanges();
        return true;
    }
    // Choosing a folder moves the history's selection at once, before anything is saved. Cancel
    // therefore puts it back to the folder in the settings, which is the applied one if Apply was
    // pressed in between.
    if (FHistory && FSettings) {
        FHistory->SetItemIndex(FHistory->IndexOfFolder(FSettings->DownloadSetting->GetDownloadTargetFolder()));
        FHistory->DoChange();
    }
    return false;
}

// Shared by Ok and Apply. Writes the marked groups into the settings object, saves that, and only
// then tells the program, so that OnApplySettings finds the new values in place.
void TfmOptions::SaveChanges()
{
    if (!FChanged || !FSettings)
        return;
    // Groups without a mark are left alone, so their stored values are not replaced by what the
    // controls made of them.
    for (TGroup group : {ogGeneral, ogDownload, ogPlay, ogLyric, ogBackground})
        if (FChangedGroups & group)
            SaveGroup(group);
    FSettings->SaveAll();
    if (OnApplySettings)
        OnApplySettings();
    // The background is applied again only if its group changed. The test reads the marks, so
    // ClearChanged has to stay last.
    if ((FChangedGroups & ogBackground) && BackgroundCenter())
        BackgroundCenter()->ApplyBackgroundSetting();
    ClearChanged();
}

void TfmOptions::LoadGroup(TGroup group)
{
    // Without settings the controls keep the state they were built with.
    if (!FSettings)
        return;
    switch (group) {
    case ogGeneral: LoadGeneral(); break;
    case ogDownload: LoadDownload(); break;
    case ogPlay: LoadPlay(); break;
    case ogLyric: LoadLyric(); break;
    case ogBackground: LoadBackground(); break;
    default: break;
    }
}

// Has no null check of its own: SaveChanges has tested FSettings before it calls this.
void TfmOptions::SaveGroup(TGroup group)
{
    switch (group) {
    case ogGeneral: SaveGeneral(); break;
    case ogDownload: SaveDownload(); break;
    case ogPlay: SavePlay(); break;
    case ogLyric: SaveLyric(); break;
    case ogBackground: SaveBackground(); break;
    default: break;
    }
}

// ---------------------------------------------------------------- General

void TfmOptions::LoadGeneral()
{
    const TMdrMediaSetGeneral &g = *FSettings->GeneralSetting;
    // The box shows whether the entry exists; opening writes nothing.
    cbAutoStartWhenSystemStartup->setChecked(FRunAtStartup.Load());
    // The box fills its own four fields and the checkbox handed to it.
    gbProxy->Load(g.Proxy());
    cbUpgradeAutomatically->setChecked(g.UpgradeAutomatically);
    cbAutoUpgradeNoAsk->setChecked(g.AutoUpgradeNoAsk);
    cbTrayPopShow->setChecked(g.TrayPopShow);
    // The box says the reverse of the setting: a stored DeleteMediaFileUsed of true shows as
    // unticked. SaveGeneral turns it round again, and the two must stay opposite in both places.
    cbDeleteMediaFileDisabled->setChecked(!g.DeleteMediaFileUsed);
    cbCopyLinkNotifyVisible->setChecked(g.CopyLinkNotifyVisible);
    cbMsgPrompt_ExitProgram->setChecked(g.MsgPromptGroup.ExitProgram);
    cbMsgPrompt_DeletePlaylist->setChecked(g.MsgPromptGroup.DeletePlaylist);
}

void TfmOptions::SaveGeneral()
{
    TMdrMediaSetGeneral &g = *FSettings->GeneralSetting;
    g.RunMeWhenStartup = cbAutoStartWhenSystemStartup->isChecked();
    // The startup entry belongs to the running program, so it is changed only when the dialog
    // edits the program's own settings and not another object given to the constructor.
    if (FSettings == MediaSettings)
        FRunAtStartup.Apply(g.RunMeWhenStartup);
    gbProxy->Save(g.Proxy());
    g.UpgradeAutomatically = cbUpgradeAutomatically->isChecked();
    g.AutoUpgradeNoAsk = cbAutoUpgradeNoAsk->isChecked();
    g.TrayPopShow = cbTrayPopShow->isChecked();
    g.DeleteMediaFileUsed = !cbDeleteMediaFileDisabled->isChecked();
    g.CopyLinkNotifyVisible = cbCopyLinkNotifyVisible->isChecked();
    g.MsgPromptGroup.ExitProgram = cbMsgPrompt_ExitProgram->isChecked();
    g.MsgPromptGroup.DeletePlaylist = cbMsgPrompt_DeletePlaylist->isChecked();
}

// ---------------------------------------------------------------- Download

int TfmOptions::SizeItemOfBytes(qint64 bytes)
{
    // Bounding first keeps the result between 0 and 5: 0 bytes counts as 1 MiB and gives item 0,
    // and 20 MiB counts as 10 MiB and gives item 5.
    bytes = std::clamp(bytes, OptionsOneMiB, OptionsTenMiB);
    // The division rounds down to an item: 6 MiB / 2 MiB is item 3, and 3 MiB gives item 1, which
    // reads 2M. Anything below 2 MiB is item 0.
    return bytes >= OptionsTwoMiB ? int(bytes / OptionsTwoMiB) : 0;
}

// The way back: item 0 is 1 MiB and item 3 is 3 * 2 MiB = 6 MiB. A box with nothing selected gives
// -1, which also means 1 MiB. The largest item, 5, is 10 MiB and fits an int easily.
int TfmOptions::BytesOfSizeItem(int item)
{
    return item <= 0 ? int(OptionsOneMiB) : int(item * OptionsTwoMiB);
}

// The paths for reading and writing may differ, as the writable copy exists only after a changed
// list was saved.
QString TfmOptions::UrlFiltersFile(bool forWriting)
{
    return optionsFiltersFile(forWriting, OptionsUrlFiltersName);
}

QString TfmOptions::TitleFiltersFile(bool forWriting)
{
    return optionsFiltersFile(forWriting, OptionsTitleFiltersName);
}

void TfmOptions::LoadDownload()
{
    const TMdrMediaSetDownload &d = *FSettings->DownloadSetting;
    // Execute sets this text once more after it has filled the list of folders.
    cbDownloadTargetFolder->setEditText(d.GetDownloadTargetFolder());
    // The hidden box is never filled: saving stores False.
    cbDeleteItemWhenReDownload->setChecked(d.DeleteSongWhenReDownload);
    cbDownloadCacheAfterStartup->setChecked(d.DownloadCacheAfterStartup);
    cbInputKeywordWhenReSearchCache->setChecked(d.InputKeywordWhenReSearchCache);
    // A stored type outside the three items leaves no button checked, and SaveDownload then keeps
    // it.
    rgUserSearchMimeType->SetItemIndex(int(FSettings->SearchSetting->UserSearchMimeType));
    edSearchJobCount->setValue(d.SearchJobCount);
    edDownloadJobCount->setValue(d.DownloadJobCount);
    edDownloadThreadCount->setValue(d.DownloadThreadCount);
    cbAutoUsePlayPlayPanelBkgndOfMelvane->setChecked(d.AutoUsePlayPlayPanelBkgndOfMelvane);
    rgTargetFileNameMode->SetItemIndex(d.TargetFileNameMode);
    rgTargetFolderMode->SetItemIndex(d.TargetFolderMode);
    // Shows the list now in use, wherever it was found.
    mmSearchUrlFilters->setPlainText(readOptionsFilterFile(UrlFiltersFile(false)));
    mmSearchTitleFilters->setPlainText(readOptionsFilterFile(TitleFiltersFile(false)));
    cbSearchLinkWhenValidDownloadUsed->setChecked(FSettings->SearchSetting->SearchLinkWhenValidDownloadUsed);
    const TMdrMediaSetDirectPlay &p = *FSettings->DirectPlaySetting;
    // Sizes between two items show as the lower one. A stored 5 MiB appears as 4M, and saving the
    // download group writes it back as 4 MiB.
    cbMP3LimitMinSize->setCurrentIndex(SizeItemOfBytes(p.CacheFileLimitMiniSize_MP3));
    cbMP3LimitMaxSize->setCurrentIndex(SizeItemOfBytes(p.CacheFileLimitLargeSize_MP3));
    cbAfterStartupDownloadCachesCleared->setChecked(p.AfterStartupDownloadCachesCleared);
}

// Writes all pages of the download group, whichever of their controls was changed. The target
// folder and the filter lists are compared first and touched only if they differ.
void TfmOptions::SaveDownload()
{
    TMdrMediaSetDownload &d = *FSettings->DownloadSetting;
    d.DeleteSongWhenReDownload = cbDeleteItemWhenReDownload->isChecked();
    d.MoveSongsToNewFolder = cbMoveSongsToNewFolder->isChecked();
    // The same folder with or without its last "/" is no new folder.
    const QString typed =
        blankedOptionsFolder(platform::fromStoredPath(cbDownloadTargetFolder->currentText().trimmed()));
    // An empty box keeps the stored folder. Both sides get a trailing slash before they are
    // compared, so "D:/Music" against a stored "D:/Music/" changes nothing.
    if (!typed.isEmpty()
        && !platform::samePath(platform::withTrailingSlash(typed),
                               platform::withTrailingSlash(d.GetDownloadTargetFolder()))) {
        // The folder is created before it becomes the target, so that one typed by hand need not
        // exist yet.
        QDir().mkpath(typed);
        d.SetDownloadTargetFolder(platform::withTrailingSlash(typed));
        // The history and the list below take the folder as the settings now return it, not as it
        // was typed.
        if (FHistory)
            FHistory->SelectFolder(d.GetDownloadTargetFolder());
        // findText gives -1 for a folder not yet listed; without the test each save of a known
        // folder would add it twice.
        if (cbDownloadTargetFolder->findText(d.GetDownloadTargetFolder()) < 0)
            cbDownloadTargetFolder->addItem(d.GetDownloadTargetFolder());
    }
    d.DownloadCacheAfterStartup = cbDownloadCacheAfterStartup->isChecked();
    d.InputKeywordWhenReSearchCache = cbInputKeywordWhenReSearchCache->isChecked();
    // -1 means no item is checked, and casting that would store a type that does not exist. The
    // two rename modes further down are guarded in the same way.
    if (rgUserSearchMimeType->ItemIndex() >= 0)
        FSettings->SearchSetting->UserSearchMimeType = TMdrUserSearchSongMimeType(rgUserSearchMimeType->ItemIndex());
    d.DownloadJobCount = edDownloadJobCount->value();
    d.SearchJobCount = edSearchJobCount->value();
    d.DownloadThreadCount = edDownloadThreadCount->value();
    d.AutoUsePlayPlayPanelBkgndOfMelvane = cbAutoUsePlayPlayPanelBkgndOfMelvane->isChecked();
    // These go straight to files of their own and are not part of FSettings, so SaveAll does not
    // write them.
    saveOptionsFilterFile(OptionsUrlFiltersName, mmSearchUrlFilters->toPlainText());
    saveOptionsFilterFile(OptionsTitleFiltersName, mmSearchTitleFilters->toPlainText());
    FSettings->SearchSetting->SearchLinkWhenValidDownloadUsed = cbSearchLinkWhenValidDownloadUsed->isChecked();
    if (rgTargetFolderMode->ItemIndex() >= 0)
        d.TargetFolderMode = rgTargetFolderMode->ItemIndex();
    if (rgTargetFileNameMode->ItemIndex() >= 0)
        d.TargetFileNameMode = rgTargetFileNameMode->ItemIndex();
    TMdrMediaSetDirectPlay &p = *FSettings->DirectPlaySetting;
    // Stores the exact size of the item shown, so a limit between two items is rounded down here
    // at the latest.
    p.CacheFileLimitMiniSize_MP3 = BytesOfSizeItem(cbMP3LimitMinSize->currentIndex());
    p.CacheFileLimitLargeSize_MP3 = BytesOfSizeItem(cbMP3LimitMaxSize->currentIndex());
    p.AfterStartupDownloadCachesCleared = cbAfterStartupDownloadCachesCleared->isChecked();
}

void TfmOptions::SelectDownloadFolder()
{
    const QString title = Translator.GetText(QStringLiteral("PromptSelectDownloadPath"));
    const QString start = cbDownloadTargetFolder->currentText();
    // OnSelectFolder, when it is set, takes the place of the system's folder dialog and gets the
    // same title and starting folder.
    const QString chosen =
        OnSelectFolder ? OnSelectFolder(title, start) : QFileDialog::getExistingDirectory(this, title, start);
    // An empty answer means the choice was cancelled.
    if (chosen.isEmpty())
        return;
    cbDownloadTargetFolder->setEditText(chosen);
    // The history follows at once, ahead of any save. Execute sets it back if the dialog is then
    // cancelled.
    if (FHistory)
        FHistory->SelectFolder(chosen);
    // Marks the group even if the folder picked is the one already shown, when the box's text does
    // not change and sends no signal.
    MarkChanged(ogDownload);
}

// ---------------------------------------------------------------- Play

void TfmOptions::LoadPlay()
{
    cbPlayWhenStartup->setChecked(FSettings->PlaySetting->PlayAfterStartup);
    cbShowSongInfoInMSN->setChecked(FSettings->PlaySetting->ShowSongInfoInMSN);
}

// Only values are copied here; SaveChanges writes them out with SaveAll.
void TfmOptions::SavePlay()
{
    FSettings->PlaySetting->PlayAfterStartup = cbPlayWhenStartup->isChecked();
    FSettings->PlaySetting->ShowSongInfoInMSN = cbShowSongInfoInMSN->isChecked();
}

// ---------------------------------------------------------------- Lyric

namespace {

// The face the lyric window draws with (a Windows name kept in the settings
// is drawn with the face that stands in for it) and the size.
QString lyricFontText(const QFont &font)
{
    return QStringLiteral("%1, %2").arg(KitFonts::SubstituteFamily(font.family())).arg(font.pointSize());
}

} // namespace

// Takes a font the user picked, or the first one from CreateLyricPage, and holds its size between
// MinLyricFontSize and MaxLyricFontSize. LoadLyric sets FLyricFont directly, so a stored size is
// not forced into this narrower range.
void TfmOptions::SetLyricFont(const QFont &font)
{
    FLyricFont = font;
    // A font sized in pixels reports a point size of -1; the lower bound catches that as well.
    FLyricFont.setPointSize(std::clamp(font.pointSize(), MinLyricFontSize, MaxLyricFontSize));
    btnLyricFont->setText(lyricFontText(FLyricFont));
}

void TfmOptions::PickLyricFont()
{
    bool ok = false;
    // At the face the button names: a Windows face kept in the settings is
    // not one the dialog lists.
    QFont shown = FLyricFont;
    // Changes only the copy for the dialog, so that cancelling keeps the stored family name.
    shown.setFamily(KitFonts::SubstituteFamily(FLyricFont.family()));
    const QFont chosen = QFontDialog::getFont(&ok, shown, this);
    if (!ok)
        return;
    // From here on the family is the one chosen in the dialog, so accepting it replaces a Windows
    // name with the face that stood in for it.
    SetLyricFont(chosen);
    // Needed because no change signal is connected for the font button.
    MarkChanged(ogLyric);
}

void TfmOptions::LoadLyric()
{
    const TMdrLyricSettings &l = *FSettings->LyricSetting;
    cbLyricShowVisible->setChecked(l.LyricShowVisible);
    cbLyricInMiniBarVisible->setChecked(l.LyricInMiniBarVisible);
    // SetWinColor emits Changed for a new colour, which is harmless here since Execute has FReady
    // off.
    csLyricNormalFontColor->SetWinColor(l.NormalLineFontColor);
    csLyricFocusFontColor->SetWinColor(l.FocusLineFontColor);
    // The background is stored in the other colour format, unlike the two font colours, so it is
    // converted here and back again in SaveLyric.
    csLyricBkgndColor->SetWinColor(Color32ToWinColor(l.BkgndColor));
    QFont font(l.FontName);
    // QFont refuses a point size of 0 or less, so a stored size is raised to at least 1 first. The
    // upper bound keeps a damaged setting from giving a huge font.
    font.setPointSize(std::clamp(l.FontSize, 1, 200));
    FLyricFont = font;
    btnLyricFont->setText(lyricFontText(font));
    cbLyricAutoSearch->setChecked(l.LyricAutoSearch);
    cbDefaultLyricAutoSelect->setChecked(l.DefaultLyricAutoSelect);
}

void TfmOptions::SaveLyric()
{
    TMdrLyricSettings &l = *FSettings->LyricSetting;
    l.LyricShowVisible = cbLyricShowVisible->isChecked();
    l.LyricInMiniBarVisible = cbLyricInMiniBarVisible->isChecked();
    l.NormalLineFontColor = csLyricNormalFontColor->WinColor();
    l.FocusLineFontColor = csLyricFocusFontColor->WinColor();
    // The reverse of the conversion in LoadLyric; the two font colours are stored as the selectors
    // hold them.
    l.BkgndColor = WinColorToColor32(TColor(csLyricBkgndColor->WinColor()));
    // Saves the family as it is kept, not the substitute shown on the button, so a Windows name
    // survives unless the user picks another font.
    l.FontName = FLyricFont.family();
    l.FontSize = FLyricFont.pointSize();
    l.LyricAutoSearch = cbLyricAutoSearch->isChecked();
    l.DefaultLyricAutoSelect = cbDefaultLyricAutoSelect->isChecked();
}

// Puts the defaults into the controls only. The settings change with Ok or Apply, and Cancel still
// discards them.
void TfmOptions::RestoreLyricShow()
{
    QFont font(QStringLiteral("新宋体"));
    font.setPointSize(11);
    FLyricFont = font;
    btnLyricFont->setText(lyricFontText(font));
    // 32768 is 0x008000, a green of 128, for normal lines; 57344 is 0x00E000, a brighter green of
    // 224, for the highlighted one. The background below is black.
    csLyricNormalFontColor->SetWinColor(32768);
    csLyricFocusFontColor->SetWinColor(57344);
    csLyricBkgndColor->SetWinColor(0);
    // Called directly because the font has no signal, and colours already at their defaults emit
    // none.
    MarkChanged(ogLyric);
}

// ---------------------------------------------------------------- Background

void TfmOptions::LoadBackground()
{
    // The editor is made at the first load and kept. Later loads only refill it, so its handlers
    // are set once.
    if (!FBkgndDIY) {
        FBkgndDIY = new TfmBkgndDIY(pnlBkgndDIY);
        // Clears any window flags, so that the form becomes an ordinary child that the panel's
        // layout can hold. Changing flags hides a widget, which is why show is called below.
        FBkgndDIY->setWindowFlags(Qt::Widget);
        // Fires during loading as well, where MarkChanged ignores it.
        FBkgndDIY->OnBackgroundModified = [this](TfmBkgndDIY *) { MarkChanged(ogBackground); };
        // The editor's own apply only copies its values into the settings object. Saving them to
        // disk is left to SaveChanges.
        FBkgndDIY->OnApplySettings = [this](TfmBkgndDIY *) {
            if (FSettings)
                SaveBackground();
        };
        pnlBkgndDIY->layout()->addWidget(FBkgndDIY);
        FBkgndDIY->show();
    }
    // Runs at each Execute, so edits left in the editor by a cancelled dialog are replaced by the
    // stored values.
    FBkgndDIY->LoadFromSettings(*FSettings->BackgroundSetting);
}

void TfmOptions::SaveBackground()
{
    // There is no editor before the first load, and then nothing to store.
    if (FBkgndDIY)
        FBkgndDIY->SaveToSettings(*FSettings->BackgroundSetting);
}

// Null until Execute has loaded the background group once, so a caller has to test it.
TfmBkgndDIY *TfmOptions::BkgndDIY() const
{
    return FBkgndDIY;
}
