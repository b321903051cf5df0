/*
 * Searches the computer for songs on a thread of its own and passes the finds on to the program
 * through hooks. The walk calls FileFound, which tests a file, appends it to the locked results
 * and has the GUI thread redraw through Synchronized. The table shows the row count of the last
 * refresh, and RefreshResults throttles those refreshes. Settings the file test needs are mirrored
 * from the widgets into atomics, because the scan thread must not touch widgets. After the window
 * is accepted, HandOver queues copies of the results and a timer passes them on in short slices.
 */
#include "libraryui/ScanComputerWnd.h"

#include "controls/UltraStringTree.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraThread.h"
#include "library/FileScanner.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// "*.EXT;" of a file name, upper case; empty without an extension.
QString extPattern(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    // The last dot counts: "a.b.mp3" gives "*.MP3;". The closing semicolon makes the later
    // substring test match whole extensions, so "*.MP;" is not found in "*.MP3;".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    return (QLatin1Char('*') + name.mid(dot) + QLatin1Char(';')).toUpper();
}

// Counts from its first call, which returns about 0, so just the difference between two readings
// has a meaning.
qint64 steadyMilliseconds()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

} // namespace

// ---------------------------------------------------------------- results

bool TMdrScanResults::Append(const TMdrScanSongItem &item)
{
    const std::lock_guard lock(FLock);
    // The search and the append share one hold of the lock, so the same file can't slip in twice.
    // The comparison is exact, including case, and items without a file name are never taken for
    // duplicates.
    if (!item.FileName.isEmpty())
        for (const TMdrScanSongItem &listed : std::as_const(FItems))
            if (listed.FileName == item.FileName)
                return false;
    FItems.append(item);
    return true;
}

int TMdrScanResults::Count() const
{
    const std::lock_guard lock(FLock);
    return int(FItems.size());
}

TMdrScanSongItem TMdrScanResults::At(int index) const
{
    // The bounds test and the copy happen under the same lock. The caller gets a value, so the
    // list may grow afterwards without harm.
    const std::lock_guard lock(FLock);
    return index >= 0 && index < FItems.size() ? FItems.at(index) : TMdrScanSongItem();
}

QList<TMdrScanSongItem> TMdrScanResults::All() const
{
    // Returns a snapshot: files appended later are not in it.
    const std::lock_guard lock(FLock);
    return FItems;
}

// Keeps a reference to the results, not a copy, so they must exist whenever rows are read.
TMdrScanResultsModel::TMdrScanResultsModel(const TMdrScanResults &results, QObject *parent)
    : QAbstractTableModel(parent)
    , FResults(results)
{}

// The row count changes here and nowhere else, inside a model reset on the GUI thread. Appends by
// the scan thread therefore never alter the table behind the view's back. The reset also drops the
// view's selection.
void TMdrScanResultsModel::SetShownRows(int rows)
{
    beginResetModel();
    FRows = rows;
    endResetModel();
}

int TMdrScanResultsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : FRows;
}

int TMdrScanResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant TMdrScanResultsModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // Works on a copy, so the lock is free again while the cell text is made. A row outside the
    // results yields an empty item and so empty cells.
    const TMdrScanSongItem item = FResults.At(index.row());
    const QFileInfo file(item.FileName);
    switch (index.column()) {
    case 0: return item.Title;
    case 1: return item.Artist;
    case 2: return item.Album;
    case 3: {
        // The format name comes from the extension alone; the file is not opened for it.
        TMdrMediaFileFormat format;
        format.LookupExt(file.suffix());
        return format.Found ? format.GetTypeName() : QString();
    }
    case 4: return file.fileName();
    case 5: return item.FileName.isEmpty() ? QString() : TUltraSysUtils::AddBackslash(file.path());
    default: return {};
    }
}

QVariant TMdrScanResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Titles is empty until Translate fills it, and the view may ask for headers before that.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Titles.size())
        return {};
    return Titles.at(section);
}

// ---------------------------------------------------------------- window

