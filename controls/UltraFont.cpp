/*
 * Keeps a font description, turns it into a QFont for painting and carries it to and from ini
 * sections and streams. The description fields are public and give no notice when they change, so
 * ToQFont compares them with the values its stored font was made from. Loading and assigning
 * therefore only set fields, and the next use makes the new font.
 */
#include "controls/UltraFont.h"

#include "controls/KitFonts.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraText.h"

#include <QFont>
#include <QObject>
#include <QPainter>

ULTRA_REGISTER_CLASS(TUltraFont)

namespace {

const QString kDefaultFontName = QStringLiteral("MS Sans Serif");

// The style set as a property, so that the set text of ini files is read by
// the one reader of set texts.
class FontStylesHolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(UltraFontTypes::TFontStyles FontStyles MEMBER Styles)

public:
    UltraFontTypes::TFontStyles Styles;
};

} // namespace

TUltraFont::TUltraFont(TUltraComponent *owner) : TUltraItemObject(owner)
{
    // A virtual call from a constructor does not reach a subclass, so a subclass with fields of
    // its own has to set them in its own constructor.
    TUltraFont::ResetFields();
}

void TUltraFont::ResetFields()
{
    FontName = kDefaultFontName;
    FontSize = 10;
    FontColor = 0xFF7F7F7F;
    BkColor = 0xFFFFFFFF;
    FontStyles = {};
}

QFont TUltraFont::ToQFont() const
{
    // FMade is needed because an empty name, size 0 and no styles would equal the initial stored
    // values and return a font never made. Colours are not compared, as they are no part of the
    // QFont.
    if (!FMade || FMadeSize != FontSize || FMadeStyles != FontStyles || FMadeName != FontName) {
        FMadeFont = KitFonts::Font(FontName, FontSize, FontStyles.testFlag(fsBold), FontStyles.testFlag(fsItalic),
                                   FontStyles.testFlag(fsUnderline), FontStyles.testFlag(fsStrikeOut));
        FMadeName = FontName;
        FMadeSize = FontSize;
        FMadeStyles = FontStyles;
        FMade = true;
    }
    return FMadeFont;
}

void TUltraFont::ApplyTo(QPainter &painter) const
{
    painter.setFont(ToQFont());
    painter.setPen(QColor::fromRgb(FontColor | 0xFF000000));
}

int TUltraFont::PixelSize() const
{
    // size * 100 / 72 with the half going to the even neighbour.
    const qint64 n = qint64(FontSize) * 100;
    const qint64 magnitude = n < 0 ? -n : n;
    qint64 q = magnitude / 72;
    // Doubling the rest compares it with one half in whole numbers. Size 9 gives 900 / 72 = 12
    // rest 36, an exact half, and stays at the even 12; size 27 gives 37 rest 36 and goes up to
    // 38; size 10 gives 13 rest 64 and becomes 14. Negative sizes round by magnitude and get their
    // sign back.
    const qint64 twiceRest = (magnitude % 72) * 2;
    if (twiceRest > 72 || (twiceRest == 72 && (q & 1)))
        ++q;
    return static_cast<int>(n < 0 ? -q : q);
}

void TUltraFont::LoadFromIni(TUltraRegIniFile *iniFile, const QString &section)
{
    if (!iniFile || section.isEmpty())
        return;
    iniFile->SetSection(section);
    // A missing key sets its default rather than keeping the present value. The default size here
    // is 9, while a newly made font has 10.
    FontName = iniFile->ReadString(QStringLiteral("FontName"), kDefaultFontName);
    FontSize = iniFile->ReadInteger(QStringLiteral("FontSize"), 9);
    FontColor = TColor32(iniFile->ReadInteger(QStringLiteral("FontColor"), int(0xFF7F7F7F)));
    BkColor = TColor32(iniFile->ReadInteger(QStringLiteral("BkColor"), -1));
    FontStylesHolder holder;
    TUltraText::SetSetPropText(&holder, "FontStyles", iniFile->ReadString(QStringLiteral("FontStyles"), QString()));
    FontStyles = holder.Styles;
}

void TUltraFont::Assign(const TUltraComponent &source)
{
    TUltraItemObject::Assign(source);
    // A source of another class passes on only what the base Assign takes; the fields here stay as
    // they were.
    if (const auto *other = dynamic_cast<const TUltraFont *>(&source)) {
        FontName = other->FontName;
        FontSize = other->FontSize;
        FontColor = other->FontColor;
        BkColor = other->BkColor;
        FontStyles = other->FontStyles;
    }
}

void TUltraFont::LoadFromStream(TUltraStream &stream)
{
    // The reads must keep the order of the writes in SaveToStream, with the base record last, or
    // every later value is misread.
    FontName = stream.ReadString();
    FontSize = stream.ReadInteger();
    FontColor = TColor32(stream.ReadInteger());
    BkColor = TColor32(stream.ReadInteger());
    // The mask keeps the four defined style bits and drops any others in the stored number.
    FontStyles = TFontStyles::fromInt(stream.ReadInteger() & 0xF);
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraFont::SaveToStream(TUltraStream &stream) const
{
    stream.WriteString(FontName);
    stream.WriteInteger(FontSize);
    stream.WriteInteger(qint32(FontColor));
    stream.WriteInteger(qint32(BkColor));
    stream.WriteInteger(FontStyles.toInt());
    TUltraItemObject::SaveToStream(stream);
}

#include "UltraFont.moc"
