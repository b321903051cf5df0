/*
 * Builds web addresses for a song from hosts and fixed values in an ini file, and opens them or
 * passes them to a handler. LoadSettings fills the host members; the address builders join those
 * with the encoded search text and give an empty string when their host is missing. The Open
 * methods take the text from GetSearchText and leave the choice between handler, browser and
 * fallback page to OpenUrl. The lyric search stands apart: GetLyricSearchUrl fills in a format and
 * returns the result unopened.
 */
#include "libraryui/WebLinks.h"

#include "foundation/AppPaths.h"
#include "foundation/MakerServer.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/UltraWebUtils.h"
#include "platform/IniFile.h"

#include <QFileInfo>
#include <QUrl>

#include <spdlog/spdlog.h>

namespace {

const QString Section = QStringLiteral("Lyrics");

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A scheme and host (and port) from the settings, without a closing "/";
// empty when the value is no web address.
QString readHost(platform::IniFile &ini, const char16_t *key)
{
    QString host = ini.readString(Section, QStringView(key), QString()).trimmed();
    if (!isWebAddress(host))
        return QString();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

QString emptyKeys(QLatin1Char last)
{
    QString keys;
    // With 'c' as last this gives "&a=&b=&c="; last has to be a lower-case letter, since the loop
    // starts at 'a'.
    for (char key = 'a'; key <= last.toLatin1(); ++key)
        keys += QStringLiteral("&%1=").arg(QLatin1Char(key));
    return keys;
}

} // namespace

TMdrMediaFunctionEx::TMdrMediaFunctionEx(QObject *parent)
    : QObject(parent)
{
    LoadLyricSearchUrl();
}

void TMdrMediaFunctionEx::Clear()
{
    Title.clear();
    Artist.clear();
}

QString TMdrMediaFunctionEx::GetSearchText() const
{
    QString text = Artist;
    if (!Title.isEmpty())
        text += QLatin1Char(' ') + Title;
    return text;
}

void TMdrMediaFunctionEx::LoadLyricSearchUrl()
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    LoadSettings(res ? res->GetLanguageFile(SettingsIniName) : GetResourceFile(SettingsIniName));
}

void TMdrMediaFunctionEx::LoadSettings(const QString &IniFile)
{
    // Leaving before any member is touched keeps the values of an earlier load when the file is
    // missing.
    if (!QFileInfo(IniFile).isFile())
        return;
    platform::IniFile ini(IniFile);
    FRingHost = readHost(ini, u"RingHost");
    FSendHost = readHost(ini, u"SendSongHost");
    FSongSearchHost = readHost(ini, u"SongSearchHost");
    // Encoded here once, so RingUrl and SendSongUrl append it as it is; encoding it there again
    // would escape the escapes.
    FPartnerId = TUltraWebUtils::EncodeQueryValue(ini.readString(Section, u"PartnerId", QString()).trimmed());
    // The fixed values go into a format: their escapes must stay escapes.
    const auto fixedValue = [&ini](const char16_t *key) {
        // An encoded "%20" is stored as "%%20", which the formatting in GetLyricSearchUrl turns
        // back into "%20".
        return TUltraWebUtils::EncodeQueryValue(ini.readString(Section, QStringView(key), QString()))
            .replace(QLatin1Char('%'), QStringLiteral("%%"));
    };
    QString fallback;
    const QString lyricHost = readHost(ini, u"LyricSearchHost");
    if (!lyricHost.isEmpty())
        fallback = lyricHost + QStringLiteral("/m?tn=") + fixedValue(u"LyricSearchTn") + QStringLiteral("&ct=")
                   + fixedValue(u"LyricSearchCt") + QStringLiteral("&word=%s");
    // A SearchUrl in the settings wins over the address built from the host; with neither,
    // LyricSearchUrl ends up empty and lyric search is off.
    LyricSearchUrl = ini.readString(Section, u"SearchUrl", QString()).trimmed();
    if (LyricSearchUrl.isEmpty())
        LyricSearchUrl = fallback;
}

QString TMdrMediaFunctionEx::GetLyricSearchUrl()
{
    const QString text = GetSearchText();
    // The handler hears of the search even when no address is set, because it is called before
    // that test.
    if (OnLyricSearch)
        OnLyricSearch(this, text);
    if (LyricSearchUrl.isEmpty())
        return QString();
    QString url;
    if (!TUltraTextFormat::TryFormat(LyricSearchUrl, {TUltraWebUtils::EncodeQueryValue(text)}, url)) {
        spdlog::warn("lyric search: the address does not take one text");
        return QString();
    }
    return url;
}

QString TMdrMediaFunctionEx::RingUrl(const QString &Text) const
{
    // Without this test the result would be a bare path, not empty, and OpenUrl would not fall
    // back to the maker's page.
    if (FRingHost.isEmpty())
        return QString();
    return FRingHost + QStringLiteral("/TnSend/P3001.htm?uid=") + FPartnerId + QStringLiteral("&mn=")
           + TUltraWebUtils::EncodeQueryValue(Text) + emptyKeys(QLatin1Char('f'));
}

QString TMdrMediaFunctionEx::SendSongUrl(const QString &Text) const
{
    if (FSendHost.isEmpty())
        return QString();
    return FSendHost + QStringLiteral("/Tnivr/mpn.aspx?style=_3&mn=") + TUltraWebUtils::EncodeQueryValue(Text)
           + QStringLiteral("&uid=") + FPartnerId + emptyKeys(QLatin1Char('g'));
}

QString TMdrMediaFunctionEx::SongSearchUrl(const QString &Text) const
{
    if (FSongSearchHost.isEmpty())
        return QString();
    return FSongSearchHost + QStringLiteral("/search?p=") + TUltraWebUtils::EncodeQueryValue(Text)
           + QStringLiteral("&mimetype=all");
}

bool TMdrMediaFunctionEx::OpenRingPage()
{
    const QString text = GetSearchText();
    if (OnSongAction)
        OnSongAction(this, text);
    return OpenUrl(RingUrl(text), true, QStringLiteral("Ring"));
}

bool TMdrMediaFunctionEx::OpenSendSongPage()
{
    const QString text = GetSearchText();
    if (OnSongAction)
        OnSongAction(this, text);
    return OpenUrl(SendSongUrl(text), true, QStringLiteral("Send"));
}

bool TMdrMediaFunctionEx::OpenSongSearchPage()
{
    return OpenUrl(SongSearchUrl(GetSearchText()), true, QStringLiteral("SongSearch"));
}

bool TMdrMediaFunctionEx::OpenUrl(const QString &Url, bool UseEvent, const QString &Kind)
{
    const QString address = Url.isEmpty() ? GetMakerServerUrl(QStringLiteral("/musics/")) : Url;
    if (address.isEmpty()) {
        spdlog::info("web action {}: no address is set", Kind.toStdString());
        return false;
    }
    // True here means that the address was handed over; what the handler does with it is not
    // reported back.
    if (UseEvent && OnOpenUrl) {
        OnOpenUrl(this, address, Kind);
        return true;
    }
    if (!isWebAddress(address)) {
        spdlog::warn("web action {}: not a web address", Kind.toStdString());
        return false;
    }
    OpenWebPage(address, false);
    return true;
}