TfmScanComputer::TfmScanComputer(QWidget *parent, const QString &programFolder)
    : QDialog(parent)
    , Translator(QStringLiteral("fmScanComputer"), GlobalLangDispatcher())
    , FProgramFolder(programFolder.isEmpty() ? AppPath : programFolder)
    , FScanFrame(std::make_unique<TUltraScanFrame>())
    , FModel(new TMdrScanResultsModel(FResults, this))
{
    setObjectName(QStringLiteral("fmScanComputer"));
    Translator.AddTexts({
        {"Caption", "Scan Musics in Computer", "搜索计算机上的音乐"},
        {"TypeLabel", "Type:", "类型:"},
        {"StartScan", "&Start Scan", "开始搜索(&S)"},
        {"StopScan", "Stop Scan", "停止搜索"},
        {"Done", "&Done", "完成(&D)"},
        {"AddSelected", "&Add Select", "添加所选(&A)"},
        {"AdvanceLabel", "Advance:", "高级:"},
        {"ExceptLess", "Except Less", "排除少于"},
        {"SecondSongs", "Second Songs.", "秒的歌曲。"},
        {"SelectAll", "Sel All", "全选"},
        {"SelectNone", "Sel None", "全不选"},
        {"ResultLabel", "Search Result:", "搜索结果:"},
        {"TotalLabel", "Total:", "总计:"},
        {"HeaderTitles", "Title\nArtist\nAlbum\nFormat\nFilename\nFolder", "标题\n歌手\n专辑\n格式\n文件名\n文件夹"},
        {"MediaTypes_MP3", "MP3 Audio Files ( MP3 )", "MP3 音频文件 ( MP3 )"},
        {"MediaTypes_WMA", "WMA Audio Files ( WMA )", "WMA 音频文件 ( WMA )"},
    });
    // A replaceable function, so the refresh throttle can run on another time source.
    Clock = steadyMilliseconds;
    FScanFrame->SetNotifyMode(0);
    FScanFrame->Options = usoReportFiles;
    // These callbacks run on the thread that walks, so they reach widgets through Synchronized.
    FScanFrame->OnFolder = [this](TUltraScanFrame *, const QString &folder) { FolderEntered(folder); };
    FScanFrame->OnFile = [this](TUltraScanFrame *, const QString &fileName) { FileFound(fileName); };
    FScanFrame->OnEntry = [this](TUltraScanFrame *) { EntryChecked(); };
    FScanFrame->OnScanDone = [](TUltraScanFrame *) {};
    ScanLists.Load(FProgramFolder);
    // Must come before Translate, which looks up the labels created here by their object names.
    CreateControls();
    FHandOverTimer = new QTimer(this);
    // Single shot with no delay: HandOverSlice restarts the timer itself while work is left, and
    // other events get their turn in between.
    FHandOverTimer->setSingleShot(true);
    FHandOverTimer->setInterval(0);
    connect(FHandOverTimer, &QTimer::timeout, this, &TfmScanComputer::HandOverSlice);
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
    ResetView();
}

TfmScanComputer::~TfmScanComputer()
{
    ScanLists.Save(FProgramFolder);
    // The thread body uses members of this dialog, so it has to end before they are destroyed.
    StopScanThread();
    // Override cursors stack up in the application. A hand-over cut short here would otherwise
    // leave the hourglass on for the whole program.
    if (FHandingOver)
        QGuiApplication::restoreOverrideCursor();
}

