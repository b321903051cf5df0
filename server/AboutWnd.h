#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// The programs' about box: the program's name, the version of the running
// executable and the home page address, which a click opens. Modal.
class TfmAbout : public QDialog
{
public:
    explicit TfmAbout(QWidget *Owner = nullptr);

    // Fills the labels and shows the box modally.
    void Execute(const QString &ProgramName, const QString &HomeUrl);
    // Fills the labels only.
    void Fill(const QString &ProgramName, const QString &HomeUrl);

    // "Main.Sub Build N" of the running executable.
    static QString RunningVersionTitle();

    QLabel *lbProgramName;
    QLabel *lbVersion;
    QLabel *lbUrl;
    QPushButton *btnOk;

    // Opens the address of a clicked link; the desktop's browser by default.
    std::function<void(const QString &Url)> OnOpenUrl;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
};
