/*
 * Stores online search results as a tree and converts it to and from versioned binary streams and
 * XML. A group owns one link item and child groups; a link item owns a URL list and alternative
 * link items; the URL list's children are the entries. Each class handles its own level and passes
 * the call on to the parts it owns, which exist from construction on. The Compare methods define
 * the order of URLs and of links, with a negative result placing the object itself first. Loading
 * replaces children instead of adding to them.
 */
#include "media/SongLinkItems.h"

#include "foundation/UltraStream.h"
#include "media/MediaFileFormat.h"
#include "media/XmlReader.h"
#include "media/XmlWriter.h"
#include "platform/CodePage.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>

ULTRA_REGISTER_CLASS(TMdrOnlineSongMultiUrlItem)
ULTRA_REGISTER_CLASS(TMdrOnlineSongLinkDataItem)
ULTRA_REGISTER_CLASS(TMdrSongSearchSongLinksGroupItem)

namespace {

// A difference as a comparison result that never reads as NotComparable.
int clampedResult(qint64 difference)
{
    // The lower limit is -INT_MAX, which leaves INT_MIN out of the results. Callers subtract in 64
    // bits, so distant values can't overflow first: 2147483647 - (-1) is 2147483648 and is cut to
    // 2147483647.
    return static_cast<int>(std::clamp<qint64>(difference, -INT_MAX, INT_MAX));
}

template <typename Wanted>
bool isClass(QStringView className)
{
    return className.compare(QLatin1StringView(Wanted::StaticClassName()), Qt::CaseInsensitive) == 0;
}

// Saved speeds are doubles; a value no float can hold is no speed of ours.
float speedFromDouble(double value)
{
    // Converting a double beyond the range of float is undefined behaviour, so the test must come
    // before the cast. The largest float is about 3.4e38, which puts the limit a little below it.
    // Infinities and NaN give 0 as well.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e38)
        return 0;
    return static_cast<float>(value);
}

// Builds the element names that presentChildren looks for on loading: "Child" and 3 give "Child3".
QByteArray numbered(const char *prefix, qint64 index)
{
    return QByteArray(prefix) + QByteArray::number(index);
}

// The elements prefix0 .. prefix(count - 1) that are really there, in order.
std::map<qint64, TUltraXmlElement> presentChildren(const TUltraXmlElement &node,
                                                   QStringView prefix, qint64 count)
{
    // The loaders walk the elements found instead of counting up to the declared number, so a huge
    // count in a document costs no extra work. With children 0, 1 and 5 and a count of 3, child 5
    // is dropped; a negative count is taken as 0 and keeps none.
    std::map<qint64, TUltraXmlElement> children = node.NumberedChildren(prefix);
    children.erase(children.lower_bound(qMax<qint64>(count, 0)), children.end());
    return children;
}

} // namespace

// ---------------------------------------------------------------- URL entry

TMdrOnlineSongMultiUrlItem::TMdrOnlineSongMultiUrlItem(TUltraComponent *owner)
    : TUltraItemObject(owner)
{
    // Sorted adding places entries by Compare. The XML loaders switch it off to keep the order of
    // the document.
    SetSorted(true);
    TMdrOnlineSongMultiUrlItem::ResetFields();
}

void TMdrOnlineSongMultiUrlItem::ResetFields()
{
    Url.clear();
    DirectUrl.clear();
    ConnectSpeed = 0;
    DownloadSpeed = 0;
    Referer.clear();
    Cookie.clear();
}

// A null item or one of another class fails the cast and is NotComparable. Otherwise the speeds
// are subtracted as other minus own: 300 here against 100 there gives -200, so this entry comes
// first.
int TMdrOnlineSongMultiUrlItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrOnlineSongMultiUrlItem *>(item);
    if (!other)
        return NotComparable;
    if (other->ConnectSpeed != ConnectSpeed)
        return clampedResult(qint64(other->ConnectSpeed) - ConnectSpeed);
    // Equal speeds: a total order on the URLs, so that sorting is sound.
    return Url.compare(other->Url, Qt::CaseInsensitive);
}

