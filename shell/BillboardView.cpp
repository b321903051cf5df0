/*
 * Shows the chart home page and sorts out what its links lead to. LoadAndShowHome reads the list
 * and ShowHome makes the browser view through EnsureView, so without a home page the label stays
 * and no view is made. Navigations of the page pass through Navigating, and new windows go to a
 * catcher; both hand addresses on to Caught, which reports a protocol payload, loads a web address
 * in the same view or drops the rest.
 */
#include "shell/BillboardView.h"

#include "foundation/UltraGlobalRes.h"
#include "platform/HttpFetch.h"
#include "platform/IniFile.h"
#include "shell/QuietWebPage.h"
#include "shell/UrlProtocol.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <algorithm>

#include <spdlog/spdlog.h>

// Empty when there are no global resources yet; Load answers that with false.
QString TMdrBillboardCenter::ListFile()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    return res ? res->GetLanguageFile(QStringLiteral("Engines/BillboardList.ini")) : QString();
}

bool TMdrBillboardCenter::Load(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    platform::IniFile ini(fileName);
    HomeUrl = ini.readString(u"General", u"HomeUrl", QString()).trimmed();
    // The count is forced into 0 to MaxBillboardCount: 5000 becomes 1000 and -3 becomes 0, so the
    // reserve below never gets a negative or huge size.
    const int count = std::clamp(ini.readInteger(u"General", u"BillboardCount", 0), 0, MaxBillboardCount);
    BillboardItems.clear();
    BillboardItems.reserve(size_t(count));
    for (int n = 0; n < count; ++n) {
        // Sections count from 0: a count of 2 reads Billboard0 and Billboard1. A missing section
        // still adds an empty item, so that an item's position stays its section number.
        const QString section = QStringLiteral("Billboard%1").arg(n);
        TMdrBillboardItem &item = BillboardItems.emplace_back();
        item.Title = ini.readString(section, u"Title", QString());
        item.Url = ini.readString(section, u"Url", QString()).trimmed();
    }
    return count > 0;
}

TfmBillboardViewer::TfmBillboardViewer(QWidget *parent, TUltraLangDispatcher *dispatcher)
    : QWidget(parent)
    , Translator(QStringLiteral("fmBillboardViewer"), dispatcher ? dispatcher : GlobalLangDispatcher())
{
    setObjectName(QStringLiteral("fmBillboardViewer"));
    Translator.AddTexts({
        {"Caption", "Billboard Viewer", "排行榜"},
        {"NoChartList", "No chart list is configured: the charts show here once one names them."},
    });
    lbNoCharts = new QLabel(this);
    lbNoCharts->setObjectName(QStringLiteral("lbNoCharts"));
    lbNoCharts->setAlignment(Qt::AlignCenter);
    lbNoCharts->setWordWrap(true);
    const auto translate = [this] {
        setWindowTitle(Translator.GetText(QStringLiteral("Caption")));
        lbNoCharts->setText(Translator.GetText(QStringLiteral("NoChartList")));
    };
    // Runs again at each language change; the label has to exist before the first call below.
    Translator.OnChangeLanguage = [translate](TUltraTranslator *) { translate(); };
    translate();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbNoCharts);
    resize(582, 435);
}

bool TfmBillboardViewer::HasCharts() const
{
    return !BillboardCenter.BillboardItems.empty() && !BillboardCenter.HomeUrl.isEmpty();
}

TfmBillboardViewer::~TfmBillboardViewer() = default;

QWebEngineView *TfmBillboardViewer::wbBillboard() const
{
    return FView;
}

void TfmBillboardViewer::LoadAndShowHome()
{
    if (BillboardCenter.Load(TMdrBillboardCenter::ListFile()) && !BillboardCenter.BillboardItems.empty())
        ShowHome();
}

// Makes the view once. The callbacks are set before anything is loaded, so that the first
// navigation is already checked.
void TfmBillboardViewer::EnsureView()
{
    if (FView)
        return;
    auto *page = new TMdrQuietWebPage();
    page->OnNavigate = [this](const QUrl &url) { return Navigating(url); };
    page->OnCreateWindow = [this, page]() -> QWebEnginePage * {
        return new TMdrWindowCatcher(page, [this](const QString &address) { Caught(address); });
    };
    lbNoCharts->hide();
    FView = new QWebEngineView(this);
    FView->setObjectName(QStringLiteral("wbBillboard"));
    // The page is created without a parent; given to the view, it is destroyed together with it.
    page->setParent(FView);
    FView->setPage(page);
    connect(page, &QWebEnginePage::linkHovered, this, [this](const QString &link) { FStatusText = link; });
    layout()->addWidget(FView);
}

void TfmBillboardViewer::ShowHome()
{
    const QString home = BillboardCenter.HomeUrl;
    if (home.isEmpty())
        return;
    FStatusText.clear();
    EnsureView();
    const QUrl url(home);
    // Also while the page is still on its way.
    for (const QUrl &shown : {FView->url(), FView->page()->requestedUrl()})
        if (shown.toString().compare(url.toString(), Qt::CaseInsensitive) == 0)
            return;
    FView->load(url);
}

void TfmBillboardViewer::Blank()
{
    if (FView)
        FView->load(QUrl(QStringLiteral("about:blank")));
}

// False refuses the navigation, and the view keeps its page. "about:blank" has to pass, or Blank
// could not empty the view.
bool TfmBillboardViewer::Navigating(const QUrl &url)
{
    if (IsWebPageAddress(url) || url.toString() == QLatin1String("about:blank"))
        return true;
    Caught(FullyDecodedAddress(url));
    return false;
}

void TfmBillboardViewer::Caught(const QString &address)
{
    if (const QString payload = ParseProtocolParam(address); !payload.isEmpty()) {
        // Stored before the call: the callback gets only the viewer and reads the payload from it.
        BillboardUrl = payload;
        if (OnCallBillboardUrl)
            OnCallBillboardUrl(this);
        return;
    }
    const QUrl url(address);
    if (IsWebPageAddress(url)) {
        // The view may not exist here, as FView is null until one is made.
        EnsureView();
        FView->load(url);
        return;
    }
    // The address is redacted before it is logged; an empty one is dropped without a line.
    if (!address.isEmpty())
        spdlog::info("A chart page opened a non-web address; dropped: {}", platform::redactUrl(address).toStdString());
}
