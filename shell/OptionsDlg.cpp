#include "shell/OptionsDlg.h"

#include "controls/BackgroundCenter.h"
#include "controls/BkgndDIY.h"
#include "controls/UltraColor.h"
#include "controls/UltraProxyBox.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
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

constexpr int OptionsWidth = 592;
constexpr int OptionsHeight = 423;
constexpr qint64 OptionsOneMiB = 1048576;
constexpr qint64 OptionsTwoMiB = 2097152;
constexpr qint64 OptionsTenMiB = 10485760;

QCheckBox *optionsCheckBox(QWidget *parent, const char *name, const char *caption)
{
    auto *box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QSpinBox *optionsSpinEdit(QWidget *parent, const char *name, int minimum, int maximum)
{
    auto *edit = new QSpinBox(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setRange(minimum, maximum);
    return edit;
}

QComboBox *optionsSizeBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems({QStringLiteral("1M ( 48 bps )"), QStringLiteral("2M ( 64 bps )"), QStringLiteral("4M ( 128 bps )"),
                   QStringLiteral("6M ( 192 bps )"), QStringLiteral("8M ( 256 bps )"),
                   QStringLiteral("10M ( 320 bps )")});
    return box;
}

// A filter file as its reader takes it: ANSI lines ended by CR, LF or both.
QString readOptionsFilterFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = platform::fromAnsi(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

bool writeOptionsFilterFile(const QString &fileName, const QString &text)
{
    if (fileName.isEmpty())
        return false;
    QByteArray bytes;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines)
        bytes += platform::toAnsi(line) + "\r\n";
    if (text.isEmpty())
        bytes.clear();
    return platform::writeFileAtomically(fileName, bytes);
}

QString optionsFiltersFile(bool forWriting, const char *name)
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    if (!res)
        return QString();
    const QString folder = forWriting ? res->GetWritableLanguagePath() : res->GetLanguagePath();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("Engines/") + QLatin1String(name);
}

// What a folder path may not hold, blanked.
QString blankedOptionsFolder(QString folder)
{
    for (QChar &c : folder)
        if (c.unicode() < 0x20)
            c = u' ';
    return folder;
}

} // namespace

// ---------------------------------------------------------------- radio group

TOptionsRadioGroup::TOptionsRadioGroup(const QString &name, const QStringList &items, QWidget *parent)
    : QGroupBox(parent)
    , FButtons(new QButtonGroup(this))
{
    setObjectName(name);
    auto *layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        FButtons->addButton(button, i);
        layout->addWidget(button);
    }
    connect(FButtons, &QButtonGroup::idClicked, this, &TOptionsRadioGroup::Clicked);
}

int TOptionsRadioGroup::ItemIndex() const
{
    return FButtons->checkedId();
}

void TOptionsRadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton *button = FButtons->button(index)) {
        button->setChecked(true);
        return;
    }
    FButtons->setExclusive(false);
    for (QAbstractButton *button : FButtons->buttons())
        button->setChecked(false);
    FButtons->setExclusive(true);
}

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
    Paint();
}

void TOptionsColorSelector::SetWinColor(quint32 color)
{
    color &= 0xFFFFFF;
    if (color == FColor)
        return;
    FColor = color;
    Paint();
    emit Changed();
}

void TOptionsColorSelector::Pick()
{
    const QColor chosen = QColorDialog::getColor(Color32ToQColor(WinColorToColor32(TColor(FColor))), this);
    if (chosen.isValid())
        SetWinColor(Color32ToWinColor(QColorToColor32(chosen)));
}

void TOptionsColorSelector::Paint()
{
    const QColor color = Color32ToQColor(WinColorToColor32(TColor(FColor)));
    setStyleSheet(QStringLiteral("background-color: %1;").arg(color.name()));
}

// ---------------------------------------------------------------- dialog

