#pragma once

#include <QGroupBox>
#include <QString>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class TUltraWebProxy;

// The proxy group of an options page: address, port, user name and a
// password never shown on the screen, enabled while the page's "use proxy"
// box is checked; read from and written to a proxy setting.
class TUltraProxyBox : public QGroupBox
{
    Q_OBJECT

public:
    struct Labels
    {
        QString Title;
        QString Address;
        QString Port;
        QString UserName;
        QString Password;
    };

    TUltraProxyBox(QCheckBox *used, const Labels &labels, int minimumPort, QWidget *parent = nullptr);

    QLineEdit *edProxyAddress;
    QSpinBox *edProxyPort;
    QLineEdit *edProxyUserName;
    QLineEdit *edProxyPassword;

    // The title and the field captions, as when the language changes.
    void SetLabels(const Labels &labels);

    void Load(const TUltraWebProxy &proxy);
    void Save(TUltraWebProxy &proxy) const;

private:
    QCheckBox *FUsed;
};
