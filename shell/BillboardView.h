#pragma once

#include "foundation/UltraTranslation.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QUrl;
class QWebEngineView;
class TMdrQuietWebPage;

// One chart of the list.
class TMdrBillboardItem
{
public:
    QString Title;
    QString Url;

    void Reset()
    {
        Title.clear();
        Url.clear();
    }
};

// The chart list of "BillboardList.ini" in the language's Engines folder:
// [General] HomeUrl and BillboardCount, then [Billboard<n>] Title and Url.
class TMdrBillboardCenter
{
public:
    // Upgrades replace the file: its count is bounded.
    static constexpr int MaxBillboardCount = 1000;

    QString HomeUrl;
    std::vector<TMdrBillboardItem> BillboardItems;

    // The list file of the active language.
    static QString ListFile();
    // True only when the file exists and names at least one chart; a
    // missing file leaves the list as it was.
    bool Load(const QString &fileName);
};

// Module 0 of the main window, "Billboards": the chart home page in a
// browser view. A window a chart page opens is caught: a kavo:// or
// artist-set link becomes BillboardUrl and is told to OnCallBillboardUrl, a
// web address opens in the viewer itself, and anything else is dropped. The
// view is made only when there is a home page to show; until then a line
// says that no chart list is configured.
class TfmBillboardViewer : public QWidget
{
    Q_OBJECT

public:
    explicit TfmBillboardViewer(QWidget *parent = nullptr, TUltraLangDispatcher *dispatcher = nullptr);
    ~TfmBillboardViewer() override;

    TUltraTranslator Translator;
    TMdrBillboardCenter BillboardCenter;
    // The last protocol payload caught.
    QString BillboardUrl;
    std::function<void(TfmBillboardViewer *sender)> OnCallBillboardUrl;

    // The list of the active language, then the home page when it names
    // charts.
    void LoadAndShowHome();
    // The list names charts and a home page to show them on.
    bool HasCharts() const;
    // The line shown while there is no chart page.
    QLabel *lbNoCharts;
    // Navigates to the home page, unless the view already shows it (any
    // letter case).
    void ShowHome();
    // "about:blank", when a view was made.
    void Blank();
    QWebEngineView *wbBillboard() const;
    QString StatusText() const { return FStatusText; }

private:
    void EnsureView();
    // A navigation of the view's own page: web addresses only; a protocol
    // link is caught instead.
    bool Navigating(const QUrl &url);
    void Caught(const QString &address);

    QPointer<QWebEngineView> FView;
    QString FStatusText;
};
