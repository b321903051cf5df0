/*
 * Collects a user's changes to one file's tags and writes just those. Set stores a text and marks
 * its field in FFields. WriteTo then hands the texts and that mask to the format handler found for
 * the file name.
 */
#include "media/TagEdit.h"

#include "media/FormatObject.h"
#include "media/FormatsCore.h"

#include <QDir>
#include <QFile>

void TMdrTagEdit::Set(TMdrTagField field, const QString &text)
{
    switch (field) {
    case tfTitle: FTitle = text; break;
    case tfArtist: FArtist = text; break;
    case tfAlbum: FAlbum = text; break;
    case tfYear: FYear = text; break;
    case tfGenre: FGenre = text; break;
    default: return;
    }
    // An empty text sets its bit too, so emptying a field counts as a change.
    FFields |= field;
}

bool TMdrTagEdit::WriteTo(const QString &fileName, QString *reason) const
{
    TMdrFormatsCore core;
    core.SetFileName(fileName);
    if (!core.Item()) {
        // No handler: the file cannot be read, or its type has no tags.
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly))
            return true;
        if (reason)
            *reason = file.errorString();
        return false;
    }
    TMdrSongData &detail = *core.Detail();
    // Fields that were never set put empty texts here. The FFields mask given to WriteDetail marks
    // which of the five are meant.
    detail.SongName = FTitle;
    detail.ArtistName = FArtist;
    detail.AlbumName = FAlbum;
    detail.ReleaseDate = FYear;
    detail.Genres = FGenre;
    if (core.WriteDetail(FFields))
        return true;
    if (reason)
        *reason = core.WriteError();
    return false;
}

QString TMdrTagEdit::FailureLines(const QList<Failure> &failures)
{
    QStringList lines;
    for (const Failure &failure : failures)
        lines << QDir::toNativeSeparators(failure.FileName) + QStringLiteral(": ") + failure.Reason;
    return lines.join(QLatin1Char('\n'));
}
