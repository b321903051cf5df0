#include "web/WebContentPages.h"

#include "web/WebContentGetter.h"

TWebContentPages::TWebContentPages(QObject *Owner) : QObject(Owner)
{
    for (TfmWebContentGetter *&page : FPages)
        page = new TfmWebContentGetter(this);
}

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

TfmWebContentGetter *TWebContentPages::Page(const QString &Name) const
{
    for (size_t i = 0; i < PageNames.size(); ++i) {
        if (Name.compare(QLatin1StringView(PageNames[i]), Qt::CaseInsensitive) == 0)
            return FPages[i];
    }
    return nullptr;
}
