/* The chart browser control, as a plugin library (libHitwallAX.so) reached
 * through plain C functions. A host loads the library, calls
 * HitwallPrepareHost before it makes its QApplication, asks
 * DllGetClassObject for the factory of CLSID_Hitwall and makes controls with
 * it, all on the thread of its QApplication. */
#ifndef HITWALLAX_H
#define HITWALLAX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t HRESULT;
typedef int16_t WordBool;   /* 0 or -1 */
typedef uint32_t OLE_COLOR; /* 0x00BBGGRR, or 0x80000000 | a system colour index */

#define HITWALL_S_OK ((HRESULT)0)
#define HITWALL_S_FALSE ((HRESULT)1)
#define HITWALL_E_NOTIMPL ((HRESULT)0x80004001)
#define HITWALL_E_POINTER ((HRESULT)0x80004003)
#define HITWALL_E_FAIL ((HRESULT)0x80004005)
#define HITWALL_E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define HITWALL_E_INVALIDARG ((HRESULT)0x80070057)
#define HITWALL_CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define HITWALL_DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define HITWALL_DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define HITWALL_RPC_E_WRONG_THREAD ((HRESULT)0x8001010E)
#define HITWALL_SELFREG_E_CLASS ((HRESULT)0x80040201)

typedef struct HitwallGuid
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} HitwallGuid;

/* {46F5D77F-11F8-4A34-94AA-69D7C35CD6AD} */
static const HitwallGuid LIBID_HitwallAX = {
    0x46F5D77F, 0x11F8, 0x4A34, {0x94, 0xAA, 0x69, 0xD7, 0xC3, 0x5C, 0xD6, 0xAD}};
/* {50A6052E-E748-45C2-90FB-F9D9BCEDA112} */
static const HitwallGuid IID_IHitwall = {0x50A6052E, 0xE748, 0x45C2, {0x90, 0xFB, 0xF9, 0xD9, 0xBC, 0xED, 0xA1, 0x12}};
/* {82743B8C-5584-473A-BAA4-A7EBFC490269} */
static const HitwallGuid DIID_IHitwallEvents = {
    0x82743B8C, 0x5584, 0x473A, {0xBA, 0xA4, 0xA7, 0xEB, 0xFC, 0x49, 0x02, 0x69}};
/* {55501A06-675A-4D63-9B31-EB0A3BF1CA76} */
static const HitwallGuid CLSID_Hitwall = {0x55501A06, 0x675A, 0x4D63, {0x9B, 0x31, 0xEB, 0x0A, 0x3B, 0xF1, 0xCA, 0x76}};
#define HITWALL_CLSID_STRING "{55501A06-675A-4D63-9B31-EB0A3BF1CA76}"

