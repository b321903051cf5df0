/*
 * Turns Windows font names and point sizes into fonts that look the same on any screen. Font is
 * the main way in: it registers the Chinese fallback, maps the name through the table and sets a
 * size in pixels. SubstituteFamily and PointsToPixels can be called alone, but they do not
 * register the fallback.
 */
#include "controls/KitFonts.h"

#include "controls/MulDiv.h"

#include <QStringList>

#include <array>
#include <mutex>
#include <utility>

namespace KitFonts {
namespace {

const QString kSans = QStringLiteral("DejaVu Sans");
const QString kCjk = QStringLiteral("WenQuanYi Micro Hei");

// Whole names are compared, so "Courier" does not catch "Courier New" and the order of rows is
// free. The size must match the number of rows, as unfilled rows would hold null pointers.
const std::array<std::pair<const char16_t *, const char16_t *>, 31> kTable = {{
    {u"Arial", u"Liberation Sans"},
    {u"Helvetica", u"Liberation Sans"},
    {u"Times New Roman", u"Liberation Serif"},
    {u"Courier New", u"Liberation Mono"},
    {u"Courier", u"Liberation Mono"},
    {u"MS Sans Serif", u"DejaVu Sans"},
    {u"Microsoft Sans Serif", u"DejaVu Sans"},
    {u"Tahoma", u"DejaVu Sans"},
    {u"Verdana", u"DejaVu Sans"},
    {u"Segoe UI", u"DejaVu Sans"},
    {u"MS Shell Dlg", u"DejaVu Sans"},
    {u"MS Shell Dlg 2", u"DejaVu Sans"},
    {u"System", u"DejaVu Sans"},
    {u"Wingdings", u"DejaVu Sans"},
    {u"Webdings", u"DejaVu Sans"},
    {u"Symbol", u"DejaVu Sans"},
    {u"SimSun", u"WenQuanYi Micro Hei"},
    {u"宋体", u"WenQuanYi Micro Hei"},
    {u"NSimSun", u"WenQuanYi Micro Hei"},
    {u"新宋体", u"WenQuanYi Micro Hei"},
    {u"SimHei", u"WenQuanYi Micro Hei"},
    {u"黑体", u"WenQuanYi Micro Hei"},
    {u"Microsoft YaHei", u"WenQuanYi Micro Hei"},
    {u"微软雅黑", u"WenQuanYi Micro Hei"},
    {u"KaiTi", u"WenQuanYi Micro Hei"},
    {u"楷体", u"WenQuanYi Micro Hei"},
    {u"楷体_GB2312", u"WenQuanYi Micro Hei"},
    {u"FangSong", u"WenQuanYi Micro Hei"},
    {u"仿宋_GB2312", u"WenQuanYi Micro Hei"},
    {u"MingLiU", u"WenQuanYi Micro Hei"},
    {u"PMingLiU", u"WenQuanYi Micro Hei"},
}};

void installFallbacks()
{
    // The substitutions are shared by the whole process, so they are added once, even when several
    // threads ask for their first font together.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char *family : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans"})
            QFont::insertSubstitution(QString::fromLatin1(family), kCjk);
    });
}

} // namespace

QString SubstituteFamily(const QString &windowsName)
{
    const QString name = windowsName.trimmed();
    for (const auto &[from, to] : kTable)
        if (name.compare(QString::fromUtf16(from), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(to);
    // An unknown name comes back trimmed, in its own case; an empty or blank one becomes DejaVu
    // Sans.
    return name.isEmpty() ? kSans : name;
}

int PointsToPixels(int points)
{
    // The result is rounded to the nearest pixel: 11 points are 14.67, so 15.
    return MulDiv(points, 96, 72);
}

QFont Font(const QString &windowsName, int points, bool bold, bool italic, bool underline, bool strikeOut)
{
    installFallbacks();
    QFont font(SubstituteFamily(windowsName));
    // Qt refuses pixel sizes of zero or less, so 0 points or a negative size becomes 1 pixel.
    font.setPixelSize(qMax(1, PointsToPixels(points)));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);
    return font;
}

} // namespace KitFonts