// The base Assign isn't called, so children that the target already has stay as they are.
void TMdrOnlineSongMultiUrlItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrOnlineSongMultiUrlItem *>(&source);
    if (!other)
        return;
    Url = other->Url;
    DirectUrl = other->DirectUrl;
    ConnectSpeed = other->ConnectSpeed;
    DownloadSpeed = other->DownloadSpeed;
    Referer = other->Referer;
    Cookie = other->Cookie;
}

TUltraLinkObject *TMdrOnlineSongMultiUrlItem::CreateItemByClassName(QStringView className)
{
    // A URL list holds URL entries and nothing else.
    return isClass<TMdrOnlineSongMultiUrlItem>(className) ? new TMdrOnlineSongMultiUrlItem(this)
                                                          : nullptr;
}

void TMdrOnlineSongMultiUrlItem::LoadFromStream(TUltraStream &stream)
{
    // Also empties Referer and Cookie, which the stream doesn't carry and which would otherwise
    // survive from earlier use.
    ResetFields();
    const qint32 version = stream.ReadInteger();
    // Older records stay readable: version 1 ends after ConnectSpeed and leaves DownloadSpeed at
    // the 0 set by the reset. A new field belongs at the end of the record, behind a higher
    // version number and its own test.
    if (version >= 1 && version <= RecordVersion) {
        Url = stream.ReadString();
        DirectUrl = stream.ReadString();
        ConnectSpeed = stream.ReadInteger();
        if (version >= 2)
            DownloadSpeed = speedFromDouble(stream.ReadDouble());
    }
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrOnlineSongMultiUrlItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteString(Url);
    stream.WriteString(DirectUrl);
    stream.WriteInteger(ConnectSpeed);
    stream.WriteDouble(DownloadSpeed);
    TUltraItemObject::SaveToStream(stream);
}

// DirectUrl has no attribute here, though the binary stream carries it.
bool TMdrOnlineSongMultiUrlItem::SaveToXmlNode(TUltraXmlNode *node) const
{
    if (!node)
        return false;
    node->SetAttribute("Url", Url);
    node->SetAttributeInt("ConnectSpeed", ConnectSpeed);
    node->SetAttributeFloat("DownloadSpeed", DownloadSpeed);
    node->SetAttributeInt("ChildCount", Count());
    // An index without an entry is skipped but still counted. With entry 1 of 3 absent, Child0 and
    // Child2 are written under a ChildCount of 3, and loading accepts the gap.
    for (int i = 0; i < Count(); ++i)
        if (const TMdrOnlineSongMultiUrlItem *entry = GetItem(i))
            entry->SaveToXmlNode(node->AddChild(numbered("Child", i)));
    return true;
}

// The depth bounds the recursion, so a deeply nested document can't exhaust the stack. With depth
// 1 the children are read with depth 0: they get their own attributes, but their children are
// ignored.
bool TMdrOnlineSongMultiUrlItem::LoadFromXmlNode(const TUltraXmlElement &node, int depth)
{
    if (node.IsNull())
        return false;
    Url = node.Attribute(u"Url");
    ConnectSpeed = node.AttributeInt(u"ConnectSpeed");
    DownloadSpeed = node.AttributeFloat(u"DownloadSpeed");
    // Stands before the depth test so that an entry at the limit ends up without children instead
    // of keeping old ones.
    TUltraItemObject::Clear();
    if (depth <= 0)
        return true; // deeper entries are no data of ours
    const auto children = presentChildren(node, u"Child", node.AttributeInt(u"ChildCount"));
    SetSorted(false);
    for (const auto &[index, element] : children) {
        auto *entry = NewItem();
        entry->LoadFromXmlNode(element, depth - 1);
        AddItem(entry);
    }
    return true;
}