void TfmScanComputer::CreateControls()
{
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPixelSize(12);
    setFont(verdana);
    resize(682, 500);

    treeMediaTypes = new QTreeWidget(this);
    treeMediaTypes->setObjectName(QStringLiteral("treeMediaTypes"));
    treeMediaTypes->setHeaderHidden(true);
    treeMediaTypes->setRootIsDecorated(false);
    treeMediaTypes->setColumnCount(1);
    btnStartScan = new QPushButton(this);
    btnStartScan->setObjectName(QStringLiteral("btnStartScan"));
    btnStopScan = new QPushButton(this);
    btnStopScan->setObjectName(QStringLiteral("btnStopScan"));
    btnDone = new QPushButton(this);
    btnDone->setObjectName(QStringLiteral("btnDone"));
    btnDone->setDefault(true);
    btnAddSelected = new QPushButton(this);
    btnAddSelected->setObjectName(QStringLiteral("btnAddSelected"));
    btnAddSelected->setEnabled(false);
    cbExceptLessTime = new QCheckBox(this);
    cbExceptLessTime->setObjectName(QStringLiteral("cbExceptLessTime"));
    // The check and the "45" below are set before their signals are connected, so they must agree
    // with the starting values of FExceptLess and FThresholdSeconds.
    cbExceptLessTime->setChecked(true);
    edExceptLessTime = new QLineEdit(QStringLiteral("45"), this);
    edExceptLessTime->setObjectName(QStringLiteral("edExceptLessTime"));
    edExceptLessTime->setMaximumWidth(50);
    btnSelectAll = new QPushButton(this);
    btnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
    btnSelectNone = new QPushButton(this);
    btnSelectNone->setObjectName(QStringLiteral("btnSelectNone"));
    lbSongCount = new QLabel(this);
    lbSongCount->setObjectName(QStringLiteral("lbSongCount"));
    lbPrompt = new QLabel(this);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    // Lets the layout make the label narrower than its text; otherwise a long path would hold the
    // window wide. ShowPrompt shortens the text to the width that results.
    lbPrompt->setMinimumWidth(1);
    treeSearchResult = new QTreeView(this);
    treeSearchResult->setObjectName(QStringLiteral("treeSearchResult"));
    treeSearchResult->setRootIsDecorated(false);
    treeSearchResult->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeSearchResult->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeSearchResult->setModel(FModel);
    // One width per column, in the column order of TMdrScanResultsModel::data.
    const int widths[] = {160, 120, 140, 60, 160, 200};
    for (int column = 0; column < 6; ++column)
        treeSearchResult->header()->resizeSection(column, widths[column]);

    auto *typeLabel = new QLabel(this);
    typeLabel->setObjectName(QStringLiteral("lbType"));
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnStartScan);
    buttons->addWidget(btnStopScan);
    buttons->addWidget(btnDone);
    buttons->addWidget(btnAddSelected);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(typeLabel, 0, Qt::AlignTop);
    top->addWidget(treeMediaTypes, 1);
    top->addLayout(buttons);
    auto *advanceLabel = new QLabel(this);
    advanceLabel->setObjectName(QStringLiteral("lbAdvance"));
    auto *secondsLabel = new QLabel(this);
    secondsLabel->setObjectName(QStringLiteral("lbSecondSongs"));
    auto *advance = new QHBoxLayout;
    advance->addWidget(advanceLabel);
    advance->addWidget(cbExceptLessTime);
    advance->addWidget(edExceptLessTime);
    advance->addWidget(secondsLabel);
    advance->addStretch();
    advance->addWidget(btnSelectAll);
    advance->addWidget(btnSelectNone);
    auto *resultLabel = new QLabel(this);
    resultLabel->setObjectName(QStringLiteral("lbResult"));
    auto *totalLabel = new QLabel(this);
    totalLabel->setObjectName(QStringLiteral("lbTotal"));
    auto *status = new QHBoxLayout;
    status->addWidget(resultLabel);
    status->addWidget(totalLabel);
    status->addWidget(lbSongCount);
    status->addWidget(lbPrompt, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(advance);
    layout->addLayout(status);
    layout->addWidget(treeSearchResult, 1);

    connect(btnStartScan, &QPushButton::clicked, this, [this] {
        btnStartScan->setVisible(false);
        btnStopScan->setVisible(true);
        btnAddSelected->setEnabled(false);
        btnDone->setEnabled(false);
        // Ends the previous run first, because StartScanThread overwrites FScanThread.
        StopScanThread();
        StartScanThread();
    });
    connect(btnStopScan, &QPushButton::clicked, this, [this] {
        StopScanThread();
        btnStartScan->setVisible(true);
        btnStopScan->setVisible(false);
        btnDone->setEnabled(true);
    });
    connect(btnDone, &QPushButton::clicked, this, [this] {
        // Closing the window doesn't end the hand-over: it goes on from the event loop afterwards,
        // so the dialog object must stay alive until it is through.
        accept();
        AddAllResults();
    });
    connect(btnAddSelected, &QPushButton::clicked, this, [this] {
        accept();
        AddSelectedResults();
    });
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { SetMediaTypes(mtMP3 | mtWMA); });
    connect(btnSelectNone, &QPushButton::clicked, this, [this] { SetMediaTypes(0); });
    connect(treeMediaTypes, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        // itemChanged also fires for changes made by code. Without this test, refilling the rows
        // would write half-built check states back into FMediaTypes.
        if (FFilling)
            return;
        // Row 0 is MP3 and the other one WMA, which relies on the row order in FillMediaTypes.
        const unsigned bit = treeMediaTypes->indexOfTopLevelItem(item) == 0 ? mtMP3 : mtWMA;
        if (item->checkState(0) == Qt::Checked)
            FMediaTypes.fetch_or(bit);
        else
            FMediaTypes.fetch_and(~bit);
    });
    connect(cbExceptLessTime, &QCheckBox::toggled, this, [this](bool checked) { FExceptLess.store(checked); });
    connect(edExceptLessTime, &QLineEdit::textChanged, this, &TfmScanComputer::ThresholdChanged);
    // A model reset clears the selection without this signal, so RefreshResults disables the
    // button itself.
    connect(treeSearchResult->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { btnAddSelected->setEnabled(treeSearchResult->selectionModel()->hasSelection()); });
}

