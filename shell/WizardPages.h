#pragma once

#include "foundation/MediaEnumerations.h"
#include "nowplaying/widgets/WizardPage.h"

class QLabel;
class QToolButton;
class TfmMelvane;

// The wizard's welcome: "Next" goes on, "No" finishes.
class TfmFirstWizard : public TfmWizardPage
{
    Q_OBJECT

public:
    explicit TfmFirstWizard(QWidget *parent = nullptr);

    QLabel *lbWelcome;
    QLabel *lbGuide;
    QPushButton *btnNext;
    QPushButton *btnNo;

private:
    void Translate() override;
};

// Offers the preset artist set, shown in the hosted set window, with the
// choice to download it.
class TfmMelvaneWizard : public TfmWizardPage
{
    Q_OBJECT

public:
    explicit TfmMelvaneWizard(QWidget *parent = nullptr);

    QWidget *fpMelvane;
    TfmMelvane *Melvane;
    QToolButton *btnDownload;
    QToolButton *btnNo;
    QPushButton *btnPrev;
    QPushButton *btnNext;
    QPushButton *btnFinish;

    // Next at once, without showing anything, when setFile cannot be read;
    // Shown tells whether the page was shown.
    int Execute(const QString &setFile, bool &Shown);
    // "Download" was left pressed.
    bool VaneDownloaded() const;

private:
    void Translate() override;
};

// MP3 at high quality or WMA at high speed.
class TfmDownloadModeWizard : public TfmWizardPage
{
    Q_OBJECT

public:
    explicit TfmDownloadModeWizard(QWidget *parent = nullptr);

    QToolButton *btnMP3;
    QToolButton *btnWMA;
    QPushButton *btnPrev;
    QPushButton *btnNext;
    QPushButton *btnFinish;

    // Starts on MP3.
    int Execute();
    TMdrUserSearchSongMimeType SearchMode() const;

private:
    void Translate() override;
};

// The last page: "Prev" goes back, anything else finishes.
class TfmEndWizard : public TfmWizardPage
{
    Q_OBJECT

public:
    explicit TfmEndWizard(QWidget *parent = nullptr);

    QLabel *lbEnd;
    QPushButton *btnFinish;
    QPushButton *btnPrev;

private:
    void Translate() override;
};
