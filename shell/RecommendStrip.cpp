/*
 * Shows one web page in a bar and keeps its HTML for offline use. Load chooses the source and
 * records it in FShowingCopy; Loaded reads that flag later, saving a page that came from the
 * server and only showing one that came from the copy. The view starts hidden and appears at the
 * first successful load. A window opened by the page becomes a catcher, whose address ends in
 * Caught.
 */
#include "shell/RecommendStrip.h"

#include "foundation/AppPaths.h"
#include "foundation/MakerServer.h"
#include "foundation/UltraShell.h"
#include "platform/AtomicFile.h"
#include "platform/HttpFetch.h"
#include "shell/QuietWebPage.h"

#include <QBoxLayout>
#include <QFile>
#include <QWebEngineView>

#include <spdlog/spdlog.h>

const QString TMdrRecommendStrip::PagePath = QStringLiteral("/scrollrecommend.html");
const QString TMdrRecommendStrip::CopyFileName = QStringLiteral("scrollrecommend.html");

namespace {

// The browser engine takes at most this much as an in-memory page.
constexpr qint64 MaxCopyBytes = 2 * 1000 * 1000 - 4096;

} // namespace

TMdrRecommendStrip::TMdrRecommendStrip(QBoxLayout *bar, QObject *parent)
    : QObject(parent)
    , FBar(bar)
{}

TMdrRecommendStrip::~TMdrRecommendStrip() = default;

QWebEngineView *TMdrRecommendStrip::View() const
{
    return FView;
}

QString TMdrRecommendStrip::CopyFile()
{
    return AppPath + CopyFileName;
}

void TMdrRecommendStrip::EnsureView()
{
    if (FView)
        return;
    auto *page = new TMdrQuietWebPage();
    page->OnCreateWindow = [this, page]() -> QWebEnginePage * {
        return new TMdrWindowCatcher(page, [this](const QString &address) { Caught(address); });
    };
    FView = new QWebEngineView(FBar->parentWidget());
    FView->setObjectName(QStringLiteral("wbScrollRecommend"));
    // setPage does not take ownership, so the parent is set here. Catchers are children of the
    // page, and deleting the view therefore frees the page and any catcher still waiting for its
    // address.
    page->setParent(FView);
    FView->setPage(page);
    FView->setContextMenuPolicy(Qt::NoContextMenu);
    FView->hide();
    FBar->addWidget(FView, 1);
    connect(FView.data(), &QWebEngineView::loadFinished, this, &TMdrRecommendStrip::Loaded);
}

void TMdrRecommendStrip::Load(bool offline)
{
    FRemote = QUrl(GetMakerServerUrl(PagePath));
    if (FRemote.isEmpty())
        return;
    if (!offline) {
        EnsureView();
        FShowingCopy = false;
        FView->load(FRemote);
        return;
    }
    QFile copy(CopyFile());
    // The limit works out at 1995904 bytes; a larger copy is turned away before it is read. A
    // missing file has size 0, passes that test and fails at open.
    if (copy.size() > MaxCopyBytes || !copy.open(QIODevice::ReadOnly))
        return; // no copy: the strip stays hidden
    const QByteArray html = copy.readAll();
    EnsureView();
    FShowingCopy = true;
    // The server's address as its base: the copy has a web page's rights,
    // not a local file's.
    FView->page()->setContent(html, QStringLiteral("text/html;charset=UTF-8"), FRemote);
}

void TMdrRecommendStrip::Loaded(bool ok)
{
    // A failed load leaves the view as it was: hidden before the first success, still visible
    // after one.
    if (!ok || !FView)
        return;
    FView->show();
    if (FShowingCopy) {
        if (OnSaved)
            OnSaved();
        return;
    }
    // toHtml answers later, when the strip may be gone. The pointer is null by then and the answer
    // is dropped.
    QPointer<TMdrRecommendStrip> self(this);
    FView->page()->toHtml([self](const QString &html) {
        if (!self || html.isEmpty())
            return;
        // Empty HTML never gets here, so it cannot replace an earlier copy. OnSaved runs even when
        // the write fails, because the strip is already showing.
        if (!platform::writeFileAtomically(CopyFile(), html.toUtf8()))
            spdlog::warn("The recommendation strip's copy could not be saved");
        if (self->OnSaved)
            self->OnSaved();
    });
}

void TMdrRecommendStrip::Caught(const QString &address)
{
    const QUrl url(address);
    if (!IsWebPageAddress(url)) {
        spdlog::info("The recommendation strip opened a non-web address; dropped: {}",
                     platform::redactUrl(address).toStdString());
        return;
    }
    if (OnOpenUrl)
        OnOpenUrl(url);
    else
        OpenWebPage(url.toString());
}
