#include "library/LocalManager.h"

#include "library/MediaManager.h"
#include "media/FormatsCore.h"

TMdrLocalManager::TMdrLocalManager(TUltraComponent *owner, const QString &programPath)
    : TUltraComponent(owner), FMediaManager(std::make_unique<TMdrMediaManager>(nullptr, programPath)),
      FFormats(std::make_unique<TMdrFormatsCore>())
{
    WorkPath = FMediaManager->ProgramPath();
}

TMdrLocalManager::~TMdrLocalManager() = default;
