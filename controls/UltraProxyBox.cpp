/*
 * Builds a form of four proxy fields and moves their values to and from a TUltraWebProxy. The "use
 * proxy" check box lies outside the group and is passed in; its toggled signal enables or disables
 * the group, and Load and Save read or set it along with the fields. It must therefore exist
 * whenever they are called.
 */
#include "controls/UltraProxyBox.h"

#include "foundation/UltraWebProxy.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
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
    : QGroupBox(parent)
    , FUsed(used)
{
    setObjectName(QStringLiteral("gbProxy"));
    edProxyAddress = proxyEdit(this, "edProxyAddress");
    edProxyPort = new QSpinBox(this);
    edProxyPort->setObjectName(QStringLiteral("edProxyPort"));
    // The spin box clamps to this range: with minimumPort 1, a stored port 0 loads as 1, and Save
    // then writes 1.
    edProxyPort->setRange(minimumPort, 65535);
    edProxyUserName = proxyEdit(this, "edProxyUserName");
    edProxyPassword = proxyEdit(this, "edProxyPassword");
    // Kept in the owner-only settings file; never shown on the screen.
    edProxyPassword->setEchoMode(QLineEdit::Password);
    auto *layout = new QFormLayout(this);
    // The labels start empty; SetLabels finds each through its field, so the rows must exist
    // before it runs.
    for (QWidget *field : {static_cast<QWidget *>(edProxyAddress), static_cast<QWidget *>(edProxyPort),
                           static_cast<QWidget *>(edProxyUserName), static_cast<QWidget *>(edProxyPassword)})
        layout->addRow(new QLabel(this), field);
    SetLabels(labels);
    connect(FUsed, &QCheckBox::toggled, this, &QWidget::setEnabled);
}

void TUltraProxyBox::SetLabels(const Labels &labels)
{
    setTitle(labels.Title);
    const auto *layout = static_cast<QFormLayout *>(this->layout());
    const std::pair<QWidget *, const QString *> rows[] = {
        {edProxyAddress, &labels.Address},
        {edProxyPort, &labels.Port},
        {edProxyUserName, &labels.UserName},
        {edProxyPassword, &labels.Password},
    };
    for (const auto &[field, caption] : rows)
        if (auto *label = qobject_cast<QLabel *>(layout->labelForField(field)))
            label->setText(*caption);
}

void TUltraProxyBox::Load(const TUltraWebProxy &proxy)
{
    FUsed->setChecked(proxy.ProxyUsed());
    // toggled fires only when the check state changes, so loading an unused proxy into an
    // unchecked box would otherwise leave the group enabled.
    setEnabled(proxy.ProxyUsed());
    edProxyAddress->setText(proxy.ProxyAddress());
    edProxyPort->setValue(proxy.ProxyPort());
    edProxyUserName->setText(proxy.ProxyUserName());
    edProxyPassword->setText(proxy.ProxyPassword());
}

// The fields are written even when the proxy is switched off, so the address and login are kept
// for later.
void TUltraProxyBox::Save(TUltraWebProxy &proxy) const
{
    proxy.SetProxyUsed(FUsed->isChecked());
    proxy.SetProxyAddress(edProxyAddress->text());
    proxy.SetProxyPort(edProxyPort->value());
    proxy.SetProxyUserName(edProxyUserName->text());
    proxy.SetProxyPassword(edProxyPassword->text());
}
