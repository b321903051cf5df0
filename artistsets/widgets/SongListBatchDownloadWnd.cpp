/*
 * Lets the user pick which keywords of a song list to download. Execute copies the title and
 * keywords from SongsMan into a tree of checked rows, runs the dialog, and on Download writes the
 * checked ones back over the same list. The three selection buttons change only the check marks in
 * the tree, so SongsMan keeps its list until the dialog is accepted.
 */
#include "artistsets/widgets/SongListBatchDownloadWnd.h"

#include "artistsets/BatchSongListMan.h"
#include "controls/UltraStringTree.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfmSongListBatchDownloader::TfmSongListBatchDownloader(QWidget *parent)
    : TUltraKeptDialog(parent)
    , Translator(QStringLiteral("fmSongListBatchDownloader"), GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmSongListBatchDownloader"));
    Translator.AddTexts({
        {"Caption", "Batch Download", "歌曲批量下载"},
        {"Title", "Title:", "标题："},
        {"SongList", "Song List:", "歌曲列表："},
        {"SelectAll", "Select All", "全选"},
        {"SelectInvert", "Select Invert", "反选"},
        {"SelectNone", "Select None", "全不选"},
        {"Ok", "Download", "下载"},
        {"Cancel", "Cancel", "取消"},
        {"Keyword", "Keyword", "关键字"},
    });
    FTitleLabel = new QLabel(this);
    // Page text: shown as it is, never as markup.
    edSongListTitle = new QLabel(this);
    edSongListTitle->setObjectName(QStringLiteral("edSongListTitle"));
    edSongListTitle->setTextFormat(Qt::PlainText);
    edSongListTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FListLabel = new QLabel(this);
    treeSongs = new TUltraStringTree(this);
    treeSongs->setObjectName(QStringLiteral("treeSongs"));
    treeSongs->SetCheckBoxes(true);
    // The object names equal the member names, so a button can be found by name from outside.
    auto button = [this](const char *Name) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1StringView(Name));
        return b;
    };
    btnSelectAll = button("btnSelectAll");
    btnSelectInvert = button("btnSelectInvert");
    sSpeedButton1 = button("sSpeedButton1");
    btnOk = button("btnOk");
    btnCancel = button("btnCancel");
    btnOk->setDefault(true);
    connect(btnSelectAll, &QPushButton::clicked, this, &TfmSongListBatchDownloader::SelectAll);
    connect(btnSelectInvert, &QPushButton::clicked, this, &TfmSongListBatchDownloader::SelectInvert);
    connect(sSpeedButton1, &QPushButton::clicked, this, &TfmSongListBatchDownloader::SelectNone);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *title = new QHBoxLayout;
    title->addWidget(FTitleLabel);
    title->addWidget(edSongListTitle, 1);
    auto *selection = new QHBoxLayout;
    selection->addWidget(btnSelectAll);
    selection->addWidget(btnSelectInvert);
    selection->addWidget(sSpeedButton1);
    selection->addStretch();
    selection->addWidget(btnOk);
    selection->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(title);
    layout->addWidget(FListLabel);
    layout->addWidget(treeSongs, 1);
    layout->addLayout(selection);
    resize(460, 420);
    // Translate sets the text of widgets made above, so it has to come after them.
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

void TfmSongListBatchDownloader::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    FTitleLabel->setText(Translator.GetText(QStringLiteral("Title")));
    FListLabel->setText(Translator.GetText(QStringLiteral("SongList")));
    btnSelectAll->setText(Translator.GetText(QStringLiteral("SelectAll")));
    btnSelectInvert->setText(Translator.GetText(QStringLiteral("SelectInvert")));
    sSpeedButton1->setText(Translator.GetText(QStringLiteral("SelectNone")));
    btnOk->setText(Translator.GetText(QStringLiteral("Ok")));
    btnCancel->setText(Translator.GetText(QStringLiteral("Cancel")));
    // One title, as a row has a single text, the keyword.
    treeSongs->SetColumnTitles({Translator.GetText(QStringLiteral("Keyword"))});
}

// Each run starts from an empty tree, so rows of an earlier list never mix with the new one.
// Without an importer or keywords the dialog still opens, with no rows.
bool TfmSongListBatchDownloader::Execute()
{
    treeSongs->Clear();
    edSongListTitle->clear();
    if (SongsMan && !SongsMan->Keywords.isEmpty()) {
        edSongListTitle->setText(SongsMan->ListTitle);
        // The const view keeps the loop from detaching, and so copying, the shared list.
        for (const QString &keyword : std::as_const(SongsMan->Keywords)) {
            TUltraTreeNode *node = treeSongs->AddChild(nullptr);
            node->Texts = QStringList{keyword};
            // All rows start checked, so pressing Download at once keeps the whole list apart from
            // empty keywords.
            treeSongs->SetChecked(node, true);
        }
    }
    // Leaving here on Cancel, before the list is cleared, keeps the importer's keywords as they
    // were.
    if (exec() != QDialog::Accepted)
        return false;
    if (SongsMan) {
        // The list is rebuilt from the rows in tree order: with "a", "b" and "c" shown and "b"
        // unchecked, it ends as "a", "c". If nothing is checked it ends empty, and Execute still
        // returns true.
        SongsMan->Keywords.clear();
        for (TUltraTreeNode *node = treeSongs->GetFirst(); node; node = treeSongs->GetNext(node)) {
            // value(0) gives an empty string for a row without text, where an index would be out
            // of range; the test below then drops it.
            const QString text = node->Texts.value(0);
            if (node->Checked() && !text.isEmpty())
                SongsMan->Keywords.append(text);
        }
    }
    return true;
}

// Rows already checked are passed over, so SetChecked runs only where the state changes.
void TfmSongListBatchDownloader::SelectAll()
{
    for (TUltraTreeNode *node = treeSongs->GetFirst(); node; node = treeSongs->GetNext(node))
        if (!node->Checked())
            treeSongs->SetChecked(node, true);
}

// Every row changes here, so no test is needed; a second call brings back the first selection.
void TfmSongListBatchDownloader::SelectInvert()
{
    for (TUltraTreeNode *node = treeSongs->GetFirst(); node; node = treeSongs->GetNext(node))
        treeSongs->SetChecked(node, !node->Checked());
}

void TfmSongListBatchDownloader::SelectNone()
{
    for (TUltraTreeNode *node = treeSongs->GetFirst(); node; node = treeSongs->GetNext(node))
        if (node->Checked())
            treeSongs->SetChecked(node, false);
}
