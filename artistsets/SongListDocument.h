#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The song list of a portal page as its scripts left it: the page's title
// and, for the first of NOBR, DIV and TD that yields any, one keyword per
// element walked, the first search link found in it. The HTML is read with
// gumbo the way a browser lays it out (hrefs resolved against PageUrl,
// inner text with blanks collapsed and a break at <br> and block elements).
struct TSongListDocumentResult
{
    QString Title;
    QStringList Keywords; // in page order, no case-blind duplicates
    bool Found = false;
};

// IsSearchUrl answers whether an address is a search link; QueryKey names
// its parameter that holds the keyword.
TSongListDocumentResult WalkSongListDocument(const QString &Html, const QString &PageUrl,
                                             const std::function<bool(const QString &)> &IsSearchUrl,
                                             const QString &QueryKey);
