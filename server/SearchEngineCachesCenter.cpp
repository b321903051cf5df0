#include "server/SearchEngineCachesCenter.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraStream.h"
#include "media/SongLinkItems.h"
#include "platform/CodePage.h"
#include "platform/MessageWindow.h"

#include <QFileInfo>

ULTRA_REGISTER_CLASS(TSearchEngineResultItem)
ULTRA_REGISTER_CLASS(TSearchEngineCachesManager)

namespace {

constexpr qint64 SecondsPerDay = 24 * 60 * 60;
constexpr int DefaultBackDay = 3;

bool sameKeyword(const QString &a, const QString &b)
{
    return TUltraLinkTextIndexItem::CompareKeys(platform::toAnsi(a), platform::toAnsi(b)) == 0;
}

} // namespace

// ---------------------------------------------------------------- entry

TSearchEngineResultItem::TSearchEngineResultItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FLinksGroup(new TMdrSongSearchSongLinksGroupItem(this))
{
}

bool TSearchEngineResultItem::OutOfDate() const
{
    if (!LinksGetTime.isValid())
        return true;
    const qint64 days = qAbs(LinksGetTime.secsTo(QDateTime::currentDateTime())) / SecondsPerDay;
    return days >= (Man ? Man->BackDay : DefaultBackDay);
}

int TSearchEngineResultItem::Compare(const TUltraLinkObject *Item) const
{
    const auto *other = dynamic_cast<const TSearchEngineResultItem *>(Item);
    if (!other)
        return NotComparable;
    return TUltraLinkTextIndexItem::CompareKeys(platform::toAnsi(Keyword), platform::toAnsi(other->Keyword));
}

TUltraLinkObject *TSearchEngineResultItem::CreateItemByClassName(QStringView ClassName)
{
    // An entry list holds entries and nothing else.
    if (ClassName.compare(QLatin1String(StaticClassName()), Qt::CaseInsensitive) != 0)
        return nullptr;
    return new TSearchEngineResultItem(this);
}

void TSearchEngineResultItem::LoadFromStream(TUltraStream &Stream)
{
    Keyword.clear();
    FLinksGroup->Clear();
    LinksGetTime = QDateTime();
    if (Stream.ReadInteger() == RecordVersion) {
        Keyword = Stream.ReadString();
        FLinksGroup->LoadFromStream(Stream);
        LinksGetTime = QDateTime(Stream.ReadDate(), QTime(0, 0));
    }
    TUltraItemObject::LoadFromStream(Stream);
}

void TSearchEngineResultItem::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(RecordVersion);
    Stream.WriteString(Keyword);
    FLinksGroup->SaveToStream(Stream);
    Stream.WriteDate(LinksGetTime.date());
    TUltraItemObject::SaveToStream(Stream);
}

// ---------------------------------------------------------------- cache

struct TSearchEngineCachesManager::Request
{
    int Index = -1;
    QString Keyword;
    bool WantCopy = false;
    std::unique_ptr<TMdrSongSearchSongLinksGroupItem> Links;
    int Result = -1;
};

namespace {

std::shared_ptr<TSearchEngineCachesManager::Request> *requestOf(const platform::Message &message)
{
    return const_cast<std::shared_ptr<TSearchEngineCachesManager::Request> *>(
        std::any_cast<std::shared_ptr<TSearchEngineCachesManager::Request>>(&message.data));
}

} // namespace

TSearchEngineCachesManager::TSearchEngineCachesManager(TUltraComponent *owner)
    : TUltraItemObject(owner),
      FResultItems(new TSearchEngineResultItem(this)),
      FWindow(std::make_unique<platform::MessageWindow>()),
      FDeleteItemMessage(platform::registerMessage(u"SECache_DeleteItem")),
      FSearchKeywordMessage(platform::registerMessage(u"SECache_SearchKeyword")),
      FAttachMessage(platform::registerMessage(u"SECache_AttachLinksGroup"))
{
    FResultItems->Man = this;
    FResultItems->SetSorted(true);
    FWindow->setHandler(FDeleteItemMessage, [this](const platform::Message &message) {
        if (auto *call = requestOf(message); call && *call)
            FResultItems->Delete((*call)->Index);
        return qintptr(0);
    });
    FWindow->setHandler(FSearchKeywordMessage, [this](const platform::Message &message) {
        auto *call = requestOf(message);
        if (!call || !*call)
            return qintptr(-1);
        Request &request = **call;
        request.Result = DoSearchKeyword(request.Keyword);
        if (request.WantCopy && request.Result >= 0) {
            request.Links = std::make_unique<TMdrSongSearchSongLinksGroupItem>();
            request.Links->Assign(*FResultItems->GetItem(request.Result)->LinksGroup());
        }
        return qintptr(request.Result);
    });
    FWindow->setHandler(FAttachMessage, [this](const platform::Message &message) {
        auto *call = requestOf(message);
        if (!call || !*call || !(*call)->Links)
            return qintptr(0);
        Request &request = **call;
        auto *entry = new TSearchEngineResultItem(FResultItems);
        entry->Man = this;
        entry->Keyword = request.Keyword;
        entry->LinksGroup()->Assign(*request.Links);
        entry->LinksGetTime = QDateTime::currentDateTime();
        TUltraLinkObject *placed = FResultItems->Items(FResultItems->Add(entry));
        if (placed != entry) {
            // Two requests searched the same keyword at once: the later
            // result renews the entry.
            if (auto *existing = dynamic_cast<TSearchEngineResultItem *>(placed)) {
                existing->LinksGroup()->Assign(*request.Links);
                existing->LinksGetTime = entry->LinksGetTime;
            }
            delete entry;
        }
        request.Result = 1;
        return qintptr(1);
    });
}

