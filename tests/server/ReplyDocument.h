/*
 * Turns the XML of a search reply into plain structs that tests can compare directly.
 * ReplyDocument::parse() does all the reading; withUrl() and indexOf() then find a link by its
 * address and tell its place in the list. Check valid first, since a rejected reply otherwise
 * looks like one without links.
 */
#pragma once

#include "media/XmlReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// A "LinkGroups" reply read back into plain values, for the tests to look at.
struct ReplyLink
{
    QString songTitle, artistTitle, albumTitle, source;
    // Starts at -1 so that a missing attribute can be told from a real 0. The sizes and speeds
    // below have no such mark: missing reads as 0.
    int songType = -1, connectState = -1, mediaType = -1;
    qint64 fileSize = 0, connectSpeed = 0, downloadSpeed = 0;
    QStringList urls;
};

struct ReplyDocument
{
    bool valid = false;
    QString keyword;
    // The count the reply states, kept apart from links.size() so that a test can compare the two.
    int linkCount = -1;
    std::vector<ReplyLink> links;

    // Text that does not parse, or has another root element, returns with valid still false and
    // the other fields at their defaults.
    static ReplyDocument parse(const QByteArray &bytes)
    {
        ReplyDocument reply;
        TUltraXmlDocument document;
        if (!document.Parse(bytes))
            return reply;
        const TUltraXmlElement root = document.Root();
        if (root.IsNull() || root.Name() != QLatin1String("LinkGroups"))
            return reply;
        reply.valid = true;
        reply.keyword = root.Attribute(u"Keyword");
        reply.linkCount = root.AttributeInt(u"LinkCount", -1);
        for (const auto &[index, element] : root.NumberedChildren(u"LinkItem")) {
            ReplyLink link;
            link.songTitle = element.Attribute(u"SongTitle");
            link.artistTitle = element.Attribute(u"ArtistTitle");
            link.albumTitle = element.Attribute(u"AlbumTitle");
            link.songType = element.AttributeInt(u"SongType", -1);
            link.connectState = element.AttributeInt(u"ConnectState", -1);
            link.fileSize = element.Attribute(u"SongFileSize").toLongLong();
            link.mediaType = element.AttributeInt(u"MediaType", -1);
            link.connectSpeed = element.Attribute(u"ConnectSpeed").toLongLong();
            link.downloadSpeed = element.Attribute(u"DownloadSpeed").toLongLong();
            link.source = element.Attribute(u"Source");
            const TUltraXmlElement urls = element.FindChild(u"Urls");
            for (const auto &[u, url] : urls.NumberedChildren(u"Url"))
                link.urls << url.Text();
            reply.links.push_back(link);
        }
        return reply;
    }

    // The link whose URLs hold a URL ending in tail, or nullptr.
    const ReplyLink *withUrl(const QString &tail) const
    {
        // The first match wins. The pointer leads into links and holds only while that vector is
        // unchanged.
        for (const ReplyLink &link : links)
            for (const QString &url : link.urls)
                if (url.endsWith(tail))
                    return &link;
        return nullptr;
    }
    // Computes the place by pointer distance, so the link must come from this same document, not
    // from a copy. The third link gives 2, and nullptr gives -1.
    int indexOf(const ReplyLink *link) const { return link ? int(link - links.data()) : -1; }
};
