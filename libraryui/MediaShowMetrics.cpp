/*
 * Turns the look file into the numbers the library views lay out and paint with. A formats object
 * opens the file once, and its readers fall back to the caller's default when there is none. The
 * group metrics load through a formats object that lives only during their constructor, then size
 * their title cells, which depend on the loaded heights and fonts.
 */
#include "libraryui/MediaShowMetrics.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraRegIniFile.h"

#include <QFileInfo>

QString TMdrMediaShowFormats::DefaultFileName()
{
    return GetResourceFile(QStringLiteral("MediaShowFormats.ini"));
}

TMdrMediaShowFormats::TMdrMediaShowFormats(const QString &fileName)
{
    const QString path = fileName.isEmpty() ? DefaultFileName() : fileName;
    // A folder of that name counts as missing too. FIni then stays null, and the readers test that
    // pointer rather than FExists.
    FExists = QFileInfo(path).isFile();
    if (!FExists)
        return;
    FIni = std::make_unique<TUltraRegIniFile>();
    FIni->SetPath(path);
}

// Defined here, where TUltraRegIniFile is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
TMdrMediaShowFormats::~TMdrMediaShowFormats() = default;

int TMdrMediaShowFormats::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return FIni ? FIni->ReadIntegerFrom(section, key, defaultValue) : defaultValue;
}

TColor32 TMdrMediaShowFormats::ReadColor(const QString &section, const QString &key, TColor32 defaultValue) const
{
    // The colour travels as a signed int, so 0xFFDFDFDF goes through as a negative number and the
    // outer cast restores the same 32 bits.
    return TColor32(ReadInteger(section, key, int(defaultValue)));
}

void TMdrMediaShowFormats::LoadFont(TUltraFont &font, const QString &section, const QString &missingFace,
                                    int missingSize, TFontStyles missingStyles) const
{
    if (FIni) {
        font.LoadFromIni(FIni.get(), section);
        return;
    }
    font.FontName = missingFace;
    font.FontSize = missingSize;
    font.FontColor = 0xFF7F7F7F;
    font.BkColor = 0xFFFFFFFF;
    font.FontStyles = missingStyles;
}

TMdrItemsShowParams::TMdrItemsShowParams(const QString &formatsFile)
{
    LoadShowFormats(TMdrMediaShowFormats(formatsFile));
    // InitTitleLayout writes through GetCell(0) to GetCell(2), so the cells have to exist first.
    TitleLayout.SetCellCount(3);
    // A virtual call from the constructor reaches this class's cells only;
    // a view with other title cells sets them up again.
    TMdrItemsShowParams::InitTitleLayout();
}

void TMdrItemsShowParams::LoadShowFormats(const TMdrMediaShowFormats &formats)
{
    const QString verdana = QStringLiteral("Verdana");
    formats.LoadFont(ItemsTitleFont, QStringLiteral("ItemsTitleFont"), verdana, 12);
    formats.LoadFont(ItemsInfoFont, QStringLiteral("ItemsInfoFont"), verdana, 12);
    if (formats.Exists())
        ItemsBorder.LoadFromIni(formats.Ini(), QStringLiteral("ItemsBorder"));
    else
        ItemsBorder.SetMargins(0, 10, 0, 20);
    const QString general = QStringLiteral("CatalogItemsGeneral");
    ItemsShowTop = formats.ReadInteger(general, QStringLiteral("ItemsShowTop"), 0);
    ItemsTitleLeftMargin = formats.ReadInteger(general, QStringLiteral("ItemsTitleLeftMargin"), 20);
    ItemsTitleHeight = formats.ReadInteger(general, QStringLiteral("ItemsTitleHeight"), 50);
    ItemsBkColor = formats.ReadColor(general, QStringLiteral("ItemsBkColor"), 0xFFDFDFDF);
    ItemsFocusBkColor = formats.ReadColor(general, QStringLiteral("ItemsFocusBkColor"), 0xFFD0D0FF);
    ItemsTitleBkColor = formats.ReadColor(general, QStringLiteral("ItemsTitleBkColor"), 0xFFEFEFEF);
    ItemsTitleFocusBkColor = formats.ReadColor(general, QStringLiteral("ItemsTitleFocusBkColor"), 0xFFFFFFFF);
    SongHeaderHeight = formats.ReadInteger(general, QStringLiteral("SongHeaderHeight"), 24);
    AlbumBorderWidth = formats.ReadInteger(general, QStringLiteral("AlbumBorderWidth"), 20);
    AlbumLeftMargin = formats.ReadInteger(general, QStringLiteral("AlbumLeftMargin"), 32);
    AlbumTopMargin = formats.ReadInteger(general, QStringLiteral("AlbumTopMargin"), 20);
}

// Centres the text, taken as two pixels taller than its pixel size, in the band: a band of 50 and
// a pixel size of 16 give (50 - 18) / 2 = 16.
int TMdrItemsShowParams::TitleTextTop() const
{
    // PixelSize rounds a half to the even neighbour: 9 points give 12.
    return (ItemsTitleHeight - (ItemsTitleFont.PixelSize() + 2)) / 2;
}

// The cells chain from the right edge, so their order matters: the count sits left of the buttons,
// and the title takes what remains up to the count. Each cell is reset before it is filled, so a
// repeated call leaves no old values.
void TMdrItemsShowParams::InitTitleLayout()
{
    const int height = ItemsInfoFont.PixelSize();
    TMdrLayoutCell &buttons = *TitleLayout.GetCell(0);
    buttons = {};
    buttons.Flags = lcfTop | lcfRight;
    buttons.MarginRight = 16;
    buttons.Width = 100;
    TMdrLayoutCell &count = *TitleLayout.GetCell(1);
    count = {};
    count.Flags = lcfTop | lcfLeftOfPrev;
    count.GapLeft = 16;
    count.Width = 150;
    TMdrLayoutCell &title = *TitleLayout.GetCell(2);
    title = {};
    title.Flags = lcfLeft | lcfTop | lcfLeftOfPrev;
    title.GapLeft = 16;
    title.OffsetLeft = ItemsTitleLeftMargin;
    for (int i = 0; i < 3; ++i) {
        TitleLayout.GetCell(i)->OffsetTop = TitleTextTop();
        TitleLayout.GetCell(i)->Height = height;
    }
}

// The indent moves the left edge only. With Left 0, Width 500 and indent 32 a row runs from 32 to
// 499; row 2 of height 26, without spacing and with top 100, runs from 152 to 177.
TUltraRect TMdrBaseItemShowParams::RowRect(const TUltraClientArea &area, int top) const
{
    const int left = area.Left + RowIndent;
    const int rowTop = top + (RowHeight + RowSpacing) * CurrentRow;
    return {left, rowTop, left + area.Width - RowIndent - 1, rowTop + RowHeight - 1};
}
