/*
 * Reserves a shared page by a timed lock, which the loan object holds until it is destroyed or
 * borrows again.
 */
#include "server/BrowserPageLoan.h"

#include "web/WebContentGetter.h"

#include <algorithm>

bool TMdrBrowserPageLoan::Borrow(const QString &Name, const QDeadlineTimer &SearchDeadline)
{
    const TWebContentGetterFactory factory = WebContentGetterFactory();
    FPage = factory ? factory(Name) : nullptr;
    if (!FPage)
        return true; // no shared page: the caller's own is used
    qint64 wait = MaxWaitMs;
    // With 20000 ms left it waits 10000; with 90000, the capped 30000.
    if (!SearchDeadline.isForever())
        wait = std::clamp<qint64>(SearchDeadline.remainingTime() / 2, 0, MaxWaitMs);
    FReservation = FPage->TryReserve(int(wait));
    return FReservation.owns_lock();
}
