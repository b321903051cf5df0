/*
 * Shows an album from a web page for editing before its download, with a second dialog to correct
 * keywords. EditAlbum keeps the caller's album in FAlbum, fills the window from it, and when
 * accepted writes the checked keywords back into it. The song tree and FKeywords run side by side,
 * row i to entry i, and an edit has to change both. DeleteKeywordBrackets collects the checked
 * songs, lets the user correct the shortened keywords in TfmKeywordFixResult, and refills the tree
 * with the result.
 */
#include "artistsets/widgets/ZhangMenAlbumViewWnd.h"

#include "artistsets/MusicExporter.h"
#include "controls/UltraStringTree.h"
#include "foundation/UltraShell.h"
#include "foundation/widgets/UltraWindowPlace.h"

#include <QCursor>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The row is made without a parent; the layout the caller adds it to takes it over. Ok becomes the
// default button, so Enter accepts the dialog.
QHBoxLayout *buttonRow(QPushButton *Ok, QPushButton *Cancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(Ok);
    row->addWidget(Cancel);
    Ok->setDefault(true);
    return row;
}

} // namespace

// ---------------------------------------------------------------- keyword fix

TfmKeywordFixResult::TfmKeywordFixResult(QWidget *parent)
    : TUltraKeptDialog(parent)
    , Translator(QStringLiteral("fmKeywordFixResult"), GlobalLangDispatcher())
{
    // Callers fill OldKeywords and NewKeywords, run Execute and, if it returns true, read the
    // corrected list from NewKeywords.
    setObjectName(QStringLiteral("fmKeywordFixResult"));
    Translator.AddTexts({
        {"Caption", "Keyword Fix", "关键字修正结果"},
        {"OldKeyword", "Old Keyword", "旧关键字"},
        {"NewKeyword", "New Keyword", "新关键字"},
        {"Ok", "&Ok", "确定"},
        {"Cancel", "&Cancel", "取消"},
    });
    treeKeywords = new TUltraStringTree(this);
    treeKeywords->setObjectName(QStringLiteral("treeKeywords"));
    // Only the new keyword can be edited; the old one stays for comparison.
    treeKeywords->OnEditing = [](TUltraStringTree *, TUltraTreeNode *, int Column, bool &Allowed) {
        Allowed = Column == 1;
    };
    // Execute adds one row per old keyword in list order, so the row's index is also its place in
    // NewKeywords. The text goes into both: the row is what the user sees, the list is what the
    // caller reads.
    treeKeywords->OnNewText = [this](TUltraStringTree *Tree, TUltraTreeNode *Node, int Column, const QString &Text) {
        if (Column != 1 || Node->Index() >= NewKeywords.size())
            return;
        Node->Texts[1] = Text;
        NewKeywords[Node->Index()] = Text;
        Tree->InvalidateNode(Node);
    };
    btnOk = new QPushButton(this);
    btnCancel = new QPushButton(this);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(treeKeywords);
    layout->addLayout(buttonRow(btnOk, btnCancel));
    resize(480, 360);
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

void TfmKeywordFixResult::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    treeKeywords->SetColumnTitles(
        {Translator.GetText(QStringLiteral("OldKeyword")), Translator.GetText(QStringLiteral("NewKeyword"))});
    btnOk->setText(Translator.GetText(QStringLiteral("Ok")));
    btnCancel->setText(Translator.GetText(QStringLiteral("Cancel")));
}

