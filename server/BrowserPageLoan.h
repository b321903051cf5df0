#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <mutex>

class TfmWebContentGetter;

// A hidden browser page lent by the program's page factory to one request at
// a time. Borrow waits for a page that another request holds, within the
// time of the search (half of what is left, at most MaxWaitMs), and fails
// when it does not come free: the caller then fetches over HTTP. Without a
// factory page there is nothing to share: Borrow succeeds at once and Page
// is nullptr.
class TMdrBrowserPageLoan
{
public:
    static constexpr int MaxWaitMs = 30000;

    bool Borrow(const QString &Name, const QDeadlineTimer &SearchDeadline);
    // The page lent; nullptr when the factory has none of that name.
    TfmWebContentGetter *Page() const { return FPage; }

private:
    TfmWebContentGetter *FPage = nullptr;
    std::unique_lock<std::recursive_mutex> FReservation;
};
