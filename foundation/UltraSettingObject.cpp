/*
 * Moves typed settings between published Qt properties and the sections of one ini file. The set
 * creates the ini file object, lends the same pointer to its groups, runs their load or save
 * between BeginUpdate and EndUpdate, then takes the pointer back and deletes the object. A group
 * keeps that pointer guarded and tests it in each typed helper, so a group with no file reads
 * defaults and drops writes. ReadProperty and WriteProperty look a property up by name and pass
 * its value through those helpers.
 */
#include "foundation/UltraSettingObject.h"

#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraText.h"
#include "platform/AtomicFile.h"

#include <QMetaEnum>
#include <QMetaProperty>

TUltraSettingObject::TUltraSettingObject(QObject *owner) : QObject(owner) {}

TUltraSettingObject::~TUltraSettingObject() = default;

void TUltraSettingObject::SetOptionsFileName(const QString &value)
{
    if (value == FOptionsFileName)
        return;
    // The close hook runs while FOptionsFileName still holds the old name, and the open hook runs
    // once the new one is stored, so an override sees the name it is working on.
    if (!FOptionsFileName.isEmpty())
        CloseOptionsFile();
    FOptionsFileName = value;
    if (!FOptionsFileName.isEmpty())
        OpenOptionsFile();
}

void TUltraSettingObject::LoadSettings()
{
    // The groups share one ini file object, whose current section is the one the group before left
    // there. Overrides that use its section-less calls depend on this; the typed helpers pass
    // FSection themselves.
    if (FIniFile)
        FIniFile->SetSection(FSection);
}

void TUltraSettingObject::SaveSettings()
{
    if (FIniFile)
        FIniFile->SetSection(FSection);
}

void TUltraSettingObject::OpenOptionsFile() {}

void TUltraSettingObject::CloseOptionsFile() {}

int TUltraSettingObject::ReadInteger(const QString &key, int defaultValue)
{
    return FIniFile ? FIniFile->ReadIntegerFrom(FSection, key, defaultValue) : defaultValue;
}

QString TUltraSettingObject::ReadString(const QString &key, const QString &defaultValue)
{
    return FIniFile ? FIniFile->ReadStringFrom(FSection, key, defaultValue) : defaultValue;
}

bool TUltraSettingObject::ReadBool(const QString &key, bool defaultValue)
{
    return FIniFile ? FIniFile->ReadBoolFrom(FSection, key, defaultValue) : defaultValue;
}

double TUltraSettingObject::ReadFloat(const QString &key, double defaultValue)
{
    return FIniFile ? FIniFile->ReadFloatFrom(FSection, key, defaultValue) : defaultValue;
}

void TUltraSettingObject::WriteInteger(const QString &key, int value)
{
    if (FIniFile)
        FIniFile->WriteIntegerTo(FSection, key, value);
}

void TUltraSettingObject::WriteString(const QString &key, const QString &value)
{
    if (FIniFile)
        FIniFile->WriteStringTo(FSection, key, value);
}

void TUltraSettingObject::WriteBool(const QString &key, bool value)
{
    if (FIniFile)
        FIniFile->WriteBoolTo(FSection, key, value);
}

void TUltraSettingObject::WriteFloat(const QString &key, double value)
{
    if (FIniFile)
        FIniFile->WriteFloatTo(FSection, key, value);
}

bool TUltraSettingObject::ReadProperty(const QString &key, const char *propName, TUltraEnumForm form)
{
    const QMetaProperty property = TUltraText::FindProperty(this, propName);
    // Loading must set the property, so a read-only one is refused here, while WriteProperty
    // accepts it.
    if (!property.isValid() || !property.isWritable())
        return false;
    // Taken before anything is written: it is the default for a missing key and the value to go
    // back to.
    const QVariant current = property.read(this);
    // Must come before the isEnumType test, which is true for flag types as well.
    if (property.isFlagType()) {
        // An empty text, or one that names no member, reads as the default set.
        const QString text = ReadString(key, QString());
        // The text is applied first and judged by its result. If the property held 5 (members 0
        // and 2) and the text leaves it at 0, 5 is written back. A set saved empty therefore loads
        // as the default.
        if (!text.trimmed().isEmpty()
            && (!TUltraText::SetSetPropText(this, propName, text) || property.read(this).toInt() == 0))
            property.write(this, current);
        return true;
    }
    if (property.isEnumType()) {
        const QMetaEnum enumerator = property.enumerator();
        if (form == efName) {
            const QString name = ReadString(key, QString());
            if (!name.trimmed().isEmpty())
                TUltraText::SetOrdPropValue(this, propName, name.trimmed()); // unknown: default stays
            return true;
        }
        const int ordinal = ReadInteger(key, current.toInt());
        // valueToKey gives null for a number that is no member: with members 0 to 2, a stored 7
        // leaves the property as it was.
        if (enumerator.valueToKey(ordinal))
            property.write(this, ordinal);
        return true;
    }
    switch (property.metaType().id()) {
    case QMetaType::Bool:
        return property.write(this, ReadBool(key, current.toBool()));
    case QMetaType::Int:
        return property.write(this, ReadInteger(key, current.toInt()));
    case QMetaType::QString:
        return property.write(this, ReadString(key, current.toString()));
    case QMetaType::Double:
    case QMetaType::Float:
        // A float property is read as a double too; the property write converts it back.
        return property.write(this, ReadFloat(key, current.toDouble()));
    default:
        return false;
    }
}

