#pragma once

#include "foundation/UltraObjects.h"
#include "library/MediaKeys.h"

#include <QRect>
#include <QString>

#include <algorithm>
#include <memory>

class TMdrMediaManager;

// The kind bit every library item carries (see TUltraComponent::KindBits).
inline constexpr quint8 MdrMediaItemKind = 0x01;

// Base of every library item: knows its library and carries, in memory
// only, where the library views last drew it.
class TMdrMediaItemObject : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMediaItemObject)

public:
    explicit TMdrMediaItemObject(TUltraComponent *owner = nullptr);
    ~TMdrMediaItemObject() override;

    // A library holds hundreds of thousands of items: they come from the
    // small-object pool.
    static void *operator new(std::size_t size);
    static void operator delete(void *memory, std::size_t size) noexcept;

    // The item's library: the one of the group it stands in (directly or
    // through its lists), else the global one.
    TMdrMediaManager *GetManager() const;

    // How the children of this list compare: 0 by id, 1 by name, 2 and 3
    // for artists only (see TMdrArtistItem); other modes compare nothing.
    // Lists that hold named items (catalogs, groups) keep a mode; 0 else.
    virtual quint8 ChildCompareMode() const { return 0; }

    // Rectangles of the list renderers and the artists browser (Left, Top,
    // Width, Height), stored on first write.
    QRect ShowRect() const;
    QRect ShowTitleRect() const;
    QRect ShowHeaderRect() const;
    QRect ShowAlbumRect() const;
    QRect BrowserRect() const;
    void SetShowRect(const QRect &rect);
    void SetShowTitleRect(const QRect &rect);
    void SetShowHeaderRect(const QRect &rect);
    void SetShowAlbumRect(const QRect &rect);
    void SetBrowserRect(const QRect &rect);

protected:
    // A child leaves this list: the views that watch the library forget
    // it before it is freed (TMdrItemLeaveWatch).
    void DoRemove(TUltraLinkObject *item) override;
    // Lists keyed by ids show them as padded id texts.
    QByteArray IndexNumberText(qint64 number) const override;
    // The library of a group; none for other items.
    virtual TMdrMediaManager *GroupManager() const { return nullptr; }
    // The mode of the list this item is compared in: the list of other
    // (the child already placed), else this item's own list.
    quint8 CompareModeWith(const TUltraLinkObject *other) const;
    // True while links cached from the library still point at live items;
    // false (and the cache is to be dropped) once the library removed one
    // since stamp was taken. Classes that cache links keep the stamp.
    bool CachedLinksValid(quint32 &stamp) const;
    // Sorts the list the item stands in again, when that list is sorted.
    void ResortParent();

private:
    struct TViewRects;
    TViewRects &viewRects();

    std::unique_ptr<TViewRects> FViewRects;
};

// object as a library item, or nullptr: dynamic_cast without its cost.
inline const TMdrMediaItemObject *MdrMediaItemOf(const TUltraComponent *object)
{
    return object && (object->KindBits() & MdrMediaItemKind) ? static_cast<const TMdrMediaItemObject *>(object)
                                                              : nullptr;
}

// A named list of the library (folder, album, artist, genre, playlist...).
class TMdrMediaCatalogObject : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrMediaCatalogObject)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrMediaCatalogObject(TUltraComponent *owner = nullptr);

    quint8 CompareMode = 1;
    quint8 ChildCompareMode() const override { return CompareMode; }

    virtual QString GetCatalogTitle() const;
    const QString &CatalogTitle() const { return FCatalogTitle; }
    // Stores a different title and sorts a sorted parent list again.
    void SetCatalogTitle(const QString &title);

    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    QByteArrayView CatalogTitleKey() const { return FCatalogTitleKey.Of(FCatalogTitle); }
    // Orders two catalogs by title.
    int CompareTitles(const TMdrMediaCatalogObject &other) const;

protected:
    // Stores the title without sorting the parent.
    void StoreCatalogTitle(const QString &title);

private:
    QString FCatalogTitle;
    TMdrNameKey FCatalogTitleKey;
};

// A catalog with a name of its own beside its title (a folder's title, an
// album's or an artist's name); setting the name sets the title too.
class TMdrNamedCatalogObject : public TMdrMediaCatalogObject
{
public:
    using TMdrMediaCatalogObject::TMdrMediaCatalogObject;

    const QString &Name() const { return FName; }
    // Sets the name and the title without sorting the parent.
    void SetName(const QString &name);
    // Sets them and sorts a sorted parent again when the name changed.
    void Rename(const QString &name);
    QByteArrayView NameKey() const { return FNameKey.Of(FName); }

    void Assign(const TUltraComponent &source) override;

protected:
    // The name as a record holds it (its title comes with the catalog level).
    void LoadName(const QString &name);

private:
    QString FName;
    TMdrNameKey FNameKey;
};

// A group of the library: one of the nine lists the manager keeps.
class TMdrMediaGroupObject : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrMediaGroupObject)

public:
    explicit TMdrMediaGroupObject(TUltraComponent *owner = nullptr);

    quint8 CompareMode = 0;
    quint8 ChildCompareMode() const override { return CompareMode; }

    // The library of the group's items.
    TMdrMediaManager *Manager() const { return FManager; }
    void SetManager(TMdrMediaManager *manager) { FManager = manager; }

    virtual int GetCatalogCount() const;
    virtual TMdrMediaItemObject *GetCatalog(int index) const;

protected:
    // The first child that does not order before the probe: itemVsProbe
    // answers how a child compares with what is looked for.
    template <typename Compare> int LowerBound(Compare itemVsProbe) const
    {
        int low = 0;
        int high = Count();
        // Look-ups often come in the list's own order: past the last child
        // needs no search.
        if (high > 0 && itemVsProbe(Items(high - 1)) < 0)
            return high;
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (itemVsProbe(Items(mid)) < 0)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    // In a list kept in name order with one child per name: the child of
    // type Item whose name (keyOf: its ANSI bytes) equals name, ASCII case
    // ignored; -1 when none.
    template <typename Item, typename KeyOf> int IndexOfNameKey(QByteArrayView name, KeyOf keyOf) const
    {
        TMdrSortKey probe;
        probe.Text(name);
        const auto compare = [&](const TUltraLinkObject *child) {
            const auto *item = UltraCast<const Item *>(child);
            if (!item)
                return -1;
            TMdrSortKey key;
            key.Text(keyOf(*item));
            return TMdrSortKey::Compare(key, probe);
        };
        const int index = LowerBound(compare);
        return index < Count() && compare(Items(index)) == 0 ? index : -1;
    }

    // The largest id among the children (0 when none), read by idOf.
    template <typename Item, typename IdOf> qint64 MaxChildId(IdOf idOf) const
    {
        qint64 max = 0;
        for (int i = 0; i < Count(); ++i)
            if (const auto *item = UltraCast<const Item *>(Items(i)))
                max = std::max<qint64>(max, idOf(*item));
        return max;
    }

    TMdrMediaManager *GroupManager() const override { return FManager; }

private:
    TMdrMediaManager *FManager = nullptr;
};
