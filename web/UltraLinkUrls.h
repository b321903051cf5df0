#pragma once

#include <QString>

// Links found on pages, before anything fetches them: which ones may be
// fetched at all, and how a link of a result page is made absolute.
class TUltraLinkUrls
{
public:
    TUltraLinkUrls() = delete;

    // True for http, https and ftp addresses: the only ones the programs fetch.
    static bool IsFetchable(const QString &Url);

    // Link made absolute against RootUrl: an absolute address of any
    // fetchable scheme, an "mms://" or "rtsp://" stream and a "www." host
    // stay as they are (any case); a link with any other scheme ("file:",
    // "javascript:", "data:") gives an empty text, so it is never fetched;
    // anything else loses its leading "/" characters and gets RootUrl in
    // front, with one "/" between. Without a RootUrl the link stays as it is.
    static QString MakeAbsolute(const QString &Link, const QString &RootUrl);
};
