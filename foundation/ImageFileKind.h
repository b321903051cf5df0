#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The extension a picture is read by: ".gif" when its bytes start with
// "GIF", ".bmp" when with "BM" (any case), else the extension of the last
// component of Name with its dot; empty when that has none. Sites name GIFs
// ".jpg", and the readers go by the name.
QString ImageFileExtOf(QByteArrayView Head, QStringView Name);