TfmOptions::TfmOptions(TMdrTargetFolderHistoryItem *history, QWidget *parent, TMdrMediaSettings *settings)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , Translator(QStringLiteral("fmOptions"), GlobalLangDispatcher())
    , FHistory(history)
    , FSettings(settings ? settings : MediaSettings)
{
    setObjectName(QStringLiteral("fmOptions"));
    Translator.AddTexts({
        {"Caption", "Options", "选项"},
        {"Note", "NOTE: Need restart program take effect, include *", "注意：带 * 的选项需要重新启动程序才能生效"},
        {"Ok", "Ok", "确定"},
        {"Cancel", "Cancel", "取消"},
        {"Apply", "Apply", "应用"},
        {"PromptSelectDownloadPath", "Select Download Folder", "选择下载文件夹"},
    });
    CreatePages();
    Translate();
    FCaption = windowTitle();
    setFixedSize(OptionsWidth, OptionsHeight);
    ConnectChanges();
    SelectGeneralPage();
}

TfmOptions::~TfmOptions() = default;

void TfmOptions::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    lbNote->setText(Translator.GetText(QStringLiteral("Note")));
    btnOk->setText(Translator.GetText(QStringLiteral("Ok")));
    btnCancel->setText(Translator.GetText(QStringLiteral("Cancel")));
    btnApply->setText(Translator.GetText(QStringLiteral("Apply")));
}

