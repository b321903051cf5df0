#pragma once

#include "foundation/UltraObjects.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// A parsed command line: parameters in the order given, each a name and
// the plain items that followed it. "-Name" opens a parameter; a plain item
// before any "-" item opens one named by the item itself. The joined form
// puts "@@@@" between the items, so a whole command line travels as one
// text to the running instance.

// One parameter: Name without its "-", and its values in order.
class TUltraCmdLineParam : public TUltraItemObject
{
    ULTRA_CLASS(TUltraCmdLineParam)

public:
    explicit TUltraCmdLineParam(TUltraComponent *owner = nullptr);

    QString Name;
    QStringList Values;

    // By Name, ASCII case ignored.
    int Compare(const TUltraLinkObject *item) const override;
    TUltraCmdLineParam *Params(int index) const { return ItemAs<TUltraCmdLineParam>(index); }

protected:
    void ResetFields() override;
};

class TUltraCommandLine : public TUltraComponent
{
public:
    static inline const QString Separator = QStringLiteral("@@@@");

    explicit TUltraCommandLine(TUltraComponent *owner = nullptr);
    ~TUltraCommandLine() override;

    // The parameters, as the children of one list (repeated names kept).
    TUltraCmdLineParam &Params() { return FParams; }
    const TUltraCmdLineParam &Params() const { return FParams; }
    int Count() const { return FParams.Count(); }
    TUltraCmdLineParam *Param(int index) const { return FParams.Params(index); }

    // arguments: the program's own, the program itself first (it is skipped,
    // and so are empty items).
    void ParseParamStr(const QStringList &arguments);
    // Splits text at "@@@@" (empty items dropped) and builds from the items.
    void ParseText(QStringView text);
    // Adds the parameters of items to the list.
    void BuildParams(const QStringList &items);
    // The first parameter of that name, ASCII case ignored; nullptr if none.
    TUltraCmdLineParam *FindParam(QStringView name) const;
    // "-Name" per parameter, each value as " value", all "@@@@"-joined.
    QString JoinText() const;

    void Clear() override;

    static QStringList SplitText(QStringView text);

private:
    TUltraCmdLineParam FParams;
};

// The process's command line; filled from its own arguments at the first
// call (QCoreApplication's when one exists).
TUltraCommandLine &GlobalCommandLine();
