#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

#include <functional>
#include <memory>

class TMdrLocalManager;
class TMdrNotifyMan;

// The root of the local library: the local manager and the notification
// manager it fires when the scan finds files.
class TMdrMediaCenter : public TUltraComponent
{
public:
    // programPath: the folder of the library and the scan lists (AppPath
    // when empty).
    explicit TMdrMediaCenter(TUltraComponent *owner = nullptr, const QString &programPath = QString());
    ~TMdrMediaCenter() override;
    const char *ClassName() const override { return "TMdrMediaCenter"; }

    TMdrLocalManager *LocalMan() const { return FLocalMan.get(); }
    TMdrNotifyMan *NotifyMan() const { return FNotifyMan.get(); }

    QString WorkPath() const;
    void SetWorkPath(const QString &path);
    // The window that receives what the scan finds (0: none).
    quint64 MainWnd() const { return FMainWnd; }
    void SetMainWnd(quint64 window);

    // Kept for the hosts; nothing fires it.
    std::function<void(TMdrMediaCenter *sender)> OnAfterOpenLib;

private:
    std::unique_ptr<TMdrNotifyMan> FNotifyMan;
    std::unique_ptr<TMdrLocalManager> FLocalMan;
    quint64 FMainWnd = 0;
};
