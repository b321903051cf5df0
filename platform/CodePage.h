#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text on disk is kept in the "ANSI code page" of the original Windows
// programs: GBK (code page 936) unless set otherwise. Strings live as QString
// in memory and are converted only at the file and network boundaries.
namespace platform {

// Name of the active ANSI code page as iconv knows it ("GBK" by default).
QByteArray ansiCodePage();

// Switches the ANSI code page for the whole process; false when iconv does not
// know the name (the old one stays).
bool setAnsiCodePage(const QByteArray &iconvName);

// Characters with no ANSI form become "?", as Windows does.
QByteArray toAnsi(QStringView text);

// For files that must give back every character: what the code page
// cannot hold is written as a numeric character reference ("&#246;"), and
// a "&#" of the text itself as "&#38;#", so that fromAnsiWithReferences
// gives the text back as it was. Every other text keeps the bytes toAnsi
// gives it.
QByteArray toAnsiWithReferences(QStringView text);
QString fromAnsiWithReferences(QByteArrayView bytes);
// The same, telling in *storedAsIs whether toAnsiWithReferences gives the
// text back as exactly these bytes (when it cannot tell: false), so that a
// reader may keep the bytes it has instead of making them again.
QString fromAnsiWithReferences(QByteArrayView bytes, bool *storedAsIs);
// The references "&#N;" and "&#xH;" in text decoded when they stand for a
// character the code page cannot hold, and the "&#38;" of an escaped "&#";
// everything else stays as it is, so that text of other origins holding
// references ("&#39;" in a page template) reads unchanged.
QString decodeCharacterReferences(QStringView text);
// Whether the bytes or the text hold a "&#": the test made of every text a
// library reads or keys, so it is a scan for "&", not a general search.
bool hasReferenceMark(QByteArrayView bytes);
bool hasReferenceMark(QStringView text);

// Bytes that are no valid ANSI text become "?".
QString fromAnsi(QByteArrayView bytes);
// The same into a string whose storage is reused for ASCII bytes: a loop
// decoding many short texts allocates once.
void fromAnsi(QByteArrayView bytes, QString &into);

// True when the byte starts a double-byte character of the code page.
// Inline: sort keys ask it of every byte they compare.
inline bool isAnsiLeadByte(unsigned char byte)
{
    // GBK and the other double-byte code pages of the programs use 0x81..0xFE.
    return byte >= 0x81 && byte <= 0xFE;
}

// The largest length <= maxLength at which bytes can be cut without splitting
// a double-byte character.
qsizetype ansiSafeLength(QByteArrayView bytes, qsizetype maxLength);
// The same for bytes written with references: no reference is cut either.
qsizetype ansiSafeLengthWithReferences(QByteArrayView bytes, qsizetype maxLength);

// ASCII letters a..z as A..Z and every other byte as it is, so the bytes of
// double-byte characters stay whole: how names stored in the code page are
// compared without regard to case.
constexpr char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
QByteArray upperAscii(QByteArrayView bytes);
// <0, 0, >0 comparing the bytes unsigned, each through upperAscii.
int compareIgnoringAsciiCase(QByteArrayView a, QByteArrayView b);

} // namespace platform
