/*
 * Shows a catalogue of charts, specials and a search node on the left and the songs of the chosen
 * node on the right, and hands ticked songs on as keywords. The batch download manager fetches and
 * searches; its callbacks refresh the trees, and ShowCatalogNode fills the rows for a node. Nodes
 * and rows hold plain pointers into the manager's objects, so they must be cleared before those
 * objects are replaced or freed. Handing on goes through AddSelectedSongs, which sets
 * AddSongKeyword and calls OnAddSong for one song at a time.
 */
#include "hitwallax/widgets/AddDownTasksWnd.h"

#include "controls/UltraGraphicUtils.h"
#include "controls/UltraStringTree.h"
#include "foundation/AppPaths.h"
#include "foundation/HttpGet.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/widgets/UltraWaitCursor.h"
#include "hitwallax/BatchDownEnginesManager.h"
#include "hitwallax/BatchDownSpecialItem.h"
#include "hitwallax/KeywordHandOff.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The pictures of ilMediaFormats below "Images/", in their slots.
const char *const MediaFormatPictures[] = {
    "FormatIcons/fmt16_mp3.bmp",
    "FormatIcons/fmt16_wma.bmp",
    "FormatIcons/fmt16_rm.bmp",
    "FormatIcons/fmt16_ogg.bmp",
    "FormatIcons/fmt16_swf.bmp",
    "SearchLyric.bmp",
    "SendSong.bmp",
    "SongRing.bmp",
    "SearchResult_TryPlayButton.bmp",
    "PlayNextLinkItemButton.bmp",
    "Download16.bmp",
};

} // namespace

// The order of the body matters: CreateControls registers the action texts through NewAction,
// TranslateTexts then fills the controls, and the size is taken last because it depends on the
// column widths and the translated tool bar.
TfmAddDownTasks::TfmAddDownTasks(QWidget *Parent)
    : QWidget(Parent)
    // The resource form first: the texts and the manager need it.
    , Translator(QStringLiteral("fmAddDownTasks"), (CreateUltraGlobalRes(), GlobalLangDispatcher()))
    , FBatchDownMan(std::make_unique<TMdrBatchDownEnginesManager>())
    , FHandOff(std::make_unique<TMdrKeywordHandOff>())
{
    Translator.AddTexts({
        {"Caption", "Add Download Task", "添加下载任务"},
        {"SongListHeaderTitles", "Id\nTitle\n=\n=\n=\nArtist\nKeyword", "序号\n歌曲名\n=\n=\n=\n歌手\n关键字"},
        {"NodeTitle_Specials", "Specials", "专题"},
        {"NodeTitle_Search", "Search", "搜索"},
        {"HintIconDownload", "Click to download \"%s - %s\"", "点击下载“%s - %s”"},
        {"HintIconSetSongRing", "Search the ring tone of \"%s - %s\"", "搜索“%s - %s”的铃声"},
        {"HintIconSendSong", "Send \"%s - %s\" to a friend", "把“%s - %s”发送给朋友"},
        {"SongListInfo", "Billboards are downloading, wait a moment.", "排行榜正在下载，请稍候。"},
        {"SearchLabel", "Search:", "搜索："},
        // Other languages of these come from the language file.
        {"NoSongFound", "No song of the lists matches \"%s\"."},
        {"ListNotFetched", "The list could not be fetched from %s."},
        {"ListsNotFetched", "The chart lists could not be fetched from:\n%s"},
    });
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { TranslateTexts(); };
    // The rows of a search point into its results: they go before the
    // results do.
    FBatchDownMan->OnSearchStart = [this](TMdrBatchDownEnginesManager *) {
        // Until SearchDone sets this again, an empty result only means that no hit has come yet,
        // so SearchRefresh does not say that nothing was found.
        FSearchEnded = false;
        if (FSongsMode == bsmSearch) {
            treeSongList->Clear();
            SetListInfo(liNone);
        }
    };
    FBatchDownMan->OnLoadDone = [this](TMdrBatchDownEnginesManager *) { FullRefresh(); };
    FBatchDownMan->OnSongListUpdateDone = [this](TMdrBatchDownEnginesManager *) { PartialRefresh(); };
    FBatchDownMan->OnNotifyMsg = [this](TMdrBatchDownEnginesManager *Sender) {
        const QString caption = Translator.GetText(QStringLiteral("Caption"));
        setWindowTitle(Sender->NotifyMsg().isEmpty() ? caption : caption + QStringLiteral(" - ") + Sender->NotifyMsg());
    };
    CreateControls();
    TranslateTexts();
    LoadImages();
    treeSongList->SetImages(&ilMediaFormats);
    resize(sizeHint());
}

