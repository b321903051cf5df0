#pragma once

#include "controls/UltraKeptDialog.h"
#include "foundation/UltraTranslation.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTimer;

// The search box of the now-playing list: title, artist and album to look
// for, three options, and the buttons whose work the list's window does.
class TfmSearchSong : public TUltraKeptDialog
{
    Q_OBJECT

public:
    explicit TfmSearchSong(QWidget *parent = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmSearchSong() override;

    TUltraTranslator Translator;
    QComboBox *cbTitle;
    QComboBox *cbArtist;
    QComboBox *cbAlbum;
    QCheckBox *cbCaseSensitive;
    QCheckBox *cbMatchWord;
    QCheckBox *cbSearchInverse;
    QPushButton *btnSearchNext;
    QPushButton *btnMarkAll;
    QPushButton *btnClose;
    // Puts the focus into the title box once the box is shown.
    QTimer *tmFirstFocus;

    // The options as last clicked.
    bool CaseSensitive = false;
    bool MatchWord = false;
    bool SearchInverse = false;

    // Shows the box in front and starts its first-focus timer; true.
    bool ShowSearch();

    std::function<void(TfmSearchSong *sender)> OnSearchNext;
    std::function<void(TfmSearchSong *sender)> OnMarkAll;

private:
    void Translate();
};

// The one search box of the process, made on the first call.
TfmSearchSong *CreateSearchSong(QWidget *owner = nullptr);
