#pragma once

#include <QObject>
#include <QString>

class QTimer;
class TMdrQuietWebPage;

// The usage pages of the maker's server, loaded into a hidden page: the
// first 5 s after the window is made, the second 5 s after the first has
// loaded, and no more in a run. Without the server nothing is requested and
// no page is made.
class TMdrUsagePages : public QObject
{
    Q_OBJECT

public:
    static constexpr int IntervalMs = 5000;

    explicit TMdrUsagePages(QObject *parent = nullptr);
    ~TMdrUsagePages() override;

    // Counter 0 and the timer started.
    void Start();
    // "/stat<major>.<minor>.html", then "/hvfun.htm".
    static QString PagePath(int counter);
    // The timer's work: the page of the current counter.
    void LoadPage();

    QTimer *Timer() const { return FTimer; }
    int Counter() const { return FCounter; }
    // The hidden page, nullptr until a page was requested.
    TMdrQuietWebPage *Page() const { return FPage; }

private:
    void Loaded(bool ok);

    QTimer *FTimer;
    TMdrQuietWebPage *FPage = nullptr;
    int FCounter = 0;
};
