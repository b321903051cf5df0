/*
 * Lets the user restart the background scan of the whole computer or add one folder's music at
 * once. BeginScan reads the chosen mode and either hands the work to the songs manager and closes,
 * or checks the folder and calls ScanFolder. That loop runs on the GUI thread and handles events
 * between files, so clicks, the close question and even the dialog's destruction can happen inside
 * it. FScanning is the link: ScanFolder sets it, Stop or a confirmed close clears it, and the loop
 * looks at it before each file.
 */
#include "libraryui/ScanWizardWnd.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraDirectory.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "library/ComputerScan.h"
#include "library/LocalManager.h"
#include "library/SongManager.h"
#include "media/FormatsCore.h"
#include "platform/Paths.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include <spdlog/spdlog.h>

namespace {

constexpr int DialogWidth = 659;

// Runs the pending events on the spot. A handler run in here may even delete the dialog, so
// ScanFolder checks its guarded pointer after each call.
void processMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Shown and hidden, the widget keeps its place, so that no control moves
// under the pointer.
void keepPlaceWhenHidden(QWidget *widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

// The files under folder whose extension the library scans, and the
// pictures beside them that may become album covers, in listing order.
QStringList scannedFilesUnder(const QString &folder)
{
    QStringList all;
    // The pattern is appended as it is, so folder must end in a separator; BeginScan adds one.
    ListMatchingFiles(folder + QStringLiteral("*.*"), faAnyFile, all, uamAny, ulmFullNames | ulmRecursive);
    QStringList taken;
    for (const QString &file : std::as_const(all)) {
        const QString name = QFileInfo(file).fileName();
        // The extension keeps its dot: "a.live.mp3" gives ".mp3". A name without a dot is skipped,
        // even for a picture.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && (TMdrFormatsCore::IsScanFileExt(name.mid(dot)) || TMdrSongsManager::IsAlbumArtPicture(file)))
            taken.append(file);
    }
    return taken;
}

// The music files under folder that no text can name (a Latin-1 name
// under UTF-8): they cannot be added, so each is named in the log.
QStringList unnamableMusicUnder(const QString &folder)
{
    QStringList named;
    for (const QByteArray &path : platform::undecodableFilePaths(folder)) {
        const qsizetype dot = path.lastIndexOf('.');
        // A dot before the last slash belongs to a folder: in "/a.b/song" the dot is at 2 and the
        // slash at 4, so the file counts as having no extension. Latin-1 maps every byte to a
        // character, so the conversion cannot fail on undecodable bytes.
        if (dot <= path.lastIndexOf('/') || !TMdrFormatsCore::IsScanFileExt(QString::fromLatin1(path.mid(dot))))
            continue;
        named.append(platform::describePathBytes(path));
        spdlog::warn("Music file not added, its name is not valid in the file system's encoding: {}",
                     named.last().toStdString());
    }
    return named;
}

} // namespace

TfmScanWizard::TfmScanWizard(QWidget *parent)
    : QDialog(parent)
    , Translator(QStringLiteral("fmScanWizard"), GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmScanWizard"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    Translator.AddTexts({
        {"Caption", "Rescan Computer", "扫描电脑"},
        {"Heading", "Ready to scan the music files of your computer.", "准备扫描电脑中的音乐文件。"},
        {"Explain", "When songs on the computer have moved, the music files need to be scanned again.",
         "如果电脑中歌曲已经改变位置，则需要重新扫描电脑中的音乐文件。"},
        {"Note", "Note: some listening and search history may be removed.",
         "注意：部分收听历史、搜索历史可能会被移除。"},
        {"Continue", "Start Scan", "开始扫描"},
        {"ScanMode", "Choose what to scan", "请选择扫描目录"},
        {"ScanMyComputer", "My computer (in the background)", "扫描我的电脑(后台扫描)"},
        {"ScanFolder", "The chosen folder", "扫描所选目录"},
        {"FolderLabel", "Folder:", "选择目录："},
        {"FolderMissing", "The folder does not exist.", "该目录不存在。"},
        {"SelectFolder", "Choose", "选择"},
        {"FileLabel", "File:", "文件名："},
        {"CountLabel", "Files left:", "扫描个数："},
        {"BeginScan", "Start Scan", "开始扫描"},
        {"StopScan", "Stop Scan", "停止扫描"},
        {"Close", "Close", "关闭"},
        {"strAskStopScan", "Are you sure stop scanning?", "您确定要停止扫描吗？"},
    });
    // The controls must exist first, because Translate and SetAdvanced write to them.
    CreateControls();
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
    edScanFolder->setText(MdrComputerScan::PersonalFolder());
    ChooseFolder = &TfmScanWizard::PickFolder;
    // FAdvanced is already false here, but the panel is not hidden yet, so the call still applies
    // the simple layout.
    SetAdvanced(false);
}