TfmAddDownTasks::~TfmAddDownTasks()
{
    tmStartSearch->stop();
    // The loader threads gave FClosing and FCutter to their THttpCancelScope. Both are set off
    // before the joins below, which otherwise could wait for a whole download.
    FClosing = true;
    FCutter.cut();
    // Stopping waits while serving events: what they reach must still be
    // whole, so the workers end before anything is torn down.
    FBatchDownMan->StopUpdate();
    FBatchDownMan->StopSearch();
    // The loaders capture this window, so none may outlive it. A call one of them has queued but
    // that has not run yet is dropped by Qt together with its receiver.
    for (std::thread &loader : FSpecialLoaders)
        loader.join();
    // The trees ask this window for their cells until they are gone.
    delete treeSongList;
    delete treeCatalog;
    // The manager goes last because the data of both trees pointed into its lists.
    FBatchDownMan.reset();
}

// The specials are loaded before FullRefresh so that BuildCatalog finds them. The chart lists are
// not fetched here; that starts with LoadEngines.
std::unique_ptr<TfmAddDownTasks> TfmAddDownTasks::CreateAddDownTasks(QWidget *Parent)
{
    auto window = std::make_unique<TfmAddDownTasks>(Parent);
    window->BatchDownMan()->Specials()->LoadSpecials();
    window->FullRefresh();
    return window;
}