// Edits go into NewKeywords as they are made, whichever button closes the dialog, so the caller
// has to check the result before using the list.
bool TfmKeywordFixResult::Execute()
{
    treeKeywords->Clear();
    // Pads the new list so that the loop below can index both: three old keywords and one new one
    // get two empty strings added. New keywords beyond the old ones stay in the list but get no
    // row.
    while (NewKeywords.size() < OldKeywords.size())
        NewKeywords.append(QString());
    for (int i = 0; i < OldKeywords.size(); ++i)
        treeKeywords->AddChild(nullptr)->Texts = QStringList{OldKeywords[i], NewKeywords[i]};
    // The old keywords whole, the new ones beside them to edit.
    treeKeywords->resizeColumnToContents(0);
    TUltraWindowPlace::CenterOnScreen(*this);
    return exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------- album view

TfmViewZhangMenAlbum::TfmViewZhangMenAlbum(QWidget *parent)
    : TUltraKeptDialog(parent)
    , Translator(QStringLiteral("fmViewZhangMenAlbum"), GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmViewZhangMenAlbum"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    Translator.AddTexts({
        {"Caption", "Melvane Albums", "掌门人专辑 - Kavo"},
        {"AlbumItem", "Album", "专辑"},
        {"Title", "Title:", "标题："},
        {"Artist", "Artist:", "出品人："},
        {"Catalog", "Catalog:", "分类："},
        {"Rate", "Rate:", "评级："},
        {"Folder", "Save Folder:", "存放目录："},
        {"SongList", "Song List:", "歌曲列表："},
        {"Tips", "Tips: Click the song list edit song title, delete or fix error keyword.",
         "温馨提示：双击歌曲行可直接编辑，删除不喜欢的歌曲，修正错误的关键字"},
        {"Intro", "Intro", "查看介绍"},
        {"FixKeyword", "Fix Keyword", "关键字修正"},
        {"DeleteBracket", "Delete Text in Bracket", "删除括号文字"},
        {"Ok", "Download All", "全部下载"},
        {"Cancel", "Cancel", "取消"},
        {"Keyword", "Keyword", "关键字"},
    });
    // One tab page holds the album: its photo and fields, then its songs.
    pcZhangMen = new QTabWidget(this);
    pcZhangMen->setObjectName(QStringLiteral("pcZhangMen"));
    tsAlbumItem = new QWidget(pcZhangMen);
    tsAlbumItem->setObjectName(QStringLiteral("tsAlbumItem"));
    pcZhangMen->addTab(tsAlbumItem, QString());
    imgAlbumPhoto = new QLabel(tsAlbumItem);
    imgAlbumPhoto->setObjectName(QStringLiteral("imgAlbumPhoto"));
    imgAlbumPhoto->setFixedSize(100, 100);
    imgAlbumPhoto->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btnShowIntro = new QPushButton(tsAlbumItem);
    btnShowIntro->setObjectName(QStringLiteral("btnShowIntro"));
    auto edit = [this](const char *Name) {
        auto *e = new QLineEdit(tsAlbumItem);
        e->setObjectName(QLatin1StringView(Name));
        return e;
    };
    edAlbumTitle = edit("edAlbumTitle");
    edAlbumAuthorName = edit("edAlbumAuthorName");
    edAlbumTags = edit("edAlbumTags");
    edAlbumRate = edit("edAlbumRate");
    edZhangMenTargetFolder = edit("edZhangMenTargetFolder");
    btnShowFixKeywordMenus = new QPushButton(tsAlbumItem);
    btnShowFixKeywordMenus->setObjectName(QStringLiteral("btnShowFixKeywordMenus"));
    treeSongs = new TUltraStringTree(tsAlbumItem);
    treeSongs->setObjectName(QStringLiteral("treeSongs"));
    treeSongs->SetCheckBoxes(true);
    treeSongs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeSongs->OnEditing = [](TUltraStringTree *, TUltraTreeNode *, int Column, bool &Allowed) {
        Allowed = Column == 0;
    };
    // The row index is the place in FKeywords, which CollectCheckedKeywords reads instead of the
    // row's text. An edit that changed only the row would be seen on screen but lost on accept.
    treeSongs->OnNewText = [this](TUltraStringTree *Tree, TUltraTreeNode *Node, int Column, const QString &Text) {
        if (Column != 0 || Node->Index() >= FKeywords.size())
            return;
        FKeywords[Node->Index()] = Text;
        Node->Texts = QStringList{Text};
        Tree->InvalidateNode(Node);
    };
    // A single click on a row opens its editor, without the usual double click or key.
    connect(treeSongs, &QAbstractItemView::clicked, this, [this](const QModelIndex &Index) {
        if (TUltraTreeNode *node = treeSongs->NodeFromIndex(Index))
            treeSongs->EditNode(node, 0);
    });
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    pmKeywordFix = new QMenu(this);
    // Made without text; Translate gives it its caption.
    actDeleteKeywordBracket = pmKeywordFix->addAction(QString());
    connect(actDeleteKeywordBracket, &QAction::triggered, this, &TfmViewZhangMenAlbum::DeleteKeywordBrackets);
    connect(btnShowFixKeywordMenus, &QPushButton::clicked, this, [this] { pmKeywordFix->popup(QCursor::pos()); });
    connect(btnShowIntro, &QPushButton::clicked, this, &TfmViewZhangMenAlbum::ShowIntro);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    lbSongList = new QLabel(tsAlbumItem);
    lbSongList->setObjectName(QStringLiteral("lbSongList"));
    lbTips = new QLabel(tsAlbumItem);
    lbTips->setObjectName(QStringLiteral("lbTips"));
    lbTips->setWordWrap(true);
    auto *fields = new QFormLayout;
    // These captions only make the form create its label widgets; Translate replaces them by row
    // number.
    fields->addRow(QStringLiteral("Title:"), edAlbumTitle);
    fields->addRow(QStringLiteral("Artist:"), edAlbumAuthorName);
    fields->addRow(QStringLiteral("Catalog:"), edAlbumTags);
    fields->addRow(QStringLiteral("Rate:"), edAlbumRate);
    fields->addRow(QStringLiteral("Save Folder:"), edZhangMenTargetFolder);
    auto *top = new QHBoxLayout;
    auto *photo = new QVBoxLayout;
    photo->addWidget(imgAlbumPhoto);
    photo->addWidget(btnShowIntro);
    top->addLayout(photo);
    top->addLayout(fields);
    auto *songsHead = new QHBoxLayout;
    songsHead->addWidget(lbSongList);
    songsHead->addStretch();
    songsHead->addWidget(btnShowFixKeywordMenus);
    auto *page = new QVBoxLayout(tsAlbumItem);
    page->addLayout(top);
    page->addLayout(songsHead);
    page->addWidget(treeSongs);
    page->addWidget(lbTips);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcZhangMen);
    layout->addLayout(buttonRow(btnOk, btnCancel));
    resize(520, 560);
    // Shrunk to the screen's free area where that is smaller, as on a
    // small screen or at a large scale.
    TUltraWindowPlace::CenterOnScreen(*this);
    // One key per form row, in the order the rows were added above. It must be set before
    // Translate runs, which would otherwise leave the form labels as they are. A new row needs its
    // key at the same place in this list.
    FLabels = {"Title", "Artist", "Catalog", "Rate", "Folder"};
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
    ShowAlbum();
}

