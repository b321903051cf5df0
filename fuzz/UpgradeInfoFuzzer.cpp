// The upgrade's information file as the upgrader reads it: the file, its
// version against the running one, and the names its downloads carry.
#include "FuzzSupport.h"

#include "web/UltraAutoUpgrader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (qint64(size) > TUltraAutoUpgrader::MaxInfoFileBytes)
        return 0; // the upgrader reads no more
    TUltraUpgradeInfo info;
    if (!info.Parse(fuzz::writeInput(data, size, QStringLiteral("Upgrade.ini"))))
        return 0;
    qsizetype total = CompareUpgradeVersions(info.Version, QStringLiteral("1.0.0.0")) + info.Urls().size();
    for (const TUltraUpgradeInfo::TFile &file : std::as_const(info.Files))
        total += file.CarriedName().size();
    fuzz::keep(total);
    return 0;
}