// ---------------------------------------------------------------- link item

TMdrOnlineSongLinkDataItem::TMdrOnlineSongLinkDataItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FSongUrls(new TMdrOnlineSongMultiUrlItem(this))
{
    SetSorted(false);
    TMdrOnlineSongLinkDataItem::ResetFields();
}

// KeyVerifyId, DeleteUsed, FilterUsed, ItemFromType, the URL list and the child results are left
// alone; a caller that wants those renewed must do it separately.
void TMdrOnlineSongLinkDataItem::ResetFields()
{
    SongTitle.clear();
    ArtistTitle.clear();
    AlbumTitle.clear();
    SearchSources.clear();
    SearchKeyText.clear();
    ConnectState = lcsConnecting;
    SongFileSize = 0;
    ConnectSpeed = 0;
    DownloadSpeed = 0;
    SongType = mafMP3;
    MediaType = mctAudio;
    SongLinkCheckMode = slcmDownload;
    SongLinkChecked = true;
    AloneThreadDownloadLimited = false;
    HiSpeed = false;
}

// Applies the criteria one after another, and the first difference decides. The later ones count
// only between two connected links.
int TMdrOnlineSongLinkDataItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrOnlineSongLinkDataItem *>(item);
    if (!other)
        return NotComparable;
    const bool a = IsConnected();
    const bool b = other->IsConnected();
    // Two unconnected links are equal whatever else differs; if just one is connected, it goes
    // first.
    if (!a || !b) {
        if (a == b)
            return 0;
        return a ? -1 : 1;
    }
    const int urlsA = FSongUrls->Count();
    const int urlsB = other->FSongUrls->Count();
    // More URLs win: 5 here against 3 there gives 3 - 5 = -2, so this link goes first.
    if (urlsA != urlsB)
        return urlsB - urlsA;
    if (SongFileSize != other->SongFileSize)
        return clampedResult(qint64(SongFileSize) - other->SongFileSize);
    if (DownloadSpeed == 0 && other->DownloadSpeed == 0)
        return NotComparable;
    // A speed of 0 means unknown, so a link with a known speed goes ahead of it, however slow that
    // speed is.
    if (DownloadSpeed == 0)
        return 1;
    if (other->DownloadSpeed == 0)
        return -1;
    // Comparing whole hundredths keeps small differences that a cast to int would lose: 12.1 here
    // against 12.5 there gives 1250 - 1210 = 40, and the other link goes first. The bounds keep
    // the scaled value within what llround can return, and the difference within 64 bits.
    const auto hundredths = [](float speed) {
        return std::llround(qBound(-1.0e15, double(speed) * 100, 1.0e15));
    };
    return clampedResult(hundredths(other->DownloadSpeed) - hundredths(DownloadSpeed));
}

void TMdrOnlineSongLinkDataItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrOnlineSongLinkDataItem *>(&source);
    // Assigning an item to itself must stop here, since clearing the URL list below would destroy
    // the entries before they are copied.
    if (!other || other == this)
        return;
    SongTitle = other->SongTitle;
    ArtistTitle = other->ArtistTitle;
    AlbumTitle = other->AlbumTitle;
    ConnectState = other->ConnectState;
    SongFileSize = other->SongFileSize;
    SongType = other->SongType;
    SearchSources = other->SearchSources;
    FSongUrls->Clear();
    // The copy keeps the source's order, as a sorted add might not.
    const bool sorted = FSongUrls->Sorted();
    FSongUrls->SetSorted(false);
    for (int i = 0; i < other->FSongUrls->Count(); ++i) {
        if (const TMdrOnlineSongMultiUrlItem *entry = other->FSongUrls->GetItem(i)) {
            // Every entry is copied into a new object created by this list, so the two links share
            // no entries and either can be cleared alone.
            auto *copy = FSongUrls->NewItem();
            copy->Assign(*entry);
            FSongUrls->AddItem(copy);
        }
    }
    FSongUrls->SetSorted(sorted);
    SearchKeyText = other->SearchKeyText;
    KeyVerifyId = other->KeyVerifyId;
    DownloadSpeed = other->DownloadSpeed;
    ConnectSpeed = other->ConnectSpeed;
    MediaType = other->MediaType;
    SongLinkCheckMode = other->SongLinkCheckMode;
    SongLinkChecked = other->SongLinkChecked;
    AloneThreadDownloadLimited = other->AloneThreadDownloadLimited;
    DeleteUsed = other->DeleteUsed;
    FilterUsed = other->FilterUsed;
    ItemFromType = other->ItemFromType;
}

