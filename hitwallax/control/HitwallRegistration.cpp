/*
 * Builds a JSON description of the control and keeps it as a file in the user's registration
 * folder, where a host looks for it by class id. Register gathers the whole record in memory, with
 * the tables from Members and Events inside, and then writes it in one go; Unregister takes the
 * file away again. The two share only the file name, so neither needs the other to have run first.
 * LibraryOf in HitwallLocator.cpp reads the "library" entry back, so that key must keep the same
 * spelling on both sides.
 */
#include "hitwallax/control/HitwallRegistration.h"

#include "hitwallax/control/HitwallAX.h"
#include "hitwallax/control/HitwallLibrary.h"
#include "hitwallax/host/HitwallLocator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace HitwallRegistration {

namespace {

// The class id must be a string literal, as the compiler joins it to ".json" here.
// HitwallLocator::FindFile builds the same name from the id a host passes, so an id written
// differently finds nothing.
const QString FileName = QStringLiteral(HITWALL_CLSID_STRING ".json");

QJsonObject Member(const char *Name, int DispId, const char *Type, const char *Access)
{
    return {{QStringLiteral("name"), QLatin1String(Name)},
            {QStringLiteral("dispid"), DispId},
            {QStringLiteral("type"), QLatin1String(Type)},
            {QStringLiteral("access"), QLatin1String(Access)}};
}

QJsonArray Members()
{
    return {Member("Visible", DISPID_Visible, "WordBool", "get, put"),
            Member("AutoScroll", DISPID_AutoScroll, "WordBool", "get, put"),
            Member("AutoSize", DISPID_AutoSize, "WordBool", "get, put"),
            Member("AxBorderStyle", DISPID_AxBorderStyle, "TxActiveFormBorderStyle", "get, put"),
            Member("Caption", DISPID_Caption, "WideString", "get, put"),
            Member("Color", DISPID_Color, "OLE_COLOR", "get, put"),
            Member("Font", DISPID_Font, "IFontDisp", "get, put, put by reference"),
            Member("KeyPreview", DISPID_KeyPreview, "WordBool", "get, put"),
            Member("PixelsPerInch", DISPID_PixelsPerInch, "Integer", "get, put"),
            Member("PrintScale", DISPID_PrintScale, "TxPrintScale", "get, put"),
            Member("Scaled", DISPID_Scaled, "WordBool", "get, put"),
            Member("Active", DISPID_Active, "WordBool", "get"),
            Member("DropTarget", DISPID_DropTarget, "WordBool", "get, put"),
            Member("HelpFile", DISPID_HelpFile, "WideString", "get, put"),
            Member("ScreenSnap", DISPID_ScreenSnap, "WordBool", "get, put"),
            Member("SnapBuffer", DISPID_SnapBuffer, "Integer", "get, put"),
            Member("DoubleBuffered", DISPID_DoubleBuffered, "WordBool", "get, put"),
            Member("AlignDisabled", DISPID_AlignDisabled, "WordBool", "get"),
            Member("VisibleDockClientCount", DISPID_VisibleDockClientCount, "Integer", "get"),
            Member("Enabled", DISPID_Enabled, "WordBool", "get, put"),
            Member("AboutBox", DISPID_AboutBox, "method", "call")};
}

QJsonObject Event(const char *Name, int DispId)
{
    return {{QStringLiteral("name"), QLatin1String(Name)}, {QStringLiteral("dispid"), DispId}};
}

QJsonArray Events()
{
    // The key event is built apart because it alone carries an "arguments" entry; the others have
    // just a name and a dispid.
    QJsonObject keyPress = Event("OnKeyPress", DISPID_OnKeyPress);
    keyPress.insert(QStringLiteral("arguments"), QJsonArray{QStringLiteral("Key: SmallInt, in and out")});
    return {Event("OnActivate", DISPID_OnActivate),
            Event("OnClick", DISPID_OnClick),
            Event("OnCreate", DISPID_OnCreate),
            Event("OnDblClick", DISPID_OnDblClick),
            Event("OnDestroy", DISPID_OnDestroy),
            Event("OnDeactivate", DISPID_OnDeactivate),
            keyPress,
            Event("OnPaint", DISPID_OnPaint)};
}

// The library's path is the place it was loaded from at this moment. After the library is moved,
// Register has to run again from the new place; until then LibraryFor finds the old path missing
// and falls back.
QJsonObject Record()
{
    return {
        {QStringLiteral("clsid"), QStringLiteral(HITWALL_CLSID_STRING)},
        {QStringLiteral("name"), QStringLiteral("Hitwall Control")},
        {QStringLiteral("progid"), QStringLiteral("HitwallAX.Hitwall")},
        {QStringLiteral("library"), HitwallLibrary::Folder() + QStringLiteral("libHitwallAX.so")},
        {QStringLiteral("threading"), QStringLiteral("Apartment")},
        {QStringLiteral("control"), true},
        {QStringLiteral("miscStatus"), 0x12000},
        {QStringLiteral("toolboxBitmap"), 1},
        {QStringLiteral("typeLibrary"),
         QJsonObject{{QStringLiteral("libid"), QStringLiteral("{46F5D77F-11F8-4A34-94AA-69D7C35CD6AD}")},
                     {QStringLiteral("name"), QStringLiteral("HitwallAX")},
                     {QStringLiteral("help"), QStringLiteral("HitwallAX Library")},
                     {QStringLiteral("version"), QStringLiteral("1.0")},
                     {QStringLiteral("locale"), 1033}}},
        {QStringLiteral("interface"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("IHitwall")},
                     {QStringLiteral("iid"), QStringLiteral("{50A6052E-E748-45C2-90FB-F9D9BCEDA112}")},
                     {QStringLiteral("members"), Members()}}},
        {QStringLiteral("events"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("IHitwallEvents")},
                     {QStringLiteral("iid"), QStringLiteral("{82743B8C-5584-473A-BAA4-A7EBFC490269}")},
                     {QStringLiteral("members"), Events()}}},
    };
}

} // namespace

bool Register()
{
    // mkpath makes missing parents too and also succeeds when the folder is there already.
    if (!QDir().mkpath(HitwallLocator::UserFolder()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place only at commit, so a failed write
    // leaves an earlier registration as it was. write gives -1 on an error, hence the test against
    // 0.
    QSaveFile out(HitwallLocator::UserFolder() + FileName);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(Record()).toJson()) >= 0 && out.commit();
}

bool Unregister()
{
    // A file that is not there counts as removed, so a second call still returns true.
    // Registrations in other data folders are not touched.
    const QString file = HitwallLocator::UserFolder() + FileName;
    return !QFile::exists(file) || QFile::remove(file);
}

} // namespace HitwallRegistration
