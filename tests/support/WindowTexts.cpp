/*
 * Checks the texts of a built window: that they are written in one interface language and that
 * their widgets show them uncut. LanguageProblems walks the widgets and menus with a Reader, which
 * gathers a line for each text that InLanguage turns down; LayoutProblems measures the visible
 * widgets at their present sizes. ReadsWhole joins both lists into one test result and adds a
 * picture of the window on failure. The window has to be shown and laid out first, since the
 * layout pass skips what is not visible, while the language pass also reads pages that are not in
 * front. NoColourKey stands apart and searches a picture for magenta.
 */
#include "WindowTexts.h"

#include "ImageAssertions.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <algorithm>

namespace testing_support {
namespace {

// Counts Chinese punctuation and full-width forms as Han too, so a text of nothing but U+FF0C, the
// full-width comma, is Chinese. It sees one UTF-16 unit at a time: ideographs beyond U+FFFF arrive
// as surrogates and are not recognised.
bool isHan(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0x3000 && u <= 0x303F)
           || (u >= 0xFF00 && u <= 0xFFEF);
}

bool hasHan(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isHan);
}

// Words a Chinese text keeps as they are: the programs' and the product's
// names, the file formats, units and the messenger.
const QSet<QString> &sameInBothLanguages()
{
    // InLanguage looks up whole runs of letters, case included. A digit ends a run, so "MP3" is
    // looked up as "MP", which is why the entry has no digit.
    static const QSet<QString> words{
        QStringLiteral("Rendo"),   QStringLiteral("Player"),  QStringLiteral("Build"),  QStringLiteral("VI"),
        QStringLiteral("Zudaroz"), QStringLiteral("Melvane"), QStringLiteral("Sonvia"), QStringLiteral("Kavo"),
        QStringLiteral("MP"),      QStringLiteral("WMA"),     QStringLiteral("RM"),     QStringLiteral("SWF"),
        QStringLiteral("OGG"),     QStringLiteral("MSN"),     QStringLiteral("bps"),    QStringLiteral("Kbps"),
        QStringLiteral("lrc"),     QStringLiteral("Tag"),     QStringLiteral("URL"),
    };
    return words;
}

// The names of the shipped languages, each written in its own language.
const QSet<QString> &languageNames()
{
    static const QSet<QString> names{QStringLiteral("English"), QStringLiteral("简体中文")};
    return names;
}

// The installed fonts' names, the longest first.
const QStringList &fontFamilies()
{
    // The order matters to InLanguage, which cuts these names out of a text one by one: were "Noto
    // Sans" removed before "Noto Sans Mono", the word "Mono" would stay behind and count as
    // English. The list is made at the first call, so fonts added later are not in it.
    static const QStringList families = [] {
        QStringList all = QFontDatabase::families();
        std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return all;
    }();
    return families;
}

// Where the style draws the box's title: whole, and before the frame's
// right side.
bool groupTitleFits(const QGroupBox *box)
{
    // QGroupBox keeps its initStyleOption protected, so the option is filled by hand here. What it
    // says must match what the box draws, or the style answers for another box.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The check box takes room before the title, so the style has to know of it to place the
    // label.
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // QRect::right() is the last column inside the rectangle: in a box 200 wide the label may
    // reach column 198, and column 199 is left to the frame.
    return label.width() >= box->fontMetrics().horizontalAdvance(box->title()) && label.right() < box->width() - 1;
}

QString plain(const QString &text, Qt::TextFormat format)
{
    // Tags are not shown to the user: left in, a name such as "br" would count as an English word
    // and widen the measured text.
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text)))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

QString nameOf(const QObject *object)
{
    const QString name = object->objectName();
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(object->metaObject()->className()), name.isEmpty() ? QStringLiteral("(no name)") : name);
}

// Hidden by the program, not merely a page of a tab or a stack not in front.
bool hiddenByDesign(const QWidget *widget, const QWidget &window)
{
    // The walk stops below the window, so a window not shown yet can still be read. A QTabWidget
    // keeps its pages in a QStackedWidget, so one test serves both: a label on a back page is not
    // hidden itself, and its hidden page is excused.
    for (const QWidget *w = widget; w && w != &window; w = w->parentWidget()) {
        const bool page = w->parentWidget() && qobject_cast<const QStackedWidget *>(w->parentWidget());
        if (w->isHidden() && !page)
            return true;
    }
    return false;
}

