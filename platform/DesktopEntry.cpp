/*
 * Builds the Exec line of a desktop entry in two layers. Each word is first quoted for the Exec
 * key, then the joined line is escaped as a string value, so a backslash added by the first layer
 * is doubled by the second. The order matters because a reader undoes the layers in reverse.
 */
#include "platform/DesktopEntry.h"

#include <QDir>

namespace platform {

namespace {

bool hasControl(QStringView text)
{
    for (const QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return true;
    return false;
}

// Quoting of the Exec key: reserved characters force double quotes, inside
// which " ` $ and \ take a backslash.
QString quoteArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    // An empty argument must show up as a pair of quotes, or it would vanish between the joining
    // blanks.
    bool needsQuotes = argument.isEmpty();
    for (const QChar ch : argument)
        needsQuotes = needsQuotes || reserved.contains(ch);
    QString result;
    if (needsQuotes)
        result.append(QLatin1Char('"'));
    for (const QChar ch : argument) {
        // The percent sign is doubled rather than given a backslash: 50% becomes "50%%".
        if (needsQuotes && (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\'))
            result.append(QLatin1Char('\\'));
        result.append(ch);
        if (ch == u'%')
            result.append(QLatin1Char('%'));
    }
    if (needsQuotes)
        result.append(QLatin1Char('"'));
    return result;
}

} // namespace

QString escapeDesktopValue(QStringView value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar ch = value[i];
        switch (ch.unicode()) {
        case u'\\': result.append(QLatin1String("\\\\")); break;
        case u'\n': result.append(QLatin1String("\\n")); break;
        case u'\t': result.append(QLatin1String("\\t")); break;
        case u'\r': result.append(QLatin1String("\\r")); break;
        case u' ':
            // Only a blank at the very start needs the escape; later ones stay as they are.
            result.append(i == 0 ? QStringLiteral("\\s") : QStringLiteral(" "));
            break;
        default: result.append(ch);
        }
    }
    return result;
}

QString desktopExecValue(const QString &program, const QStringList &arguments)
{
    if (!QDir::isAbsolutePath(program) || hasControl(program))
        return {};
    QStringList words{quoteArgument(program)};
    for (const QString &argument : arguments) {
        if (hasControl(argument))
            return {};
        words.append(quoteArgument(argument));
    }
    // For example, the argument a"b is "a\"b" after quoting and "a\\"b" in the value returned.
    return escapeDesktopValue(words.join(QLatin1Char(' ')));
}

} // namespace platform
