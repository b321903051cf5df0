#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QByteArrayView>

// URL arithmetic on plain strings: folders, roots and parents of URLs,
// resolution of links found on pages, splitting a URL and its query, and the
// test whether the computer is on a network at all. No method raises.
class TUltraWebUtils
{
public:
    // The URL up to and including its last "/"; empty when it has none.
    static QString ExtractUrlPath(const QString &Url);
    // Drops the last character, then keeps up to and including the last "/".
    static QString ParentUrl(const QString &Url);
    // Scheme and host without a final "/" (http://server for http://server/a/b).
    static QString UrlRoot(const QString &Url);
    // Absolute URL of Link found on a page whose folder URL is BaseFolder.
    static QString ResolveUrl(const QString &Link, const QString &BaseFolder);

    // Splits Url into its parts. Path is read on entry as the current
    // document path for the relative forms "./x" and "../x".
    static void ParseUrl(const QString &Url, QString &Protocol, QString &User, QString &Password,
                         QString &Host, QString &Port, QString &Path);

    // Count -1: 1-based position of the last Sub in Text (0 when none).
    // Count > 0: position of the Count-th occurrence, or a value beyond the
    // length of Text when there are fewer. Count 0 gives 0.
    static int FindNthPos(const QString &Sub, const QString &Text, int Count);

    // False (BaseUrl empty) when Url has no "?"; otherwise BaseUrl is the part
    // before it and each "&"-separated pair is appended, split at its first
    // "=", to Names and Values. Nothing is decoded.
    static bool ParseUrlQuery(const QString &Url, QString &BaseUrl, QStringList &Names,
                              QStringList &Values);

    // A keyword or value to be placed in a URL query: every byte except the
    // unreserved characters A-Z a-z 0-9 - . _ ~ becomes %XX, so "&", "=",
    // "#" or "?" in it cannot change the request. The text goes as bytes of
    // the ANSI code page; EncodeQueryBytes takes bytes already encoded (UTF-8
    // for sites that want it).
    static QString EncodeQueryValue(QStringView Value);
    static QString EncodeQueryBytes(QByteArrayView Bytes);

    // True when some network interface other than loopback is up and carries
    // an address.
    static bool IsConnected();
};