TfmScanWizard::~TfmScanWizard() = default;

void TfmScanWizard::CreateControls()
{
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPixelSize(12);
    setFont(verdana);
    setFixedWidth(DialogWidth);

    pnlSimple = new QWidget(this);
    pnlSimple->setObjectName(QStringLiteral("pnlSimple"));
    pnlSimple->setFixedHeight(SimpleHeight);
    lbHeading = new QLabel(pnlSimple);
    QFont heading = verdana;
    heading.setPixelSize(19);
    lbHeading->setFont(heading);
    lbExplain = new QLabel(pnlSimple);
    QFont explain = verdana;
    explain.setPixelSize(16);
    lbExplain->setFont(explain);
    lbExplain->setWordWrap(true);
    lbNote = new QLabel(pnlSimple);
    btnSwitch = new QToolButton(pnlSimple);
    btnSwitch->setObjectName(QStringLiteral("btnSwitch"));
    btnContinue = new QPushButton(pnlSimple);
    btnContinue->setObjectName(QStringLiteral("btnContinue"));
    auto *simple = new QVBoxLayout(pnlSimple);
    simple->addWidget(lbHeading);
    simple->addWidget(lbExplain);
    simple->addWidget(lbNote);
    simple->addStretch();
    auto *simpleButtons = new QHBoxLayout;
    simpleButtons->addWidget(btnSwitch);
    simpleButtons->addStretch();
    simpleButtons->addWidget(btnContinue);
    simple->addLayout(simpleButtons);

    pnlAdvance = new QWidget(this);
    pnlAdvance->setObjectName(QStringLiteral("pnlAdvance"));
    pnlAdvance->setFixedHeight(AdvanceHeight);
    auto *modeBox = new QGroupBox(pnlAdvance);
    gbScanMode = modeBox;
    rbMyComputer = new QRadioButton(modeBox);
    rbFolder = new QRadioButton(modeBox);
    rgScanMode = new QButtonGroup(this);
    rgScanMode->setObjectName(QStringLiteral("rgScanMode"));
    // The ids 0 and 1 are the modes that ScanMode returns.
    rgScanMode->addButton(rbMyComputer, 0);
    rgScanMode->addButton(rbFolder, 1);
    auto *modes = new QHBoxLayout(modeBox);
    modes->addWidget(rbMyComputer);
    modes->addWidget(rbFolder);
    lbScanFolder = new QLabel(pnlAdvance);
    edScanFolder = new QLineEdit(pnlAdvance);
    edScanFolder->setObjectName(QStringLiteral("edScanFolder"));
    edScanFolder->installEventFilter(this);
    keepPlaceWhenHidden(edScanFolder);
    btnSelectFolder = new QPushButton(pnlAdvance);
    btnSelectFolder->setObjectName(QStringLiteral("btnSelectFolder"));
    lbFolderMissing = new QLabel(pnlAdvance);
    lbFolderMissing->setObjectName(QStringLiteral("lbFolderMissing"));
    keepPlaceWhenHidden(lbFolderMissing);
    lbFolderMissing->hide();
    lbScanFileName = new QLabel(pnlAdvance);
    edScanFileName = new QLineEdit(pnlAdvance);
    edScanFileName->setObjectName(QStringLiteral("edScanFileName"));
    edScanFileName->setReadOnly(true);
    lbScanCount = new QLabel(pnlAdvance);
    labelScanCount = new QLabel(pnlAdvance);
    labelScanCount->setObjectName(QStringLiteral("labelScanCount"));
    pbScan = new QProgressBar(pnlAdvance);
    pbScan->setObjectName(QStringLiteral("pbScan"));
    pbScan->setRange(0, 100);
    pbScan->setFormat(QStringLiteral("%p%"));
    btnBeginScan = new QPushButton(pnlAdvance);
    btnBeginScan->setObjectName(QStringLiteral("btnBeginScan"));
    btnStopScan = new QPushButton(pnlAdvance);
    btnStopScan->setObjectName(QStringLiteral("btnStopScan"));
    btnClose = new QPushButton(pnlAdvance);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto *grid = new QGridLayout(pnlAdvance);
    grid->addWidget(modeBox, 0, 0, 1, 3);
    grid->addWidget(lbScanFolder, 1, 0);
    grid->addWidget(edScanFolder, 1, 1);
    grid->addWidget(btnSelectFolder, 1, 2);
    grid->addWidget(lbFolderMissing, 2, 1, 1, 2);
    grid->addWidget(lbScanFileName, 3, 0);
    grid->addWidget(edScanFileName, 3, 1, 1, 2);
    grid->addWidget(lbScanCount, 4, 0);
    grid->addWidget(labelScanCount, 4, 1, 1, 2);
    grid->addWidget(pbScan, 5, 0, 1, 3);
    auto *advanceButtons = new QHBoxLayout;
    advanceButtons->addStretch();
    advanceButtons->addWidget(btnBeginScan);
    advanceButtons->addWidget(btnStopScan);
    advanceButtons->addWidget(btnClose);
    grid->addLayout(advanceButtons, 6, 0, 1, 3);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlSimple);
    layout->addWidget(pnlAdvance);
    layout->addStretch();

    connect(btnSwitch, &QToolButton::clicked, this, [this] { SetAdvanced(!FAdvanced); });
    connect(btnContinue, &QPushButton::clicked, this, [this] {
        // The mode buttons are hidden in the simple layout, so a choice left over from the
        // advanced one must not steer this button.
        SetScanMode(0);
        BeginScan();
    });
    connect(btnBeginScan, &QPushButton::clicked, this, &TfmScanWizard::BeginScan);
    // Only clears the flag; ScanFolder, further up the call stack, notices it before the next file
    // and then resets the buttons.
    connect(btnStopScan, &QPushButton::clicked, this, [this] { FScanning = false; });
    connect(btnClose, &QPushButton::clicked, this, &TfmScanWizard::reject);
    connect(btnSelectFolder, &QPushButton::clicked, this, &TfmScanWizard::SelectFolder);
    // idClicked fires for the user's clicks only, which is why SetScanMode calls ScanModeClicked
    // itself.
    connect(rgScanMode, &QButtonGroup::idClicked, this, [this] { ScanModeClicked(); });
    connect(edScanFolder, &QLineEdit::textChanged, lbFolderMissing, &QWidget::hide);
}