// Empties the child results and the URL list but keeps titles, speeds and states; LoadFromStream
// therefore calls ResetFields as well.
void TMdrOnlineSongLinkDataItem::Clear()
{
    TUltraItemObject::Clear();
    FSongUrls->Clear();
}

void TMdrOnlineSongLinkDataItem::AddUrl(const QString &url, const QString &directUrl,
                                        qint32 connectSpeed, float downloadSpeed)
{
    auto *entry = FSongUrls->NewItem();
    // An entry given only a direct URL uses it as Url too, because Compare and the XML form look
    // at Url alone.
    entry->Url = url.isEmpty() ? directUrl : url;
    entry->DirectUrl = directUrl;
    entry->ConnectSpeed = connectSpeed;
    // Copied now because the entry may be deleted just below, while its URL is still needed for
    // the extension.
    const QString addedUrl = entry->Url;
    // When an equal entry exists, the returned index leads to that one and not to the new object,
    // which the list hasn't taken and which must be freed here. In a sorted list, equal means the
    // same ConnectSpeed and the same Url in any case.
    if (FSongUrls->Items(FSongUrls->AddItem(entry)) != entry)
        delete entry; // an equal entry is there already
    // The lowest positive time is kept, and 0 or less counts as not measured. From 0, calls with
    // 300, 200 and 250 leave 300, 200 and 200.
    if (connectSpeed > 0 && (connectSpeed < ConnectSpeed || ConnectSpeed <= 0))
        ConnectSpeed = connectSpeed;
    else if (downloadSpeed > 0)
        DownloadSpeed = downloadSpeed;
    if (FSongUrls->Count() == 1) {
        SongType = mafMP3;
        if (!addedUrl.isEmpty()) {
            // The path leaves out the query, so a URL ending in song.wma?id=7 still yields the
            // suffix wma. Text without a path is examined whole, and an empty or unknown suffix
            // leaves mafMP3.
            const QString path = QUrl(addedUrl).path();
            const QString suffix = QFileInfo(path.isEmpty() ? addedUrl : path).suffix();
            TMdrMediaFileFormat format;
            format.LookupExt(suffix);
            if (!suffix.isEmpty() && format.Found)
                SongType = format.SongType;
        }
    }
}

TUltraLinkObject *TMdrOnlineSongLinkDataItem::CreateItemByClassName(QStringView className)
{
    return isClass<TMdrOnlineSongLinkDataItem>(className) ? new TMdrOnlineSongLinkDataItem(this)
                                                          : nullptr;
}