void TfmAddDownTasks::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    actSelectAll = NewAction("actSelectAll", "Select All");
    actSelectNone = NewAction("actSelectNone", "Select None");
    actSelectInvert = NewAction("actSelectInvert", "Select Invert");
    actSetSelectedChecked = NewAction("actSetSelectedChecked", "Set Selected Checked");
    actSelectHighlight = NewAction("actSelectHighlight", "Select Highlight");
    actAddSelectedSongs = NewAction("actAddSelectedSongs", "Download");
    actSetSongRing = NewAction("actSetSongRing", "Song Ring");
    actSendSong = NewAction("actSendSong", "Send Song");
    actPlay = NewAction("actPlay", "Play");
    actClose = NewAction("actClose", "Close");
    connect(actSelectAll, &QAction::triggered, this, [this] { SetAllChecks(ccAll); });
    connect(actSelectNone, &QAction::triggered, this, [this] { SetAllChecks(ccNone); });
    connect(actSelectInvert, &QAction::triggered, this, [this] { SetAllChecks(ccInvert); });
    connect(actSetSelectedChecked, &QAction::triggered, this, [this] {
        for (const QModelIndex &index : treeSongList->selectionModel()->selectedRows())
            treeSongList->SetChecked(treeSongList->NodeFromIndex(index), true);
    });
    connect(actSelectHighlight, &QAction::triggered, this, [this] {
        // selectedRows returns a list of its own, so changes of the selection during the loop do
        // not disturb it.
        const QModelIndexList rows = treeSongList->selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        for (const QModelIndex &index : rows)
            treeSongList->SetChecked(treeSongList->NodeFromIndex(index), true);
        treeSongList->clearSelection();
    });
    connect(actAddSelectedSongs, &QAction::triggered, this, [this] { AddSelectedSongs(); });
    // The handler is read when the action fires, not when it is connected, so the owner may set
    // OnSearchRing and OnSendSong after the window is built.
    connect(actSetSongRing, &QAction::triggered, this, [this] { SendingRequest(OnSearchRing); });
    connect(actSendSong, &QAction::triggered, this, [this] { SendingRequest(OnSendSong); });
    connect(actClose, &QAction::triggered, this, &QWidget::close);

    tbMain = new QToolBar(this);
    FSearchLabel = new QLabel(tbMain);
    tbMain->addWidget(FSearchLabel);
    edQuickSearch = new QLineEdit(tbMain);
    edQuickSearch->setObjectName(QStringLiteral("edQuickSearch"));
    tbMain->addWidget(edQuickSearch);
    tbMain->addSeparator();
    tbMain->addAction(actSelectAll);
    tbMain->addAction(actSelectNone);
    tbMain->addAction(actSelectHighlight);
    tbMain->addSeparator();
    tbMain->addAction(actAddSelectedSongs);
    layout->addWidget(tbMain);

    tmStartSearch = new QTimer(this);
    tmStartSearch->setSingleShot(true);
    tmStartSearch->setInterval(QuickSearchDelayMs);
    connect(tmStartSearch, &QTimer::timeout, this, [this] { StartSearch(); });
    // Later keys do not put the search off.
    connect(edQuickSearch, &QLineEdit::textEdited, this, [this] {
        // The mode changes with the first key, not when the timer fires, so chart rows leave the
        // list at once. textEdited reports only the user's typing, so text set by the program
        // starts no search.
        SetSongsMode(bsmSearch);
        if (!tmStartSearch->isActive())
            tmStartSearch->start();
    });

    FSplitter = new QSplitter(this);
    treeCatalog = new TUltraStringTree(FSplitter);
    treeCatalog->setObjectName(QStringLiteral("treeCatalog"));
    treeCatalog->SetColumnTitles({QString()});
    treeCatalog->setHeaderHidden(true);
    connect(treeCatalog->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &Current) {
                // FocusNode and BuildCatalog move the current row on the program's behalf.
                // Answering that here would call ShowCatalogNode, which stops the search timer and
                // refills the list, so a typed search would never start.
                if (!FFocusing)
                    ShowCatalogNode(treeCatalog->NodeFromIndex(Current));
            });

    auto *right = new QWidget(FSplitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    pnlSongListInfo = new QLabel(right);
    pnlSongListInfo->setAlignment(Qt::AlignCenter);
    pnlSongListInfo->hide();
    rightLayout->addWidget(pnlSongListInfo);
    treeSongList = new TUltraStringTree(right);
    treeSongList->setObjectName(QStringLiteral("treeSongList"));
    rightLayout->addWidget(treeSongList);
    FSplitter->setStretchFactor(1, 3);
    layout->addWidget(FSplitter, 1);

    // Titled in TranslateTexts.
    treeSongList->SetColumnTitles(QStringList(colCount, QString()));
    treeSongList->SetMainColumn(colTitle);
    treeSongList->SetCheckBoxes(true);
    treeSongList->setRootIsDecorated(false);
    treeSongList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeSongList->setMouseTracking(true);
    // The picture columns are fixed at 24 pixels, room enough for the 16-pixel pictures that
    // LoadImages prepares.
    for (const int column : {colDownload, colRing, colSend}) {
        treeSongList->header()->setSectionResizeMode(column, QHeaderView::Fixed);
        treeSongList->header()->resizeSection(column, 24);
    }
    treeSongList->header()->resizeSection(colId, 40);
    treeSongList->header()->resizeSection(colTitle, 200);
    // The catalogue starts at its own width, the song list with room for
    // every column.
    FSplitter->setSizes({CatalogWidth, SongListWidth()});
    // The focused or selected rows keep the tree's own font colour.
    QPalette palette = treeSongList->palette();
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    treeSongList->setPalette(palette);

    treeSongList->OnGetText = [this](TUltraStringTree *, TUltraTreeNode *Node, int Column, QString &Text) {
        const TMdrBatchDownEngineSongObject *song = SongOf(Node);
        if (!song)
            return;
        switch (Column) {
        // The number is the row's place in the list, counted from 1: the row with index 0 shows
        // "1". It is not stored with the song.
        case colId: Text = QString::number(Node->Index() + 1); break;
        case colTitle: Text = song->Title; break;
        case colArtist: Text = song->Artist; break;
        case colKeyword: Text = song->Keyword; break;
        default: Text.clear();
        }
    };
    treeSongList->OnGetImageIndex = [](TUltraStringTree *, TUltraTreeNode *, int Column, int &Index) {
        // These are slots of ilMediaFormats, which follow the order of MediaFormatPictures; -1
        // means no picture.
        Index = Column == colDownload ? imgDownload
                : Column == colRing   ? imgSongRing
                : Column == colSend   ? imgSendSong
                                      : -1;
    };
    treeSongList->OnGetHint = [this](TUltraStringTree *, TUltraTreeNode *Node, int Column, QString &Hint) {
        const TMdrBatchDownEngineSongObject *song = SongOf(Node);
        if (!song)
            return;
        const char *key = Column == colDownload ? "HintIconDownload"
                          : Column == colRing   ? "HintIconSetSongRing"
                          : Column == colSend   ? "HintIconSendSong"
                                                : nullptr;
        // The two "%s" are filled in order, title first: "A" by "B" reads "A - B". A translation
        // must therefore keep that order.
        if (key)
            Hint = TUltraTextFormat::Format(Translator.GetText(QLatin1String(key)), {song->Title, song->Artist});
    };
    treeSongList->OnGetCursor = [](TUltraStringTree *, TUltraTreeNode *, int Column, Qt::CursorShape &Cursor) {
        // The test is a range, so the picture columns must stay next to each other in the column
        // numbering, with colDownload first and colSend last.
        if (Column >= colDownload && Column <= colSend)
            Cursor = Qt::PointingHandCursor;
    };
    treeSongList->OnChecked = [this](TUltraStringTree *Tree, TUltraTreeNode *Node, int) {
        Tree->clearSelection();
        FocusNode(Tree, Node);
    };
    connect(treeSongList, &QAbstractItemView::clicked, this, [this](const QModelIndex &Index) { SongClicked(Index); });
    // The click on the download picture handed the row over already.
    connect(treeSongList, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &Index) {
        if (Index.column() != colDownload)
            HandOffRow(treeSongList->NodeFromIndex(Index));
    });

    pmSongList = new QMenu(this);
    pmSongList->addAction(actAddSelectedSongs);
    pmSongList->addSeparator();
    pmSongList->addAction(actSelectAll);
    pmSongList->addAction(actSelectNone);
    pmSongList->addAction(actSelectInvert);
    pmSongList->addSeparator();
    pmSongList->addAction(actSetSelectedChecked);
    treeSongList->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area Qt gives this point in the viewport's coordinates, so the viewport maps it
    // to the screen; mapping through the tree itself would be off by the frame and the header.
    connect(treeSongList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { pmSongList->popup(treeSongList->viewport()->mapToGlobal(At)); });
}

