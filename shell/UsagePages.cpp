#include "shell/UsagePages.h"

#include "foundation/MakerServer.h"
#include "foundation/UltraVersion.h"
#include "shell/QuietWebPage.h"

#include <QTimer>
#include <QUrl>

TMdrUsagePages::TMdrUsagePages(QObject *parent)
    : QObject(parent)
    , FTimer(new QTimer(this))
{
    FTimer->setObjectName(QStringLiteral("tmAddStat"));
    FTimer->setSingleShot(true);
    FTimer->setInterval(IntervalMs);
    connect(FTimer, &QTimer::timeout, this, &TMdrUsagePages::LoadPage);
}

TMdrUsagePages::~TMdrUsagePages() = default;

void TMdrUsagePages::Start()
{
    FCounter = 0;
    FTimer->start(IntervalMs);
}

QString TMdrUsagePages::PagePath(int counter)
{
    if (counter != 0)
        return QStringLiteral("/hvfun.htm");
    TUltraVersion version;
    version.Options = 0;
    return QStringLiteral("/stat%1.html").arg(version.VersionTitle());
}

void TMdrUsagePages::LoadPage()
{
    FTimer->stop();
    const QString address = GetMakerServerUrl(PagePath(FCounter));
    if (address.isEmpty())
        return;
    if (!FPage) {
        FPage = new TMdrQuietWebPage(this);
        FPage->setObjectName(QStringLiteral("wbStat"));
        connect(FPage, &QWebEnginePage::loadFinished, this, &TMdrUsagePages::Loaded);
    }
    FPage->load(QUrl(address));
}

void TMdrUsagePages::Loaded(bool)
{
    // The second page only after the first has finished loading, and only
    // once. A page that failed has finished too: its error page is a
    // complete document, and the second page still follows.
    if (FCounter != 0)
        return;
    FCounter = 1;
    FTimer->start(IntervalMs);
}
