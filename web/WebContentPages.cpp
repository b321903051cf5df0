#include "web/WebContentPages.h"

#include "web/WebContentGetter.h"

#include <QThread>

TWebContentPages::TWebContentPages(QObject *Owner) : QObject(Owner) {}

TWebContentPages::~TWebContentPages()
{
    if (FInstalled)
        SetWebContentGetterFactory({});
}

void TWebContentPages::Install()
{
    SetWebContentGetterFactory([this](const QString &Name) { return Page(Name); });
    FInstalled = true;
}

TfmWebContentGetter *TWebContentPages::Page(const QString &Name)
{
    size_t slot = PageNames.size();
    for (size_t i = 0; i < PageNames.size(); ++i)
        if (Name.compare(QLatin1StringView(PageNames[i]), Qt::CaseInsensitive) == 0)
            slot = i;
    if (slot == PageNames.size())
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FPages[slot])
            return FPages[slot];
    }
    // A page lives in this object's thread: another thread waits while it
    // is made there.
    auto make = [this, slot] {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FPages[slot])
            FPages[slot] = new TfmWebContentGetter(this);
    };
    if (QThread::currentThread() == thread())
        make();
    else
        QMetaObject::invokeMethod(this, make, Qt::BlockingQueuedConnection);
    std::lock_guard<std::mutex> guard(FLock);
    return FPages[slot];
}

int TWebContentPages::MadeCount() const
{
    std::lock_guard<std::mutex> guard(FLock);
    int count = 0;
    for (const TfmWebContentGetter *page : FPages)
        count += page ? 1 : 0;
    return count;
}