// Adds up what the list needs to show its columns without scrolling sideways. As first set, colId,
// colTitle and the three picture columns take 40 + 200 + 3 * 24 = 312 pixels; the remaining
// columns, the frame on both sides and the scroll bar come on top.
int TfmAddDownTasks::SongListWidth() const
{
    const QHeaderView *header = treeSongList->header();
    int columns = 0;
    for (int column = 0; column < colCount; ++column) {
        // A stretched last column is as wide as the list lets it be: it
        // asks for its default width, or its title's.
        const bool stretched = column == colCount - 1 && header->stretchLastSection();
        columns += stretched ? qMax(header->defaultSectionSize(), header->sectionSizeHint(column))
                             : header->sectionSize(column);
    }
    // Room for the vertical scroll bar a long list brings.
    const int scrollBar = treeSongList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, treeSongList);
    return columns + 2 * treeSongList->frameWidth() + scrollBar;
}

// The width is that of the two lists with the splitter handle between them, or of the tool bar
// when that is wider, so long translated labels can widen the window.
QSize TfmAddDownTasks::sizeHint() const
{
    const int lists = CatalogWidth + FSplitter->handleWidth() + SongListWidth();
    return QSize(qMax(lists, tbMain->sizeHint().width()), DefaultHeight);
}

// Name serves both as the object name and as the translator's key, which is how TranslateTexts
// finds the text of an action. The action has no text until then, and it must stay a direct child
// of the window, since only those are looked through.
QAction *TfmAddDownTasks::NewAction(const char *Name, const char *Text)
{
    const QString key = QLatin1String(Name);
    Translator.AddText(key, {QString::fromUtf8(Text)});
    auto *action = new QAction(this);
    action->setObjectName(key);
    return action;
}

void TfmAddDownTasks::TranslateTexts()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    FSearchLabel->setText(Translator.GetText(QStringLiteral("SearchLabel")));
    // Actions without a name have no key in the translator and are left alone.
    for (QAction *action : findChildren<QAction *>(Qt::FindDirectChildrenOnly))
        if (!action->objectName().isEmpty())
            action->setText(Translator.GetText(action->objectName()));
    ShowListInfo();
    const QStringList titles = Translator.GetText(QStringLiteral("SongListHeaderTitles")).split(u'\n');
    // A language file may give fewer titles than there are columns; value then returns an empty
    // string instead of reading past the end.
    for (int column = 0; column < colCount; ++column)
        treeSongList->SetColumnTitle(column, titles.value(column));
    // Both roots are null until BuildCatalog has run, and the constructor translates before that.
    // Their titles are stored in the nodes, so a change of language has to write them anew.
    if (FSpecialsRoot)
        FSpecialsRoot->Texts = QStringList{Translator.GetText(QStringLiteral("NodeTitle_Specials"))};
    if (FSearchRoot)
        FSearchRoot->Texts = QStringList{Translator.GetText(QStringLiteral("NodeTitle_Search"))};
    treeCatalog->viewport()->update();
}

void TfmAddDownTasks::SetListInfo(TListInfo Info, const QString &Detail)
{
    FListInfo = Info;
    FListInfoDetail = Detail;
    ShowListInfo();
}

void TfmAddDownTasks::ShowListInfo()
{
    // The texts of TListInfo, in its order.
    static const char *const Keys[] = {nullptr, "SongListInfo", "NoSongFound", "ListNotFetched", "ListsNotFetched"};
    // liNone has no key: the label keeps its old text and is only hidden below.
    if (const char *key = Keys[FListInfo])
        pnlSongListInfo->setText(TUltraTextFormat::Format(Translator.GetText(QLatin1String(key)), {FListInfoDetail}));
    pnlSongListInfo->setVisible(FListInfo != liNone);
}