void TMdrOnlineSongLinkDataItem::LoadFromStream(TUltraStream &stream)
{
    Clear();
    ResetFields();
    // ResetFields doesn't touch this field and records before version 5 don't contain it, so a
    // reused item would otherwise keep its earlier value.
    ItemFromType = osiftNone;
    const qint32 version = stream.ReadInteger();
    if (version >= 1 && version <= RecordVersion) {
        SongTitle = stream.ReadString();
        ArtistTitle = stream.ReadString();
        AlbumTitle = stream.ReadString();
        ConnectState = MdrEnumFromOrdinal(stream.ReadInteger(), lcsTryPlaying, lcsConnecting);
        SongFileSize = stream.ReadInteger();
        SongType = MdrSongTypeFromOrdinal(stream.ReadInteger());
        // The list reads its own version number and fields from the middle of this record. It must
        // consume exactly what its SaveToStream wrote, or every field after it is misread.
        FSongUrls->LoadFromStream(stream);
        // Each version added one field at the end. A version 3 record stops after DownloadSpeed,
        // so MediaType, ItemFromType and HiSpeed keep the defaults set above.
        if (version >= 2)
            SearchKeyText = stream.ReadString();
        if (version >= 3)
            DownloadSpeed = speedFromDouble(stream.ReadDouble());
        if (version >= 4)
            MediaType = MdrClassifiedTypeFromOrdinal(stream.ReadInteger());
        if (version >= 5)
            ItemFromType = MdrEnumFromOrdinal(stream.ReadInteger(), osiftP2P, osiftNone);
        if (version >= 6)
            HiSpeed = stream.ReadBoolean();
    }
    TUltraItemObject::LoadFromStream(stream);
}

// Stream and XML don't carry the same fields. ConnectSpeed, SearchSources, the check settings,
// AloneThreadDownloadLimited, DeleteUsed and FilterUsed are only in the XML, HiSpeed is only in
// the stream, and KeyVerifyId is in neither.
void TMdrOnlineSongLinkDataItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteString(SongTitle);
    stream.WriteString(ArtistTitle);
    stream.WriteString(AlbumTitle);
    stream.WriteInteger(ConnectState);
    stream.WriteInteger(SongFileSize);
    stream.WriteInteger(SongType);
    FSongUrls->SaveToStream(stream);
    stream.WriteString(SearchKeyText);
    stream.WriteDouble(DownloadSpeed);
    stream.WriteInteger(MediaType);
    stream.WriteInteger(ItemFromType);
    stream.WriteBoolean(HiSpeed);
    TUltraItemObject::SaveToStream(stream);
}

bool TMdrOnlineSongLinkDataItem::SaveToXmlNode(TUltraXmlNode *node) const
{
    if (!node)
        return false;
    node->SetAttribute("Title", SongTitle);
    node->SetAttribute("Artist", ArtistTitle);
    node->SetAttribute("Album", AlbumTitle);
    node->SetAttributeInt("State", ConnectState);
    node->SetAttributeInt("FileSize", SongFileSize);
    node->SetAttributeInt("SongType", SongType);
    node->SetAttribute("Sources", SearchSources);
    node->SetAttribute("KeyText", SearchKeyText);
    node->SetAttributeInt("ConnectSpeed", ConnectSpeed);
    // LoadFromXmlNode asks for this exact name, so correcting it on one side alone would lose the
    // speed.
    node->SetAttributeFloat("DownlodaSpeed", DownloadSpeed); // the stored spelling
    node->SetAttributeInt("MediaType", MediaType);
    node->SetAttributeInt("CheckMode", SongLinkCheckMode);
    node->SetAttributeBool("Checked", SongLinkChecked);
    node->SetAttributeBool("AloneLimited", AloneThreadDownloadLimited);
    node->SetAttributeBool("DeleteUsed", DeleteUsed);
    node->SetAttributeBool("FilterUsed", FilterUsed);
    node->SetAttributeInt("ItemFromType", ItemFromType);
    // The URLs get an element of their own with its own count, apart from the alternative results,
    // which hang directly on the node as Child0, Child1 and so on.
    TUltraXmlNode *urls = node->AddChild("Urls");
    urls->SetAttributeInt("UrlCount", FSongUrls->Count());
    for (int i = 0; i < FSongUrls->Count(); ++i)
        if (const TMdrOnlineSongMultiUrlItem *entry = FSongUrls->GetItem(i))
            entry->SaveToXmlNode(urls->AddChild(numbered("Url", i)));
    node->SetAttributeInt("ChildCount", Count());
    for (int i = 0; i < Count(); ++i)
        if (const TMdrOnlineSongLinkDataItem *child = GetItem(i))
            child->SaveToXmlNode(node->AddChild(numbered("Child", i)));
    return true;
}

