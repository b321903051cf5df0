// A portal's album page as the album importer scans it, with the rules of
// the importer's tests (the portal's shipped rules are empty). The photo's
// rule is left out: its hit fetches the photo.
#include "FuzzSupport.h"

#include "artistsets/MusicExporter.h"

namespace {

QString rulesFile()
{
    // Builds one section: the name Title with the title AlbumTitle gives [ScanItem_Title] holding
    // Title=AlbumTitle, and Options=[] when no option is passed.
    auto rule = [](const char *name, const char *title, const char *first, const char *options = "") {
        return QByteArray("[ScanItem_") + name + "]\r\nTitle=" + title + "\r\nScanFirst=" + first
               + "\r\nScanFrom=@@@SKIPFIRST@@@\r\nScanTo=</x>\r\nOptions=[" + options + "]\r\nDataCalled=0\r\n";
    };
    // FieldCount, the ItemTitle entries 0 to 5 and the six rule calls below belong together: each
    // field name, such as AuthorUrl, reappears as the name of a ScanItem section.
    QByteArray text = "[General]\r\nHomeUrl=http://portal.example/?id=1\r\n"
                      "[AlbumScanFields]\r\nFieldCount=6\r\nItemTitle0=0,Title\r\nItemTitle1=0,AuthorUrl\r\n"
                      "ItemTitle2=0,Author\r\nItemTitle3=0,Tags\r\nItemTitle4=0,Intro\r\nItemTitle5=0,Keyword\r\n";
    text += rule("Title", "AlbumTitle", "<x class=\"t\">");
    text += rule("AuthorUrl", "AlbumAuthorUrl", "<x class=\"au\">");
    text += rule("Author", "AlbumAuthorName", "<x class=\"a\">");
    text += rule("Tags", "albumtags", "<x class=\"g\">");
    text += rule("Intro", "AlbumIntro", "<x class=\"i\">");
    text += rule("Keyword", "SongKeyword", "<x class=\"k\">", "wsiLooped");
    return fuzz::writeInput(text, QStringLiteral("ZhangMen.ini"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The rules do not depend on the input, so the file is written once per process and its path
    // reused.
    static const QString rules = rulesFile();
    // Arbitrary bytes are fine here, since fromUtf8 puts replacement characters in place of
    // invalid sequences.
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // A new expert for each input keeps results of one page out of the next.
    TMdrZhangMenExpert expert;
    expert.LoadSettings(rules);
    expert.ScanAlbumPage(QString(), page);
    expert.IsPromotionUrl(expert.AlbumItem()->AuthorUrl);
    qsizetype total = expert.AlbumItem()->AlbumTitle.size() + expert.AlbumItem()->AuthorName.size();
    for (const QString &keyword : expert.AlbumItem()->SongKeywords)
        total += keyword.size();
    fuzz::keep(total);
    return 0;
}