void TfmAddDownTasks::ShowNoListInfo()
{
    // An address says more than the list's title: the user sees which site
    // was not reached.
    QStringList urls;
    for (const TMdrBatchDownEnginesManager::TFetchFailure &failure : FBatchDownMan->FetchFailures())
        if (!urls.contains(failure.Url))
            urls.append(failure.Url);
    constexpr int MaxShown = 5;
    // Several lists may fail at the same site, so the addresses were gathered without repeats.
    // With eight different ones the label shows the first five and then "…"; with exactly five
    // there is no "…".
    if (urls.size() > MaxShown) {
        urls = urls.mid(0, MaxShown);
        urls.append(QStringLiteral("…"));
    }
    if (!urls.isEmpty())
        SetListInfo(liListsNotFetched, urls.join(u'\n'));
    else
        SetListInfo(FBatchDownMan->SongsUpdating() ? liDownloading : liNone);
}

void TfmAddDownTasks::LoadImages()
{
    ilMediaFormats = TUltraMaskedImageList(16, 16);
    for (const char *name : MediaFormatPictures) {
        // The slot is the picture's index in MediaFormatPictures, for example 6 for SendSong.bmp
        // and 10 for Download16.bmp. Each pass must therefore add exactly one picture: a missing
        // file adds an empty one, and a strip that adds three is cut back to slot + 1.
        const int slot = ilMediaFormats.Count();
        const QString file = GetResourceFile(QStringLiteral("Images/") + QLatin1String(name));
        if (TUltraGraphicUtils::AddImageFileToImageList(ilMediaFormats, file) < 0) {
            // A missing picture keeps its slot, empty, so the later ones
            // stay on their columns.
            QImage empty(ilMediaFormats.Width(), ilMediaFormats.Height(), QImage::Format_ARGB32);
            empty.fill(Qt::transparent);
            ilMediaFormats.Add(empty, QImage());
        }
        // A strip gives one picture only.
        while (ilMediaFormats.Count() > slot + 1)
            ilMediaFormats.Delete(ilMediaFormats.Count() - 1);
    }
}

void TfmAddDownTasks::LoadEngines(bool Force)
{
    // Set before StartUpdate so that no refresh the update asks for is missed.
    FBatchDownMan->OnRefreshGUI = [this](TMdrBatchDownEnginesManager *) { FullRefresh(); };
    FBatchDownMan->StartUpdate(Force);
    // Nothing chosen yet: the lists are on their way.
    if (!FShownNode)
        SetListInfo(liDownloading);
}

void TfmAddDownTasks::SetProgramsFolder(const QString &Folder)
{
    FHandOff = std::make_unique<TMdrKeywordHandOff>(Folder);
}

// Only for nodes of the catalogue, whose data are TMdrCatalogNodeData. Song rows store a
// TUltraItemObject pointer instead and must go through SongOf, because the cast from void cannot
// tell the two apart.
TMdrCatalogNodeData *TfmAddDownTasks::DataOf(TUltraTreeNode *Node) const
{
    return Node ? static_cast<TMdrCatalogNodeData *>(Node->Data) : nullptr;
}

const TMdrBatchDownEngineSongObject *TfmAddDownTasks::SongOf(TUltraTreeNode *Node) const
{
    if (!Node || !Node->Data)
        return nullptr;
    // Rows say what they hold: a refresh may put songs in while the mode
    // still reads search.
    const auto *item = static_cast<const TUltraItemObject *>(Node->Data);
    if (const auto *hit = dynamic_cast<const TMdrBatchDownEnginesSearchItem *>(item))
        return hit->SongItem;
    return dynamic_cast<const TMdrBatchDownEngineSongObject *>(item);
}

void TfmAddDownTasks::BuildCatalog()
{
    // Keeps the changes of the current row that clearing and filling may cause from reaching
    // ShowCatalogNode while the nodes are only half built.
    FFocusing = true;
    treeCatalog->Clear();
    // Freed only after the tree is cleared, since the nodes point at these records. FShownNode
    // pointed at one of the old nodes and is reset for the same reason.
    FCatalogData.clear();
    FShownNode = nullptr;
    auto add = [this](TUltraTreeNode *Parent, const QString &Text, TMdrCatalogNodeData Data) {
        // Each record is allocated on its own, so its address stays valid for the node when the
        // vector grows.
        FCatalogData.push_back(std::make_unique<TMdrCatalogNodeData>(Data));
        TUltraTreeNode *node = treeCatalog->AddChild(Parent, FCatalogData.back().get());
        node->Texts = QStringList{Text};
        return node;
    };
    const TMdrBatchDownEngineItem *engines = FBatchDownMan->EngineItems();
    FEngineRoot = nullptr;
    for (int i = 0; i < engines->Count(); ++i) {
        TMdrBatchDownEngineItem *engine = engines->GetItem(i);
        TUltraTreeNode *root = add(nullptr, engine->Title, {engine, nullptr, nullptr});
        if (!FEngineRoot)
            FEngineRoot = root;
        const TMdrBatchDownEngineSongList *lists = engine->SongListItems();
        for (int j = 0; j < lists->Count(); ++j)
            add(root, lists->GetItem(j)->Title, {engine, lists->GetItem(j), nullptr});
        if (lists->Count() > 0)
            treeCatalog->expand(treeCatalog->IndexOf(root));
    }
    FSpecialsRoot = add(nullptr, Translator.GetText(QStringLiteral("NodeTitle_Specials")), {});
    const TMdrBatchDownSpecialItem *specials = FBatchDownMan->Specials();
    for (int i = 0; i < specials->Count(); ++i)
        add(FSpecialsRoot, specials->GetItem(i)->Title, {nullptr, nullptr, specials->GetItem(i)});
    if (specials->Count() > 0)
        treeCatalog->expand(treeCatalog->IndexOf(FSpecialsRoot));
    // The catalogue now has one root for each engine and two more, for the specials and the
    // search. PartialRefresh counts on this number.
    FSearchRoot = add(nullptr, Translator.GetText(QStringLiteral("NodeTitle_Search")), {});
    FFocusing = false;
}

