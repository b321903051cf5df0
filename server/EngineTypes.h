#pragma once

#include <QMetaEnum>
#include <QStringView>
#include <QtCore/qobjectdefs.h>

// The value names that engine definition files use, published so that they
// can be read by name.
namespace EngineTypes {
Q_NAMESPACE

// How a found record's URL becomes a media URL.
enum TMdrGetSongDownloadUrlType { sdutHint, sdutNewPage };
Q_ENUM_NS(TMdrGetSongDownloadUrlType)

// Whether the hint text is cut between tags.
enum TMdrHintGetUrlMode { hgumDirect, hgumInternal };
Q_ENUM_NS(TMdrHintGetUrlMode)

// How song pages are fetched.
enum TMdrHtmlGetMethod { hgmHttp, hgmWebBrowser, hgmWebCopy };
Q_ENUM_NS(TMdrHtmlGetMethod)

// How a keyword is written into a site's search URL.
enum TMdrSongSearchUrlEncodeType { uetNone, uetUTF8 };
Q_ENUM_NS(TMdrSongSearchUrlEncodeType)

} // namespace EngineTypes

using EngineTypes::TMdrGetSongDownloadUrlType;
using EngineTypes::TMdrHintGetUrlMode;
using EngineTypes::TMdrHtmlGetMethod;
using EngineTypes::TMdrSongSearchUrlEncodeType;
using enum EngineTypes::TMdrGetSongDownloadUrlType;
using enum EngineTypes::TMdrHintGetUrlMode;
using enum EngineTypes::TMdrHtmlGetMethod;
using enum EngineTypes::TMdrSongSearchUrlEncodeType;

// The member of a published enumeration named Name (any case); False when
// there is none.
template <typename Enum> bool EnumValueByName(QStringView Name, Enum &Value)
{
    const QMetaEnum names = QMetaEnum::fromType<Enum>();
    for (int i = 0; i < names.keyCount(); ++i) {
        if (Name.compare(QLatin1StringView(names.key(i)), Qt::CaseInsensitive) == 0) {
            Value = static_cast<Enum>(names.value(i));
            return true;
        }
    }
    return false;
}
