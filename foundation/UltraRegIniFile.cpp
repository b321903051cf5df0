/*
 * Gives one set of read and write calls over either an ini file or a registry key. The setters for
 * path, type, root key and access only record the change and raise FReopen; Store() then closes
 * the old store and opens the new one at the next access. Every read, write and query goes through
 * Store(), so nothing is opened until first needed. Update batches are counted in FUpdateDepth,
 * which outlives a change of store. The calls that take no section use FSection.
 */
#include "foundation/UltraRegIniFile.h"

#include "foundation/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"

namespace {

const char *rootKeyName(TRzRegKey key)
{
    switch (key) {
    case hkeyClassesRoot: return "HKEY_CLASSES_ROOT";
    case hkeyCurrentUser: return "HKEY_CURRENT_USER";
    case hkeyLocalMachine: return "HKEY_LOCAL_MACHINE";
    case hkeyUsers: return "HKEY_USERS";
    case hkeyPerformanceData: return "HKEY_PERFORMANCE_DATA";
    case hkeyCurrentConfig: return "HKEY_CURRENT_CONFIG";
    case hkeyDynData: return "HKEY_DYN_DATA";
    }
    // Reached only by a value outside the enumeration, which falls back to the current user's
    // root.
    return "HKEY_CURRENT_USER";
}

// Any one bit shared with the three masks is enough to open the registry store for writing.
bool accessAllowsWrites(TRzRegAccess access)
{
    return access & (RegAccessOf(keySetValue) | RegAccessOf(keyWrite) | RegAccessOf(keyAllAccess));
}

} // namespace

TUltraRegIniFile::TUltraRegIniFile(QObject *owner) : QObject(owner) {}

// A batch still open at destruction is ended here, however deeply it is nested.
TUltraRegIniFile::~TUltraRegIniFile()
{
    if (FStore && FUpdateDepth > 0)
        FStore->endUpdate();
}

// Setting the same path again keeps the open store; a different one takes effect at the next
// Store() call, not here.
void TUltraRegIniFile::SetPath(const QString &value)
{
    if (value != FPath) {
        FPath = value;
        FReopen = true;
    }
}

void TUltraRegIniFile::SetPathType(TRzPathType value)
{
    if (value != FPathType) {
        FPathType = value;
        FReopen = true;
    }
}

// For a type held as a plain number: a value that is neither of the two is ignored and the present
// type stays.
void TUltraRegIniFile::SetPathTypeOrdinal(int value)
{
    if (value == ptIniFile || value == ptRegistry)
        SetPathType(TRzPathType(value));
}

void TUltraRegIniFile::SetRegKey(TRzRegKey value)
{
    if (value != FRegKey) {
        FRegKey = value;
        FReopen = true;
    }
}

// Numbers outside the range from hkeyClassesRoot to hkeyDynData leave the key unchanged, which
// keeps the cast within the enumeration's bounds.
void TUltraRegIniFile::SetRegKeyOrdinal(int value)
{
    if (value >= hkeyClassesRoot && value <= hkeyDynData)
        SetRegKey(TRzRegKey(value));
}

void TUltraRegIniFile::SetRegAccess(TRzRegAccess value)
{
    if (value != FRegAccess) {
        FRegAccess = value;
        FReopen = true;
    }
}

// Needs no reopening: an open ini file is told at once, and Store() passes the flag to each one it
// opens later. A registry store is not affected.
void TUltraRegIniFile::SetOwnerOnly(bool value)
{
    FOwnerOnly = value;
    if (auto *ini = dynamic_cast<platform::IniFile *>(FStore.get()))
        ini->setOwnerOnly(value);
}

QString TUltraRegIniFile::DefaultIniFileName()
{
    // Must come before AppPath and AppIniName are read. The two are joined as they stand, with no
    // separator added.
    InitAppPaths();
    return AppPath + AppIniName;
}