// HiSpeed and KeyVerifyId have no attribute and keep the values they had before the call.
bool TMdrOnlineSongLinkDataItem::LoadFromXmlNode(const TUltraXmlElement &node, int depth)
{
    if (node.IsNull())
        return false;
    SongTitle = node.Attribute(u"Title");
    ArtistTitle = node.Attribute(u"Artist");
    AlbumTitle = node.Attribute(u"Album");
    ConnectState = MdrEnumFromOrdinal(node.AttributeInt(u"State"), lcsTryPlaying, lcsConnecting);
    SongFileSize = node.AttributeInt(u"FileSize");
    SongType = MdrSongTypeFromOrdinal(node.AttributeInt(u"SongType"));
    SearchSources = node.Attribute(u"Sources");
    SearchKeyText = node.Attribute(u"KeyText");
    ConnectSpeed = node.AttributeInt(u"ConnectSpeed");
    DownloadSpeed = node.AttributeFloat(u"DownlodaSpeed");
    MediaType = MdrClassifiedTypeFromOrdinal(node.AttributeInt(u"MediaType"));
    SongLinkCheckMode = MdrEnumFromOrdinal(node.AttributeInt(u"CheckMode"), slcmConnect, slcmDownload);
    SongLinkChecked = node.AttributeInt(u"Checked") != 0;
    AloneThreadDownloadLimited = node.AttributeInt(u"AloneLimited") != 0;
    DeleteUsed = node.AttributeInt(u"DeleteUsed") != 0;
    FilterUsed = node.AttributeInt(u"FilterUsed") != 0;
    ItemFromType = MdrEnumFromOrdinal(node.AttributeInt(u"ItemFromType"), osiftP2P, osiftNone);

    // Done before the search for Urls, so a node without that element leaves an empty list and not
    // the old URLs.
    FSongUrls->Clear();
    const TUltraXmlElement urls = node.FindChild(u"Urls");
    if (!urls.IsNull()) {
        FSongUrls->SetSorted(false); // kept as read, duplicates too
        for (const auto &[index, element] :
             presentChildren(urls, u"Url", urls.AttributeInt(u"UrlCount"))) {
            auto *entry = FSongUrls->NewItem();
            entry->LoadFromXmlNode(element);
            FSongUrls->AddItem(entry);
        }
    }

    // The base version is called by name because this class's Clear would also empty the URL list
    // that has just been read.
    TUltraItemObject::Clear();
    if (depth <= 0)
        return true;
    for (const auto &[index, element] :
         presentChildren(node, u"Child", node.AttributeInt(u"ChildCount"))) {
        auto *child = NewItem();
        child->LoadFromXmlNode(element, depth - 1);
        AddItem(child);
    }
    return true;
}

// ---------------------------------------------------------------- group

TMdrSongSearchSongLinksGroupItem::TMdrSongSearchSongLinksGroupItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FLinkItem(new TMdrOnlineSongLinkDataItem(this))
{
    SetSorted(false);
}

// The new group is owned by this one; the caller gets the pointer to fill it in, not to delete it.
TMdrSongSearchSongLinksGroupItem *TMdrSongSearchSongLinksGroupItem::AddNewItem()
{
    auto *group = new TMdrSongSearchSongLinksGroupItem(this);
    Add(group);
    return group;
}

TMdrSongSearchSongLinksGroupItem *TMdrSongSearchSongLinksGroupItem::InsertNewItem(int index)
{
    auto *group = new TMdrSongSearchSongLinksGroupItem(this);
    Insert(index, group);
    return group;
}

