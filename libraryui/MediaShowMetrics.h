#pragma once

#include "controls/UltraColor.h"
#include "controls/UltraFont.h"
#include "controls/UltraMargin.h"
#include "controls/UltraRect.h"
#include "libraryui/DrawItemsLayout.h"

#include <QString>

#include <memory>

class TUltraRegIniFile;

// MediaShowFormats.ini: the look of the library views. Read when a metric
// object or a song painter is made, never written. A missing file gives
// the views' own look; in a file that exists, a missing key takes the
// reader's default.
class TMdrMediaShowFormats
{
public:
    // The file found by the resource rule.
    static QString DefaultFileName();

    // An empty name means DefaultFileName().
    explicit TMdrMediaShowFormats(const QString &fileName = QString());
    ~TMdrMediaShowFormats();

    bool Exists() const { return FExists; }
    // Only while the file exists.
    TUltraRegIniFile *Ini() const { return FIni.get(); }
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    TColor32 ReadColor(const QString &section, const QString &key, TColor32 defaultValue) const;
    // From the file when it exists, else face, size and styles given here
    // (colour 0xFF7F7F7F, no background).
    void LoadFont(TUltraFont &font, const QString &section, const QString &missingFace, int missingSize,
                  TFontStyles missingStyles = {}) const;

private:
    bool FExists = false;
    std::unique_ptr<TUltraRegIniFile> FIni;
};

// The group metrics of a view (title band, borders, album block, colours,
// fonts) and the running state of a layout pass: where the next group
// starts and the bands of the group last measured or restored.
class TMdrItemsShowParams
{
public:
    explicit TMdrItemsShowParams(const QString &formatsFile = QString());
    virtual ~TMdrItemsShowParams() = default;

    int MeasuredGroupIndex = -1;
    TUltraClientArea GroupArea;
    int ItemsShowTop = 0;

    int ItemsTitleLeftMargin = 20;
    int ItemsTitleHeight = 50;
    TColor32 ItemsBkColor = 0xFFDFDFDF;
    TColor32 ItemsFocusBkColor = 0xFFD0D0FF;
    TColor32 ItemsTitleBkColor = 0xFFEFEFEF;
    TColor32 ItemsTitleFocusBkColor = 0xFFFFFFFF;
    int SongHeaderHeight = 24;
    int AlbumBorderWidth = 20;
    int AlbumLeftMargin = 32;
    int AlbumTopMargin = 20;
    TUltraFont ItemsTitleFont;
    TUltraFont ItemsInfoFont;
    TUltraMargin ItemsBorder;

    // Where the title text starts below the band's top.
    int TitleTextTop() const;
    int AlbumHeight() const { return AlbumBorderWidth + 100; }

    // Cell 0 the title buttons, 1 the count text, 2 the title.
    TMdrLayout TitleLayout;
    TUltraRect TitleRect;
    TUltraRect HeaderRect;
    TUltraRect AlbumRect;

    // Lays the title cells out on TitleRect.
    void LayoutTitle() { TitleLayout.SetBounds(TitleRect); }

protected:
    virtual void InitTitleLayout();

private:
    void LoadShowFormats(const TMdrMediaShowFormats &formats);
};

// The row metrics of a view and the row being laid out.
class TMdrBaseItemShowParams
{
public:
    int RowIndent = 32;
    int RowHeight = 26;
    int RowSpacing = 0;
    int CurrentRow = -1;

    // The inclusive rectangle of CurrentRow in an area whose rows start at
    // top.
    TUltraRect RowRect(const TUltraClientArea &area, int top) const;
};