// Runs from the constructor and again on a language change. The switch button's arrows are not set
// here but in SetAdvanced.
void TfmScanWizard::Translate()
{
    const auto text = [this](const char *key) { return Translator.GetText(QString::fromLatin1(key)); };
    setWindowTitle(text("Caption"));
    lbHeading->setText(text("Heading"));
    lbExplain->setText(text("Explain"));
    lbNote->setText(text("Note"));
    btnContinue->setText(text("Continue"));
    static_cast<QGroupBox *>(gbScanMode)->setTitle(text("ScanMode"));
    rbMyComputer->setText(text("ScanMyComputer"));
    rbFolder->setText(text("ScanFolder"));
    lbScanFolder->setText(text("FolderLabel"));
    lbFolderMissing->setText(text("FolderMissing"));
    btnSelectFolder->setText(text("SelectFolder"));
    lbScanFileName->setText(text("FileLabel"));
    lbScanCount->setText(text("CountLabel"));
    btnBeginScan->setText(text("BeginScan"));
    btnStopScan->setText(text("StopScan"));
    btnClose->setText(text("Close"));
}

void TfmScanWizard::SetLocalManager(TMdrLocalManager *localManager)
{
    FLocalManager = localManager;
}

void TfmScanWizard::SetSongsManager(TMdrSongsManager *songsManager)
{
    // A null manager leaves the former local manager in place; a real one replaces what
    // SetLocalManager set, so the later call wins.
    FSongsManager = songsManager;
    if (songsManager)
        FLocalManager = songsManager->LocalMan();
}