void TMdrSongSearchSongLinksGroupItem::Assign(const TUltraComponent &source)
{
    const auto *other = dynamic_cast<const TMdrSongSearchSongLinksGroupItem *>(&source);
    // Without the self test, the Clear below would remove the children that the loop is about to
    // copy.
    if (!other || other == this)
        return;
    FLinkItem->Assign(*other->FLinkItem);
    // Only the child groups go. This class's own Clear would also drop the URLs just copied into
    // the link item.
    TUltraItemObject::Clear();
    for (int i = 0; i < other->Count(); ++i)
        if (const TMdrSongSearchSongLinksGroupItem *child = other->GetItem(i))
            AddNewItem()->Assign(*child);
}

// The link item loses its URLs and alternatives but keeps its title and other fields, as its Clear
// doesn't reset them.
void TMdrSongSearchSongLinksGroupItem::Clear()
{
    TUltraItemObject::Clear();
    FLinkItem->Clear();
}

TUltraLinkObject *TMdrSongSearchSongLinksGroupItem::CreateItemByClassName(QStringView className)
{
    return isClass<TMdrSongSearchSongLinksGroupItem>(className)
               ? new TMdrSongSearchSongLinksGroupItem(this)
               : nullptr;
}

void TMdrSongSearchSongLinksGroupItem::LoadFromStream(TUltraStream &stream)
{
    Clear();
    // Only the current version is accepted, unlike the link item, which also reads its older ones.
    // With any other number the link item isn't loaded and keeps its plain fields.
    if (stream.ReadInteger() == RecordVersion)
        FLinkItem->LoadFromStream(stream);
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrSongSearchSongLinksGroupItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    FLinkItem->SaveToStream(stream);
    TUltraItemObject::SaveToStream(stream);
}

// Writes the link item alone. Child groups are added by DataAsString, which calls this method once
// for itself and once for each child.
bool TMdrSongSearchSongLinksGroupItem::SaveToXmlNode(TUltraXmlNode *node) const
{
    if (!node)
        return false;
    FLinkItem->SaveToXmlNode(node->AddChild("LinkItem"));
    return true;
}

bool TMdrSongSearchSongLinksGroupItem::LoadFromXmlNode(const TUltraXmlElement &node)
{
    if (node.IsNull())
        return false;
    const TUltraXmlElement linkItem = node.FindChild(u"LinkItem");
    // A node without a LinkItem element still counts as loaded and leaves the present link item
    // unchanged.
    if (!linkItem.IsNull())
        FLinkItem->LoadFromXmlNode(linkItem);
    return true;
}

// Goes one level deep: a group with two children gives a Root holding LinkItem, Child0 and Child1,
// each child holding its own LinkItem. Groups below those children are not written.
QByteArray TMdrSongSearchSongLinksGroupItem::DataAsString() const
{
    TUltraXmlNode root("Root");
    SaveToXmlNode(&root);
    root.SetAttributeInt("ChildCount", Count());
    for (int i = 0; i < Count(); ++i)
        if (const TMdrSongSearchSongLinksGroupItem *child = GetItem(i))
            child->SaveToXmlNode(root.AddChild(numbered("Child", i)));
    // The texts are ANSI bytes: the declaration names that code page.
    return TUltraXmlWriter::Write(root, platform::ansiCodePage());
}

void TMdrSongSearchSongLinksGroupItem::SetDataAsString(QByteArrayView text)
{
    TUltraXmlDocument document;
    // Text that can't be parsed leaves the group as it was, since nothing has been changed up to
    // here.
    if (!document.Parse(text))
        return;
    const TUltraXmlElement root = document.Root();
    LoadFromXmlNode(root);
    // Again the base version, so that the link item loaded one line earlier keeps its URLs while
    // the old child groups are removed.
    TUltraItemObject::Clear();
    for (const auto &[index, element] :
         presentChildren(root, u"Child", root.AttributeInt(u"ChildCount")))
        AddNewItem()->LoadFromXmlNode(element);
}
