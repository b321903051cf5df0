/*
 * Two records of four integers, one for margins and one for an area, that can be copied and
 * streamed. In a stream each puts its own four values before the base class's data, so loading
 * must mirror saving step by step. Margins can also come from an ini section.
 */
#include "controls/UltraMargin.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"

ULTRA_REGISTER_CLASS(TUltraMargin)
ULTRA_REGISTER_CLASS(TUltraClientArea)

void TUltraMargin::SetMargins(int left, int top, int right, int bottom)
{
    Left = left;
    Top = top;
    Right = right;
    Bottom = bottom;
}

void TUltraMargin::LoadFromIni(TUltraRegIniFile *iniFile, const QString &section)
{
    // Without a file or a section name the present margins stay; otherwise all four are replaced,
    // each read with 0 as its default.
    if (!iniFile || section.isEmpty())
        return;
    Left = iniFile->ReadIntegerFrom(section, QStringLiteral("Left"), 0);
    Top = iniFile->ReadIntegerFrom(section, QStringLiteral("Top"), 0);
    Right = iniFile->ReadIntegerFrom(section, QStringLiteral("Right"), 0);
    Bottom = iniFile->ReadIntegerFrom(section, QStringLiteral("Bottom"), 0);
}

void TUltraMargin::Assign(const TUltraComponent &source)
{
    TUltraItemObject::Assign(source);
    // A source of another class still goes to the base Assign, but the four sides stay as they
    // are.
    if (const auto *other = dynamic_cast<const TUltraMargin *>(&source))
        SetMargins(other->Left, other->Top, other->Right, other->Bottom);
}

void TUltraMargin::LoadFromStream(TUltraStream &stream)
{
    // Same order as SaveToStream: margins 1, 2, 3, 4 are written left, top, right, bottom, and
    // swapping two reads here would swap those sides.
    Left = stream.ReadInteger();
    Top = stream.ReadInteger();
    Right = stream.ReadInteger();
    Bottom = stream.ReadInteger();
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraMargin::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(Left);
    stream.WriteInteger(Top);
    stream.WriteInteger(Right);
    stream.WriteInteger(Bottom);
    TUltraItemObject::SaveToStream(stream);
}

void TUltraClientArea::SetArea(int left, int top, int width, int height)
{
    Left = left;
    Top = top;
    Width = width;
    Height = height;
}

void TUltraClientArea::Assign(const TUltraComponent &source)
{
    TUltraItemObject::Assign(source);
    // Only another area hands over its values; a TUltraMargin does not match the cast.
    if (const auto *other = dynamic_cast<const TUltraClientArea *>(&source))
        SetArea(other->Left, other->Top, other->Width, other->Height);
}

void TUltraClientArea::LoadFromStream(TUltraStream &stream)
{
    Left = stream.ReadInteger();
    Top = stream.ReadInteger();
    Width = stream.ReadInteger();
    Height = stream.ReadInteger();
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraClientArea::SaveToStream(TUltraStream &stream) const
{
    // Changing this order or the base call's place makes streams already written load wrongly.
    stream.WriteInteger(Left);
    stream.WriteInteger(Top);
    stream.WriteInteger(Width);
    stream.WriteInteger(Height);
    TUltraItemObject::SaveToStream(stream);
}
