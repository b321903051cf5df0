#pragma once

#include "controls/UltraKeptDialog.h"
#include "foundation/UltraTranslation.h"

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The song-sharing window: a song's title, artist and album, or an album's
// artist, title and introduction, to copy for a friend. Made once.
class TfmMediaShareExport : public TUltraKeptDialog
{
    Q_OBJECT

public:
    explicit TfmMediaShareExport(QWidget *parent = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmMediaShareExport() override;

    TUltraTranslator Translator;
    QLineEdit *edSongTitle;
    QLineEdit *edSongArtist;
    QLineEdit *edSongAlbum;
    QLineEdit *edAlbumArtist;
    QLineEdit *edAlbumTitle;
    QPlainTextEdit *edAlbumIntro;
    QAction *actCopyToClipboard;
    QPushButton *btnCopy;
    QPushButton *btnClose;

    // The filled fields, one "label value" line each.
    QString ShareText() const;

private:
    void Translate();
};

// The one sharing window of the process, made (not shown) on the first call.
TfmMediaShareExport *CreateMediaShareExport(QWidget *owner = nullptr);
