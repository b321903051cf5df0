/*
 * Keeps one slot for each page name and fills it when that page is first asked for. Install makes
 * Page the process-wide factory, which GetWebContentGetter asks first; a missing page is made
 * through MakeWebContentGetterIn in this object's thread. FLock guards the slots.
 */
#include "web/WebContentPages.h"

#include "web/WebContentGetter.h"

namespace {

QStringList kavoPageNames()
{
    QStringList names;
    for (const char *name : TWebContentPages::PageNames)
        names.append(QString::fromLatin1(name));
    return names;
}

} // namespace

TWebContentPages::TWebContentPages(QObject *Owner)
    : TWebContentPages(kavoPageNames(), Owner)
{}

TWebContentPages::TWebContentPages(const QStringList &Names, QObject *Owner)
    : QObject(Owner)
    , FNames(Names)
    , FPages(size_t(Names.size()), nullptr)
{}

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
    qsizetype slot = 0;
    while (slot < FNames.size() && FNames[slot].compare(Name, Qt::CaseInsensitive) != 0)
        ++slot;
    if (slot == FNames.size())
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FPages[size_t(slot)])
            return FPages[size_t(slot)];
    }
    return MakeWebContentGetterIn(this, [this, slot] {
        // The slot is checked again, as two threads may both have found it empty above; the second
        // call then returns the first one's page. The lock is not held while waiting for this
        // call, which takes it itself.
        std::lock_guard<std::mutex> guard(FLock);
        TfmWebContentGetter *&page = FPages[size_t(slot)];
        if (!page)
            page = new TfmWebContentGetter(this);
        return page;
    });
}

int TWebContentPages::MadeCount() const
{
    std::lock_guard<std::mutex> guard(FLock);
    int count = 0;
    for (const TfmWebContentGetter *page : FPages)
        count += page ? 1 : 0;
    return count;
}