bool TfmScanWizard::Execute(int)
{
    // Both steps: the simple layout is applied even when it was stored.
    SetAdvanced(true);
    SetAdvanced(false);
    btnBeginScan->setEnabled(true);
    btnStopScan->setEnabled(false);
    SetScanMode(0);
    ShowProgress(0, QString(), QString());
    // Cleared at opening rather than at closing, so the caller can still read the list after
    // Execute returns.
    FUnnamedFiles.clear();
    lbFolderMissing->hide();
    // Blocks until the dialog is accepted or rejected; the caller gets true for both.
    exec();
    return true;
}

void TfmScanWizard::SetAdvanced(bool advanced)
{
    // The flag and the panel's own state must both match before the work is skipped. isVisibleTo
    // gives a usable answer even while the dialog itself is hidden.
    if (advanced == FAdvanced && pnlAdvance->isVisibleTo(this) == advanced)
        return;
    FAdvanced = advanced;
    pnlAdvance->setVisible(advanced);
    btnContinue->setVisible(!advanced);
    btnSwitch->setText(advanced ? QStringLiteral("<<") : QStringLiteral(">>"));
    // With the panel open this is 210 + 268 = 478, otherwise 210.
    setFixedHeight(advanced ? SimpleHeight + AdvanceHeight : SimpleHeight);
}

int TfmScanWizard::ScanMode() const
{
    // checkedId is -1 while no button is checked, which counts as mode 0.
    return rgScanMode->checkedId() == 1 ? 1 : 0;
}

void TfmScanWizard::SetScanMode(int mode)
{
    (mode == 1 ? rbFolder : rbMyComputer)->setChecked(true);
    ScanModeClicked();
}

void TfmScanWizard::ScanModeClicked()
{
    const bool folder = ScanMode() == 1;
    edScanFolder->setVisible(folder);
    lbFolderMissing->hide();
}

void TfmScanWizard::SelectFolder()
{
    const QString current = edScanFolder->text();
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QString();
    const QString picked = ChooseFolder ? ChooseFolder(this, start) : QString();
    // A cancelled dialog gives an empty string, and the edit then keeps its text.
    if (!picked.isEmpty())
        edScanFolder->setText(QDir::toNativeSeparators(picked));
}

QString TfmScanWizard::PickFolder(QWidget *parent, const QString &start)
{
    return QFileDialog::getExistingDirectory(parent, AppName, start, QFileDialog::ShowDirsOnly);
}

void TfmScanWizard::BeginScan()
{
    if (ScanMode() == 0) {
        if (FSongsManager) {
            if (FLocalManager) {
                // Mode and settings are put in place before the old scan is stopped and the new
                // one started, so the new one begins with them.
                FLocalManager->ScanMode.store(lfsmMyComputer);
                FLocalManager->ResetScanSettings();
            }
            FSongsManager->StopScan();
            FSongsManager->RescanComputer();
        }
        accept();
        return;
    }
    const QString folder = TUltraSysUtils::AddBackslash(edScanFolder->text());
    // A path that is no folder, such as one typed behind the home folder,
    // would find nothing without a word.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        lbFolderMissing->show();
        return;
    }
    ScanFolder(folder);
}