// Returns the current store, opening it when there is none or a setter has raised FReopen. The
// pointer belongs to this object and dies at the next reopening, so callers should fetch it anew
// for each access instead of keeping it.
platform::ProfileStore *TUltraRegIniFile::Store()
{
    if (!FReopen && FStore)
        return FStore.get();
    if (FStore && FUpdateDepth > 0)
        FStore->endUpdate();
    // The old store is destroyed before its successor is created, so the two never exist together.
    FStore.reset();
    if (FPathType == ptIniFile) {
        // The default is written back to FPath, so it is worked out once and then counts as the
        // path that was set.
        if (FPath.isEmpty())
            FPath = DefaultIniFileName();
        auto ini = std::make_unique<platform::IniFile>(platform::fromStoredPath(FPath));
        ini->setOwnerOnly(FOwnerOnly);
        FStore = std::move(ini);
    } else {
        if (FPath.isEmpty()) {
            InitAppPaths();
            FPath = QStringLiteral("\\Software\\Temp\\") + AppName;
        }
        FStore = std::make_unique<platform::RegistryStore>(QString::fromLatin1(rootKeyName(FRegKey)),
                                                           FPath, accessAllowsWrites(FRegAccess));
    }
    // Carries an open batch over to the new store. One beginUpdate is enough at any depth, since
    // only the outermost EndUpdate reaches the store.
    if (FUpdateDepth > 0)
        FStore->beginUpdate();
    FReopen = false;
    return FStore.get();
}

// Even a query opens the store, and fills in an empty FPath on the way.
bool TUltraRegIniFile::SectionExists(const QString &section)
{
    return Store()->sectionExists(section);
}

bool TUltraRegIniFile::ValueExists(const QString &section, const QString &key)
{
    return Store()->valueExists(section, key);
}

QStringList TUltraRegIniFile::ReadSection(const QString &section)
{
    return Store()->keys(section);
}

QStringList TUltraRegIniFile::ReadSections()
{
    return Store()->sections();
}

bool TUltraRegIniFile::EraseSection(const QString &section)
{
    return Store()->eraseSection(section);
}

bool TUltraRegIniFile::DeleteKey(const QString &section, const QString &key)
{
    return Store()->deleteKey(section, key);
}

bool TUltraRegIniFile::ReadBoolFrom(const QString &section, const QString &key, bool defaultValue)
{
    return Store()->readBool(section, key, defaultValue);
}

int TUltraRegIniFile::ReadIntegerFrom(const QString &section, const QString &key, int defaultValue)
{
    return Store()->readInteger(section, key, defaultValue);
}

double TUltraRegIniFile::ReadFloatFrom(const QString &section, const QString &key, double defaultValue)
{
    return Store()->readFloat(section, key, defaultValue);
}

QString TUltraRegIniFile::ReadStringFrom(const QString &section, const QString &key,
                                         const QString &defaultValue)
{
    return Store()->readString(section, key, defaultValue);
}

bool TUltraRegIniFile::WriteBoolTo(const QString &section, const QString &key, bool value)
{
    return Store()->writeBool(section, key, value);
}

bool TUltraRegIniFile::WriteIntegerTo(const QString &section, const QString &key, int value)
{
    return Store()->writeInteger(section, key, value);
}

bool TUltraRegIniFile::WriteFloatTo(const QString &section, const QString &key, double value)
{
    return Store()->writeFloat(section, key, value);
}

bool TUltraRegIniFile::WriteStringTo(const QString &section, const QString &key, const QString &value)
{
    return Store()->writeString(section, key, value);
}

// The forms without a section use FSection as it stands at the time of the call.
bool TUltraRegIniFile::ReadBool(const QString &key, bool defaultValue)
{
    return ReadBoolFrom(FSection, key, defaultValue);
}

int TUltraRegIniFile::ReadInteger(const QString &key, int defaultValue)
{
    return ReadIntegerFrom(FSection, key, defaultValue);
}

QString TUltraRegIniFile::ReadString(const QString &key, const QString &defaultValue)
{
    return ReadStringFrom(FSection, key, defaultValue);
}

bool TUltraRegIniFile::WriteBool(const QString &key, bool value)
{
    return WriteBoolTo(FSection, key, value);
}

bool TUltraRegIniFile::WriteInteger(const QString &key, int value)
{
    return WriteIntegerTo(FSection, key, value);
}

bool TUltraRegIniFile::WriteString(const QString &key, const QString &value)
{
    return WriteStringTo(FSection, key, value);
}

// Only the outermost call reaches the store. If none is open yet, the batch is merely counted, and
// Store() begins it on the store it opens.
void TUltraRegIniFile::BeginUpdate()
{
    if (FUpdateDepth++ == 0 && FStore && !FReopen)
        FStore->beginUpdate();
}

// Begin, Begin, End, End takes the depth through 1, 2, 1, 0, and only the last End reaches the
// store. The true returned by an inner call therefore says nothing about whether the changes were
// stored; the outermost result does.
bool TUltraRegIniFile::EndUpdate()
{
    // A surplus call is harmless: the depth never drops below zero.
    if (FUpdateDepth == 0)
        return true;
    if (--FUpdateDepth > 0)
        return true;
    // With no store opened during the batch there is nothing to end, which counts as success.
    return FStore ? FStore->endUpdate() : true;
}
