#pragma once

#include <QString>
#include <QStringList>

// The start-at-log-in entry as an options dialog offers it: the box shows
// whether the entry exists, and only a change of the box by the user, once
// applied, writes or removes it. Opening the dialog writes nothing.
class TRunAtStartupChoice
{
public:
    // valueName: the entry's name; params: the program's arguments in it.
    TRunAtStartupChoice(QString valueName, QStringList params);

    // Whether the entry exists now; the box's state to compare with.
    bool Load();
    // Writes (enabled) or removes the entry for the running program when
    // enabled differs from the state last loaded or applied. False when that
    // failed: the entry is then as it was.
    bool Apply(bool enabled);

private:
    QString FValueName;
    QStringList FParams;
    bool FEnabled = false;
};
