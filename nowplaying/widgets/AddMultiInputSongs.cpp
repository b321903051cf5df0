/*
 * Shows a modal dialog in which the user types several keywords, one per line, and returns them as
 * a string list. Execute starts the focus timer and then blocks in exec(); the button or
 * Ctrl+Enter in the memo accepts, and only then is the text split into lines. An event filter on
 * the memo supplies its shortcuts, and the translator fills the labels at construction and on a
 * language change.
 */
#include "nowplaying/widgets/AddMultiInputSongs.h"

#include "foundation/UltraGlobalRes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TfmAddInputMultiSongs::TfmAddInputMultiSongs(QWidget *parent)
    : QDialog(parent),
      Translator(QStringLiteral("fmAddInputMultiSongs"), GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmAddInputMultiSongs"));
    Translator.AddTexts({
        {"Caption", "Batch Download", "批量下载"},
        {"Top", "Input keyword in edit, and then press <Ctrl>+<Enter> start download.",
         "在输入框中输入关键字，然后按<Ctrl>+<回车>直接开始下载。"},
        {"Keyword", "Keyword:", "关键字："},
        {"Download", "Download", "下载"},
        {"Note", "Keyword format: <song name>+<space>+<artist name>",
         "歌曲关键字格式：<歌曲名>+<空格>+<歌手名>，\r\n这样可以更准确搜索到您想听的歌曲。"},
    });
    lbTop = new QLabel(this);
    // The guide takes the lines the dialog's width leaves it.
    lbTop->setWordWrap(true);
    lbKeywords = new QLabel(this);
    mmKeywords = new QPlainTextEdit(this);
    mmKeywords->setObjectName(QStringLiteral("mmKeywords"));
    // Without wrapping, a line on screen is exactly one entry of the resulting list.
    mmKeywords->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmKeywords->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmKeywords->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Key presses go to the focused memo, not to the dialog, so the shortcuts have to be caught by
    // a filter.
    mmKeywords->installEventFilter(this);
    btnDownload = new QPushButton(this);
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    btnDownload->setDefault(true);
    lbNote = new QLabel(this);
    lbNote->setWordWrap(true);
    tmEditFocus = new QTimer(this);
    tmEditFocus->setObjectName(QStringLiteral("tmEditFocus"));
    tmEditFocus->setInterval(1);
    tmEditFocus->setSingleShot(true);
    connect(tmEditFocus, &QTimer::timeout, this, [this] { mmKeywords->setFocus(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTop);
    layout->addWidget(lbKeywords);
    layout->addWidget(mmKeywords, 1);
    layout->addWidget(lbNote);
    layout->addWidget(btnDownload, 0, Qt::AlignRight);
    // The size is fixed, so the memo, the only stretching widget, gets the height the labels and
    // button leave over.
    setFixedSize(420, 320);
    connect(btnDownload, &QPushButton::clicked, this, &QDialog::accept);
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

void TfmAddInputMultiSongs::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    lbTop->setText(Translator.GetText(QStringLiteral("Top")));
    lbKeywords->setText(Translator.GetText(QStringLiteral("Keyword")));
    btnDownload->setText(Translator.GetText(QStringLiteral("Download")));
    lbNote->setText(Translator.GetText(QStringLiteral("Note")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

bool TfmAddInputMultiSongs::Execute(QStringList *keywords)
{
    if (!keywords)
        return false;
    mmKeywords->clear();
    // The timer can fire only once exec() runs its event loop, so the memo gets the focus after
    // the dialog is shown.
    tmEditFocus->start();
    if (exec() != QDialog::Accepted)
        return false;
    // As a string list takes a text: a final line break starts no line.
    QString text = mmKeywords->toPlainText();
    // Only one final break goes: "a\nb\n" gives a and b, "a\n\nb" keeps an empty middle entry.
    // Empty text is handled apart because split() would return one empty string for it.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    *keywords = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    // Accepting an empty memo also returns true, with an empty list.
    return true;
}

bool TfmAddInputMultiSongs::eventFilter(QObject *watched, QEvent *event)
{
    // The dialog sees the memo's keys first: Ctrl+Enter takes the lines,
    // Esc cancels, Enter alone is a new line.
    if (watched == mmKeywords && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The bit test lets other modifiers through, such as the keypad flag that comes with the
        // keypad's Enter.
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            accept();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
