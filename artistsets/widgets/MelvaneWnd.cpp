/*
 * Shows one loaded artist set as a strip of covers above a tree of sets and songs, and passes its
 * albums and song keywords on for download. A load runs ClearSet, then ReadFile, then
 * RefreshViews, which rebuilds both views from the items FModule owns. Set i is thumbnail i and
 * also top-level row i, and the two click handlers use that shared number to keep the selections
 * in step. Tree rows hold bare pointers into the module, so they have to be cleared before the
 * items they point at go away. DownloadAll works from the module's items and reports through the
 * callbacks that are set.
 */
#include "artistsets/widgets/MelvaneWnd.h"

#include "artistsets/MelvaneItems.h"
#include "controls/GlobalResource.h"
#include "controls/UltraStringTree.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "foundation/widgets/UltraWaitCursor.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// The order here is the column order of the tree: GetNodeText answers columns 0, 1 and 2 with
// title, artist and keyword, so a key added or moved here needs the same change there.
const QStringList &columnKeys()
{
    static const QStringList keys = {QStringLiteral("ColumnTitle"), QStringLiteral("ColumnArtist"),
                                     QStringLiteral("ColumnKeyword")};
    return keys;
}

} // namespace

TfmMelvane::TfmMelvane(QWidget *parent)
    : QDialog(parent)
    , Translator(QStringLiteral("fmMelvane"), GlobalLangDispatcher())
    , FModule(std::make_unique<TMdrMelvaneModule>())
    , FThumbnails(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("fmMelvane"));
    Translator.AddTexts({
        {"Caption", "Melvane", "Melvane"},
        {"Album", "Album", "张专辑"},
        {"Song", "Song", "首歌曲"},
        {"Download", "Download", "下载"},
        {"Cancel", "Cancel", "取消"},
        {"ColumnTitle", "Title", "标题"},
        {"ColumnArtist", "Artist", "歌手"},
        {"ColumnKeyword", "Keyword", "关键字"},
        {"AlbumPrefixTag", "Album:", "专辑："},
    });

    pnlVaneTitle = new QWidget(this);
    pnlVaneTitle->setObjectName(QStringLiteral("pnlVaneTitle"));
    pnlVaneTitle->setFixedHeight(45);
    edVaneTitle = new QLineEdit(pnlVaneTitle);
    edVaneTitle->setObjectName(QStringLiteral("edVaneTitle"));
    edVaneTitle->setReadOnly(true);
    lbAlbumCount = new QLabel(pnlVaneTitle);
    lbAlbumCount->setObjectName(QStringLiteral("lbAlbumCount"));
    lbAlbumLabel = new QLabel(pnlVaneTitle);
    lbSongCount = new QLabel(pnlVaneTitle);
    lbSongCount->setObjectName(QStringLiteral("lbSongCount"));
    lbSongLabel = new QLabel(pnlVaneTitle);
    auto *titleRow = new QHBoxLayout(pnlVaneTitle);
    titleRow->addWidget(edVaneTitle, 1);
    titleRow->addWidget(lbAlbumCount);
    titleRow->addWidget(lbAlbumLabel);
    titleRow->addWidget(lbSongCount);
    titleRow->addWidget(lbSongLabel);

    imgPlayPanelBkgnd = new QLabel(this);
    imgPlayPanelBkgnd->setObjectName(QStringLiteral("imgPlayPanelBkgnd"));
    imgPlayPanelBkgnd->setFixedHeight(80);
    imgPlayPanelBkgnd->hide();

    tlAlbums = new QListView(this);
    tlAlbums->setObjectName(QStringLiteral("tlAlbums"));
    tlAlbums->setViewMode(QListView::IconMode);
    tlAlbums->setFlow(QListView::LeftToRight);
    tlAlbums->setWrapping(false);
    tlAlbums->setMovement(QListView::Static);
    tlAlbums->setIconSize(QSize(ThumbnailSize, ThumbnailSize));
    tlAlbums->setFixedHeight(116);
    tlAlbums->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlAlbums->setModel(FThumbnails);

    treeAlbumList = new TUltraStringTree(this);
    treeAlbumList->setObjectName(QStringLiteral("treeAlbumList"));
    // Three titles, empty until Translate fills them, come before the resizeSection calls below
    // because a header can only size sections it already has.
    treeAlbumList->SetColumnTitles({QString(), QString(), QString()});
    treeAlbumList->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeAlbumList->setUniformRowHeights(true);
    treeAlbumList->header()->resizeSection(0, 270);
    treeAlbumList->header()->resizeSection(1, 100);
    treeAlbumList->header()->resizeSection(2, 120);
    // Rows are added without any text; the tree asks for it here, and GetNodeText reads it from
    // the item behind the row.
    treeAlbumList->OnGetText = [this](TUltraStringTree *, TUltraTreeNode *node, int column, QString &text) {
        GetNodeText(node, column, text);
    };

    pnlFunc = new QWidget(this);
    pnlFunc->setObjectName(QStringLiteral("pnlFunc"));
    pnlFunc->setFixedHeight(40);
    btnOk = new QPushButton(pnlFunc);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(pnlFunc);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout(pnlFunc);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlVaneTitle);
    layout->addWidget(imgPlayPanelBkgnd);
    layout->addWidget(tlAlbums);
    layout->addWidget(treeAlbumList, 1);
    layout->addWidget(pnlFunc);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Both views report clicks of the mouse only, so when one handler moves the current row of the
    // other view, the other handler does not run and the two cannot call each other in a circle.
    connect(treeAlbumList, &QAbstractItemView::clicked, this, [this] { treeAlbumListClick(); });
    connect(tlAlbums, &QAbstractItemView::clicked, this, [this] { tlAlbumsClick(); });

    // An empty set item, so that the window shows something before a file.
    FModule->Items()->NewItem();
    resize(492, 366);
    // Translate touches the labels, the buttons and the tree, so it is hooked up and first run
    // only after they all exist.
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

