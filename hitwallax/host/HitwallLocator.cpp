/*
 * Turns a class id into a library file and loads that library. FindFile looks for the registration
 * file, LibraryOf reads the path from it and LibraryFor puts a fallback behind both;
 * THitwallLibrary then opens the chosen file and resolves the entry points, from which Factory
 * gets the class factory. A failed lookup step yields an empty string that the next step passes
 * on.
 */
#include "hitwallax/host/HitwallLocator.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <dlfcn.h>

namespace HitwallLocator {

namespace {

const QString ControlsFolder = QStringLiteral("/kavo/controls/");

} // namespace

QString UserFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + ControlsFolder;
}

QString FindFile(const QString &ClassId)
{
    const QString name = ClassId + QStringLiteral(".json");
    if (QFile::exists(UserFolder() + name))
        return UserFolder() + name;
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString file = folder + ControlsFolder + name;
        if (QFile::exists(file))
            return file;
    }
    return {};
}

QString LibraryOf(const QString &RegistrationFile)
{
    // Nothing registered: no file to open, and no warning of Qt's about it.
    if (RegistrationFile.isEmpty())
        return {};
    QFile in(RegistrationFile);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // Broken JSON needs no test of its own: it gives an empty object, and the missing key an empty
    // string, the same answer as for no file.
    return QJsonDocument::fromJson(in.readAll()).object().value(QStringLiteral("library")).toString();
}

QString LibraryFor(const QString &ClassId, const QString &FallbackFolder)
{
    const QString registered = LibraryOf(FindFile(ClassId));
    // A registration may outlive its library, so the path counts only while the file is there. The
    // fallback is not tested here; a missing one shows up as an error in THitwallLibrary.
    if (!registered.isEmpty() && QFile::exists(registered))
        return registered;
    return FallbackFolder + QStringLiteral("/libHitwallAX.so");
}

} // namespace HitwallLocator

THitwallLibrary::THitwallLibrary(const QString &FileName)
{
    // RTLD_NODELETE: unloading would leave Qt holding pointers into it.
    void *handle = dlopen(QFile::encodeName(FileName).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        FError = QString::fromLocal8Bit(dlerror());
        return;
    }
    PrepareHost = reinterpret_cast<HitwallPrepareHostFunc>(dlsym(handle, "HitwallPrepareHost"));
    CanUnloadNow = reinterpret_cast<HitwallDllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
    RegisterServer = reinterpret_cast<HitwallDllRegisterServer>(dlsym(handle, "DllRegisterServer"));
    UnregisterServer = reinterpret_cast<HitwallDllRegisterServer>(dlsym(handle, "DllUnregisterServer"));
    GetClassObject = reinterpret_cast<HitwallDllGetClassObject>(dlsym(handle, "DllGetClassObject"));
    if (!GetClassObject || !PrepareHost || !CanUnloadNow || !RegisterServer || !UnregisterServer) {
        // IsLoaded goes by this pointer alone, so clearing it makes a library with one function
        // missing count as not loaded. The other pointers may stay set: ask IsLoaded before using
        // them.
        GetClassObject = nullptr;
        FError = QStringLiteral("%1 lacks the control's functions").arg(FileName);
    }
}

const HitwallClassFactory *THitwallLibrary::Factory() const
{
    void *factory = nullptr;
    if (!GetClassObject || GetClassObject(&CLSID_Hitwall, nullptr, &factory) != HITWALL_S_OK)
        return nullptr;
    return static_cast<const HitwallClassFactory *>(factory);
}