void TfmAddDownTasks::FullRefresh()
{
    // The lists were replaced: no row may point into the old ones.
    treeSongList->Clear();
    BuildCatalog();
    // SetSongsMode returns at once when the mode is already right and then clears nothing, which
    // is why the song list is cleared separately above.
    SetSongsMode(bsmBillboardSongList);
    treeCatalog->scrollToTop();
    ChooseFirstSongList();
    if (!FShownNode)
        ShowNoListInfo();
}

void TfmAddDownTasks::PartialRefresh()
{
    // The lists in place did not change; a list chosen while empty may be
    // shown again once the refresh has songs.
    if (treeCatalog->RootNodeCount() != FBatchDownMan->EngineItems()->Count() + 2)
        BuildCatalog();
    // A list that already has rows is left as it is, so the user does not lose it to a refresh in
    // the background.
    if (treeSongList->RootNodeCount() == 0)
        ChooseFirstSongList();
}

void TfmAddDownTasks::ChooseFirstSongList()
{
    // Only the first engine is asked. When it has no list, nothing is chosen and FShownNode stays
    // as it was, which after BuildCatalog is null and makes FullRefresh show the reason.
    TUltraTreeNode *child = FEngineRoot ? FEngineRoot->Child(0) : nullptr;
    if (!child)
        return;
    // FocusNode keeps the tree's change of row from being answered, so the list has to be shown by
    // a call of its own.
    FocusNode(treeCatalog, child);
    ShowCatalogNode(child);
}

void TfmAddDownTasks::FocusNode(TUltraStringTree *Tree, TUltraTreeNode *Node)
{
    // The earlier value is put back instead of false, so a call made while FFocusing is already
    // set does not end the outer guard.
    const bool focusing = FFocusing;
    FFocusing = true;
    const QModelIndex index = Tree->IndexOf(Node, Tree->MainColumn());
    Tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Tree->scrollTo(index);
    FFocusing = focusing;
}

void TfmAddDownTasks::SetSongsMode(TMdrBillboardSongsMode Value)
{
    if (Value == FSongsMode)
        return;
    FSongsMode = Value;
    // Rows of the other mode point at other things.
    treeSongList->Clear();
    // Focusing the search root here does not show that node, because FocusNode suppresses the
    // answer, so a search that is waiting on the timer survives. On the way back the focus moves
    // only if it still sits on the search root; a node the user clicked keeps it.
    if (Value == bsmSearch) {
        SetListInfo(liNone);
        if (FSearchRoot && treeCatalog->FocusedNode() != FSearchRoot)
            FocusNode(treeCatalog, FSearchRoot);
    } else if (treeCatalog->FocusedNode() == FSearchRoot && FSearchRoot && FEngineRoot) {
        FocusNode(treeCatalog, FEngineRoot);
    }
}

