#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Turns a song's artist and title into the address of a web page (lyric
// search, ringtone, send-to-phone, web song search) and opens it, or hands
// the address to OnOpenUrl. No outside site is built in: every host and
// fixed value is a key of [Lyrics] in the language's Settings.ini, and an
// action whose address is not set opens nothing.
class TMdrMediaFunctionEx : public QObject
{
    Q_OBJECT

public:
    using TOpenUrlEvent = std::function<void(TMdrMediaFunctionEx *, const QString &Url, const QString &Kind)>;
    using TTextEvent = std::function<void(TMdrMediaFunctionEx *, const QString &Text)>;

    // Reads the active language's Settings.ini.
    explicit TMdrMediaFunctionEx(QObject *parent = nullptr);

    QString Title;
    QString Artist;
    // A lyric search address with one "%s" for the search text.
    QString LyricSearchUrl;
    TOpenUrlEvent OnOpenUrl;
    TTextEvent OnLyricSearch;
    TTextEvent OnSongAction;

    void Clear();
    // The artist, then a blank and the title when there is a title.
    QString GetSearchText() const;

    // The active language's settings file.
    void LoadLyricSearchUrl();
    // The given settings file; a missing file or key leaves the address
    // built from the other keys, or none.
    void LoadSettings(const QString &IniFile);

    // LyricSearchUrl with the search text as one query value; empty when the
    // address does not take one text. Opens nothing.
    QString GetLyricSearchUrl();
    // Each false when no address is set: nothing opened.
    bool OpenRingPage();
    bool OpenSendSongPage();
    bool OpenSongSearchPage();
    // An empty Url becomes the maker's music page. With UseEvent and
    // OnOpenUrl set the address goes there; else only an http or https
    // address is opened in the browser. False when there is no address, or
    // no web address to open.
    bool OpenUrl(const QString &Url, bool UseEvent, const QString &Kind);

    // The addresses of the actions for a search text, empty when not set.
    QString RingUrl(const QString &Text) const;
    QString SendSongUrl(const QString &Text) const;
    QString SongSearchUrl(const QString &Text) const;

private:
    QString FRingHost;
    QString FSendHost;
    QString FSongSearchHost;
    QString FPartnerId;
};
