#pragma once

#include <QFont>
#include <QString>

// Fonts named by skins and forms are Windows faces. Here each one is drawn
// with a face installed with the programs (scripts/install-deps):
//
//   Arial, Helvetica                              Liberation Sans (same metrics)
//   Times New Roman                               Liberation Serif
//   Courier New, Courier                          Liberation Mono
//   MS Sans Serif, Microsoft Sans Serif, Tahoma,
//   Verdana, Segoe UI, MS Shell Dlg (2), System,
//   Wingdings, Webdings, Symbol                   DejaVu Sans
//   SimSun/宋体, NSimSun/新宋体, SimHei/黑体,
//   Microsoft YaHei/微软雅黑, KaiTi/楷体(_GB2312),
//   FangSong/仿宋(_GB2312), MingLiU/细明体,
//   PMingLiU/新细明体                               WenQuanYi Micro Hei
//
// Names are compared without regard to case; other names are kept, and
// Chinese characters missing from a Latin face come from WenQuanYi Micro Hei.
// Sizes in points become pixels at 96 dots per inch, as on the desktops the
// skins were drawn for, so a layout does not change with the screen.
namespace KitFonts {

QString SubstituteFamily(const QString &windowsName);

// MulDiv(points, 96, 72): 8 pt is 11 px, 9 pt 12 px, 10 pt 13 px.
int PointsToPixels(int points);

// A font of the substituted face with its pixel size set.
QFont Font(const QString &windowsName, int points, bool bold = false, bool italic = false,
           bool underline = false, bool strikeOut = false);

} // namespace KitFonts