enum TxActiveFormBorderStyle { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum TxPrintScale { poNone = 0, poProportional = 1, poPrintToFit = 2 };
enum TxMouseButton { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

/* Members of IHitwall. */
enum HitwallDispId {
    DISPID_Visible = 201,
    DISPID_AutoScroll = 202,
    DISPID_AutoSize = 203,
    DISPID_AxBorderStyle = 204,
    DISPID_Caption = -518,
    DISPID_Color = -501,
    DISPID_Font = -512,
    DISPID_KeyPreview = 205,
    DISPID_PixelsPerInch = 206,
    DISPID_PrintScale = 207,
    DISPID_Scaled = 208,
    DISPID_Active = 209,
    DISPID_DropTarget = 210,
    DISPID_HelpFile = 211,
    DISPID_ScreenSnap = 212,
    DISPID_SnapBuffer = 213,
    DISPID_DoubleBuffered = 214,
    DISPID_AlignDisabled = 215,
    DISPID_VisibleDockClientCount = 216,
    DISPID_Enabled = -514,
    DISPID_AboutBox = -552
};

/* Members of IHitwallEvents. */
enum HitwallEventDispId {
    DISPID_OnActivate = 201,
    DISPID_OnClick = 202,
    DISPID_OnCreate = 203,
    DISPID_OnDblClick = 204,
    DISPID_OnDestroy = 205,
    DISPID_OnDeactivate = 206,
    DISPID_OnKeyPress = 207,
    DISPID_OnPaint = 208
};

/* Types of a value, numbered as variants number them. */
enum HitwallValueType { hvtEmpty = 0, hvtInteger = 3, hvtString = 8, hvtFont = 9, hvtBool = 11, hvtColor = 19 };

typedef struct HitwallFontRecord
{
    char Name[64];  /* UTF-8, NUL-terminated */
    double Size;    /* points */
    int32_t Weight; /* 400 normal, 700 bold */
    WordBool Italic;
    WordBool Underline;
    WordBool Strikethrough;
    int16_t Charset;
} HitwallFontRecord;

/* One property value. A string read from the control is the library's and
 * is given back through FreeValue; a string put is only read. */
typedef struct HitwallValue
{
    int32_t Type;           /* HitwallValueType */
    int32_t Integer;        /* hvtInteger, an enumeration, hvtBool (0 or -1), hvtColor (an OLE_COLOR) */
    char *String;           /* hvtString, UTF-8 */
    HitwallFontRecord Font; /* hvtFont */
} HitwallValue;

/* The host's sink: any callback may be NULL. What OnKeyPress leaves in Key
 * is the key the control goes on with; 0 drops it. From any callback the
 * host may destroy the control or delete any widget, its own window
 * included; OnPaint, OnActivate and OnDeactivate come once the event that
 * caused them has been handled. */
typedef struct HitwallEventSink
{
    void *Context;
    void (*OnActivate)(void *Context);
    void (*OnClick)(void *Context);
    void (*OnCreate)(void *Context);
    void (*OnDblClick)(void *Context);
    void (*OnDestroy)(void *Context);
    void (*OnDeactivate)(void *Context);
    void (*OnKeyPress)(void *Context, int16_t *Key);
    void (*OnPaint)(void *Context);
} HitwallEventSink;

typedef struct HitwallControl HitwallControl;

/* The class factory: every function answers RPC_E_WRONG_THREAD off the
 * thread of the host's QApplication. */
typedef struct HitwallClassFactory
{
    uint32_t Size; /* sizeof(HitwallClassFactory) */
    /* Parent: the native window id of a widget of the host, a foreign X11
     * window, or 0 for a window of the control's own. A control made in a
     * host widget goes when that widget is deleted; its handle stays valid
     * until DestroyControl, and the other functions answer E_UNEXPECTED
     * for it (Widget NULL). */
    HRESULT (*CreateControl)(uintptr_t Parent, HitwallControl **Control);
    /* Fires OnDestroy, stops the control's workers, frees it and releases
     * the handle, at once. Called from one of the control's own callbacks,
     * the control goes once that callback's event is over. */
    HRESULT (*DestroyControl)(HitwallControl *Control);
    /* The control's QWidget, for a host that lays it out itself. */
    void *(*Widget)(HitwallControl *Control);
    HRESULT (*GetProperty)(HitwallControl *Control, int32_t DispId, HitwallValue *Value);
    HRESULT (*PutProperty)(HitwallControl *Control, int32_t DispId, const HitwallValue *Value);
    /* Methods: AboutBox only. */
    HRESULT (*Invoke)(HitwallControl *Control, int32_t DispId);
    /* Sink NULL disconnects; the sink is copied. */
    HRESULT (*Advise)(HitwallControl *Control, const HitwallEventSink *Sink);
    void (*FreeValue)(HitwallValue *Value);
} HitwallClassFactory;

/* Factory is set to the library's own one, which lives as long as the library. */
HRESULT DllGetClassObject(const HitwallGuid *ClassId, const HitwallGuid *InterfaceId, void **Factory);
/* S_OK when no control and no worker of one lives; S_FALSE otherwise. */
HRESULT DllCanUnloadNow(void);
/* Writes $XDG_DATA_HOME/kavo/controls/{class id}.json. */
HRESULT DllRegisterServer(void);
HRESULT DllUnregisterServer(void);
/* Before the host's QApplication: readies the browser engine. */
void HitwallPrepareHost(void);

typedef HRESULT (*HitwallDllGetClassObject)(const HitwallGuid *, const HitwallGuid *, void **);
typedef HRESULT (*HitwallDllCanUnloadNow)(void);
typedef HRESULT (*HitwallDllRegisterServer)(void);
typedef void (*HitwallPrepareHostFunc)(void);

#ifdef __cplusplus
}
#endif

#endif
