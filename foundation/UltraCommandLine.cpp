/*
 * Turns program arguments, or one text cut at Separator, into named parameters with values. Both
 * parse methods clear the old parameters, drop empty items and leave the grouping to BuildParams.
 * FindParam then looks a parameter up by its name without the dash, and JoinText writes the list
 * out as one text.
 */
#include "foundation/UltraCommandLine.h"

#include <QCoreApplication>

namespace {

// Names compared as the program always did: a..z taken as A..Z, other
// characters by code.
char16_t foldAscii(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'a' && u <= u'z' ? char16_t(u - 32) : u;
}

int compareAsciiNoCase(QStringView a, QStringView b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = foldAscii(a[i]);
        const char16_t y = foldAscii(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One name is the start of the other here, so the shorter sorts first: "play" before
    // "PLAYLIST".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

ULTRA_REGISTER_CLASS(TUltraCmdLineParam)

TUltraCmdLineParam::TUltraCmdLineParam(TUltraComponent *owner) : TUltraItemObject(owner)
{
    // Parameters keep the order they came in.
    SetSorted(false);
}

int TUltraCmdLineParam::Compare(const TUltraLinkObject *item) const
{
    // The cast gives null for a null item as well as for another class, and both end as
    // NotComparable.
    const auto *other = dynamic_cast<const TUltraCmdLineParam *>(item);
    return other ? compareAsciiNoCase(Name, other->Name) : NotComparable;
}

void TUltraCmdLineParam::ResetFields()
{
    Name.clear();
    Values.clear();
}

TUltraCommandLine::TUltraCommandLine(TUltraComponent *owner) : TUltraComponent(owner) {}

TUltraCommandLine::~TUltraCommandLine() = default;

void TUltraCommandLine::Clear()
{
    FParams.Clear();
}

void TUltraCommandLine::ParseParamStr(const QStringList &arguments)
{
    Clear();
    QStringList items;
    // Starts at 1 because argument 0 is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].isEmpty())
            items.append(arguments[i]);
    if (!items.isEmpty())
        BuildParams(items);
}

QStringList TUltraCommandLine::SplitText(QStringView text)
{
    QStringList items;
    while (!text.isEmpty()) {
        const qsizetype at = text.indexOf(Separator);
        const QStringView item = at < 0 ? text : text.left(at);
        if (!item.isEmpty())
            items.append(item.toString());
        text = at < 0 ? QStringView() : text.mid(at + Separator.size());
    }
    return items;
}

void TUltraCommandLine::ParseText(QStringView text)
{
    Clear();
    const QStringList items = SplitText(text);
    if (!items.isEmpty())
        BuildParams(items);
}

void TUltraCommandLine::BuildParams(const QStringList &items)
{
    TUltraCmdLineParam *current = nullptr;
    for (const QString &item : items) {
        if (item.isEmpty())
            continue;
        // A dash starts a parameter, and so does the first item without one, as there is nothing
        // yet to hold it as a value. So "a", "b", "-x", "c" give a with value b, then x with value
        // c. Only one dash is cut: "--x" is named "-x", and "-5" is a name, never a value.
        if (item.startsWith(u'-') || !current) {
            current = new TUltraCmdLineParam();
            current->Name = item.startsWith(u'-') ? item.mid(1) : item;
            FParams.Add(current);
        } else {
            current->Values.append(item);
        }
    }
}

TUltraCmdLineParam *TUltraCommandLine::FindParam(QStringView name) const
{
    // When a name was given twice, the first parameter in order is found.
    for (int i = 0; i < FParams.Count(); ++i) {
        TUltraCmdLineParam *param = FParams.Params(i);
        if (param && compareAsciiNoCase(param->Name, name) == 0)
            return param;
    }
    return nullptr;
}

QString TUltraCommandLine::JoinText() const
{
    QString text;
    for (int i = 0; i < FParams.Count(); ++i) {
        const TUltraCmdLineParam *param = FParams.Params(i);
        if (i > 0)
            text += Separator;
        // Each name gets a dash, even one that came without it. SplitText does not trim, so the
        // space before a value stays part of it when this text is parsed again.
        text += u'-' + param->Name;
        for (const QString &value : param->Values)
            text += Separator + u' ' + value;
    }
    return text;
}

TUltraCommandLine &GlobalCommandLine()
{
    // Built once, on the first call. If no QCoreApplication exists by then, the list stays empty
    // until a caller parses into it. The object is never deleted, so the reference holds until the
    // process ends.
    static TUltraCommandLine *commandLine = [] {
        auto *line = new TUltraCommandLine();
        if (QCoreApplication::instance())
            line->ParseParamStr(QCoreApplication::arguments());
        return line;
    }();
    return *commandLine;
}