void TfmScanWizard::ShowProgress(int percent, const QString &count, const QString &fileName)
{
    pbScan->setValue(percent);
    labelScanCount->setText(count);
    edScanFileName->setText(fileName);
    // Called last, so the handler reads the new values from the controls.
    if (OnProgress)
        OnProgress(this);
}

void TfmScanWizard::ScanFolder(const QString &folder)
{
    // Events run during a scan, so a second call can arrive while the first is still on the stack.
    if (FScanning)
        return;
    // Becomes null when the dialog is destroyed during an event round; no member may be touched
    // after that.
    QPointer<TfmScanWizard> alive(this);
    TMdrSongsManager *songs = FSongsManager;
    ShowProgress(0, QString(), QString());
    processMessages();
    if (!alive)
        return;
    // Lives until the function returns, so the background scan is held during both listing and
    // adding, and each early return ends the hold too.
    const TMdrHeldThreads held(songs);
    // Set before the next event round: a Stop click handled from here on clears it again and ends
    // the loop before its first file.
    FScanning = true;
    btnBeginScan->setEnabled(false);
    btnStopScan->setEnabled(true);
    processMessages();
    if (!alive)
        return;
    const QStringList files = scannedFilesUnder(folder);
    FUnnamedFiles = unnamableMusicUnder(folder);
    // n counts the music only: 8 songs and 2 covers give 8.
    const qsizetype n = std::count_if(files.begin(), files.end(),
                                      [](const QString &file) { return !TMdrSongsManager::IsAlbumArtPicture(file); });
    ShowProgress(0, QString::number(n), QString());
    processMessages();
    qsizetype i = 0;
    for (const QString &file : files) {
        // alive is tested first, since FScanning is a member of the dialog.
        if (!alive || !FScanning)
            break;
        // A picture beside the music becomes its album's cover, as when the
        // background scan finds it; it is no step of the count.
        if (TMdrSongsManager::IsAlbumArtPicture(file)) {
            if (songs)
                songs->TryAlbumArt(file, true);
            continue;
        }
        // With n = 8 and i = 2 the bar shows 25 and the count 5, the files left after this one. n
        // cannot be 0 here, as this file was itself counted.
        ShowProgress(int(std::nearbyint(double(i) / double(n) * 100.0)), QString::number(n - i - 1), file);
        processMessages();
        // The stop and the close question act above; the current file is
        // still added.
        if (!alive || !songs)
            break;
        songs->AddFile(file, mctAudio, true);
        songs->TryAlbumArt(file, false);
        songs->DoRefreshMediaBrowser();
        ++i;
    }
    if (!alive)
        return;
    // A stopped scan passes here too, so the bar is emptied and the buttons are reset either way.
    ShowProgress(100, labelScanCount->text(), edScanFileName->text());
    processMessages();
    if (!alive)
        return;
    ShowProgress(0, QString(), QString());
    processMessages();
    if (!alive)
        return;
    btnBeginScan->setEnabled(true);
    btnStopScan->setEnabled(false);
    // Read before the flag is cleared: still true means that neither Stop nor a confirmed close
    // ended the scan. Clearing it before the last event round means that closing during that round
    // asks nothing.
    const bool completed = FScanning;
    FScanning = false;
    processMessages();
    if (alive && completed)
        accept();
}

bool TfmScanWizard::AskStopScan()
{
    if (!FScanning)
        return true;
    // The scan stands still while the question is open, since it waits below on the same call
    // stack.
    const int answer = TUltraGlobalDialogs::MessageDlg(Translator.GetText(QStringLiteral("strAskStopScan")),
                                                       mtConfirmation, mbYes | mbNo);
    if (answer != mrYes)
        return false;
    // This is what ends the scan; reject may hide the dialog before ScanFolder has returned.
    FScanning = false;
    return true;
}

void TfmScanWizard::reject()
{
    // After a No the dialog stays open and the scan goes on.
    if (AskStopScan())
        QDialog::reject();
}

bool TfmScanWizard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edScanFolder && event->type() == QEvent::MouseButtonDblClick) {
        SelectFolder();
        // The event stops here, so the edit does not select a word as it otherwise does on a
        // double click.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