// FModule is a member and is destroyed before the QDialog base deletes the child widgets, so the
// tree outlives the items. Clearing it here leaves no row with a pointer to a deleted item.
TfmMelvane::~TfmMelvane()
{
    // The tree's rows point into the set.
    treeAlbumList->Clear();
}

void TfmMelvane::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    lbAlbumLabel->setText(Translator.GetText(QStringLiteral("Album")));
    lbSongLabel->setText(Translator.GetText(QStringLiteral("Song")));
    btnOk->setText(Translator.GetText(QStringLiteral("Download")));
    btnCancel->setText(Translator.GetText(QStringLiteral("Cancel")));
    QStringList titles;
    for (const QString &key : columnKeys())
        titles << Translator.GetText(key);
    // The column titles go through the global resource object when there is one, and straight to
    // the tree otherwise, so the window also works without it.
    if (TfmGlobalResource *resource = GlobalResource())
        resource->SetTreeColumnTitles(treeAlbumList, titles);
    else
        treeAlbumList->SetColumnTitles(titles);
    // The album prefix in the set rows comes from GetNodeText at paint time, so a change of
    // language needs a repaint to show there.
    treeAlbumList->viewport()->update();
}

// The tree is emptied before the items, since its rows point at them.
void TfmMelvane::ClearSet()
{
    treeAlbumList->Clear();
    FThumbnails->clear();
    // The qualified name calls the Clear of TUltraItemObject itself, even if the item class
    // overrides it.
    FModule->Items()->TUltraItemObject::Clear();
    lbAlbumCount->clear();
    lbSongCount->clear();
}

// A missing or empty file name returns before the load, with LoadError empty and the views as they
// were. Once a load is tried, the views are refreshed whether it worked or not, so they always
// match what the module now holds and no row keeps a pointer from before.
bool TfmMelvane::ReadFile(const QString &fileName)
{
    FLoadError.clear();
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    const bool read = FModule->LoadFromFile(fileName);
    FLoadError = FModule->LoadError();
    RefreshViews();
    return read;
}

// The old set is dropped first, so a failed read cannot leave it on show. The window opens only
// after a successful read; on failure the method returns without a modal loop.
bool TfmMelvane::ExecuteFile(const QString &fileName)
{
    ClearSet();
    pnlFunc->show();
    resize(500, 400);
    if (!ReadFile(fileName))
        return false;
    return exec() == QDialog::Accepted;
}

