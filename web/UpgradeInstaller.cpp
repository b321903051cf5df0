/*
 * Installs a downloaded file into a folder without overwriting one that the user has edited.
 * Install hashes the file already there and ChangedByHand compares that hash with the one recorded
 * at the last install, or else with the shipped copy. An edited file stays and the download goes
 * beside it; otherwise the download replaces it and its hash is recorded for the next upgrade.
 */
#include "web/UpgradeInstaller.h"

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

namespace {

const QString RecordSection = QStringLiteral("Installed");

// The hex SHA-256 of a file; empty when it cannot be read.
QByteArray digestOf(const QString &fileName)
{
    QFile file(fileName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace

TUltraUpgradeInstaller::TUltraUpgradeInstaller(QString folder, QString shippedFolder)
    : FFolder(platform::withTrailingSlash(folder))
    , FShippedFolder(platform::withTrailingSlash(shippedFolder))
{}

QString TUltraUpgradeInstaller::BesideName(const QString &name)
{
    return name + QStringLiteral(".new");
}

bool TUltraUpgradeInstaller::ChangedByHand(const QString &name, const QByteArray &present) const
{
    const QString recorded =
        platform::IniFile(FFolder + QLatin1String(RecordFileName)).readString(RecordSection, name, QString());
    // A record outranks the shipped copy, since an earlier upgrade may have replaced the shipped
    // version.
    if (!recorded.isEmpty())
        return present != recorded.toLatin1();
    const QString shipped = FShippedFolder.isEmpty() ? QString() : FShippedFolder + name;
    // When both folders are the same, the file would be compared with itself, which tells nothing.
    if (!shipped.isEmpty() && !platform::samePath(shipped, FFolder + name) && QFileInfo(shipped).isFile())
        return present != digestOf(shipped);
    // Nothing to tell it by: taken as the programs' own.
    return false;
}

TUltraUpgradeInstaller::TResult TUltraUpgradeInstaller::Install(const QString &downloaded, const QString &name)
{
    if (FFolder.isEmpty() || !platform::isSafeFileName(name) || !QFileInfo(downloaded).isFile())
        return irFailed;
    const QString target = FFolder + name;
    // Empty when no file is there, which skips the check for changes: a first install goes
    // straight to the target.
    const QByteArray present = QFileInfo(target).isFile() ? digestOf(target) : QByteArray();
    if (!present.isEmpty() && ChangedByHand(name, present)) {
        // For "a.ini" this is "a.ini.new". The record is left alone here, so the edited file still
        // differs from it at the next upgrade.
        const QString beside = FFolder + BesideName(name);
        if (!platform::copyFileAtomically(downloaded, beside)) {
            spdlog::warn("Upgrade: cannot write {}", beside.toStdString());
            return irFailed;
        }
        spdlog::info("Upgrade: {} was changed by hand and is kept; the upgraded file is {}", target.toStdString(),
                     beside.toStdString());
        return irKeptBeside;
    }
    if (!platform::copyFileAtomically(downloaded, target)) {
        spdlog::warn("Upgrade: cannot install {}", target.toStdString());
        return irFailed;
    }
    // Hashed from the target after the copy, so an untouched file matches next time. A failed
    // write only warns, as the file is already in place.
    if (!platform::IniFile(FFolder + QLatin1String(RecordFileName))
             .writeString(RecordSection, name, QString::fromLatin1(digestOf(target))))
        spdlog::warn("Upgrade: {} installed but not recorded", target.toStdString());
    return irInstalled;
}
