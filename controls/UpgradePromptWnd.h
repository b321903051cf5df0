#pragma once

#include "foundation/UltraTranslation.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// "Upgrade": tells of a newer version with its message and offers its
// download page, at the corner of the screen.
class TfmUpgradePrompt : public QDialog
{
    Q_OBJECT

public:
    explicit TfmUpgradePrompt(QWidget *parent = nullptr);
    ~TfmUpgradePrompt() override;

    TUltraTranslator Translator;
    QPlainTextEdit *mmMessage;
    QPushButton *btnDownload;

    // Shows message modally, unless the prompt is already shown; true when
    // it was closed with "Download New Version".
    bool Execute(const QString &message);

private:
    void Translate();
    void PlaceAtCorner();
};