TfmViewZhangMenAlbum::~TfmViewZhangMenAlbum() = default;

void TfmViewZhangMenAlbum::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    pcZhangMen->setTabText(pcZhangMen->indexOf(tsAlbumItem), Translator.GetText(QStringLiteral("AlbumItem")));
    lbSongList->setText(Translator.GetText(QStringLiteral("SongList")));
    lbTips->setText(Translator.GetText(QStringLiteral("Tips")));
    // findChild searches the whole window and this form is the only one built here; a second form
    // layout could be found in its place. The loop stops at the shorter of the keys and the rows,
    // so neither is read past its end.
    if (auto *fields = findChild<QFormLayout *>())
        for (int i = 0; i < FLabels.size() && i < fields->rowCount(); ++i)
            if (auto *label = qobject_cast<QLabel *>(fields->itemAt(i, QFormLayout::LabelRole)->widget()))
                label->setText(Translator.GetText(QLatin1StringView(FLabels[i])));
    btnShowIntro->setText(Translator.GetText(QStringLiteral("Intro")));
    btnShowFixKeywordMenus->setText(Translator.GetText(QStringLiteral("FixKeyword")));
    actDeleteKeywordBracket->setText(Translator.GetText(QStringLiteral("DeleteBracket")));
    btnOk->setText(Translator.GetText(QStringLiteral("Ok")));
    btnCancel->setText(Translator.GetText(QStringLiteral("Cancel")));
    treeSongs->SetColumnTitles({Translator.GetText(QStringLiteral("Keyword"))});
}

// Album is kept by pointer and changed in place, so it must stay alive while the dialog is open
// and for as long as this window may still use it. A null album returns false without showing
// anything.
bool TfmViewZhangMenAlbum::EditAlbum(TMdrMusicExportAlbum *Album)
{
    if (!Album)
        return false;
    FAlbum = Album;
    ShowAlbum();
    TUltraWindowPlace::CenterOnScreen(*this);
    if (exec() != QDialog::Accepted)
        return false;
    CollectCheckedKeywords();
    return true;
}