bool TfmMelvane::LoadFile(const QString &fileName)
{
    ClearSet();
    pnlFunc->hide();
    return ReadFile(fileName);
}

// Rebuilds both views from the module. The old rows are removed first, because they may point at
// items a load has replaced.
void TfmMelvane::RefreshViews()
{
    edVaneTitle->clear();
    treeAlbumList->Clear();
    FThumbnails->clear();
    edVaneTitle->setText(FModule->ArtistName);
    FPlayPanelPicture = FModule->PlayPanelBkgndPicture;
    imgPlayPanelBkgnd->setPixmap(FPlayPanelPicture.isNull() ? QPixmap() : QPixmap::fromImage(FPlayPanelPicture));

    const TMdrMelvaneItem *items = FModule->Items();
    for (int i = 0; i < items->Count(); ++i) {
        TMdrMelvaneItem *set = items->GetMelvaneItem(i);
        TUltraTreeNode *row = treeAlbumList->AddChild(treeAlbumList->RootNode(), set);
        // A thumbnail is appended for every set, with or without a cover, to keep positions equal.
        // With three sets of which the second has no cover, the strip has rows 0, 1 and 2, and row
        // 1 is blank; left out, a click on the third cover would select the second set.
        auto *thumbnail = new QStandardItem;
        const TMdrMelvaneAlbumDataItem *album = set->FirstAlbum();
        if (album && !album->CoverPhoto.isNull()) {
            thumbnail->setText(album->AlbumTitle);
            // The whole cover stretched into the square.
            thumbnail->setIcon(QPixmap::fromImage(album->CoverPhoto.scaled(
                ThumbnailSize, ThumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        }
        FThumbnails->appendRow(thumbnail);
        // Only the first album's songs become child rows, while DownloadAll goes through all
        // catalogs and albums. A set without an album gets a row with no children.
        if (album)
            for (int j = 0; j < album->SongItems()->Count(); ++j)
                treeAlbumList->AddChild(row, album->SongItems()->GetSongItem(j));
    }
    lbAlbumCount->setText(QString::number(items->Count()));
    lbSongCount->setText(QString::number(FModule->SongCount()));
}

// The tree has two levels, sets under the root and songs under sets. GetNodeText relies on this
// test to know which type Data points at.
bool TfmMelvane::IsSetRow(const TUltraTreeNode *node) const
{
    return node && node->Parent() == treeAlbumList->RootNode();
}

void TfmMelvane::GetNodeText(TUltraTreeNode *node, int column, QString &text) const
{
    text.clear();
    if (!node || !node->Data)
        return;
    if (IsSetRow(node)) {
        if (column == 0)
            text = Translator.GetText(QStringLiteral("AlbumPrefixTag"))
                   + static_cast<const TMdrMelvaneItem *>(node->Data)->VaneCenter()->VaneName;
        return;
    }
    // The cast is unchecked: what is not a set row must carry a song, as RefreshViews adds them.
    // Another kind of row would need its own test before this line.
    const auto *song = static_cast<const TMdrMelvaneSongDataItem *>(node->Data);
    switch (column) {
    case 0: text = song->SongName; break;
    case 1: text = song->ArtistName; break;
    case 2: text = song->Keyword; break;
    default: break;
    }
}

void TfmMelvane::SelectThumbnail(int index)
{
    // Both counts matter. The constructor adds a set item without filling the strip, so index 0
    // can be valid for the module while there is no thumbnail row yet.
    if (index < 0 || index >= FModule->Items()->Count() || index >= FThumbnails->rowCount())
        return;
    const QModelIndex thumbnail = FThumbnails->index(index, 0);
    tlAlbums->setCurrentIndex(thumbnail);
    tlAlbums->selectionModel()->select(thumbnail, QItemSelectionModel::ClearAndSelect);
    tlAlbums->viewport()->update();
}

void TfmMelvane::treeAlbumListClick()
{
    TUltraTreeNode *node = treeAlbumList->FocusedNode();
    if (!node)
        return;
    // A song row stands for its set: a click on any song below the second set selects thumbnail 1.
    SelectThumbnail(IsSetRow(node) ? node->Index() : node->Parent()->Index());
}

void TfmMelvane::tlAlbumsClick()
{
    // The row is -1 when the view has no current index.
    const int n = tlAlbums->currentIndex().row();
    if (n < 0)
        return;
    TUltraTreeNode *row = treeAlbumList->RootNode()->Child(n);
    if (!row)
        return;
    const QModelIndex index = treeAlbumList->IndexOf(row);
    treeAlbumList->setCurrentIndex(index);
    treeAlbumList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    treeAlbumList->expand(index);
}

// A song "Blue" by "Ann" without a keyword of its own gives "Blue+Ann", and just "Blue" without an
// artist. A null song gives an empty string, which DownloadAll skips.
QString TfmMelvane::GetSearchKeyword(const TMdrMelvaneSongDataItem *song)
{
    if (!song)
        return QString();
    if (!song->Keyword.isEmpty())
        return song->Keyword;
    QString keyword = song->SongName;
    if (!song->ArtistName.isEmpty())
        keyword += u'+' + song->ArtistName;
    return keyword;
}

// Before the clean-up, "Hits" and "Jazz" give "Hits - Jazz"; if either is empty the other stands
// alone, without the dash.
QString TfmMelvane::AlbumFolderName(const QString &moduleName, const QString &albumTitle)
{
    QString name = moduleName;
    if (!albumTitle.isEmpty()) {
        if (!name.isEmpty())
            name += QStringLiteral(" - ");
        name += albumTitle;
    }
    // One folder name, whatever the set calls its albums.
    return TUltraSysUtils::PathComponent(TUltraText::NormalizeText(name, u' '));
}

bool TfmMelvane::DownloadAll()
{
    TMdrMelvaneItem *items = FModule->Items();
    if (items->Count() == 0)
        return false;
    TUltraWaitCursor hourglass;
    // Without media settings there is no target folder: the path stays empty and no folder is
    // created, but the albums and keywords are still handed on.
    const TMdrMediaSetDownload *settings = MediaSettings ? MediaSettings->DownloadSetting : nullptr;
    const QString folder =
        settings ? TUltraSysUtils::AddBackslash(platform::fromStoredPath(settings->GetDownloadTargetFolder()))
                 : QString();
    for (int i = items->Count() - 1; i >= 0; --i) {
        TMdrMelvaneCatalogItem *catalogs = items->GetMelvaneItem(i)->VaneCenter()->Catalogs();
        for (int c = catalogs->Count() - 1; c >= 0; --c) {
            TMdrMelvaneAlbumDataItem *albums = catalogs->GetCatalogItem(c)->AlbumItems();
            for (int a = albums->Count() - 1; a >= 0; --a) {
                TMdrMelvaneAlbumDataItem *album = albums->GetAlbumItem(a);
                const QString name = AlbumFolderName(FModule->ModuleName, album->AlbumTitle);
                if (!folder.isEmpty())
                    TUltraSysUtils::ForceFolderPath(folder);
                // This changes the loaded set itself, and comes before SaveToFolder and OnAddAlbum
                // so that both get an album with its author filled in.
                if (album->AuthorTitle.isEmpty())
                    album->AuthorTitle = FModule->ModuleName;
                album->SaveToFolder(folder, name);
                if (OnAddAlbum)
                    OnAddAlbum(album);
                TMdrMelvaneSongDataItem *songs = album->SongItems();
                for (int s = songs->Count() - 1; s >= 0; --s) {
                    // The album's folder name goes along with each keyword, so the receiver can
                    // tell which album a song belongs to.
                    const QString keyword = GetSearchKeyword(songs->GetSongItem(s));
                    if (!keyword.isEmpty() && OnExternalSearch)
                        OnExternalSearch(this, keyword, name, false, katSearch, false, pirmKeySongArtist);
                }
            }
        }
    }
    if (settings && settings->AutoUsePlayPlayPanelBkgndOfMelvane && OnUpdatePlayPanelBkgnd)
        OnUpdatePlayPanelBkgnd(this, FModule->ModuleName, FModule->PlayPanelBkgndPicture, FModule->PPBkgndFixLeft,
                               FModule->PPBkgndFixRight);
    return true;
}