void TfmScanComputer::Translate()
{
    const auto text = [this](const char *key) { return Translator.GetText(QString::fromLatin1(key)); };
    setWindowTitle(text("Caption"));
    // The lookups are not tested for null, so these names must match the ones given in
    // CreateControls.
    findChild<QLabel *>(QStringLiteral("lbType"))->setText(text("TypeLabel"));
    findChild<QLabel *>(QStringLiteral("lbAdvance"))->setText(text("AdvanceLabel"));
    findChild<QLabel *>(QStringLiteral("lbSecondSongs"))->setText(text("SecondSongs"));
    findChild<QLabel *>(QStringLiteral("lbResult"))->setText(text("ResultLabel"));
    findChild<QLabel *>(QStringLiteral("lbTotal"))->setText(text("TotalLabel"));
    btnStartScan->setText(text("StartScan"));
    btnStopScan->setText(text("StopScan"));
    btnDone->setText(text("Done"));
    btnAddSelected->setText(text("AddSelected"));
    cbExceptLessTime->setText(text("ExceptLess"));
    btnSelectAll->setText(text("SelectAll"));
    btnSelectNone->setText(text("SelectNone"));
    // One text holds the headers, split at line breaks. A translation needs six parts in column
    // order; a missing part leaves its header without a title.
    FModel->Titles = text("HeaderTitles").split(QLatin1Char('\n'));
    emit FModel->headerDataChanged(Qt::Horizontal, 0, 5);
    TUltraStringTree::FitColumnsToTitles(*treeSearchResult);
    // The rows are made anew in the new language, and their checks come back from FMediaTypes.
    FillMediaTypes();
}

void TfmScanComputer::FillMediaTypes()
{
    FFilling = true;
    treeMediaTypes->clear();
    // FMediaTypes holds the truth and the check boxes just show it, so clearing the tree loses no
    // choice.
    const unsigned types = FMediaTypes.load();
    const std::pair<const char *, unsigned> rows[] = {{"MediaTypes_MP3", mtMP3}, {"MediaTypes_WMA", mtWMA}};
    for (const auto &[key, bit] : rows) {
        auto *item = new QTreeWidgetItem(treeMediaTypes, {Translator.GetText(QString::fromLatin1(key))});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, (types & bit) ? Qt::Checked : Qt::Unchecked);
    }
    FFilling = false;
}

void TfmScanComputer::ThresholdChanged()
{
    bool number = false;
    // " 60 " gives 60; an empty text or "abc" gives 30. The scan thread reads the stored value
    // from the next tested file on.
    const int seconds = edExceptLessTime->text().trimmed().toInt(&number);
    FThresholdSeconds.store(number ? seconds : 30);
}

void TfmScanComputer::SetMediaTypes(unsigned types)
{
    // Bits other than the two known types are dropped.
    FMediaTypes.store(types & (mtMP3 | mtWMA));
    FillMediaTypes();
}

QString TfmScanComputer::MediaTypesPattern(unsigned types)
{
    // Both types give "*.MP3;*.WMA;". With no type the pattern is empty, and AcceptFile then
    // refuses every file.
    QString pattern;
    if (types & mtMP3)
        pattern += QStringLiteral("*.MP3;");
    if (types & mtWMA)
        pattern += QStringLiteral("*.WMA;");
    return pattern;
}

bool TfmScanComputer::ScanThreadRunning() const
{
    // FScanThread stays set after a run has ended by itself, so the pointer alone doesn't tell
    // whether it runs.
    return FScanThread && !FScanThread->isFinished();
}

void TfmScanComputer::Execute()
{
    ResetView();
    exec();
}

void TfmScanComputer::ResetView()
{
    FillMediaTypes();
    btnStartScan->setVisible(true);
    btnStopScan->setVisible(false);
}

void TfmScanComputer::StartScanThread()
{
    auto *thread = new TUltraThread;
    thread->SetPriority(QThread::NormalPriority);
    // The body and FScanThread are set before Resume, so the running thread finds both in place.
    thread->OnExecute = [this](TUltraThread *sender) { ScanThreadBody(sender); };
    FScanThread = thread;
    thread->Resume();
}

