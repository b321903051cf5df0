/*
 * Gives library items their memory, their way up to the library they belong to, and the steps that
 * keep titles, cached keys and sorted parents in line. GetManager and DoRemove climb from list to
 * list until a group names its library. Texts are stored through StoreCatalogTitle and LoadName,
 * which drop the cached key along with the old text. SetCatalogTitle and Rename then sort the
 * parent again, while SetName, Assign and LoadFromStream leave the order to the caller.
 */
#include "library/MediaItemObject.h"

#include "foundation/UltraStream.h"
#include "library/MediaManager.h"
#include "platform/Sanitizers.h"
#include "platform/SmallObjectPool.h"

// One block for all five rectangles, so an item that was never drawn costs just a null pointer.
struct TMdrMediaItemObject::TViewRects {
    QRect show;
    QRect title;
    QRect header;
    QRect album;
    QRect browser;
};

ULTRA_REGISTER_CLASS(TMdrMediaItemObject)
ULTRA_REGISTER_CLASS(TMdrMediaCatalogObject)
ULTRA_REGISTER_CLASS(TMdrMediaGroupObject)

TMdrMediaItemObject::TMdrMediaItemObject(TUltraComponent *owner) : TUltraItemObject(owner)
{
    // MdrMediaItemOf does an unchecked static_cast on the strength of this bit, so only classes
    // derived from this one may carry it.
    AddKindBits(MdrMediaItemKind);
}

// Defined here because the unique_ptr needs the complete TViewRects to delete it.
TMdrMediaItemObject::~TMdrMediaItemObject() = default;

// Under the address sanitizer each item keeps its own allocation, so that
// the sanitizer still sees a use after free.
#if KAVO_ADDRESS_SANITIZER
#define KAVO_ITEMS_FROM_HEAP 1
#endif

void *TMdrMediaItemObject::operator new(std::size_t size)
{
#ifdef KAVO_ITEMS_FROM_HEAP
    return ::operator new(size);
#else
    return platform::SmallObjectPool::allocate(size);
#endif
}

// The virtual destructor makes delete pass the size of the real class, so a derived item goes back
// to the pool with the size it was allocated with.
void TMdrMediaItemObject::operator delete(void *memory, [[maybe_unused]] std::size_t size) noexcept
{
#ifdef KAVO_ITEMS_FROM_HEAP
    // Unsized: clang declares the sized form only under -fsized-deallocation.
    ::operator delete(memory);
#else
    platform::SmallObjectPool::release(memory, size);
#endif
}

TMdrMediaManager *TMdrMediaItemObject::GetManager() const
{
    // Starts at the item itself, so a group answers with its own library; a group without one is
    // passed over.
    for (const TMdrMediaItemObject *item = this; item; item = MdrMediaItemOf(item->Parent()))
        if (TMdrMediaManager *manager = item->GroupManager())
            return manager;
    return TMdrMediaManager::Global();
}

void TMdrMediaItemObject::DoRemove(TUltraLinkObject *item)
{
    TUltraItemObject::DoRemove(item);
    // Only lists of a library tell: a list of no group is nobody's view.
    for (const TMdrMediaItemObject *list = this; list; list = MdrMediaItemOf(list->Parent()))
        if (TMdrMediaManager *library = list->GroupManager()) {
            // The nearest library alone is told, and unlike GetManager there is no fallback to the
            // global one.
            library->ItemLeaving(this, item);
            return;
        }
}

QByteArray TMdrMediaItemObject::IndexNumberText(qint64 number) const
{
    // toByteArray copies the text, which must outlive the temporary it is viewed in.
    return TMdrPaddedId(number).View().toByteArray();
}

quint8 TMdrMediaItemObject::CompareModeWith(const TUltraLinkObject *other) const
{
    if (other)
        if (const TMdrMediaItemObject *list = MdrMediaItemOf(other->Parent()))
            return list->ChildCompareMode();
    if (const TMdrMediaItemObject *list = MdrMediaItemOf(Parent()))
        return list->ChildCompareMode();
    return 0;
}

bool TMdrMediaItemObject::CachedLinksValid(quint32 &stamp) const
{
    const TMdrMediaManager *manager = GetManager();
    const quint32 now = manager ? manager->ItemsStamp() : 0;
    if (now == stamp)
        return true;
    // Taking the new stamp means a change is reported once: with stamp 4 and the library at 5,
    // this call returns false and the next one true. The caller must therefore drop its cached
    // links at once.
    stamp = now;
    return false;
}

