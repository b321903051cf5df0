// A song-list page as the song-list importer reads it: a linked page's own-
// scheme song links (even choice), or a portal page's document walked for
// its search links (odd choice).
#include "FuzzSupport.h"

#include "artistsets/BatchSongListMan.h"
#include "artistsets/SongListDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    const QString page = QString::fromUtf8(input.rest);
    qsizetype total = 0;
    if (input.choice % 2 == 0) {
        QString title;
        QStringList found;
        TBatchSongListMan::ReadLinkedPage(page, title, found);
        total = title.size() + found.join(QString()).size();
    } else {
        const auto isSearch = [](const QString &url) {
            return url.contains(QStringLiteral("http://find.test/m?"), Qt::CaseInsensitive);
        };
        const TSongListDocumentResult result =
            WalkSongListDocument(page, QStringLiteral("http://find.test/list/1.html"), isSearch, QStringLiteral("word"));
        total = result.Title.size() + result.Keywords.join(QString()).size();
    }
    fuzz::keep(total);
    return 0;
}