TSearchEngineCachesManager::~TSearchEngineCachesManager() = default;

void TSearchEngineCachesManager::Send(unsigned MessageId, const std::shared_ptr<Request> &Call)
{
    FWindow->send(platform::Message{MessageId, 0, 0, Call});
}

void TSearchEngineCachesManager::DeleteItem(int Index)
{
    auto call = std::make_shared<Request>();
    call->Index = Index;
    Send(FDeleteItemMessage, call);
}

int TSearchEngineCachesManager::DoSearchKeyword(const QString &Keyword)
{
    const QString keyword = Keyword.trimmed();
    if (keyword.isEmpty() || keyword.size() > MaxKeywordLength)
        return -1;
    for (int i = 0; i < FResultItems->Count(); ++i) {
        TSearchEngineResultItem *entry = FResultItems->GetItem(i);
        if (!entry || !sameKeyword(entry->Keyword, keyword))
            continue;
        if (entry->OutOfDate()) {
            FResultItems->Delete(i);
            return -1;
        }
        return i;
    }
    return -1;
}

int TSearchEngineCachesManager::SearchKeyword(const QString &Keyword)
{
    auto call = std::make_shared<Request>();
    call->Keyword = Keyword;
    Send(FSearchKeywordMessage, call);
    return call->Result;
}

bool TSearchEngineCachesManager::CopyLinks(const QString &Keyword, TMdrSongSearchSongLinksGroupItem &Links)
{
    auto call = std::make_shared<Request>();
    call->Keyword = Keyword;
    call->WantCopy = true;
    Send(FSearchKeywordMessage, call);
    if (call->Result < 0 || !call->Links)
        return false;
    Links.Assign(*call->Links);
    return true;
}

int TSearchEngineCachesManager::AttachLinksGroup(const QString &Keyword, const TMdrSongSearchSongLinksGroupItem *Group)
{
    if (Keyword.isEmpty() || Keyword.size() > MaxKeywordLength || !Group)
        return 0;
    auto call = std::make_shared<Request>();
    call->Keyword = Keyword;
    call->Links = std::make_unique<TMdrSongSearchSongLinksGroupItem>();
    call->Links->Assign(*Group);
    call->Result = 0;
    Send(FAttachMessage, call);
    return call->Result;
}

QString TSearchEngineCachesManager::CachesFileName()
{
    InitAppPaths();
    return AppPath + QStringLiteral("SearchEngineCaches.dat");
}

bool TSearchEngineCachesManager::LoadCaches(const QString &FileName)
{
    const QString fileName = FileName.isEmpty() ? CachesFileName() : FileName;
    FResultItems->Clear();
    BackDay = DefaultBackDay;
    if (!QFileInfo(fileName).isFile())
        return false;
    FLoadFailed = false;
    const bool read = LoadFromFile(fileName);
    return read && !FLoadFailed;
}

void TSearchEngineCachesManager::AdoptEntries()
{
    FResultItems->Man = this;
    for (int i = 0; i < FResultItems->Count(); ++i)
        if (TSearchEngineResultItem *entry = FResultItems->GetItem(i))
            entry->Man = this;
    // A file may hold its entries in any order.
    FResultItems->SetSorted(true);
    FResultItems->Sort();
}

void TSearchEngineCachesManager::LoadFromStream(TUltraStream &Stream)
{
    FResultItems->Clear();
    BackDay = DefaultBackDay;
    if (Stream.ReadInteger() == RecordVersion) {
        FResultItems->LoadFromStream(Stream);
        BackDay = Stream.ReadInteger();
    }
    TUltraItemObject::LoadFromStream(Stream);
    AdoptEntries();
    FLoadFailed = Stream.Failed();
}

void TSearchEngineCachesManager::SaveToStream(TUltraStream &Stream) const
{
    Stream.WriteInteger(RecordVersion);
    FResultItems->SaveToStream(Stream);
    Stream.WriteInteger(BackDay);
    TUltraItemObject::SaveToStream(Stream);
}
