#pragma once

#include "foundation/UltraTranslation.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// The programs' about box: the program's name, the version of the running
// executable and the home page address, which a click opens. The caller
// makes it, runs Execute and frees it.
class TfmAbout : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 388;
    static constexpr int ClientHeight = 263;

    explicit TfmAbout(QWidget *owner = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmAbout() override;

    TUltraTranslator Translator;
    QLabel *lbProgramName;
    QLabel *lbVersion;
    QLabel *lbUrl;
    QPushButton *btnOk;

    // kavo's box: the program's display name and the resource form's
    // "ProductHomePage".
    void Execute();
    // Another program's box: its own name, and an address such as HomeUrl().
    void Execute(const QString &programName, const QString &homeUrl);
    // Fills the labels only.
    void Fill(const QString &programName, const QString &homeUrl);

    // The box's own home page text ("HomeUrl"), for the programs other than
    // kavo.
    QString HomeUrl() const;
    // "Main.Sub Build N" of the running executable.
    static QString RunningVersionTitle();

    // Opens the address of a clicked link; the desktop's handler by default.
    std::function<void(const QString &url)> OnOpenUrl;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Translate();

    QLabel *FThanks;
};
