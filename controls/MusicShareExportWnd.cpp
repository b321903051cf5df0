/*
 * Builds a window with song and album fields and copies the filled ones to the clipboard as
 * labelled lines. The fields' object names tie the parts together: addField() sets them,
 * FieldLabels uses them as text keys, and Translate() and ShareText() look the labels up by them.
 * Renaming a field therefore means changing its name in both places. Translate() runs once at the
 * end of construction and again on each language change.
 */
#include "controls/MusicShareExportWnd.h"

#include "foundation/UltraGlobalRes.h"

#include <QAction>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The labels of the fields, keyed by the fields' names: Chinese as the form
// gives them, other languages from the language files.
const TUltraFormText FieldLabels[] = {
    {"edSongTitle", "歌名："},   {"edSongArtist", "歌手："}, {"edSongAlbum", "专辑："},
    {"edAlbumArtist", "歌手："}, {"edAlbumTitle", "专辑："}, {"edAlbumIntro", "简介："},
};

// The label is left blank for Translate() to fill, which finds it again through the form's
// labelForField(). The name must equal a key in FieldLabels, or the label stays blank.
template <typename Edit> Edit *addField(QFormLayout *form, QWidget *parent, const char *name)
{
    auto *edit = new Edit(parent);
    edit->setObjectName(QLatin1String(name));
    form->addRow(new QLabel(parent), edit);
    return edit;
}

} // namespace

TfmMediaShareExport::TfmMediaShareExport(QWidget *parent, TUltraLangDispatcher *dispatcher)
    : TUltraKeptDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Translator(QStringLiteral("fmMediaShareExport"), dispatcher ? dispatcher : GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmMediaShareExport"));
    Translator.AddTexts({
        {"Caption", "Media Share Export", "分享歌曲"},
        {"Song", "Song", "歌曲"},
        {"Album", "Album", "专辑"},
        {"Copy", "Copy to Clipboard", "复制到剪贴板"},
        {"Close", "Close", "关闭"},
    });
    // Field labels go into the same translator as the texts above, keyed by the field names.
    for (const TUltraFormText &label : FieldLabels)
        Translator.AddTexts({label});
    auto *songBox = new QGroupBox(this);
    songBox->setObjectName(QStringLiteral("gbSong"));
    auto *songForm = new QFormLayout(songBox);
    edSongTitle = addField<QLineEdit>(songForm, songBox, "edSongTitle");
    edSongArtist = addField<QLineEdit>(songForm, songBox, "edSongArtist");
    edSongAlbum = addField<QLineEdit>(songForm, songBox, "edSongAlbum");
    auto *albumBox = new QGroupBox(this);
    albumBox->setObjectName(QStringLiteral("gbAlbum"));
    auto *albumForm = new QFormLayout(albumBox);
    edAlbumArtist = addField<QLineEdit>(albumForm, albumBox, "edAlbumArtist");
    edAlbumTitle = addField<QLineEdit>(albumForm, albumBox, "edAlbumTitle");
    edAlbumIntro = addField<QPlainTextEdit>(albumForm, albumBox, "edAlbumIntro");

    actCopyToClipboard = new QAction(this);
    actCopyToClipboard->setObjectName(QStringLiteral("actCopyToClipboard"));
    // The text is put together when the action fires, so it holds what the fields contain at that
    // moment. With no field filled, the clipboard text becomes empty.
    connect(actCopyToClipboard, &QAction::triggered, this, [this] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(ShareText());
    });
    btnCopy = new QPushButton(this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    // The button only triggers the action, so copying has a single implementation.
    connect(btnCopy, &QPushButton::clicked, actCopyToClipboard, &QAction::trigger);
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(songBox);
    // The stretch of 1 gives spare height to the album box, which holds the multi-line
    // introduction.
    layout->addWidget(albumBox, 1);
    layout->addLayout(buttons);

    // Comes after all widgets are built, because Translate() uses the boxes, buttons and labels
    // without checking for null.
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmMediaShareExport::~TfmMediaShareExport()
{
    // Translator is a member and outlives this body; clearing the callback keeps a late language
    // change from calling Translate() on a window being destroyed.
    Translator.OnChangeLanguage = nullptr;
}

void TfmMediaShareExport::Translate()
{
    setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
    findChild<QGroupBox *>(QStringLiteral("gbSong"))->setTitle(Translator.GetText(QStringLiteral("Song")));
    findChild<QGroupBox *>(QStringLiteral("gbAlbum"))->setTitle(Translator.GetText(QStringLiteral("Album")));
    actCopyToClipboard->setText(Translator.GetText(QStringLiteral("Copy")));
    btnCopy->setText(actCopyToClipboard->text());
    btnClose->setText(Translator.GetText(QStringLiteral("Close")));
    for (const TUltraFormText &label : FieldLabels) {
        auto *field = findChild<QWidget *>(QLatin1String(label.Key));
        // The casts rely on how the constructor builds the form: each field's parent is a group
        // box whose layout is a QFormLayout, and each row's label is a QLabel. A field placed
        // elsewhere would break them.
        auto *form = static_cast<QFormLayout *>(field->parentWidget()->layout());
        static_cast<QLabel *>(form->labelForField(field))->setText(Translator.GetText(QLatin1String(label.Key)));
    }
}

QString TfmMediaShareExport::ShareText() const
{
    QStringList lines;
    // Each filled field under its label, as the form shows them.
    auto add = [this, &lines](const QWidget *field, const QString &value) {
        // Fields holding only spaces are left out. Label and value are joined with nothing between
        // them, so " Blue " in the title field gives "歌名：Blue" in Chinese.
        if (!value.trimmed().isEmpty())
            lines << Translator.GetText(field->objectName()) + value.trimmed();
    };
    add(edSongTitle, edSongTitle->text());
    add(edSongArtist, edSongArtist->text());
    add(edSongAlbum, edSongAlbum->text());
    add(edAlbumArtist, edAlbumArtist->text());
    add(edAlbumTitle, edAlbumTitle->text());
    add(edAlbumIntro, edAlbumIntro->toPlainText());
    // Line breaks inside the introduction are kept, so the last field can span several lines.
    return lines.join(QLatin1Char('\n'));
}

TfmMediaShareExport *CreateMediaShareExport(QWidget *owner)
{
    return KeptDialogInstance<TfmMediaShareExport>(owner);
}
