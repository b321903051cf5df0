/*
 * Keeps the last known state of the start-at-log-in entry, so that Apply touches the entry only
 * when the wanted state differs; Load must run first, or the comparison starts from false.
 */
#include "foundation/RunAtStartupChoice.h"

#include "foundation/UltraShell.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

#include <utility>

TRunAtStartupChoice::TRunAtStartupChoice(QString valueName, QStringList params)
    : FValueName(std::move(valueName))
    , FParams(std::move(params))
{}

bool TRunAtStartupChoice::Load()
{
    FEnabled = TUltraShell::IsRunAtStartup(FValueName);
    return FEnabled;
}

bool TRunAtStartupChoice::Apply(bool enabled)
{
    if (enabled == FEnabled)
        return true;
    if (!TUltraShell::SetRunAtStartup(FValueName, QCoreApplication::applicationFilePath(), FParams, enabled)) {
        spdlog::warn("The start-at-log-in entry {} could not be {}", FValueName.toStdString(),
                     enabled ? "written" : "removed");
        return false;
    }
    // Moved only after success, so a failed change can be applied again.
    FEnabled = enabled;
    return true;
}