void TfmAddDownTasks::ShowCatalogNode(TUltraTreeNode *Node)
{
    // A search still waiting on the timer would soon replace the list the user has just chosen.
    tmStartSearch->stop();
    FShownNode = Node;
    if (!Node)
        return;
    if (Node == FSearchRoot) {
        // Cleared by hand because SetSongsMode does nothing when the mode is already search.
        // SearchRefresh then shows the hits the manager still holds, without searching again.
        treeSongList->Clear();
        SetSongsMode(bsmSearch);
        SetListInfo(liNone);
        SearchRefresh();
        return;
    }
    TMdrCatalogNodeData *data = DataOf(Node);
    if (data && data->SpecialItem) {
        treeSongList->Clear();
        SetSongsMode(bsmBillboardSongList);
        // Keywords once taken over stay with the special, so only the first choice, or one after a
        // failed load, has to wait for a loader.
        if (data->SpecialItem->Keywords()->Count() == 0)
            LoadSpecialKeywords(data->SpecialItem);
        else
            ShowSpecialRows(data->SpecialItem);
        return;
    }
    SetSongsMode(bsmBillboardSongList);
    treeSongList->Clear();
    SetListInfo(liNone);
    if (data && data->SongList) {
        // This text is also the key for FetchFailureOf below: an engine "X" with a list "Top"
        // gives "X - Top". Both titles go into one arg call, so a "%2" inside the first title is
        // not taken for a place to fill.
        Catalog = QStringLiteral("%1 - %2").arg(data->EngineItem->Title, data->SongList->Title);
        const TMdrBatchDownEngineSongItem *songs = data->SongList->SongItems();
        ShowSongRows(songs->Count());
        for (int i = 0; i < songs->Count(); ++i)
            treeSongList->RootNode()->Child(i)->Data = static_cast<TUltraItemObject *>(songs->GetItem(i));
        // An empty list is explained by a failed fetch first, then by an update still running;
        // with neither it just stays empty. Nodes without a list, such as an engine's own title,
        // end up with no rows and no message.
        if (songs->Count() == 0) {
            if (const auto *failure = FBatchDownMan->FetchFailureOf(Catalog))
                SetListInfo(liListNotFetched, failure->Url);
            else if (FBatchDownMan->SongsUpdating())
                SetListInfo(liDownloading);
        }
    }
}

void TfmAddDownTasks::ShowSongRows(int Count)
{
    treeSongList->SetRootNodeCount(Count);
}

void TfmAddDownTasks::ShowSpecialRows(TMdrBatchDownSpecialItem *Special)
{
    const TMdrBatchDownEngineSongObject *keywords = Special->Keywords();
    // Clearing first makes fresh rows, so nothing that belonged to the rows shown before stays on
    // them.
    treeSongList->Clear();
    ShowSongRows(keywords->Count());
    for (int i = 0; i < keywords->Count(); ++i)
        treeSongList->RootNode()->Child(i)->Data = static_cast<TUltraItemObject *>(keywords->GetItem(i));
    // Neither its file nor its page gave keywords.
    if (keywords->Count() == 0 && !Special->Url.isEmpty())
        SetListInfo(liListNotFetched, Special->Url);
    else
        SetListInfo(liNone);
}

void TfmAddDownTasks::LoadSpecialKeywords(TMdrBatchDownSpecialItem *Special)
{
    SetListInfo(liDownloading);
    // Chosen again while its page loads (a refresh of the lists chooses the
    // first node anew): that load shows it.
    if (std::ranges::find(FSpecialsLoading, Special) != FSpecialsLoading.end())
        return;
    // Added here and erased in the queued call, both in the window's thread, so the list needs no
    // lock.
    FSpecialsLoading.push_back(Special);
    // Loaded into a copy on a worker, then taken over here.
    auto copy = std::make_shared<TMdrBatchDownSpecialItem>();
    copy->Assign(*Special);
    FSpecialLoaders.emplace_back([this, copy, Special] {
        THttpCancelScope cancel(&FClosing, &FCutter);
        // The page is fetched only when the file gives nothing.
        if (!copy->LoadKeywordsFromFile())
            copy->LoadKeywordsFromWeb();
        // Runs the rest in the window's thread, the only place where the trees and the manager's
        // lists may be touched.
        QMetaObject::invokeMethod(
            this,
            [this, copy, Special] {
                std::erase(FSpecialsLoading, Special);
                const TMdrBatchDownSpecialItem *specials = FBatchDownMan->Specials();
                // The specials may have been loaded anew in the meantime, so Special is only
                // compared by address until it is found among the present ones; only then may it
                // be used.
                bool known = false;
                for (int i = 0; i < specials->Count() && !known; ++i)
                    known = specials->GetItem(i) == Special;
                if (!known)
                    return;
                // An empty result is not taken over. ShowSpecialRows then finds no keywords and
                // reports the address, and choosing the special again tries once more.
                if (copy->Keywords()->Count() > 0)
                    Special->AdoptKeywords(*copy);
                // The user may have moved to another node; the keywords are kept, but the rows on
                // screen are left alone.
                TMdrCatalogNodeData *shown = DataOf(FShownNode);
                if (shown && shown->SpecialItem == Special)
                    ShowSpecialRows(Special);
            },
            Qt::QueuedConnection);
    });
}

void TfmAddDownTasks::StartSearch()
{
    tmStartSearch->stop();
    // The handlers are set before the search starts. The text is read only now, so it includes
    // what was typed after the key that started the timer.
    FBatchDownMan->OnFindSong = [this](TMdrBatchDownEnginesManager *) { SearchRefresh(); };
    FBatchDownMan->OnSearchDone = [this](TMdrBatchDownEnginesManager *) { SearchDone(); };
    FBatchDownMan->OnSearchBreak = nullptr;
    FBatchDownMan->SearchKeyword(edQuickSearch->text());
}

