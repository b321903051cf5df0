#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// File access shared by the tag writers, and the text rules of the tag
// readers: a rewrite goes through a temporary file beside the target. The
// readers read through FileBytes.
namespace media::tagfile {

// Adds the owner's write permission when it is missing, as clearing a
// read-only attribute does; false when the file stays unwritable.
bool makeWritable(const QString &path);

// Writes head and then the bytes of source from sourceOffset to its end into
// target. The new content goes to a temporary file in target's folder that is
// renamed over target only when every write succeeded, so a failure leaves
// target untouched. source and target may be the same file.
bool writeHeadAndRest(const QString &source, qint64 sourceOffset, QByteArrayView head,
                      const QString &target);

// Gives path its bytes before offset followed by tail, in place of what
// followed them. Written aside as writeHeadAndRest writes, so a failed or
// killed write leaves path as it was.
bool replaceTail(const QString &path, qint64 offset, QByteArrayView tail);

// Why the last writeHeadAndRest or replaceTail of this thread failed, in the
// system's words; empty when it succeeded. Each of them sets it anew.
QString lastWriteError();
void clearWriteError();

// Removes leading and trailing characters with codes up to 32 (blanks,
// control characters, zero padding).
QString trimLowCodes(const QString &text);

// True when every character (byte) is ASCII: such a text reads the same in
// every encoding a tag may name.
bool isAscii(QStringView text);
bool isAscii(QByteArrayView bytes);

// Single-byte tag text: ANSI code page bytes, as the files this system
// meets hold them; bytes that are no valid ANSI text are read as Latin-1,
// the encoding the tag formats name, so that no character turns into "?".
QString decodeAnsiText(QByteArrayView bytes);

// The same for bytes cut at a fixed width: a last byte that opens a
// double-byte character whose second byte was cut off is dropped.
QString decodeCutAnsiText(QByteArrayView bytes);

// Longest prefix of bytes that is well-formed UTF-8, decoded; decoding stops
// at the first sequence that is cut short or malformed.
QString decodeUtf8Prefix(QByteArrayView bytes);

} // namespace media::tagfile