void TMdrMediaItemObject::ResortParent()
{
    if (auto *list = dynamic_cast<TUltraLinkObject *>(Parent()))
        if (list->Sorted() && list->IndexOf(this) >= 0)
            list->Sort();
}

TMdrMediaItemObject::TViewRects &TMdrMediaItemObject::viewRects()
{
    if (!FViewRects)
        FViewRects = std::make_unique<TViewRects>();
    return *FViewRects;
}

// Reading never allocates; a null rectangle stands for one not yet set.
QRect TMdrMediaItemObject::ShowRect() const { return FViewRects ? FViewRects->show : QRect(); }
QRect TMdrMediaItemObject::ShowTitleRect() const { return FViewRects ? FViewRects->title : QRect(); }
QRect TMdrMediaItemObject::ShowHeaderRect() const { return FViewRects ? FViewRects->header : QRect(); }
QRect TMdrMediaItemObject::ShowAlbumRect() const { return FViewRects ? FViewRects->album : QRect(); }
QRect TMdrMediaItemObject::BrowserRect() const { return FViewRects ? FViewRects->browser : QRect(); }
void TMdrMediaItemObject::SetShowRect(const QRect &rect) { viewRects().show = rect; }
void TMdrMediaItemObject::SetShowTitleRect(const QRect &rect) { viewRects().title = rect; }
void TMdrMediaItemObject::SetShowHeaderRect(const QRect &rect) { viewRects().header = rect; }
void TMdrMediaItemObject::SetShowAlbumRect(const QRect &rect) { viewRects().album = rect; }
void TMdrMediaItemObject::SetBrowserRect(const QRect &rect) { viewRects().browser = rect; }

// ---------------------------------------------------------------- catalog

TMdrMediaCatalogObject::TMdrMediaCatalogObject(TUltraComponent *owner) : TMdrMediaItemObject(owner)
{
}

QString TMdrMediaCatalogObject::GetCatalogTitle() const
{
    return FCatalogTitle;
}

void TMdrMediaCatalogObject::StoreCatalogTitle(const QString &title)
{
    FCatalogTitle = title;
    FCatalogTitleKey.Reset();
}

void TMdrMediaCatalogObject::SetCatalogTitle(const QString &title)
{
    if (title == FCatalogTitle)
        return;
    StoreCatalogTitle(title);
    ResortParent();
}

// Compares with the same key type that IndexOfNameKey searches by, so a list in title order can be
// searched by title.
int TMdrMediaCatalogObject::CompareTitles(const TMdrMediaCatalogObject &other) const
{
    TMdrSortKey a;
    TMdrSortKey b;
    a.Text(CatalogTitleKey());
    b.Text(other.CatalogTitleKey());
    return TMdrSortKey::Compare(a, b);
}

void TMdrMediaCatalogObject::Assign(const TUltraComponent &source)
{
    TMdrMediaItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrMediaCatalogObject *>(&source))
        StoreCatalogTitle(other->FCatalogTitle);
}

void TMdrMediaCatalogObject::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion)
        StoreCatalogTitle(stream.ReadString());
    TMdrMediaItemObject::LoadFromStream(stream);
}

void TMdrMediaCatalogObject::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteString(FCatalogTitle);
    TMdrMediaItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- named catalog

void TMdrNamedCatalogObject::SetName(const QString &name)
{
    LoadName(name);
    StoreCatalogTitle(name);
}

void TMdrNamedCatalogObject::Rename(const QString &name)
{
    // The title is checked too, since SetCatalogTitle can change it alone: with name "A" and title
    // "B", Rename("A") must still reset the title.
    if (name == FName && name == CatalogTitle())
        return;
    SetName(name);
    ResortParent();
}

void TMdrNamedCatalogObject::LoadName(const QString &name)
{
    FName = name;
    FNameKey.Reset();
}

void TMdrNamedCatalogObject::Assign(const TUltraComponent &source)
{
    TMdrMediaCatalogObject::Assign(source);
    // LoadName rather than SetName, which would overwrite a differing title the base has just
    // copied.
    if (const auto *other = dynamic_cast<const TMdrNamedCatalogObject *>(&source))
        LoadName(other->FName);
}

// ---------------------------------------------------------------- group

TMdrMediaGroupObject::TMdrMediaGroupObject(TUltraComponent *owner) : TMdrMediaItemObject(owner)
{
}

int TMdrMediaGroupObject::GetCatalogCount() const
{
    return Count();
}

TMdrMediaItemObject *TMdrMediaGroupObject::GetCatalog(int index) const
{
    // A child that is no library item gives nullptr.
    return dynamic_cast<TMdrMediaItemObject *>(Items(index));
}