void TfmScanComputer::StopScanThread()
{
    // The flag keeps the body from going on to its next step, the frame's Stop ends a walk in
    // progress, and then the thread is waited for.
    Scanning.store(false);
    FScanFrame->Stop();
    TerminateAndFreeThread(FScanThread);
}

void TfmScanComputer::ScanThreadBody(TUltraThread *thread)
{
    // Comes first, because Synchronized drops its call while no body thread is known.
    FBodyThread.store(thread);
    Scanning.store(true);
    // Both are needed: the line above sets Scanning to true, which would undo a stop requested
    // just before, while the terminate request remains.
    const auto goesOn = [this, thread] { return Scanning.load() && !thread->Terminated(); };
    try {
        Synchronized([this] {
            lbPrompt->clear();
            // Empties the table but not the results; the rows found earlier come back with the
            // next refresh.
            FModel->SetShownRows(0);
        });
        if (!QuickSearched.load() && goesOn())
            MdrComputerScan::QuickSearch(*FScanFrame, ScanLists);
        // A stop during the quick search skips this block, so QuickSearched stays false and the
        // next start does that step again.
        if (goesOn()) {
            QuickSearched.store(true);
            if (OnQuickScanDone)
                OnQuickScanDone(this);
            if (!MyComputerScanned.load()) {
                MdrComputerScan::ScanMyComputer(*FScanFrame, ScanLists, MyComputerScanning);
                // An empty folder name clears the prompt after the drive walk.
                FolderEntered(QString());
            }
            // Set only when the walk wasn't stopped; otherwise the next start enters it again.
            if (goesOn())
                MyComputerScanned.store(true);
        }
    } catch (...) {
        // The run ends as after a stop; what was found stays.
    }
    // Whatever the throttle held back is shown now.
    Synchronized([this] {
        // Puts the last refresh 301 ms back, just past the interval of 300, so the refresh below
        // is certain to update the table.
        FLastRefreshTick = Clock() - RefreshInterval - 1;
        RefreshResults();
    });
    Scanning.store(false);
    if (OnScanDone)
        OnScanDone(this);
    // Comes last, since the final refresh above still needs the thread for Synchronized.
    FBodyThread.store(nullptr);
}

void TfmScanComputer::Synchronized(const std::function<void()> &method)
{
    // Has the GUI thread run the method while the scan thread waits. Outside a run the method is
    // not called at all.
    if (TUltraThread *thread = FBodyThread.load())
        thread->Synchronize(method);
}

void TfmScanComputer::FolderEntered(const QString &folder)
{
    FPromptText = folder;
    Synchronized([this] {
        ShowPrompt();
        RefreshResults();
    });
}

void TfmScanComputer::FileFound(const QString &fileName)
{
    if (fileName.isEmpty() || !AcceptFile(fileName))
        return;
    TMdrScanSongItem item;
    // A file gone since the test keeps its empty fields and is skipped
    // when handed over.
    item.LoadFromFile(fileName);
    // A file listed already is not added again, yet the prompt below still shows it.
    FResults.Append(item);
    FPromptText = fileName;
    Synchronized([this] {
        ShowPrompt();
        RefreshResults();
    });
}

void TfmScanComputer::EntryChecked()
{
    // Runs from within the walk, so a terminate request reaches a walk in progress.
    if (TUltraThread *thread = FBodyThread.load(); thread && thread->Terminated())
        FScanFrame->Stop();
}

bool TfmScanComputer::AcceptFile(const QString &fileName) const
{
    // The tests go from cheap to costly: the extension first, then a known format, and the file's
    // details last.
    const QString pattern = extPattern(fileName);
    if (pattern.isEmpty() || !MediaTypesPattern(FMediaTypes.load()).contains(pattern))
        return false;
    TMdrFormatsCore core;
    core.SetFileName(fileName);
    if (!core.Item())
        return false;
    // Without the length test there is no need to read the details, which saves work on each file.
    if (!FExceptLess.load())
        return true;
    // Both reads come before SongLength is used. With a threshold of 45, a length of 44999 is
    // refused and 45000 is taken. The product is formed in 64 bits, so a large typed number can't
    // overflow.
    core.ReadDetail();
    core.Item()->ReadFrameInfo();
    // The length reads in milliseconds, the threshold in seconds.
    return qint64(core.Detail()->SongLength) >= qint64(FThresholdSeconds.load()) * 1000;
}

void TfmScanComputer::ShowPrompt()
{
    lbPrompt->setText(lbPrompt->fontMetrics().elidedText(FPromptText, Qt::ElideRight, lbPrompt->width()));
}

