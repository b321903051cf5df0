// The single-album file and its side files: what TMdrMelvaneAlbumDataItem
// writes into the download folder.
#include "artistsets/MelvaneItems.h"

#include "foundation/UltraStream.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "platform/AtomicFile.h"
#include "platform/BmpCodec.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The side file with the longest name around the album file's base name.
const QString PlayPanelPrefix = QStringLiteral("PlayPanelBkgnd_");
// Its text is never used as a name; AlbumFileName only subtracts its encoded length, 15 for the
// prefix and 4 for ".bmp".
const QString LongestSideFile = PlayPanelPrefix + QStringLiteral(".bmp");

void writePicture(const QString &fileName, const QImage &picture)
{
    // A picture that cannot be written costs only itself.
    if (!picture.isNull())
        platform::writeFileAtomically(fileName, platform::encodeBmp32(picture));
}

} // namespace

QString TMdrMelvaneAlbumDataItem::AlbumFileName(qsizetype nameLimit) const
{
    // The longest side file name is made of the base too.
    const qsizetype room = nameLimit - QFile::encodeName(LongestSideFile).size();
    // With a limit of 255 the base may take 236, since the longest side file adds 19. The ".melv"
    // ending needs only 5 and so fits as well.
    QString base = TUltraSysUtils::PathComponent(
        platform::fitFileName(TUltraText::NormalizeText(AlbumTitle, u' '), room));
    if (base.isEmpty())
        base = QString::fromLatin1(melvane::UntitledVane);
    return base + QStringLiteral(".melv");
}

bool TMdrMelvaneAlbumDataItem::SaveToFolder(const QString &folder, const QString &subFolder) const
{
    // An empty folder, or a name that is empty after PathComponent, ends the save before anything
    // is created.
    const QString name = TUltraSysUtils::PathComponent(subFolder);
    if (folder.isEmpty() || name.isEmpty())
        return false;
    const QString target = TUltraSysUtils::AddBackslash(TUltraSysUtils::AddBackslash(folder) + name);
    // The folder is made first because the name limit below is asked for this very folder.
    if (!TUltraSysUtils::ForceFolderPath(target) || !QFileInfo(target).isDir())
        return false;
    const QString fileName = target + AlbumFileName(platform::fileNameLimit(target));
    TUltraStream stream;
    // SaveToStream returns nothing, so the result rests on the open and on what Close reports.
    bool written = stream.OpenWrite(fileName);
    if (written) {
        SaveToStream(stream);
        written = stream.Close();
    }
    // The side files are written even when the album file failed, and their outcome does not enter
    // the result. Only the last suffix is cut, so a title like "Vol. 2" keeps its dot.
    SaveSideFiles(target + QFileInfo(fileName).completeBaseName() + QStringLiteral(".ini"));
    return written;
}

void TMdrMelvaneAlbumDataItem::SaveSideFiles(const QString &iniFileName) const
{
    const QFileInfo info(iniFileName);
    const QString folder = TUltraSysUtils::AddBackslash(info.path());
    const QString base = info.completeBaseName();

    platform::IniFile ini(iniFileName);
    ini.beginUpdate();
    // Both sections are emptied first: 3 songs saved over 10 would otherwise leave Item3 to Item9
    // behind.
    ini.eraseSection(u"Album");
    ini.eraseSection(u"Songs");
    ini.writeString(u"Album", u"Title", AlbumTitle);
    ini.writeString(u"Album", u"ReleaseDate", ReleaseDate);
    ini.writeString(u"Album", u"Company", Company);
    ini.writeString(u"Album", u"AlbumType", AlbumType);
    ini.writeString(u"Album", u"Tags", Tags);
    ini.writeInteger(u"Album", u"Rate", Rate);
    const int songs = SongItems()->Count();
    ini.writeInteger(u"Songs", u"Count", songs);
    // Numbering starts at 0, so a Count of 3 goes with Item0 to Item2.
    for (int i = 0; i < songs; ++i)
        ini.writeString(u"Songs", QStringLiteral("Item%1").arg(i), SongItems()->GetSongItem(i)->Keyword);
    ini.endUpdate();

    if (!AlbumIntro.isEmpty()) {
        // The intro is kept whole here, whatever the album record cuts.
        const QString introName = folder + QStringLiteral("AlbumIntro_") + base + QStringLiteral(".txt");
        // The old intro goes first, so a failed write leaves no outdated text beside the new
        // album.
        QFile::remove(introName);
        platform::writeFileAtomically(introName, platform::toAnsiWithReferences(AlbumIntro));
    }
    writePicture(folder + QStringLiteral("AlbumPhoto_") + base + QStringLiteral(".bmp"), CoverPhoto);
    writePicture(folder + PlayPanelPrefix + base + QStringLiteral(".bmp"), PlayPanelBkgndPicture);
}