// Gathers the problems of one window in one language. A single Reader has to serve the whole pass,
// because its record of menus keeps one that is reached by several ways from being reported twice.
class Reader
{
public:
    Reader(UiLanguage language)
        : FLanguage(language)
    {}

    void Text(const QString &where, const QString &text)
    {
        if (!InLanguage(text, FLanguage))
            FProblems << QStringLiteral("%1: %2: \"%3\"")
                             .arg(where,
                                  FLanguage == UiLanguage::English ? QStringLiteral("Chinese in English")
                                                                   : QStringLiteral("English in Chinese"),
                                  text);
    }

    // For texts that must be there. Text alone lets an empty string pass in both languages, so a
    // blank caption yields this one problem and not a second.
    void Caption(const QString &where, const QString &text)
    {
        if (text.trimmed().isEmpty())
            FProblems << QStringLiteral("%1: empty caption").arg(where);
        Text(where, text);
    }

    void Menu(const QString &where, const QMenu *menu)
    {
        // A null menu is accepted, so callers pass on menu() of an action or button unchecked.
        if (!menu || FMenus.contains(menu))
            return;
        // Recorded before its items are read, so that a menu reachable from itself ends the
        // recursion.
        FMenus.insert(menu);
        // As the user meets it: what the menu fills in as it opens, filled.
        emit const_cast<QMenu *>(menu)->aboutToShow();
        for (const QAction *action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            // The languages are offered by their own names.
            if (languageNames().contains(action->text()))
                continue;
            // Both values go in by one arg call, so a "%1" or "%2" inside a caption stays as it
            // is. A submenu gets this path as its own start, which gives "menu > item > item".
            const QString item = QStringLiteral("%1 > %2").arg(
                where, action->objectName().isEmpty() ? action->text() : action->objectName());
            Caption(item, action->text());
            Menu(item, action->menu());
        }
    }

    QStringList FProblems;

private:
    UiLanguage FLanguage;
    QSet<const QMenu *> FMenus;
};

bool textFits(const QLabel *label)
{
    const QString text = plain(label->text(), label->textFormat());
    // The margin comes off on both sides: a frameless label 100 wide with a margin of 2 leaves 96
    // for its text.
    const QRect area =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QFontMetrics metrics = label->fontMetrics();
    // A wrapped text fits any width by growing taller, so only the height is asked. heightForWidth
    // includes the margins already, hence the whole height of the label and not the inner area.
    if (label->wordWrap())
        return label->heightForWidth(label->width()) <= label->height();
    // The rectangle is far larger than a label's text, so the result is the text's natural size,
    // line breaks included. One pixel of excess height is let pass.
    const QRect needed = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
    return needed.width() <= area.width() && needed.height() <= area.height() + 1;
}

// The button's text and what goes beside it (a box, a picture) within its
// width, one line of it within its height.
bool buttonTextFits(const QAbstractButton *button)
{
    QString text = button->text();
    // Drops the mark of a shortcut key, which takes no width: "&Open" becomes "Open". Of a doubled
    // one the second goes, so "A && B" becomes "A & B", as the button draws it.
    text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
    const QFontMetrics metrics = button->fontMetrics();
    int needed = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        needed = qMax(needed, metrics.horizontalAdvance(line));
    const QStyle *style = button->style();
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button)) {
        needed += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
                  + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    } else {
        const auto *tool = qobject_cast<const QToolButton *>(button);
        // A tool button set to text only does not draw its icon, so the icon takes no room there.
        // Otherwise one 16 wide adds 4 + 16 + 4 = 24 to the text.
        const bool picture = !button->icon().isNull() && (!tool || tool->toolButtonStyle() != Qt::ToolButtonTextOnly);
        needed += 4 + (picture ? button->iconSize().width() + 4 : 0);
    }
    // Every line needs its height: two lines in a font 15 high need a button of 30.
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    return needed <= button->width() && lines * metrics.height() <= button->height();
}

} // namespace