void TfmScanComputer::RefreshResults()
{
    const qint64 now = Clock();
    const int count = FResults.Count();
    // Resetting the table for each file would slow the scan and disturb the view. After a refresh
    // at 1000, a call at 1300 leaves the rows alone and one at 1301 updates them. The count label
    // below changes on every call, so it may run ahead of the table.
    if (now - FLastRefreshTick > RefreshInterval) {
        FModel->SetShownRows(count);
        btnAddSelected->setEnabled(false);
        FLastRefreshTick = now;
    }
    lbSongCount->setText(QString::number(count));
}

void TfmScanComputer::AddAllResults()
{
    HandOver(FResults.All(), false);
}

void TfmScanComputer::AddSelectedResults()
{
    QModelIndexList rows = treeSearchResult->selectionModel()->selectedRows();
    // The selection comes in no promised order; sorting hands the songs over as the table lists
    // them.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<TMdrScanSongItem> items;
    // Table rows are indexes into the results, which only grow at the end, so a row still means
    // the same file.
    for (const QModelIndex &row : std::as_const(rows))
        items.append(FResults.At(row.row()));
    HandOver(items, true);
}

void TfmScanComputer::HandOver(const QList<TMdrScanSongItem> &items, bool forced)
{
    // Once a queued request asks for the forced refresh, it holds for the whole joined hand-over.
    FForcedRefresh = FForcedRefresh || forced;
    FHandOverQueue.append(items);
    // The running hand-over picks up the added items, as its slices compare with the current queue
    // size. The cursor and timer must not be set up a second time.
    if (FHandingOver)
        return;
    FHandingOver = true;
    // Nothing to prepare when the queue is empty or no hook is bound. An empty hand-over goes
    // straight to its end and still refreshes the lists.
    FPrepared = FHandOverQueue.isEmpty() || !OnHandOverPrepare;
    // The hourglass while results are handed over.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The results after a turn of the event loop, and so on: the window
    // answers meanwhile, however many results there are.
    FHandOverTimer->start();
}

void TfmScanComputer::HandOverSlice()
{
    if (!FPrepared) {
        // While the hook answers false, it is asked again in the next turn and no result is handed
        // over.
        FPrepared = OnHandOverPrepare(HandOverSliceMs);
        FHandOverTimer->start();
        return;
    }
    if (FHandedOver < FHandOverQueue.size()) {
        QElapsedTimer slice;
        slice.start();
        // The time is checked between items, so one slow item can overrun the 20 ms but is never
        // cut off.
        while (FHandedOver < FHandOverQueue.size() && slice.elapsed() < HandOverSliceMs) {
            const TMdrScanSongItem &item = FHandOverQueue.at(FHandedOver++);
            AddResultToNowPlaying(item);
            AddResultToDownloaded(item);
        }
        // The end comes in a turn of its own.
        FHandOverTimer->start();
        return;
    }
    // Noted before the queue is cleared, because OnHandOverEnd is due only if there were results.
    const bool handedOver = !FHandOverQueue.isEmpty();
    FHandOverQueue.clear();
    FHandedOver = 0;
    // The state is reset before the hooks run, so a HandOver called from one of them starts afresh
    // instead of joining a finished queue.
    FHandingOver = false;
    const bool forced = std::exchange(FForcedRefresh, false);
    if (handedOver && OnHandOverEnd)
        OnHandOverEnd();
    QGuiApplication::restoreOverrideCursor();
    if (OnRefreshNowPlaying)
        OnRefreshNowPlaying(forced);
    if (OnRefreshDownloaded)
        OnRefreshDownloaded();
}

int TfmScanComputer::AddResultToNowPlaying(const TMdrScanSongItem &item)
{
    // The file may have vanished since the scan, so its existence is tested again here.
    if (item.FileName.isEmpty() || !QFileInfo::exists(item.FileName) || !OnAddToNowPlaying)
        return -1;
    try {
        return OnAddToNowPlaying(item);
    } catch (...) {
        // A throwing hook counts as a refusal, so one bad song doesn't end the slice and strand
        // the rest of the queue.
        return -1;
    }
}

void TfmScanComputer::AddResultToDownloaded(const TMdrScanSongItem &item)
{
    // Tested separately from the now-playing list, so a song refused there can still be added
    // here.
    if (item.FileName.isEmpty() || !QFileInfo::exists(item.FileName) || !OnAddToDownloaded)
        return;
    try {
        OnAddToDownloaded(item);
    } catch (...) {
        // The next result follows.
    }
}