void TfmAddDownTasks::SearchDone()
{
    // Must be set before the refresh, which reads it to decide whether an empty result is final.
    FSearchEnded = true;
    SearchRefresh();
}

void TfmAddDownTasks::SearchRefresh()
{
    // Hits may still arrive after the user has gone back to a chart. They stay in the manager and
    // appear when the search node is chosen again.
    if (FSongsMode != bsmSearch)
        return;
    const TMdrBatchDownEnginesSearchItem *results = FBatchDownMan->SearchResults();
    treeSongList->SetRootNodeCount(results->Count());
    for (int i = 0; i < results->Count(); ++i) {
        TUltraTreeNode *node = treeSongList->RootNode()->Child(i);
        // All rows are bound to the results again at each call, not just the new ones, so a row
        // cannot keep a pointer from an earlier state of the results.
        node->Data = static_cast<TUltraItemObject *>(results->GetItem(i));
        treeSongList->InvalidateNode(node);
    }
    if (FSearchEnded && results->Count() == 0 && !FBatchDownMan->Keyword().isEmpty())
        SetListInfo(liNoSongFound, FBatchDownMan->Keyword());
    else
        SetListInfo(liNone);
}

void TfmAddDownTasks::SetAllChecks(TCheckChange How)
{
    treeSongList->clearSelection();
    // For ccAll the comparison gives true and for ccNone false, while ccInvert turns each row's
    // own state around.
    for (TUltraTreeNode *node = treeSongList->GetFirst(); node; node = treeSongList->GetNext(node))
        treeSongList->SetChecked(node, How == ccInvert ? !node->Checked() : How == ccAll);
}

void TfmAddDownTasks::AddSelectedSongs()
{
    TUltraWaitCursor wait;
    const std::vector<TUltraTreeNode *> checked = treeSongList->CheckedNodes();
    // Goes through the checked rows from the back: nodes listed as 1, 4, 6 are handed on as 6, 4,
    // 1. Rows without a song or keyword are passed over, but lose their tick below like the
    // others.
    for (auto it = checked.rbegin(); it != checked.rend(); ++it) {
        const TMdrBatchDownEngineSongObject *song = SongOf(*it);
        if (!song || song->Keyword.isEmpty())
            continue;
        // The handler receives only the window, so the keyword must be in place before the call.
        // HandOffKeyword reads it from here.
        AddSongKeyword = song->Keyword;
        if (OnAddSong)
            OnAddSong(this);
    }
    // Called once after the last song rather than for each, and also when no row was checked.
    if (OnRefreshDownloadTask)
        OnRefreshDownloadTask(this);
    for (TUltraTreeNode *node : checked)
        treeSongList->SetChecked(node, false);
}

void TfmAddDownTasks::HandOffRow(TUltraTreeNode *Node)
{
    if (!Node)
        return;
    // AddSelectedSongs works from the ticks, so the others are removed first and this row alone is
    // handed on. Ticks the user had set before are lost.
    for (TUltraTreeNode *node : treeSongList->CheckedNodes())
        treeSongList->SetChecked(node, false);
    FocusNode(treeSongList, Node);
    treeSongList->SetChecked(Node, true);
    AddSelectedSongs();
}

void TfmAddDownTasks::SongClicked(const QModelIndex &Index)
{
    // The download column passes its own row, while the other two only trigger actions that work
    // on the focused row. That fits because the click has already made this row the current one.
    if (Index.column() == colDownload)
        HandOffRow(treeSongList->NodeFromIndex(Index));
    else if (Index.column() == colRing)
        actSetSongRing->trigger();
    else if (Index.column() == colSend)
        actSendSong->trigger();
}

void TfmAddDownTasks::SendingRequest(const TNotifyEvent &Event)
{
    const TMdrBatchDownEngineSongObject *song = SongOf(treeSongList->FocusedNode());
    if (!song)
        return;
    // Stored before the event, because the handler gets only the window and reads the song from
    // it. A row without a song raises no event.
    SendingSongTitle = song->Title;
    SendingArtistTitle.clear();
    if (Event)
        Event(this);
}

// Works on whatever AddSongKeyword holds, so called from an OnAddSong handler it takes the song
// being handed on. Before the first one the keyword is empty and nothing is added.
void TfmAddDownTasks::HandOffKeyword()
{
    if (!AddSongKeyword.isEmpty())
        FHandOff->Add(AddSongKeyword);
}

void TfmAddDownTasks::closeEvent(QCloseEvent *Event)
{
    // A closed window may live on, and the timer would still start a search for it. A search
    // already running is stopped only in the destructor.
    tmStartSearch->stop();
    QWidget::closeEvent(Event);
}
