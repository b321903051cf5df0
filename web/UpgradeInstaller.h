#pragma once

#include <QByteArray>
#include <QString>

// Puts the files an upgrade downloaded into their folder without losing what
// the user changed there. Each file installed is recorded with its SHA-256
// in the folder's RecordFileName. A file present that differs from what the
// last upgrade installed there (before any upgrade: from the shipped copy of
// the folder, when there is one) was changed by hand: it is kept, and the
// new one goes beside it as "<name>.new", which the log says.
class TUltraUpgradeInstaller
{
public:
    static constexpr const char *RecordFileName = "UpgradeInstalled.ini";

    // shippedFolder: the same folder as shipped, read-only; empty for none.
    explicit TUltraUpgradeInstaller(QString folder, QString shippedFolder = QString());

    enum TResult { irInstalled, irKeptBeside, irFailed };
    // downloaded installed as name (a plain file name) in the folder.
    TResult Install(const QString &downloaded, const QString &name);

    // The name beside a kept file.
    static QString BesideName(const QString &name);

private:
    bool ChangedByHand(const QString &name, const QByteArray &present) const;

    QString FFolder;
    QString FShippedFolder;
};
