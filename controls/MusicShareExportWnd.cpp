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

// The labels of the fields; they are Chinese in both languages.
struct Field {
    const char *Label;
    const char *Name;
};
const Field SongFields[] = {{"歌名：", "edSongTitle"}, {"歌手：", "edSongArtist"}, {"专辑：", "edSongAlbum"}};
const Field AlbumFields[] = {{"歌手：", "edAlbumArtist"}, {"专辑：", "edAlbumTitle"}};

QLineEdit *addField(QFormLayout *form, QWidget *parent, const Field &field)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(field.Name));
    form->addRow(QString::fromUtf8(field.Label), edit);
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
    auto *songBox = new QGroupBox(this);
    songBox->setObjectName(QStringLiteral("gbSong"));
    auto *songForm = new QFormLayout(songBox);
    edSongTitle = addField(songForm, songBox, SongFields[0]);
    edSongArtist = addField(songForm, songBox, SongFields[1]);
    edSongAlbum = addField(songForm, songBox, SongFields[2]);
    auto *albumBox = new QGroupBox(this);
    albumBox->setObjectName(QStringLiteral("gbAlbum"));
    auto *albumForm = new QFormLayout(albumBox);
    edAlbumArtist = addField(albumForm, albumBox, AlbumFields[0]);
    edAlbumTitle = addField(albumForm, albumBox, AlbumFields[1]);
    edAlbumIntro = new QPlainTextEdit(albumBox);
    edAlbumIntro->setObjectName(QStringLiteral("edAlbumIntro"));
    albumForm->addRow(QStringLiteral("简介："), edAlbumIntro);

    actCopyToClipboard = new QAction(this);
    actCopyToClipboard->setObjectName(QStringLiteral("actCopyToClipboard"));
    connect(actCopyToClipboard, &QAction::triggered, this, [this] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(ShareText());
    });
    btnCopy = new QPushButton(this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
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
    layout->addWidget(albumBox, 1);
    layout->addLayout(buttons);

    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
}

TfmMediaShareExport::~TfmMediaShareExport()
{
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
}

QString TfmMediaShareExport::ShareText() const
{
    QStringList lines;
    auto add = [&lines](const char *label, const QString &value) {
        if (!value.trimmed().isEmpty())
            lines << QString::fromUtf8(label) + value.trimmed();
    };
    add(SongFields[0].Label, edSongTitle->text());
    add(SongFields[1].Label, edSongArtist->text());
    add(SongFields[2].Label, edSongAlbum->text());
    add(AlbumFields[0].Label, edAlbumArtist->text());
    add(AlbumFields[1].Label, edAlbumTitle->text());
    add("简介：", edAlbumIntro->toPlainText());
    return lines.join(QLatin1Char('\n'));
}

TfmMediaShareExport *CreateMediaShareExport(QWidget *owner)
{
    return KeptDialogInstance<TfmMediaShareExport>(owner);
}