// Sets the tree and FKeywords together, which is what keeps row i and entry i the same song. All
// rows come back checked, whatever was checked before.
void TfmViewZhangMenAlbum::FillSongs(const QStringList &Keywords)
{
    treeSongs->Clear();
    FKeywords = Keywords;
    for (const QString &keyword : Keywords) {
        TUltraTreeNode *node = treeSongs->AddChild(nullptr);
        node->Texts = QStringList{keyword};
        treeSongs->SetChecked(node, true);
    }
}

// Copes with no album by emptying the fields, the song list and the photo, which lets the
// constructor call it too.
void TfmViewZhangMenAlbum::ShowAlbum()
{
    edAlbumTitle->setText(FAlbum ? FAlbum->AlbumTitle : QString());
    edAlbumAuthorName->setText(FAlbum ? FAlbum->AuthorName : QString());
    edAlbumTags->setText(FAlbum ? FAlbum->Tags : QString());
    edAlbumRate->setText(FAlbum ? QString::number(FAlbum->Rate) : QString());
    FillSongs(FAlbum ? FAlbum->SongKeywords : QStringList());
    // Unscaled, from the top left: a large photo shows its corner.
    imgAlbumPhoto->setPixmap(FAlbum && !FAlbum->AlbumPhotoImage.isNull() ? QPixmap::fromImage(FAlbum->AlbumPhotoImage)
                                                                         : QPixmap());
}

// Replaces the album's songs with the checked, non-empty keywords in row order. Titles and
// keywords get the same text, so the two lists stay equally long: rows "a", "" and "c", all
// checked, give "a", "c" in both.
void TfmViewZhangMenAlbum::CollectCheckedKeywords()
{
    if (!FAlbum)
        return;
    FAlbum->SongKeywords.clear();
    FAlbum->SongTitles.clear();
    for (TUltraTreeNode *node = treeSongs->GetFirst(); node; node = treeSongs->GetNext(node)) {
        // value() gives an empty string when the row has no entry in FKeywords, and such a row is
        // skipped below.
        const QString text = FKeywords.value(node->Index());
        if (node->Checked() && !text.isEmpty()) {
            FAlbum->SongKeywords.append(text);
            FAlbum->SongTitles.append(text);
        }
    }
}

// The album's own address comes first and the author's is used only when that is empty. With both
// empty the scheme is empty too, and nothing opens.
void TfmViewZhangMenAlbum::ShowIntro()
{
    if (!FAlbum)
        return;
    const QString url = FAlbum->AlbumUrl.isEmpty() ? FAlbum->AuthorUrl : FAlbum->AlbumUrl;
    // A page may name any address; only web pages are opened.
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        OpenWebPage(url);
}

void TfmViewZhangMenAlbum::DeleteKeywordBrackets()
{
    if (!FAlbum)
        return;
    // Collected first so that the fix works on the keywords as now edited and checked. The tree is
    // not touched by this, so after a Cancel in the fix dialog all rows are still there, and
    // accepting this window collects from them again.
    CollectCheckedKeywords();
    QStringList fixed;
    // One result per keyword in the same order, even if it comes out empty, so that each old
    // keyword sits beside its own new one in the dialog.
    for (const QString &keyword : std::as_const(FAlbum->SongKeywords))
        fixed << RemoveBracketedText(keyword);
    // Both lists are set anew for this run, as the dialog object may still hold those of an
    // earlier one.
    auto *dialog = KeptDialogInstance<TfmKeywordFixResult>(this);
    dialog->OldKeywords = FAlbum->SongKeywords;
    dialog->NewKeywords = fixed;
    if (!dialog->Execute())
        return;
    // Both lists take the corrected text, so titles and keywords still match entry by entry.
    FAlbum->SongKeywords = dialog->NewKeywords;
    FAlbum->SongTitles = dialog->NewKeywords;
    // The refill holds only the songs collected above, so rows that were unchecked are gone from
    // the tree now. A keyword the user left empty comes back as an empty row, which the next
    // collect drops.
    FillSongs(FAlbum->SongKeywords);
}
