#pragma once

#include <QByteArray>
#include <QString>

class TMdrSongSearchSongLinksGroupItem;

// The "LinkGroups" document that answers a search: the only wire format
// between the server and the search client of kavo. Texts go out as bytes of
// the ANSI code page under a "gb2312" declaration, one element per line with
// CR LF ends and two blanks of indentation; every value is an attribute but
// the URLs, which are element text.
class TMdrLinkGroupsReply
{
public:
    TMdrLinkGroupsReply() = delete;

    static QByteArray Write(const QString &Keyword, const TMdrSongSearchSongLinksGroupItem &Links);
};
