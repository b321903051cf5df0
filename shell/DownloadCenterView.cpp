// The download centre's window: its layout, the catalogue and the three
// lists, their row texts, sorting and painting, and the task events that
// repaint them.

#include "shell/DownloadCenterWnd.h"

#include "controls/GlobalResource.h"
#include "controls/MediaCenterResource.h"
#include "controls/UltraSkinTreeAdapter.h"
#include "controls/UltraStringTree.h"
#include "media/SongLinkItems.h"
#include "platform/Regional.h"
#include "shell/CatalogPane.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include <QAction>
#include <QBoxLayout>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

namespace {

// Builds the download centre's widgets, binds tree rows to the catalogue entries and tasks they
// stand for, and keeps the rows in step with that data. Tree nodes carry bare object pointers in
// Data, and the OnGetText callbacks turn those into column texts when the view asks. Focusing a
// catalogue node switches the stacked list and its count, while the fill and recount methods
// rebuild rows after the data changes. Sorting writes the new order back to the catalogue or task
// list, which lets a task's row be found by its list position. CreateLayout has to run before
// BindLists, since the callbacks and connections attach to the widgets it makes.
constexpr int kCatalogWidth = 180;
// Floor for the catalogue pane: the splitter cannot be dragged below this, whereas kCatalogWidth
// is just the starting size.
constexpr int kCatalogMinWidth = 160;
const QColor kDownloadedRootColor(208, 208, 208); // 13684944

// The sort key of a row that shows no time.
constexpr qint64 NoTimeKey = std::numeric_limits<qint64>::min();

// The cast is unchecked, so the task's data must really be of this type. A null pointer passes
// through, and the callers here test for it before reading song fields.
const TMdrSongDownloadItemExData *rowDataOf(const TUltraMultiDownloadItem &task)
{
    return static_cast<const TMdrSongDownloadItemExData *>(task.Data());
}

// Gives an empty text when there is no global resource, so rows can still be drawn without one.
QString rowMediaTypeTitle(const TMdrOnlineSongLinkDataItem &link)
{
    const TfmGlobalResource *resource = GlobalResource();
    return resource ? resource->GetMediaTypeTitle(int(link.MediaType)) : QString();
}

// Keeps an empty path empty; "/music/a.mp3" gives "/music".
QString rowFolderOf(const QString &file)
{
    return file.isEmpty() ? QString() : QFileInfo(file).path();
}

QString rowNameOf(const QString &file)
{
    return QFileInfo(file).fileName();
}

// hh:mm:ss of whole seconds.
QString remainTimeText(qint64 seconds)
{
    // Hours are not wrapped at a day and may outgrow two digits: 3725 seconds give 01:02:05, and
    // 360000 give 100:00:00.
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// The catalogue: the "Downloaded" root on grey in black, the focused node
// bold.
class TDownloadCatalogDelegate : public QStyledItemDelegate
{
public:
    // downloadedKind is compared by address with a node's Data, so it must be the very element
    // that RefreshCatalog stores in the node, and it must outlive the delegate.
    TDownloadCatalogDelegate(TUltraStringTree *tree, const quint8 *downloadedKind)
        : QStyledItemDelegate(tree)
        , FTree(tree)
        , FDownloadedKind(downloadedKind)
    {}

    // What a node needs focused, so that focusing one cuts no name.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class measures with the font in the option, so the bold flag goes into a copy
        // before the call. FitCatalogToNames gets its widths through this hint.
        QStyleOptionViewItem bold = option;
        bold.font.setBold(true);
        return QStyledItemDelegate::sizeHint(bold, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option from the model first; the changes below would risk being
        // overwritten if they came before it.
        QStyledItemDelegate::initStyleOption(option, index);
        const TUltraTreeNode *node = FTree->NodeFromIndex(index);
        if (index == FTree->currentIndex())
            option->font.setBold(true);
        if (node && node->Data == FDownloadedKind) {
            option->backgroundBrush = kDownloadedRootColor;
            // A selected row is normally painted with the highlight colours, which would hide the
            // grey and the black text, so both states are dropped for this root even while it is
            // focused.
            option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            option->palette.setColor(QPalette::Text, Qt::black);
        }
    }

private:
    TUltraStringTree *FTree;
    const quint8 *FDownloadedKind;
};

// The finished list hands its songs over by dragging: the drag names the
// window; the side it lands on asks the window for the songs.
class TFinishedListTree : public TUltraStringTree
{
public:
    // window is the download centre itself, not the parent widget; its object name becomes the
    // drag's payload.
    TFinishedListTree(QWidget *window, QWidget *parent)
        : TUltraStringTree(parent)
        , FWindow(window)
    {
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragOnly);
    }

protected:
    void startDrag(Qt::DropActions) override
    {
        // With no row selected there is nothing to hand over, so no drag begins.
        if (selectionModel()->selectedRows().isEmpty())
            return;
        auto *data = new QMimeData;
        // The payload is the window's object name in UTF-8, not the songs. The receiver has to
        // find the window by that name and ask it, so the name must be set before a drag can be of
        // use.
        data->setData(TfmDownloadCenter::DragMimeType(), FWindow->objectName().toUtf8());
        auto *drag = new QDrag(this);
        // The drag takes ownership of the mime data, and Qt disposes of the drag object itself
        // once it has ended, so neither is deleted here.
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    QWidget *FWindow;
};

// Shared set-up for the three flat lists; the catalogue tree is not passed through it. Returns the
// same tree so that creation and set-up fit in one expression.
TUltraStringTree *setUpList(TUltraStringTree *tree, const char *name)
{
    tree->setObjectName(QLatin1String(name));
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The context menu is made of the actions added to the tree widget itself, so a list without
    // actions shows no menu.
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Focused and selected rows keep the list's font colour.
    QPalette palette = tree->palette();
    // Qt draws selected text in HighlightedText, so giving that role the normal text colour keeps
    // the colour the same on selection.
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    tree->setPalette(palette);
    return tree;
}

QToolButton *newToolButton(QWidget *parent, QAction *action)
{
    auto *button = new QToolButton(parent);
    // The button takes its text, enabled state and trigger from the action, so later changes to
    // the action reach the button without further code.
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

} // namespace

QString TfmDownloadCenter::DragMimeType()
{
    // Drag source and drop target have to agree on this string, so both should get it from here.
    return QStringLiteral("application/x-kavo-downloaded-songs");
}

// Creates the widgets with their Qt parents, which own them. The actions must exist beforehand,
// because the tool buttons are tied to them here. Titles stay blank until TranslateLists runs.
void TfmDownloadCenter::CreateLayout()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FTaskSplitter = new QSplitter(Qt::Vertical, this);
    FTaskSplitter->setObjectName(QStringLiteral("splDownloading"));
    outer->addWidget(FTaskSplitter);

    // Added to the task splitter before the task panel, which makes it child 0 and the panel child
    // 1. ShowTaskPanel relies on that order when it reads and sets sizes.
    splCatalog = new QSplitter(Qt::Horizontal, FTaskSplitter);
    splCatalog->setObjectName(QStringLiteral("splCatalog"));
    splCatalog->setChildrenCollapsible(false);
    treeCatalog = new TUltraStringTree(splCatalog);
    treeCatalog->setObjectName(QStringLiteral("treeCatalog"));
    treeCatalog->setHeaderHidden(true);
    treeCatalog->setMinimumWidth(kCatalogMinWidth);
    treeCatalog->SetColumnTitles({QString()});
    // Passes the address of the array element, not its value, since the delegate recognises the
    // grey root by pointer.
    treeCatalog->setItemDelegate(new TDownloadCatalogDelegate(treeCatalog, &FCatalogKinds[ckDownloaded]));

    auto *right = new QWidget(splCatalog);
    right->setObjectName(QStringLiteral("pnlDownloaded"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    auto *toolbar = new QWidget(right);
    toolbar->setObjectName(QStringLiteral("tbDownloaded"));
    auto *toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(2, 2, 2, 2);
    toolbarLayout->addWidget(newToolButton(toolbar, actPlayDownloadSongs));
    toolbarLayout->addWidget(newToolButton(toolbar, actDeleteDownloadedFromList));
    toolbarLayout->addStretch(1);
    FCountTitle = new QLabel(toolbar);
    FCountTitle->setObjectName(QStringLiteral("lblCountTitle"));
    toolbarLayout->addWidget(FCountTitle);
    lblCount = new QLabel(toolbar);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    toolbarLayout->addWidget(lblCount);
    rightLayout->addWidget(toolbar);

    auto *lists = new QWidget(right);
    FListStack = new QStackedLayout(lists);
    // Both lists share one stack and only one is visible at a time; the finished list needs its
    // own class for dragging.
    treeDownloaded = setUpList(new TFinishedListTree(this, lists), "treeDownloaded");
    treeMediaLib = setUpList(new TUltraStringTree(lists), "treeMediaLib");
    FListStack->addWidget(treeDownloaded);
    FListStack->addWidget(treeMediaLib);
    rightLayout->addWidget(lists, 1);
    splCatalog->setSizes({kCatalogWidth, ClientWidth - kCatalogWidth});
    // Extra width goes to the right-hand side, so the catalogue keeps its width when the window
    // grows.
    splCatalog->setStretchFactor(1, 1);

    pnlDownloading = new QWidget(FTaskSplitter);
    pnlDownloading->setObjectName(QStringLiteral("pnlDownloading"));
    auto *taskLayout = new QVBoxLayout(pnlDownloading);
    taskLayout->setContentsMargins(0, 0, 0, 0);
    taskLayout->setSpacing(0);
    auto *taskBar = new QWidget(pnlDownloading);
    taskBar->setObjectName(QStringLiteral("tbDownloading"));
    auto *taskBarLayout = new QHBoxLayout(taskBar);
    taskBarLayout->setContentsMargins(2, 2, 2, 2);
    FTaskTitle = new QLabel(taskBar);
    FTaskTitle->setObjectName(QStringLiteral("lblDownloading"));
    taskBarLayout->addWidget(FTaskTitle);
    for (QAction *action : {actResumeDownloadingSong, actPauseDownloadingSong, actDeleteDownloadingSong})
        taskBarLayout->addWidget(newToolButton(taskBar, action));
    taskBarLayout->addStretch(1);
    taskLayout->addWidget(taskBar);
    treeDownloading = setUpList(new TUltraStringTree(pnlDownloading), "treeDownloading");
    taskLayout->addWidget(treeDownloading, 1);
    // Extra height goes to the lists above, leaving the task panel at its own height.
    FTaskSplitter->setStretchFactor(0, 1);
    // Starts hidden, as there are no rows yet; RecountTasks shows it once there is at least one
    // task.
    pnlDownloading->hide();
}

// Attaches texts, icons, sorting and double clicks to the trees. The callbacks capture this, so
// they must not be called after the window is gone.
void TfmDownloadCenter::BindLists()
{
    // The last column's number plus one is the column count. The titles are blank placeholders
    // that TranslateLists replaces.
    treeDownloaded->SetColumnTitles(QStringList(fcDownloadedTime + 1, QString()));
    treeMediaLib->SetColumnTitles(QStringList(fcDownloadedTime + 1, QString()));
    treeDownloading->SetColumnTitles(QStringList(tcFolder + 1, QString()));

    // Names are looked up when a row is drawn, so after a language change a repaint is enough and
    // the nodes stay as they are.
    treeCatalog->OnGetText = [this](TUltraStringTree *, TUltraTreeNode *node, int, QString &text) {
        const auto *kind = static_cast<const quint8 *>(node->Data);
        if (kind)
            text = Translator.GetText(*kind == ckDownloaded ? QStringLiteral("CatalogTitle_Downloaded")
                                                            : QStringLiteral("CatalogTitle_MediaLib"));
    };
    connect(treeCatalog->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { CatalogFocusChanged(); });

    treeDownloaded->OnGetText = [this](TUltraStringTree *, TUltraTreeNode *node, int column, QString &text) {
        text = FinishedText(EntryOf(node), column);
    };
    treeDownloading->OnGetText = [this](TUltraStringTree *, TUltraTreeNode *node, int column, QString &text) {
        text = TaskText(TaskOf(node), column);
    };
    // The title shows the file's format icon, from the process's shared list.
    treeDownloaded->SetImages(&MediaCenterResource().ilMediaFormats);
    treeDownloaded->OnGetImageIndex = [this](TUltraStringTree *, TUltraTreeNode *node, int column, int &index) {
        const TMdrLocalDownItemObject *entry = EntryOf(node);
        // Only the title column of a row with an entry gets an icon; otherwise index keeps the
        // value it came with.
        if (column == fcTitle && entry)
            index = MediaCenterResource().GetFileImageIndex(entry->Task().GetFinalFileName());
    };
    connect(treeDownloaded, &QAbstractItemView::doubleClicked, actPlayDownloadSongs, &QAction::trigger);
    connect(treeDownloading, &QAbstractItemView::doubleClicked, this, [this] { DownloadingDoubleClicked(); });

    TfmGlobalResource *resource = GlobalResource();
    // Without the global resource the lists still show texts and icons, but no sort adapters are
    // attached.
    if (!resource)
        return;
    // The sorted order is the stored one. Dates sort by their day and clock
    // time as stored (no time zone looked up), each row's worked out once a
    // sort.
    const auto timeKeys = std::make_shared<std::unordered_map<const TUltraTreeNode *, qint64>>();
    // Returns false for a row without song data. That outcome is cached as NoTimeKey too, so such
    // a row is not examined again during the same sort.
    const auto timeKey = [this, timeKeys](const TUltraTreeNode *node, qint64 &key) {
        const auto found = timeKeys->find(node);
        if (found != timeKeys->end()) {
            key = found->second;
            return key != NoTimeKey;
        }
        const TMdrLocalDownItemObject *entry = EntryOf(node);
        key = NoTimeKey;
        if (entry && rowDataOf(entry->Task())) {
            // A time that is not valid goes before every other.
            const QDateTime &time = entry->Task().AddTime;
            // Milliseconds since Julian day 0. 1 January 1970 is day 2440588, so 00:00:01 on that
            // day gives 2440588 * 86400000 + 1000 = 210866803201000. An invalid time gets
            // NoTimeKey + 1, which is below any real date yet still distinct from a row that has
            // no time at all.
            key = !time.isValid() ? NoTimeKey + 1
                                  : time.date().toJulianDay() * 86400000 + time.time().msecsSinceStartOfDay();
        }
        timeKeys->emplace(node, key);
        return key != NoTimeKey;
    };
    // The key cache is emptied in two of the adapter's callbacks because it is keyed by node
    // address: a kept entry could be matched with a different row or a changed time. The last
    // callback stores each entry under its row's new index.
    FSortAdapters.push_back(resource->AddTreeAdapter(
        treeDownloaded, nullptr,
        [timeKey](TUltraSkinTreeAdapter *, TUltraTreeNode *node1, TUltraTreeNode *node2, int &result, Qt::SortOrder,
                  int column) {
            // Rows without song data show no date and go last, as the
            // texts' order puts them.
            qint64 x = 0, y = 0;
            // Returning false leaves result untouched and declines the comparison, both for other
            // columns and when either row has no time.
            if (column != fcDownloadedTime || !timeKey(node1, x) || !timeKey(node2, y))
                return false;
            // Compared rather than subtracted, since a difference of two 64-bit keys would not fit
            // the int result and could overflow next to NoTimeKey.
            result = x < y ? -1 : y < x ? 1 : 0;
            return true;
        },
        [timeKeys](TUltraSkinTreeAdapter *) { timeKeys->clear(); },
        [timeKeys](TUltraSkinTreeAdapter *) { timeKeys->clear(); },
        [this](TUltraSkinTreeAdapter *, TUltraTreeNode *node) {
            if (TMdrLocalDownItemObject *entry = EntryOf(node); entry && FShownCatalog)
                FShownCatalog->PutItem(node->Index(), entry);
        }));
    // Tasks need no comparison of their own, but the sorted order still goes back to the root job.
    // NodeOfTask depends on row number and list position being the same.
    FSortAdapters.push_back(resource->AddTreeAdapter(treeDownloading, nullptr, nullptr, nullptr, nullptr,
                                                     [this](TUltraSkinTreeAdapter *, TUltraTreeNode *node) {
                                                         if (TUltraMultiDownloadItem *task = TaskOf(node))
                                                             FTaskList->RootJob().PutItem(node->Index(), task);
                                                     }));
}

void TfmDownloadCenter::TranslateLists()
{
    // A translation may arrive before the widgets exist; there is nothing to label then.
    if (!treeCatalog)
        return;
    FCountTitle->setText(Translator.GetText(QStringLiteral("Label_Count")));
    FTaskTitle->setText(Translator.GetText(QStringLiteral("Label_Download")));
    if (const TfmGlobalResource *resource = GlobalResource()) {
        // One translated text holds all the column titles, one per line in column order, and the
        // finished and media library lists share it.
        const QStringList finished = Translator.GetText(QStringLiteral("mmDownloaded")).split(u'\n');
        resource->SetTreeColumnTitles(treeDownloaded, finished);
        resource->SetTreeColumnTitles(treeMediaLib, finished);
        resource->SetTreeColumnTitles(treeDownloading,
                                      Translator.GetText(QStringLiteral("mmDownloading")).split(u'\n'));
    }
    // Node names are fetched while painting, so repainting brings in the new language; the pane is
    // then refitted because the names may have become longer.
    treeCatalog->viewport()->update();
    FitCatalogToNames();
}

void TfmDownloadCenter::FitCatalogToNames()
{
    int needed = 0;
    // A std::function, because the lambda has to call itself for the children. A node without
    // children ends the recursion.
    std::function<void(const QModelIndex &, int)> fit = [&](const QModelIndex &parent, int depth) {
        const QAbstractItemModel *nodes = treeCatalog->model();
        for (int row = 0; row < nodes->rowCount(parent); ++row) {
            const QModelIndex node = nodes->index(row, 0, parent);
            // With an indentation of 20, a root 100 wide needs 1 * 20 + 100 = 120 and a child 90
            // wide needs 2 * 20 + 90 = 130, so 130 wins.
            needed = std::max(needed, depth * treeCatalog->indentation() + treeCatalog->sizeHintForIndex(node).width());
            fit(node, depth + 1);
        }
    };
    // A root stands one indentation in, beside its branch mark.
    fit(QModelIndex(), 1);
    // The tree's frame takes space on both the left and the right edge.
    needed += 2 * treeCatalog->frameWidth();
    WidenCatalogPane(*splCatalog, needed);
}

// ---------------------------------------------------------------- rows

TMdrLocalDownItemObject *TfmDownloadCenter::EntryOf(const TUltraTreeNode *node) const
{
    // Data is untyped, so this is valid only for nodes of the finished list; a task node must go
    // through TaskOf instead.
    return node ? static_cast<TMdrLocalDownItemObject *>(node->Data) : nullptr;
}

TUltraMultiDownloadItem *TfmDownloadCenter::TaskOf(const TUltraTreeNode *node) const
{
    // The counterpart for nodes of the task list. A missing node or empty Data gives null.
    return node ? static_cast<TUltraMultiDownloadItem *>(node->Data) : nullptr;
}

TUltraTreeNode *TfmDownloadCenter::NodeOfTask(const TUltraMultiDownloadItem *task) const
{
    // The task list shows every task in the list's order.
    const int index = FTaskList->IndexOf(task);
    TUltraTreeNode *node = treeDownloading->RootNode()->Child(index);
    // The Data check rejects a row that holds another task, as happens when the list has changed
    // but the rows have not been rebuilt yet.
    return node && node->Data == task ? node : nullptr;
}

QString TfmDownloadCenter::FinishedText(const TMdrLocalDownItemObject *entry, int column) const
{
    const TUltraMultiDownloadItem *task = entry ? &entry->Task() : nullptr;
    const TMdrSongDownloadItemExData *data = task ? rowDataOf(*task) : nullptr;
    // Without song data the whole row is blank, title included, although the title comes from the
    // task.
    if (!data)
        return QString();
    const TMdrOnlineSongLinkDataItem &link = data->LinkItem();
    switch (column) {
    case fcTitle: return task->Title;
    case fcArtist: return link.ArtistTitle;
    case fcAlbum: return link.AlbumTitle;
    case fcMediaType: return rowMediaTypeTitle(link);
    case fcKeyword: return link.SearchKeyText;
    case fcFolder: return rowFolderOf(task->GetFinalFileName());
    case fcFileName: return rowNameOf(task->GetFinalFileName());
    case fcDownloadedTime:
        if (!task->AddTime.isValid())
            return QString();
        return platform::regional::formatShortDate(task->AddTime.date()) + u' '
               + platform::regional::formatLongTime(task->AddTime.time());
    default: return QString();
    }
}

QString TfmDownloadCenter::TaskText(const TUltraMultiDownloadItem *task, int column) const
{
    // Uses the task's present state; the overload below takes the state from its caller, so a row
    // can be worded for a given state.
    return task ? TaskText(task, column, task->DownloadState()) : QString();
}

QString TfmDownloadCenter::TaskText(const TUltraMultiDownloadItem *task, int column,
                                    TUltraMultiDownloadState state) const
{
    if (!task)
        return QString();
    const TMdrSongDownloadItemExData *data = rowDataOf(*task);
    const bool downloading = state == mldsDownloading;
    // Read once, so the choice of unit and the printed figure rest on the same value.
    const double speed = task->CurrentSpeed;
    switch (column) {
    case tcTitle: return task->Title;
    case tcProgress:
        // A size that is not positive leaves the cell blank and avoids dividing by zero.
        if (task->TargetFileSize <= 0)
            return QString();
        // Converted to double before multiplying by 100, so large byte counts cannot overflow.
        // 1048576 of 4194304 bytes give 25.00%.
        return QString::asprintf("%.2f%%", double(task->DownloadedSize) * 100 / task->TargetFileSize);
    case tcFileSize: return QString::asprintf("%.2fM", double(task->TargetFileSize) / 1048576);
    case tcSpeed:
        if (!downloading)
            return QString();
        // Speeds are in bytes per second and switch unit at 1048576: 1572864 shows as 1.50MB/s,
        // 524288 as 512.00KB/s.
        if (speed >= 1048576)
            return QString::asprintf("%.2fMB/s", speed / 1048576);
        return QString::asprintf("%.2fKB/s", speed / 1024);
    case tcThread: return QString::number(task->UrlCount());
    case tcStatus: {
        // Translation keys indexed by the state's numeric value, so the enum's order and this
        // table must change together. The blank entry at 1 marks a state that shows no text.
        static const char *const keys[] = {"mldsReady",         "",
                                           "mldsRequiring",     "mldsDownloading",
                                           "mldsDownloadPause", "mldsDownloadBreak",
                                           "mldsDownloadDone",  "mldsDownloadFailed"};
        const int index = int(state);
        // Values outside the table also show as blank instead of reading past its end.
        if (index < 0 || index >= int(std::size(keys)) || !*keys[index])
            return QString();
        return Translator.GetText(QLatin1String(keys[index]));
    }
    case tcRemainTime:
        // Outside a running download, or at zero speed, no estimate can be made.
        if (!downloading || speed <= 0)
            return QString();
        // Remaining bytes over bytes per second, rounded to the nearest second: 10485760 bytes
        // left at 1048576 per second give 00:00:10.
        return remainTimeText(qint64(std::llround(double(task->TargetFileSize - task->DownloadedSize) / speed)));
    case tcMediaType: return data ? rowMediaTypeTitle(data->LinkItem()) : QString();
    case tcKeyword: return data ? data->LinkItem().SearchKeyText : QString();
    case tcFileName: return rowNameOf(task->GetFinalFileName());
    case tcFolder: return rowFolderOf(task->GetFinalFileName());
    default: return QString();
    }
}

// ---------------------------------------------------------------- views

void TfmDownloadCenter::RefreshCatalog()
{
    treeCatalog->Clear();
    treeCatalog->AddChild(nullptr, &FCatalogKinds[ckDownloaded]);
    TUltraTreeNode *library = treeCatalog->AddChild(nullptr, &FCatalogKinds[ckMediaLib]);
    treeCatalog->expand(treeCatalog->IndexOf(library));
    // Focus goes to the first root, "Downloaded", if nothing holds it. Setting the current index
    // also triggers CatalogFocusChanged, which brings up the matching list and count.
    if (!treeCatalog->FocusedNode()) {
        const QModelIndex first = treeCatalog->IndexOf(treeCatalog->GetFirst());
        treeCatalog->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
    }
    FitCatalogToNames();
}

void TfmDownloadCenter::CatalogFocusChanged()
{
    const TUltraTreeNode *node = treeCatalog->FocusedNode();
    const auto *kind = node ? static_cast<const quint8 *>(node->Data) : nullptr;
    // Anything other than the media library root, including no focus at all, falls back to the
    // finished list.
    FListStack->setCurrentWidget(kind && *kind == ckMediaLib ? treeMediaLib : treeDownloaded);
    UpdateCount();
    // Bold follows the focus, so the row that loses it has to be redrawn along with the one that
    // gains it.
    treeCatalog->viewport()->update();
}

void TfmDownloadCenter::ShowDownloadedCatalog(TMdrLocalDownItemObject *catalog)
{
    // Held as a plain pointer that sorting and refilling use later, so it must stay valid until
    // another catalogue or null is set. Null empties the list.
    FShownCatalog = catalog;
    FillDownloadedView();
}

void TfmDownloadCenter::RefreshDownloadedView()
{
    // Refills only while the shown catalogue is the finished one; another catalogue on display is
    // left alone.
    if (FShownCatalog && FShownCatalog == LocalDownloads().FinishedCatalog())
        FillDownloadedView();
}

// Rebuilds the rows, one per catalogue entry in stored order. Nodes hold pointers to the entries,
// so adding or removing entries calls for a refill; otherwise rows keep pointing at the old ones.
void TfmDownloadCenter::FillDownloadedView()
{
    if (!treeDownloaded)
        return;
    treeDownloaded->Clear();
    const int count = FShownCatalog ? FShownCatalog->Count() : 0;
    treeDownloaded->SetRootNodeCount(count);
    TUltraTreeNode *root = treeDownloaded->RootNode();
    for (int i = 0; i < count; ++i)
        root->Child(i)->Data = FShownCatalog->GetItem(i);
    UpdateCount();
}

void TfmDownloadCenter::UpdateCount()
{
    if (!lblCount)
        return;
    // Counts the rows of the list on top of the stack, which is why both a focus change and a
    // refill call this.
    const TUltraStringTree *shown = FListStack->currentWidget() == treeMediaLib ? treeMediaLib : treeDownloaded;
    lblCount->setText(QString::number(shown->RootNodeCount()));
}

void TfmDownloadCenter::RecountTasks()
{
    if (!treeDownloading)
        return;
    // Rows are rebuilt from scratch in job order, restoring the match between row number and list
    // position that NodeOfTask needs.
    treeDownloading->Clear();
    const int count = FTaskList->JobCount();
    treeDownloading->SetRootNodeCount(count);
    TUltraTreeNode *root = treeDownloading->RootNode();
    for (int i = 0; i < count; ++i)
        root->Child(i)->Data = FTaskList->Job(i);
    ShowTaskPanel(count > 0);
}

void TfmDownloadCenter::ShowTaskPanel(bool shown)
{
    // isHidden reports the panel's own flag, whereas isVisible would also be false while the
    // window itself is not shown. If the flag already matches, the user's splitter position is
    // left as it is.
    if (pnlDownloading->isHidden() == !shown)
        return;
    pnlDownloading->setVisible(shown);
    // A panel shown again gets room of its own under the lists.
    if (shown && FTaskSplitter->sizes().value(1) == 0) {
        // The splitter may not have its real height before the window is laid out, so ClientHeight
        // serves as the lower bound for the split.
        const int total = std::max(FTaskSplitter->height(), ClientHeight);
        FTaskSplitter->setSizes({total - TaskPanelHeight, TaskPanelHeight});
    }
}

QList<TMdrLocalDownItemObject *> TfmDownloadCenter::SelectedDownloaded() const
{
    QList<TMdrLocalDownItemObject *> entries;
    // Walks the rows instead of the selection, so the entries come back in displayed order
    // whatever order they were selected in.
    for (TUltraTreeNode *node = treeDownloaded->GetFirst(); node; node = treeDownloaded->GetNext(node))
        if (treeDownloaded->selectionModel()->isRowSelected(node->Index(), QModelIndex()))
            if (TMdrLocalDownItemObject *entry = EntryOf(node))
                entries << entry;
    return entries;
}

QList<TUltraMultiDownloadItem *> TfmDownloadCenter::ChosenTasks() const
{
    // The focused task, or every selected one when two or more are.
    QList<TUltraMultiDownloadItem *> tasks;
    const QModelIndexList rows = treeDownloading->selectionModel()->selectedRows();
    // A single selected row does not count by itself: if row 2 is selected but row 5 has the
    // focus, row 5's task is returned. With fewer than two selected and no focus, the result is
    // empty.
    if (rows.size() >= 2) {
        for (TUltraTreeNode *node = treeDownloading->GetFirst(); node; node = treeDownloading->GetNext(node))
            if (treeDownloading->selectionModel()->isRowSelected(node->Index(), QModelIndex()))
                if (TUltraMultiDownloadItem *task = TaskOf(node))
                    tasks << task;
    } else if (TUltraMultiDownloadItem *task = TaskOf(treeDownloading->FocusedNode())) {
        tasks << task;
    }
    return tasks;
}

// ---------------------------------------------------------------- task events

quint32 TfmDownloadCenter::Now() const
{
    // A clock set from outside replaces the timer, which lets a caller control the repaint timing.
    if (Clock)
        return Clock();
    static QElapsedTimer started;
    if (!started.isValid())
        started.start();
    // Milliseconds since the first call, cut to 32 bits, so the value wraps to 0 after about 49.7
    // days. It is fit for differences, not for comparing which time is later.
    return quint32(started.elapsed());
}

void TfmDownloadCenter::RepaintTask(TUltraMultiDownloadItem *task)
{
    // Redraws a single row; a task without a matching row is ignored.
    if (TUltraTreeNode *node = treeDownloading ? NodeOfTask(task) : nullptr)
        treeDownloading->InvalidateNode(node);
}

void TfmDownloadCenter::TaskProgressed()
{
    const quint32 now = Now();
    // Limits repaints during frequent progress events; a gap equal to the interval is still
    // skipped. Unsigned subtraction survives the wrap of the clock: from 4294967290 to 4 the
    // difference is 10. The flag lets the first event through, as a clock starting near 0 would
    // otherwise look too recent.
    if (FTaskRepainted && now - FLastTaskRepaint <= TaskRepaintInterval)
        return;
    FTaskRepainted = true;
    FLastTaskRepaint = now;
    if (treeDownloading)
        treeDownloading->viewport()->update();
}
