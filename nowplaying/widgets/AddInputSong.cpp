/*
 * Shows a modal dialog that takes one keyword from the user and hands it to the caller. Execute
 * blocks in exec() until the dialog closes; the Add button and both Enter keys go through Confirm,
 * while Esc rejects. The visible texts come from the translator, once at construction and again
 * when the language changes.
 */
#include "nowplaying/widgets/AddInputSong.h"

#include "foundation/UltraGlobalRes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmAddInputSong::TfmAddInputSong(QWidget *parent)
    : QDialog(parent),
      Translator(QStringLiteral("fmAddInputSong"), GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmAddInputSong"));
    Translator.AddTexts({
        {"Caption", "Add Input Song", "手动添加歌曲"},
        {"Top", "Input keyword in edit box and press enter button to add song.",
         "在输入框中输入关键字，回车或者点击添加按钮，即可添加歌曲。"},
        {"Keyword", "Keyword:", "关键字："},
        {"Add", "Add", "下载"},
        {"Note", "Note: Input <song name>+<space>+<artist name> to get correct song.\r\n",
         "注：添加歌曲时会自动搜索定位到有效歌曲，请务必输入\r\n<歌曲名>+<空格>+<歌手名>，\r\n"
         "这样可以更准确搜索到您想听的歌曲。"},
    });
    lbTop = new QLabel(this);
    lbKeyword = new QLabel(this);
    edKeyword = new QLineEdit(this);
    edKeyword->setObjectName(QStringLiteral("edKeyword"));
    btnAdd = new QPushButton(this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    // Enter belongs to keyPressEvent, so the button must not become the dialog's automatic default
    // and claim the key.
    btnAdd->setAutoDefault(false);
    lbNote = new QLabel(this);
    lbNote->setWordWrap(true);
    auto *row = new QHBoxLayout;
    row->addWidget(lbKeyword);
    row->addWidget(edKeyword, 1);
    row->addWidget(btnAdd);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTop);
    layout->addLayout(row);
    layout->addWidget(lbNote);
    // Holds the dialog at the layout's size hint: it follows the texts when the language changes,
    // and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnAdd, &QPushButton::clicked, this, &TfmAddInputSong::Confirm);
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

void TfmAddInputSong::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    lbTop->setText(Translator.GetText(QStringLiteral("Top")));
    lbKeyword->setText(Translator.GetText(QStringLiteral("Keyword")));
    btnAdd->setText(Translator.GetText(QStringLiteral("Add")));
    // The English note ends in a line break, which trimmed() drops; the breaks inside the Chinese
    // note stay.
    lbNote->setText(Translator.GetText(QStringLiteral("Note")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
}

bool TfmAddInputSong::Execute(QString &keyword)
{
    edKeyword->clear();
    edKeyword->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    keyword = edKeyword->text();
    return true;
}

void TfmAddInputSong::Confirm()
{
    // Only an empty edit is refused: a single space counts as text and closes the dialog.
    if (!edKeyword->text().isEmpty())
        accept();
}

void TfmAddInputSong::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Confirm();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