// The two languages are judged differently. One Han character spoils an English text, but is
// enough to make a text Chinese whatever Latin words stand beside it. Only a text without Han is
// then read word by word.
bool InLanguage(const QString &text, UiLanguage language)
{
    if (language == UiLanguage::English)
        return !hasHan(text);
    if (hasHan(text))
        return true;
    // A font is named as it is installed, in either language.
    QString words = text;
    for (const QString &family : fontFamilies())
        words.remove(family);
    // Single letters, digits and signs are no words here, so "A-B" and "100%" pass as Chinese.
    // "128 Kbps" passes by the list of kept words, while "Play" does not.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (auto it = word.globalMatch(words); it.hasNext();)
        if (!sameInBothLanguages().contains(it.next().captured()))
            return false;
    return true;
}

QStringList LanguageProblems(const QWidget &window, UiLanguage language)
{
    Reader reader(language);
    reader.Caption(nameOf(&window) + QStringLiteral(" title"), window.windowTitle());
    QList<const QWidget *> widgets{&window};
    for (const QWidget *child : window.findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *widget : std::as_const(widgets)) {
        // Windows below this one, such as its dialogs, are left to a call of their own. Menus are
        // windows too and are dropped here; the loop at the end picks them up.
        if (widget != &window && (widget->isWindow() || hiddenByDesign(widget, window)))
            continue;
        const QString where = nameOf(widget);
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            reader.Text(where, plain(label->text(), label->textFormat()));
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            const auto *tool = qobject_cast<const QToolButton *>(widget);
            // Such a button never draws its text, so the tip is the only wording the user gets and
            // must not be empty.
            if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
                reader.Caption(where + QStringLiteral(" tip"), tool->toolTip());
            else if (!(button->text().isEmpty() && !button->icon().isNull()))
                reader.Caption(where, button->text());
            if (tool)
                reader.Menu(where, tool->menu());
            if (const auto *push = qobject_cast<const QPushButton *>(widget))
                reader.Menu(where, push->menu());
        } else if (const auto *box = qobject_cast<const QGroupBox *>(widget)) {
            reader.Text(where, box->title());
        } else if (const auto *tabs = qobject_cast<const QTabWidget *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                reader.Caption(QStringLiteral("%1 tab %2").arg(where).arg(i), tabs->tabText(i));
        } else if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
            // Only the program's own wording is judged, not what was typed into the field.
            reader.Text(where, edit->placeholderText());
        } else if (const auto *view = qobject_cast<const QAbstractItemView *>(widget); view && view->model()) {
            const auto *titles = view->findChild<const QHeaderView *>(QString(), Qt::FindDirectChildrenOnly);
            // A QHeaderView is an item view itself, so it also comes by here and leaves when no
            // header is found inside it.
            if (!titles || titles->isHidden() || titles->orientation() != Qt::Horizontal)
                continue;
            for (int c = 0; c < view->model()->columnCount(); ++c)
                reader.Text(QStringLiteral("%1 column %2").arg(where).arg(c),
                            view->model()->headerData(c, Qt::Horizontal).toString());
        }
    }
    // Reaches menus that no button holds. Those read above are passed over by the Reader and keep
    // the name of the place where they were first met.
    for (const QMenu *menu : window.findChildren<QMenu *>())
        reader.Menu(nameOf(menu) + QStringLiteral(" ") + menu->title(), menu);
    return reader.FProblems;
}

