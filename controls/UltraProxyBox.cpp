#include "controls/UltraProxyBox.h"

#include "foundation/UltraWebProxy.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

namespace {

QLineEdit *proxyEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

} // namespace

TUltraProxyBox::TUltraProxyBox(QCheckBox *used, const Labels &labels, int minimumPort, QWidget *parent)
    : QGroupBox(labels.Title, parent)
    , FUsed(used)
{
    setObjectName(QStringLiteral("gbProxy"));
    edProxyAddress = proxyEdit(this, "edProxyAddress");
    edProxyPort = new QSpinBox(this);
    edProxyPort->setObjectName(QStringLiteral("edProxyPort"));
    edProxyPort->setRange(minimumPort, 65535);
    edProxyUserName = proxyEdit(this, "edProxyUserName");
    edProxyPassword = proxyEdit(this, "edProxyPassword");
    // Kept in the owner-only settings file; never shown on the screen.
    edProxyPassword->setEchoMode(QLineEdit::Password);
    auto *layout = new QFormLayout(this);
    layout->addRow(labels.Address, edProxyAddress);
    layout->addRow(labels.Port, edProxyPort);
    layout->addRow(labels.UserName, edProxyUserName);
    layout->addRow(labels.Password, edProxyPassword);
    connect(FUsed, &QCheckBox::toggled, this, &QWidget::setEnabled);
}

void TUltraProxyBox::Load(const TUltraWebProxy &proxy)
{
    FUsed->setChecked(proxy.ProxyUsed());
    setEnabled(proxy.ProxyUsed());
    edProxyAddress->setText(proxy.ProxyAddress());
    edProxyPort->setValue(proxy.ProxyPort());
    edProxyUserName->setText(proxy.ProxyUserName());
    edProxyPassword->setText(proxy.ProxyPassword());
}

void TUltraProxyBox::Save(TUltraWebProxy &proxy) const
{
    proxy.SetProxyUsed(FUsed->isChecked());
    proxy.SetProxyAddress(edProxyAddress->text());
    proxy.SetProxyPort(edProxyPort->value());
    proxy.SetProxyUserName(edProxyUserName->text());
    proxy.SetProxyPassword(edProxyPassword->text());
}
