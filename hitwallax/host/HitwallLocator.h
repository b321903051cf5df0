#pragma once

#include "hitwallax/control/HitwallAX.h"

#include <QString>

// How a host finds the chart browser control: by its class id, through the
// registration files in $XDG_DATA_HOME/kavo/controls/ and then those under
// $XDG_DATA_DIRS, else the library beside the host.
namespace HitwallLocator {

// The folder the user's registration files lie in, with a "/" at its end.
QString UserFolder();
// The registration file of ClassId ("{...}"); empty when there is none.
QString FindFile(const QString &ClassId);
// The library a registration file names; empty when it names none.
QString LibraryOf(const QString &RegistrationFile);
// The library to load for ClassId: the registered one, else
// libHitwallAX.so in Fallback folder.
QString LibraryFor(const QString &ClassId, const QString &FallbackFolder);

} // namespace HitwallLocator

// The control library, loaded once and never unloaded: Qt keeps pointers
// into it (its widgets' meta objects) for the life of the process.
class THitwallLibrary
{
public:
    // Nothing is resolved when the file cannot be loaded; Error says why.
    explicit THitwallLibrary(const QString &FileName);

    bool IsLoaded() const { return GetClassObject != nullptr; }
    const QString &Error() const { return FError; }

    HitwallPrepareHostFunc PrepareHost = nullptr;
    HitwallDllCanUnloadNow CanUnloadNow = nullptr;
    HitwallDllRegisterServer RegisterServer = nullptr;
    HitwallDllRegisterServer UnregisterServer = nullptr;
    HitwallDllGetClassObject GetClassObject = nullptr;
    // The factory of CLSID_Hitwall; nullptr when the library gives none.
    const HitwallClassFactory *Factory() const;

private:
    QString FError;
};