QStringList LayoutProblems(const QWidget &window)
{
    QStringList problems;
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        // A page behind another is not visible, so it is checked only by a call made while it is
        // in front.
        if (widget->isWindow() || !widget->isVisible())
            continue;
        const QString where = nameOf(widget);
        const QWidget *parent = widget->parentWidget();
        // Scrolled contents and a scroll area's own parts lie where they like.
        const bool scrolled = parent
                              && (qobject_cast<const QAbstractScrollArea *>(parent)
                                  || qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()));
        // With area, viewport, contents and button nested in that order, the viewport and the
        // contents are exempt, while the button is again held to the contents' rectangle.
        if (parent && !scrolled && !parent->rect().contains(widget->geometry()))
            problems << QStringLiteral("%1 at (%2, %3, %4 x %5) lies outside %6 (%7 x %8)")
                            .arg(where)
                            .arg(widget->x())
                            .arg(widget->y())
                            .arg(widget->width())
                            .arg(widget->height())
                            .arg(nameOf(parent))
                            .arg(parent->width())
                            .arg(parent->height());
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            // The class is matched by its name as a string, so renaming it would bring its labels
            // under this check without a compile error.
            if (!label->text().isEmpty() && !label->inherits("TUltraElidedLabel") && !textFits(label))
                problems << QStringLiteral("%1 cuts \"%2\" (%3 x %4)")
                                .arg(where, label->text())
                                .arg(label->width())
                                .arg(label->height());
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            if (!button->text().isEmpty() && !buttonTextFits(button))
                problems << QStringLiteral("%1 cuts \"%2\" (%3 x %4)")
                                .arg(where, button->text())
                                .arg(button->width())
                                .arg(button->height());
        } else if (const auto *box = qobject_cast<const QGroupBox *>(widget)) {
            if (!box->title().isEmpty() && !groupTitleFits(box))
                problems << QStringLiteral("%1 cuts its title \"%2\"").arg(where, box->title());
        } else if (const auto *titles = qobject_cast<const QHeaderView *>(widget)) {
            const QAbstractItemModel *model = titles->model();
            for (int i = 0; model && i < titles->count(); ++i)
                if (!titles->isSectionHidden(i) && titles->sectionSize(i) < titles->sectionSizeHint(i))
                    problems << QStringLiteral("%1 cuts column title \"%2\"")
                                    .arg(where, model->headerData(i, titles->orientation()).toString());
        } else if (const auto *bar = qobject_cast<const QTabBar *>(widget)) {
            // A caption reads across its tab, or along it on a standard side
            // tab.
            const bool along =
                !bar->inherits("TUltraSideTabBar")
                && (bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast
                    || bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast);
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                const int needed = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
                // On a standard side tab the height counts: a tab 24 x 90 holds a caption 80 long.
                // A tab reaching beyond the bar is reported even when its caption would fit.
                if (!bar->rect().contains(tab) || (along ? tab.height() : tab.width()) < needed)
                    problems << QStringLiteral("%1 cuts tab \"%2\"").arg(where, bar->tabText(i));
            }
        }
    }
    return problems;
}

::testing::AssertionResult ReadsWhole(const QWidget &window, UiLanguage language)
{
    // Both passes run whatever the first finds, so one failure lists everything there is to mend.
    const QStringList problems = LanguageProblems(window, language) + LayoutProblems(window);
    if (problems.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << problems.join(QLatin1Char('\n')).toStdString() << "\n(picture written to "
           << DumpImage(const_cast<QWidget &>(window).grab().toImage(), QStringLiteral("texts")).toStdString() << ")";
}

::testing::AssertionResult NoColourKey(const QImage &image)
{
    // Gives each row the layout of QRgb, which the cast below relies on, and colours not
    // multiplied by their alpha, so the thresholds mean the same at an edge that is partly
    // transparent.
    const QImage picture = image.convertToFormat(QImage::Format_ARGB32);
    int found = 0;
    QPoint first;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // Red and blue both high, green far below them: magenta or a
            // blend of it into a picture's edge.
            const QRgb c = row[x];
            // Pure magenta (255, 0, 255) is found, as 0 is below 255 - 90 = 165, and so is its
            // even blend with white, (255, 128, 255). A dull pink (200, 120, 180) is not, as 120
            // is above 90. Pixels about half transparent or more are passed over.
            if (qAlpha(c) > 128 && qRed(c) > 150 && qBlue(c) > 150 && qGreen(c) < qMin(qRed(c), qBlue(c)) - 90) {
                if (found++ == 0)
                    first = QPoint(x, y);
            }
        }
    }
    if (found == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << found << " pixels of a colour key, the first at (" << first.x() << ", "
                                         << first.y() << ") (picture written to "
                                         << DumpImage(picture, QStringLiteral("colourkey")).toStdString() << ")";
}

} // namespace testing_support