bool TUltraSettingObject::WriteProperty(const QString &key, const char *propName, TUltraEnumForm form)
{
    const QMetaProperty property = TUltraText::FindProperty(this, propName);
    if (!property.isValid())
        return false;
    const QVariant current = property.read(this);
    if (property.isFlagType()) {
        WriteString(key, TUltraText::GetSetPropText(this, propName));
        // True means that the property has a storable type. The helpers return nothing, so a write
        // that failed, or had no file to go to, is not reported here.
        return true;
    }
    if (property.isEnumType()) {
        // A value without a name gives a null key and so an empty text, which ReadProperty takes
        // as "keep the default".
        if (form == efName)
            WriteString(key, QString::fromLatin1(property.enumerator().valueToKey(current.toInt())));
        else
            WriteInteger(key, current.toInt());
        return true;
    }
    switch (property.metaType().id()) {
    case QMetaType::Bool:
        WriteBool(key, current.toBool());
        return true;
    case QMetaType::Int:
        WriteInteger(key, current.toInt());
        return true;
    case QMetaType::QString:
        WriteString(key, current.toString());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        WriteFloat(key, current.toDouble());
        return true;
    default:
        return false;
    }
}

TUltraSettingsObject::TUltraSettingsObject(QObject *owner) : QObject(owner) {}

TUltraSettingsObject::~TUltraSettingsObject()
{
    // The groups lose their pointer before the file object goes, and only then are they deleted.
    // In a destructor these calls reach this class's versions, not an override in a derived class.
    CloseOptionsFile();
    ClearSettings();
}

void TUltraSettingsObject::SetOptionsFileName(const QString &value)
{
    // Only stores and passes on the name; an ini file already open keeps its path until
    // OpenOptionsFile makes a new one.
    FOptionsFileName = value;
    for (TUltraSettingObject *setting : FSettings)
        setting->SetOptionsFileName(value);
}

void TUltraSettingsObject::AddSetting(TUltraSettingObject *setting)
{
    if (!setting)
        return;
    // A new group gets neither the file name nor an open ini file here; the next
    // SetOptionsFileName or OpenOptionsFile supplies them. Add a group once and leave its deletion
    // to the set, as the list holds plain pointers.
    setting->setParent(this);
    FSettings.push_back(setting);
}

void TUltraSettingsObject::ClearSettings()
{
    std::vector<TUltraSettingObject *> doomed;
    // The list is empty before the first destructor runs, so code called from there finds no
    // half-deleted groups in it.
    doomed.swap(FSettings);
    for (TUltraSettingObject *setting : doomed)
        delete setting;
}

TUltraSettingObject *TUltraSettingsObject::Settings(int index) const
{
    if (index < 0 || index >= SettingCount())
        return nullptr;
    return FSettings[size_t(index)];
}

void TUltraSettingsObject::OpenOptionsFile()
{
    if (FOptionsFileName.isEmpty()) {
        CloseOptionsFile();
        return;
    }
    CloseOptionsFile();
    FIniFile = new TUltraRegIniFile(this);
    // Kind, path and owner-only mode are set before a group can read, because the store opens at
    // the first access.
    FIniFile->SetPathType(ptIniFile);
    FIniFile->SetPath(FOptionsFileName);
    FIniFile->SetOwnerOnly(FOwnerOnly);
    for (TUltraSettingObject *setting : FSettings)
        setting->SetIniFile(FIniFile);
}

void TUltraSettingsObject::CloseOptionsFile()
{
    for (TUltraSettingObject *setting : FSettings)
        setting->SetIniFile(nullptr);
    delete FIniFile;
    FIniFile = nullptr;
}

void TUltraSettingsObject::LoadAll()
{
    OpenOptionsFile();
    // With no file name there is no ini file, yet the groups still load and so take their
    // defaults.
    if (FIniFile)
        FIniFile->BeginUpdate(); // one look at the file for all groups
    try {
        for (TUltraSettingObject *setting : FSettings)
            setting->LoadSettings();
    } catch (...) {
        // A group's own error goes back to the caller; the file is closed.
        CloseOptionsFile();
        throw;
    }
    if (FIniFile)
        FIniFile->EndUpdate();
    CloseOptionsFile();
}

bool TUltraSettingsObject::SaveAll()
{
    OpenOptionsFile();
    if (!FIniFile) {
        CloseOptionsFile();
        return false;
    }
    // A file that others can read is closed to them even when nothing in it
    // changes; a new one is made closed by the ini file's save.
    if (FOwnerOnly && !platform::restrictToOwner(FOptionsFileName)) {
        CloseOptionsFile();
        return false;
    }
    FIniFile->BeginUpdate();
    try {
        for (TUltraSettingObject *setting : FSettings)
            setting->SaveSettings();
    } catch (...) {
        // As with writes that reach the file at once: what was written
        // before the error is saved, and the error goes back to the caller.
        CloseOptionsFile();
        throw;
    }
    // The result has to be fetched before CloseOptionsFile, which deletes the ini file object.
    const bool saved = FIniFile->EndUpdate();
    CloseOptionsFile();
    return saved;
}