void TfmOptions::CreatePages()
{
    pcOptions = new QTabWidget(this);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));
    pcOptions->addTab(CreateGeneralPage(), QStringLiteral("General"));
    pcOptions->addTab(CreateDownloadPage(), QStringLiteral("Download"));
    pcOptions->addTab(CreateTargetRenamePage(), QStringLiteral("Target Rename"));
    pcOptions->addTab(CreatePlayPage(), QStringLiteral("Play"));
    pcOptions->addTab(CreateLyricPage(), QStringLiteral("Lyric"));
    pcOptions->addTab(CreateLyricSearchPage(), QStringLiteral("Lyric Search"));
    pcOptions->addTab(CreateBkgndPage(), QStringLiteral("Bkgnd DIY"));
    pcOptions->addTab(CreateFilterPage(), QStringLiteral("Download Filter"));
    pcOptions->addTab(CreateAdvancePage(), QStringLiteral("Advance"));

    lbNote = new QLabel(this);
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnApply = new QPushButton(this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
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
    cbAutoStartWhenSystemStartup = optionsCheckBox(page, "cbAutoStartWhenSystemStartup", "Run after System Startup");
    cbProxyUsed = optionsCheckBox(page, "cbProxyUsed", "Use proxy");
    gbProxy = new TUltraProxyBox(cbProxyUsed,
                                 {QStringLiteral("Proxy"), QStringLiteral("Address:"), QStringLiteral("Port:"),
                                  QStringLiteral("Username:"), QStringLiteral("Password:")},
                                 0, page);
    edProxyAddress = gbProxy->edProxyAddress;
    edProxyPort = gbProxy->edProxyPort;
    edProxyUserName = gbProxy->edProxyUserName;
    edProxyPassword = gbProxy->edProxyPassword;
    cbUpgradeAutomatically = optionsCheckBox(page, "cbUpgradeAutomatically", "Upgrade Automatically");
    cbAutoUpgradeNoAsk = optionsCheckBox(page, "cbAutoUpgradeNoAsk", "No prompt auto upgrade.");
    cbTrayPopShow = optionsCheckBox(page, "cbTrayPopShow", "Show balloon of trayicon");
    cbDeleteMediaFileDisabled =
        optionsCheckBox(page, "cbDeleteMediaFileDisabled", "Disable delete file to recycle bin.");
    cbCopyLinkNotifyVisible = optionsCheckBox(page, "cbCopyLinkNotifyVisible",
                                              "Notify window is visible that share music links and other for friends.");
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
    auto *target = new QGroupBox(QStringLiteral("Target Folder"), page);
    cbDownloadTargetFolder = new QComboBox(target);
    cbDownloadTargetFolder->setObjectName(QStringLiteral("cbDownloadTargetFolder"));
    cbDownloadTargetFolder->setEditable(true);
    cbDownloadTargetFolder->setInsertPolicy(QComboBox::NoInsert);
    cbDownloadTargetFolder->setCompleter(nullptr);
    btnSelectDownloadPath = new QPushButton(QStringLiteral("Select"), target);
    btnSelectDownloadPath->setObjectName(QStringLiteral("btnSelectDownloadPath"));
    btnSelectDownloadPath->setToolTip(QStringLiteral("Select Download Path"));
    connect(btnSelectDownloadPath, &QPushButton::clicked, this, &TfmOptions::SelectDownloadFolder);
    cbMoveSongsToNewFolder = optionsCheckBox(target, "cbMoveSongsToNewFolder", "Move song file to new folder");
    cbMoveSongsToNewFolder->hide();
    auto *folder = new QHBoxLayout(target);
    folder->addWidget(new QLabel(QStringLiteral("Folder:"), target));
    folder->addWidget(cbDownloadTargetFolder, 1);
    folder->addWidget(btnSelectDownloadPath);

    cbDeleteItemWhenReDownload = optionsCheckBox(page, "cbDeleteItemWhenReDownload", "Delete file when research song.");
    cbDownloadCacheAfterStartup =
        optionsCheckBox(page, "cbDownloadCacheAfterStartup", "Download song after program startup");
    cbInputKeywordWhenReSearchCache =
        optionsCheckBox(page, "cbInputKeywordWhenReSearchCache", "Input keyword when research song.");
    rgUserSearchMimeType =
        new TOptionsRadioGroup(QStringLiteral("rgUserSearchMimeType"),
                               {QStringLiteral("All"), QStringLiteral("WMA"), QStringLiteral("MP3")}, page);
    rgUserSearchMimeType->setTitle(QStringLiteral("Mime Type"));
    auto *threads = new QGroupBox(QStringLiteral("Multi-Thread"), page);
    edSearchJobCount = optionsSpinEdit(threads, "edSearchJobCount", 1, 30);
    edDownloadJobCount = optionsSpinEdit(threads, "edDownloadJobCount", 1, 30);
    edDownloadThreadCount = optionsSpinEdit(threads, "edDownloadThreadCount", 1, 30);
    auto *counts = new QFormLayout(threads);
    counts->addRow(QStringLiteral("Search Task Count (*):"), edSearchJobCount);
    counts->addRow(QStringLiteral("Download Task Count(*):"), edDownloadJobCount);
    counts->addRow(QStringLiteral("Download Thread Count:"), edDownloadThreadCount);
    cbAutoUsePlayPlayPanelBkgndOfMelvane =
        optionsCheckBox(page, "cbAutoUsePlayPlayPanelBkgndOfMelvane", "Change play panel when download automatically");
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
    rgTargetFileNameMode = new TOptionsRadioGroup(
        QStringLiteral("rgTargetFileNameMode"),
        {QStringLiteral("%(SongTitle) Only"), QStringLiteral("%(AlbumTitle)-%(SongTitle)"),
         QStringLiteral("%(ArtistTitle)-%(SongTitle)"), QStringLiteral("%(ArtistTitle)-%(AlbumTitle)-%(SongTitle)")},
        page);
    rgTargetFileNameMode->setTitle(QStringLiteral("Download Target Rename"));
    rgTargetFolderMode =
        new TOptionsRadioGroup(QStringLiteral("rgTargetFolderMode"),
                               {QStringLiteral("Create Sub-Folder of Artist"),
                                QStringLiteral("Create Sub-Folder of Artist/Album"), QStringLiteral("Copy File Only")},
                               page);
    rgTargetFolderMode->setTitle(QStringLiteral("Copy Target Filename"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(rgTargetFileNameMode);
    layout->addWidget(rgTargetFolderMode);
    layout->addStretch();
    return page;
}

QWidget *TfmOptions::CreatePlayPage()
{
    auto *page = new QWidget;
    cbPlayWhenStartup = optionsCheckBox(page, "cbPlayWhenStartup", "Play after program startup");
    cbShowSongInfoInMSN = optionsCheckBox(page, "cbShowSongInfoInMSN", "Show playing song in MSN");
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(cbPlayWhenStartup);
    layout->addWidget(cbShowSongInfoInMSN);
    layout->addStretch();
    return page;
}

QWidget *TfmOptions::CreateLyricPage()
{
    auto *page = new QWidget;
    cbLyricShowVisible = optionsCheckBox(page, "cbLyricShowVisible", "Display lyric show window");
    cbLyricInMiniBarVisible = optionsCheckBox(page, "cbLyricInMiniBarVisible", "Display lyric in mini play bar");
    auto *show = new QGroupBox(QStringLiteral("Show"), page);
    csLyricNormalFontColor = new TOptionsColorSelector(QStringLiteral("csLyricNormalFontColor"), show);
    csLyricNormalFontColor->setText(QStringLiteral("General"));
    csLyricFocusFontColor = new TOptionsColorSelector(QStringLiteral("csLyricFocusFontColor"), show);
    csLyricFocusFontColor->setText(QStringLiteral("Highlight"));
    csLyricBkgndColor = new TOptionsColorSelector(QStringLiteral("csLyricBkgndColor"), show);
    csLyricBkgndColor->setText(QStringLiteral("Background"));
    btnLyricFont = new QPushButton(QStringLiteral("Select"), show);
    btnLyricFont->setObjectName(QStringLiteral("btnLyricFont"));
    connect(btnLyricFont, &QPushButton::clicked, this, &TfmOptions::PickLyricFont);
    btnRestoreLyricShow = new QPushButton(QStringLiteral("Set to Default"), show);
    btnRestoreLyricShow->setObjectName(QStringLiteral("btnRestoreLyricShow"));
    connect(btnRestoreLyricShow, &QPushButton::clicked, this, &TfmOptions::RestoreLyricShow);
    auto *colors = new QHBoxLayout;
    colors->addWidget(csLyricNormalFontColor);
    colors->addWidget(csLyricFocusFontColor);
    auto *form = new QFormLayout(show);
    form->addRow(QStringLiteral("Color:"), colors);
    form->addRow(QStringLiteral("Background:"), csLyricBkgndColor);
    form->addRow(QStringLiteral("Font:"), btnLyricFont);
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
    auto *online = new QGroupBox(QStringLiteral("Online Search"), page);
    cbLyricAutoSearch = optionsCheckBox(online, "cbLyricAutoSearch", "Search online when play song or download done.");
    cbDefaultLyricAutoSelect =
        optionsCheckBox(online, "cbDefaultLyricAutoSelect", "select best have more to select automatically");
    auto *box = new QVBoxLayout(online);
    box->addWidget(cbLyricAutoSearch);
    box->addWidget(cbDefaultLyricAutoSelect);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(online);
    layout->addStretch();
    return page;
}

QWidget *TfmOptions::CreateBkgndPage()
{
    pnlBkgndDIY = new QWidget;
    pnlBkgndDIY->setObjectName(QStringLiteral("pnlBkgndDIY"));
    auto *layout = new QVBoxLayout(pnlBkgndDIY);
    layout->setContentsMargins(0, 0, 0, 0);
    return pnlBkgndDIY;
}

QWidget *TfmOptions::CreateFilterPage()
{
    auto *page = new QWidget;
    auto *urls = new QGroupBox(QStringLiteral("URL Filters"), page);
    mmSearchUrlFilters = new QPlainTextEdit(urls);
    mmSearchUrlFilters->setObjectName(QStringLiteral("mmSearchUrlFilters"));
    auto *urlBox = new QVBoxLayout(urls);
    urlBox->addWidget(new QLabel(QStringLiteral("filter include text of links."), urls));
    urlBox->addWidget(mmSearchUrlFilters);
    urlBox->addWidget(new QLabel(QStringLiteral("* Take filter effect when next search."), urls));
    auto *titles = new QGroupBox(QStringLiteral("Title Filters"), page);
    mmSearchTitleFilters = new QPlainTextEdit(titles);
    mmSearchTitleFilters->setObjectName(QStringLiteral("mmSearchTitleFilters"));
    auto *titleBox = new QVBoxLayout(titles);
    titleBox->addWidget(mmSearchTitleFilters);
    cbSearchLinkWhenValidDownloadUsed =
        optionsCheckBox(page, "cbSearchLinkWhenValidDownloadUsed", "Search link when valid download");
    auto *sizes = new QGroupBox(QStringLiteral("* MP3 Size Filter"), page);
    cbMP3LimitMinSize = optionsSizeBox(sizes, "cbMP3LimitMinSize");
    cbMP3LimitMaxSize = optionsSizeBox(sizes, "cbMP3LimitMaxSize");
    auto *sizeRow = new QHBoxLayout(sizes);
    sizeRow->addWidget(new QLabel(QStringLiteral("From:"), sizes));
    sizeRow->addWidget(cbMP3LimitMinSize);
    sizeRow->addWidget(new QLabel(QStringLiteral("to:"), sizes));
    sizeRow->addWidget(cbMP3LimitMaxSize);
    cbAfterStartupDownloadCachesCleared =
        optionsCheckBox(page, "cbAfterStartupDownloadCachesCleared", "After Startup Download Caches Cleared");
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

QWidget *TfmOptions::CreateAdvancePage()
{
    auto *page = new QWidget;
    auto *ask = new QGroupBox(QStringLiteral("Ask Window Visible"), page);
    cbMsgPrompt_ExitProgram = optionsCheckBox(ask, "cbMsgPrompt_ExitProgram", "Ask when exit to system?");
    cbMsgPrompt_DeletePlaylist = optionsCheckBox(ask, "cbMsgPrompt_DeletePlaylist", "Ask when delete songs?");
    auto *box = new QVBoxLayout(ask);
    box->addWidget(cbMsgPrompt_ExitProgram);
    box->addWidget(cbMsgPrompt_DeletePlaylist);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(ask);
    layout->addStretch();
    return page;
}

void TfmOptions::ConnectChanges()
{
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
    for (QWidget *w : std::initializer_list<QWidget *>{
             cbAutoStartWhenSystemStartup, cbProxyUsed, edProxyAddress, edProxyPort, edProxyUserName, edProxyPassword,
             cbUpgradeAutomatically, cbAutoUpgradeNoAsk, cbTrayPopShow, cbDeleteMediaFileDisabled,
             cbCopyLinkNotifyVisible, cbMsgPrompt_ExitProgram, cbMsgPrompt_DeletePlaylist})
        mark(w, ogGeneral);
    for (QWidget *w : std::initializer_list<QWidget *>{
             cbDownloadTargetFolder, cbMoveSongsToNewFolder, cbDeleteItemWhenReDownload, cbDownloadCacheAfterStartup,
             cbInputKeywordWhenReSearchCache, rgUserSearchMimeType, edSearchJobCount, edDownloadJobCount,
             edDownloadThreadCount, cbAutoUsePlayPlayPanelBkgndOfMelvane, rgTargetFileNameMode, rgTargetFolderMode,
             mmSearchUrlFilters, mmSearchTitleFilters, cbSearchLinkWhenValidDownloadUsed, cbMP3LimitMinSize,
             cbMP3LimitMaxSize, cbAfterStartupDownloadCachesCleared})
        mark(w, ogDownload);
    for (QWidget *w : std::initializer_list<QWidget *>{cbPlayWhenStartup, cbShowSongInfoInMSN})
        mark(w, ogPlay);
    for (QWidget *w : std::initializer_list<QWidget *>{cbLyricShowVisible, cbLyricInMiniBarVisible,
                                                       csLyricNormalFontColor, csLyricFocusFontColor, csLyricBkgndColor,
                                                       cbLyricAutoSearch, cbDefaultLyricAutoSelect})
        mark(w, ogLyric);
}

void TfmOptions::SelectGeneralPage()
{
    pcOptions->setCurrentIndex(0);
}

void TfmOptions::MarkChanged(TGroup group)
{
    if (!FReady)
        return;
    FChangedGroups |= group;
    FChanged = (FChangedGroups & ogAll) != 0;
    RefreshCaption();
}

void TfmOptions::ClearChanged()
{
    FChangedGroups = 0;
    FChanged = false;
    RefreshCaption();
}

void TfmOptions::RefreshCaption()
{
    setWindowTitle(FChanged ? FCaption + QStringLiteral(" - *") : FCaption);
}

bool TfmOptions::Execute()
{
    if (FReady)
        ClearChanged();
    FLoadedGroups = 0;
    SelectGeneralPage();
    RefreshCaption();
    for (TGroup group : {ogGeneral, ogDownload, ogPlay, ogLyric, ogBackground}) {
        if (FLoadedGroups & group)
            continue;
        FReady = false;
        LoadGroup(group);
        FLoadedGroups |= group;
        FReady = true;
    }
    FReady = false;
    if (FHistory)
        FHistory->FillComboBox(cbDownloadTargetFolder);
    if (FSettings)
        cbDownloadTargetFolder->setEditText(FSettings->DownloadSetting->GetDownloadTargetFolder());
    FReady = true;
    if (exec() == QDialog::Accepted) {
        if (FChanged)
            SaveChanges();
        return true;
    }
    if (FHistory && FSettings) {
        FHistory->SetItemIndex(FHistory->IndexOfFolder(FSettings->DownloadSetting->GetDownloadTargetFolder()));
        FHistory->DoChange();
    }
    return false;
}

void TfmOptions::SaveChanges()
{
    if (!FChanged || !FSettings)
        return;
    for (TGroup group : {ogGeneral, ogDownload, ogPlay, ogLyric, ogBackground})
        if (FChangedGroups & group)
            SaveGroup(group);
    FSettings->SaveAll();
    if (OnApplySettings)
        OnApplySettings();
    if ((FChangedGroups & ogBackground) && BackgroundCenter())
        BackgroundCenter()->ApplyBackgroundSetting();
    ClearChanged();
}

void TfmOptions::LoadGroup(TGroup group)
{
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
    gbProxy->Load(g.Proxy());
    cbUpgradeAutomatically->setChecked(g.UpgradeAutomatically);
    cbAutoUpgradeNoAsk->setChecked(g.AutoUpgradeNoAsk);
    cbTrayPopShow->setChecked(g.TrayPopShow);
    cbDeleteMediaFileDisabled->setChecked(!g.DeleteMediaFileUsed);
    cbCopyLinkNotifyVisible->setChecked(g.CopyLinkNotifyVisible);
    cbMsgPrompt_ExitProgram->setChecked(g.MsgPromptGroup.ExitProgram);
    cbMsgPrompt_DeletePlaylist->setChecked(g.MsgPromptGroup.DeletePlaylist);
}

void TfmOptions::SaveGeneral()
{
    TMdrMediaSetGeneral &g = *FSettings->GeneralSetting;
    g.RunMeWhenStartup = cbAutoStartWhenSystemStartup->isChecked();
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
    bytes = std::clamp(bytes, OptionsOneMiB, OptionsTenMiB);
    return bytes >= OptionsTwoMiB ? int(bytes / OptionsTwoMiB) : 0;
}

int TfmOptions::BytesOfSizeItem(int item)
{
    return item <= 0 ? int(OptionsOneMiB) : int(item * OptionsTwoMiB);
}

QString TfmOptions::UrlFiltersFile(bool forWriting)
{
    return optionsFiltersFile(forWriting, "BadUrlFilters.txt");
}

QString TfmOptions::TitleFiltersFile(bool forWriting)
{
    return optionsFiltersFile(forWriting, "BadTitleFilters.txt");
}

void TfmOptions::LoadDownload()
{
    const TMdrMediaSetDownload &d = *FSettings->DownloadSetting;
    cbDownloadTargetFolder->setEditText(d.GetDownloadTargetFolder());
    // The hidden box is never filled: saving stores False.
    cbDeleteItemWhenReDownload->setChecked(d.DeleteSongWhenReDownload);
    cbDownloadCacheAfterStartup->setChecked(d.DownloadCacheAfterStartup);
    cbInputKeywordWhenReSearchCache->setChecked(d.InputKeywordWhenReSearchCache);
    rgUserSearchMimeType->SetItemIndex(int(FSettings->SearchSetting->UserSearchMimeType));
    edSearchJobCount->setValue(d.SearchJobCount);
    edDownloadJobCount->setValue(d.DownloadJobCount);
    edDownloadThreadCount->setValue(d.DownloadThreadCount);
    cbAutoUsePlayPlayPanelBkgndOfMelvane->setChecked(d.AutoUsePlayPlayPanelBkgndOfMelvane);
    rgTargetFileNameMode->SetItemIndex(d.TargetFileNameMode);
    rgTargetFolderMode->SetItemIndex(d.TargetFolderMode);
    mmSearchUrlFilters->setPlainText(readOptionsFilterFile(UrlFiltersFile(false)));
    mmSearchTitleFilters->setPlainText(readOptionsFilterFile(TitleFiltersFile(false)));
    cbSearchLinkWhenValidDownloadUsed->setChecked(FSettings->SearchSetting->SearchLinkWhenValidDownloadUsed);
    const TMdrMediaSetDirectPlay &p = *FSettings->DirectPlaySetting;
    cbMP3LimitMinSize->setCurrentIndex(SizeItemOfBytes(p.CacheFileLimitMiniSize_MP3));
    cbMP3LimitMaxSize->setCurrentIndex(SizeItemOfBytes(p.CacheFileLimitLargeSize_MP3));
    cbAfterStartupDownloadCachesCleared->setChecked(p.AfterStartupDownloadCachesCleared);
}

void TfmOptions::SaveDownload()
{
    TMdrMediaSetDownload &d = *FSettings->DownloadSetting;
    d.DeleteSongWhenReDownload = cbDeleteItemWhenReDownload->isChecked();
    d.MoveSongsToNewFolder = cbMoveSongsToNewFolder->isChecked();
    // The same folder with or without its last "/" is no new folder.
    const QString typed =
        blankedOptionsFolder(platform::fromStoredPath(cbDownloadTargetFolder->currentText().trimmed()));
    if (!typed.isEmpty()
        && !platform::samePath(platform::withTrailingSlash(typed),
                               platform::withTrailingSlash(d.GetDownloadTargetFolder()))) {
        QDir().mkpath(typed);
        d.SetDownloadTargetFolder(platform::withTrailingSlash(typed));
        if (FHistory)
            FHistory->SelectFolder(d.GetDownloadTargetFolder());
        if (cbDownloadTargetFolder->findText(d.GetDownloadTargetFolder()) < 0)
            cbDownloadTargetFolder->addItem(d.GetDownloadTargetFolder());
    }
    d.DownloadCacheAfterStartup = cbDownloadCacheAfterStartup->isChecked();
    d.InputKeywordWhenReSearchCache = cbInputKeywordWhenReSearchCache->isChecked();
    if (rgUserSearchMimeType->ItemIndex() >= 0)
        FSettings->SearchSetting->UserSearchMimeType = TMdrUserSearchSongMimeType(rgUserSearchMimeType->ItemIndex());
    d.DownloadJobCount = edDownloadJobCount->value();
    d.SearchJobCount = edSearchJobCount->value();
    d.DownloadThreadCount = edDownloadThreadCount->value();
    d.AutoUsePlayPlayPanelBkgndOfMelvane = cbAutoUsePlayPlayPanelBkgndOfMelvane->isChecked();
    writeOptionsFilterFile(UrlFiltersFile(true), mmSearchUrlFilters->toPlainText());
    writeOptionsFilterFile(TitleFiltersFile(true), mmSearchTitleFilters->toPlainText());
    FSettings->SearchSetting->SearchLinkWhenValidDownloadUsed = cbSearchLinkWhenValidDownloadUsed->isChecked();
    if (rgTargetFolderMode->ItemIndex() >= 0)
        d.TargetFolderMode = rgTargetFolderMode->ItemIndex();
    if (rgTargetFileNameMode->ItemIndex() >= 0)
        d.TargetFileNameMode = rgTargetFileNameMode->ItemIndex();
    TMdrMediaSetDirectPlay &p = *FSettings->DirectPlaySetting;
    p.CacheFileLimitMiniSize_MP3 = BytesOfSizeItem(cbMP3LimitMinSize->currentIndex());
    p.CacheFileLimitLargeSize_MP3 = BytesOfSizeItem(cbMP3LimitMaxSize->currentIndex());
    p.AfterStartupDownloadCachesCleared = cbAfterStartupDownloadCachesCleared->isChecked();
}

void TfmOptions::SelectDownloadFolder()
{
    const QString title = Translator.GetText(QStringLiteral("PromptSelectDownloadPath"));
    const QString start = cbDownloadTargetFolder->currentText();
    const QString chosen =
        OnSelectFolder ? OnSelectFolder(title, start) : QFileDialog::getExistingDirectory(this, title, start);
    if (chosen.isEmpty())
        return;
    cbDownloadTargetFolder->setEditText(chosen);
    if (FHistory)
        FHistory->SelectFolder(chosen);
    MarkChanged(ogDownload);
}

// ---------------------------------------------------------------- Play

void TfmOptions::LoadPlay()
{
    cbPlayWhenStartup->setChecked(FSettings->PlaySetting->PlayAfterStartup);
    cbShowSongInfoInMSN->setChecked(FSettings->PlaySetting->ShowSongInfoInMSN);
}

void TfmOptions::SavePlay()
{
    FSettings->PlaySetting->PlayAfterStartup = cbPlayWhenStartup->isChecked();
    FSettings->PlaySetting->ShowSongInfoInMSN = cbShowSongInfoInMSN->isChecked();
}

// ---------------------------------------------------------------- Lyric

void TfmOptions::SetLyricFont(const QFont &font)
{
    FLyricFont = font;
    FLyricFont.setPointSize(std::clamp(font.pointSize(), MinLyricFontSize, MaxLyricFontSize));
    btnLyricFont->setText(QStringLiteral("%1, %2").arg(FLyricFont.family()).arg(FLyricFont.pointSize()));
}

void TfmOptions::PickLyricFont()
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, FLyricFont, this);
    if (!ok)
        return;
    SetLyricFont(chosen);
    MarkChanged(ogLyric);
}

void TfmOptions::LoadLyric()
{
    const TMdrLyricSettings &l = *FSettings->LyricSetting;
    cbLyricShowVisible->setChecked(l.LyricShowVisible);
    cbLyricInMiniBarVisible->setChecked(l.LyricInMiniBarVisible);
    csLyricNormalFontColor->SetWinColor(l.NormalLineFontColor);
    csLyricFocusFontColor->SetWinColor(l.FocusLineFontColor);
    csLyricBkgndColor->SetWinColor(Color32ToWinColor(l.BkgndColor));
    QFont font(l.FontName);
    font.setPointSize(std::clamp(l.FontSize, 1, 200));
    FLyricFont = font;
    btnLyricFont->setText(QStringLiteral("%1, %2").arg(font.family()).arg(font.pointSize()));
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
    l.BkgndColor = WinColorToColor32(TColor(csLyricBkgndColor->WinColor()));
    l.FontName = FLyricFont.family();
    l.FontSize = FLyricFont.pointSize();
    l.LyricAutoSearch = cbLyricAutoSearch->isChecked();
    l.DefaultLyricAutoSelect = cbDefaultLyricAutoSelect->isChecked();
}

void TfmOptions::RestoreLyricShow()
{
    QFont font(QStringLiteral("新宋体"));
    font.setPointSize(11);
    FLyricFont = font;
    btnLyricFont->setText(QStringLiteral("%1, %2").arg(font.family()).arg(font.pointSize()));
    csLyricNormalFontColor->SetWinColor(32768);
    csLyricFocusFontColor->SetWinColor(57344);
    csLyricBkgndColor->SetWinColor(0);
    MarkChanged(ogLyric);
}

// ---------------------------------------------------------------- Background

void TfmOptions::LoadBackground()
{
    if (!FBkgndDIY) {
        FBkgndDIY = new TfmBkgndDIY(pnlBkgndDIY);
        FBkgndDIY->setWindowFlags(Qt::Widget);
        FBkgndDIY->OnBackgroundModified = [this](TfmBkgndDIY *) { MarkChanged(ogBackground); };
        FBkgndDIY->OnApplySettings = [this](TfmBkgndDIY *) {
            if (FSettings)
                SaveBackground();
        };
        pnlBkgndDIY->layout()->addWidget(FBkgndDIY);
        FBkgndDIY->show();
    }
    FBkgndDIY->LoadFromSettings(*FSettings->BackgroundSetting);
}

void TfmOptions::SaveBackground()
{
    if (FBkgndDIY)
        FBkgndDIY->SaveToSettings(*FSettings->BackgroundSetting);
}

TfmBkgndDIY *TfmOptions::BkgndDIY() const
{
    return FBkgndDIY;
}
