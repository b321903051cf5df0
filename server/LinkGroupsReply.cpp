/*
 * Turns a group of found links into the XML bytes of a search reply. Write builds a node tree in
 * memory, one numbered element per link with its URLs numbered beneath it, and hands the finished
 * tree to the XML writer. The links are only read.
 */
#include "server/LinkGroupsReply.h"

#include "media/SongLinkItems.h"
#include "media/XmlWriter.h"

#include <cmath>
#include <limits>

namespace {

QByteArray numbered(const char *name, int index)
{
    return QByteArray(name) + QByteArray::number(index);
}

// Drops the fraction toward zero, so 3.9 gives 3 and -3.9 gives -3; NaN and infinities give 0.
qint64 wholeSpeed(float speed)
{
    if (!std::isfinite(speed))
        return 0;
    const double value = std::trunc(double(speed));
    // The largest qint64 rounds up to 2^63 as a double, which no longer fits, so equality must
    // clamp too; casting an out-of-range double is undefined.
    if (value >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (value <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

} // namespace

QByteArray TMdrLinkGroupsReply::Write(const QString &Keyword, const TMdrSongSearchSongLinksGroupItem &Links)
{
    TUltraXmlNode root("LinkGroups");
    root.SetAttribute("Keyword", Keyword);
    root.SetAttributeInt("LinkCount", Links.Count());
    for (int i = 0; i < Links.Count(); ++i) {
        const TMdrSongSearchSongLinksGroupItem *group = Links.GetItem(i);
        // A missing entry leaves a gap in the numbering, LinkItem0 then LinkItem2, while LinkCount
        // still includes it.
        if (!group)
            continue;
        const TMdrOnlineSongLinkDataItem &link = *group->LinkItem();
        TUltraXmlNode *item = root.AddChild(numbered("LinkItem", i));
        item->SetAttribute("SongTitle", link.SongTitle);
        item->SetAttribute("ArtistTitle", link.ArtistTitle);
        item->SetAttribute("AlbumTitle", link.AlbumTitle);
        item->SetAttributeInt("SongType", int(link.SongType));
        item->SetAttributeInt("ConnectState", int(link.ConnectState));
        item->SetAttributeInt("SongFileSize", link.SongFileSize);
        item->SetAttributeInt("MediaType", int(link.MediaType));
        item->SetAttributeInt("ConnectSpeed", link.ConnectSpeed);
        item->SetAttributeInt("DownloadSpeed", wholeSpeed(link.DownloadSpeed));
        item->SetAttribute("Source", link.SearchSources);
        TUltraXmlNode *urls = item->AddChild("Urls");
        const TMdrOnlineSongMultiUrlItem *list = link.SongUrls();
        urls->SetAttributeInt("UrlCount", list->Count());
        for (int u = 0; u < list->Count(); ++u)
            if (const TMdrOnlineSongMultiUrlItem *entry = list->GetItem(u))
                urls->AddChild(numbered("Url", u))->SetText(entry->Url);
    }
    return TUltraXmlWriter::Write(root, "gb2312");
}
