#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

class QWidget;

// What a window shows its user, checked as the user reads it. Each problem
// is one line naming the control. The caller shows the window first, so
// that its layout has run.
namespace testing_support {

enum class UiLanguage { English, Chinese };

// The texts a window holds (its title, labels, buttons, boxes, tabs, menus,
// list headers, prompts) that are not written in language: a Chinese
// character in English, an English word in a Chinese text without a Chinese
// character (the names of the programs, of the formats and of the installed
// fonts are the same in both); and the captions left empty (buttons, menu
// items, tabs).
QStringList LanguageProblems(const QWidget &window, UiLanguage language);

// Whether text is written in language, by the rules above.
bool InLanguage(const QString &text, UiLanguage language);

// The texts the window shows now that their controls cut (labels,
// buttons, box titles, tabs), and the controls that lie outside their parent.
QStringList LayoutProblems(const QWidget &window);

// Both, as a test's assertion.
::testing::AssertionResult ReadsWhole(const QWidget &window, UiLanguage language);

// No pixel of a colour key (magenta and the pinks between it and the
// picture's own colours) in image.
::testing::AssertionResult NoColourKey(const QImage &image);

} // namespace testing_support
