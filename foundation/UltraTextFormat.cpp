/*
 * Fills printf-style directives from typed arguments without calling printf, so a faulty format
 * text can't make it read a value as the wrong type. TryFormat walks the text once and copies
 * plain characters. At a "%" it has ParseDirective read the directive, Fits check it against the
 * next argument, and Render write the value. Directives and arguments pair up strictly by
 * position, and Format adds a log warning when something did not match.
 */
#include "foundation/UltraTextFormat.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace {

// One directive as the texts spell it: %[-][0][width][.precision]type.
struct Directive {
    bool LeftAlign = false;
    bool ZeroPad = false;
    int Width = 0;
    int Precision = -1;
    QChar Type;
    qsizetype Length = 0; // characters from the "%" on
};

// Widths and precisions beyond this are no sensible text.
constexpr int MaxField = 256;

// Reads the directive whose "%" is at index at. "%-08.3f" gives LeftAlign, ZeroPad, Width 8,
// Precision 3 and Length 7. After false, d may be partly filled and must not be used.
bool ParseDirective(QStringView text, qsizetype at, Directive &d)
{
    qsizetype i = at + 1;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'-')
            d.LeftAlign = true;
        else if (c == u'0')
            d.ZeroPad = true;
        else
            break;
    }
    // Digits into value; false when they run past MaxField.
    auto number = [&](int &value) {
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            value = value * 10 + (text[i].unicode() - '0');
            // Checked after each digit, so a long run of digits stops here before the int can
            // overflow.
            if (value > MaxField)
                return false;
            ++i;
        }
        return true;
    };
    if (!number(d.Width))
        return false;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        // A dot without digits means precision 0, while -1 means that none was written: "%.f"
        // shows no decimals, "%f" six.
        d.Precision = 0;
        if (!number(d.Precision))
            return false;
    }
    if (i >= text.size())
        return false;
    const QChar type = text[i];
    if (type != u's' && type != u'd' && type != u'i' && type != u'u' && type != u'f')
        return false;
    d.Type = type;
    d.Length = i - at + 1;
    return true;
}

// Must hold before Render is called: std::get throws when the argument holds another kind.
bool Fits(const Directive &d, const TUltraFormatArg &arg)
{
    if (d.Type == u's')
        return arg.IsText();
    if (d.Type == u'f')
        return arg.IsInteger() || arg.IsReal();
    if (d.Type == u'u')
        return arg.IsInteger() && arg.Integer() >= 0;
    return arg.IsInteger();
}

// The sign is kept apart from the digits so that zeros can go between them: -2.5 in "%06.1f" has
// two places to fill and becomes "-002.5".
QString Render(const Directive &d, const TUltraFormatArg &arg)
{
    QString body;
    QString sign;
    if (d.Type == u's') {
        body = d.Precision >= 0 ? arg.Text().left(d.Precision) : arg.Text();
    } else if (d.Type == u'f') {
        const double value = arg.Real();
        if (std::isfinite(value)) {
            body = QString::number(std::fabs(value), 'f', d.Precision >= 0 ? d.Precision : 6);
            if (std::signbit(value))
                sign = QStringLiteral("-");
        } else {
            body = std::isnan(value) ? QStringLiteral("nan") : QStringLiteral("inf");
            if (value < 0)
                sign = QStringLiteral("-");
        }
    } else {
        const qint64 value = arg.Integer();
        // Negated as unsigned, because the lowest qint64 has no positive counterpart.
        const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
        body = QString::number(magnitude);
        if (d.Precision >= 0 && body.size() < d.Precision)
            body = QString(d.Precision - body.size(), u'0') + body;
        if (value < 0)
            sign = QStringLiteral("-");
    }
    const qsizetype pad = d.Width - sign.size() - body.size();
    if (pad <= 0)
        return sign + body;
    if (d.LeftAlign)
        return sign + body + QString(pad, u' ');
    // A precision on a whole number switches zero padding off, as printf does.
    const bool zeros = d.ZeroPad && d.Type != u's' && !(d.Type != u'f' && d.Precision >= 0);
    if (zeros)
        return sign + QString(pad, u'0') + body;
    return QString(pad, u' ') + sign + body;
}

} // namespace

// The format must not be a view into result, which is cleared before the format is read.
bool TUltraTextFormat::TryFormat(QStringView format, std::initializer_list<TUltraFormatArg> args, QString &result)
{
    result.clear();
    result.reserve(format.size());
    bool fits = true;
    auto next = args.begin();
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c != u'%') {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            result += u'%';
            i += 2;
            continue;
        }
        Directive d;
        if (!ParseDirective(format, i, d)) {
            // Only the "%" is copied and no argument is used up; the characters after it are
            // scanned as ordinary text.
            fits = false;
            result += c;
            ++i;
            continue;
        }
        if (next != args.end() && Fits(d, *next)) {
            result += Render(d, *next);
            ++next;
        } else {
            // The mismatched argument is skipped too, so later directives keep their own: "%d %s"
            // with "a" and "b" gives "%d b".
            fits = false;
            result += format.mid(i, d.Length);
            if (next != args.end())
                ++next; // the argument belonged to this directive
        }
        i += d.Length;
    }
    return fits;
}

QString TUltraTextFormat::Format(QStringView format, std::initializer_list<TUltraFormatArg> args)
{
    QString result;
    if (!TryFormat(format, args, result))
        spdlog::warn("The text \"{}\" does not fit its {} argument(s)", format.toString().toStdString(),
                     args.size());
    return result;
}
