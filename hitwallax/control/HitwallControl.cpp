/*
 * Runs the chart browser control as a Qt widget: it wraps one browser window, maps member numbers
 * to properties, and turns Qt events into calls on the host's sink. Callbacks go through CallHost,
 * whose false answer tells the caller that the control was released or freed and must be left
 * alone. Paint and activation are queued through FireLater, while clicks and keys reach the host
 * inside the Qt handler. Release and the destructor are the two ways out; both go through
 * FireDestroy, and flags keep them from repeating each other's work.
 */
#include "hitwallax/control/HitwallControl.h"

#include "controls/UltraColor.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/widgets/UltraFormPlacement.h"
#include "foundation/widgets/UltraFormState.h"
#include "hitwallax/control/HitwallLibrary.h"
#include "hitwallax/widgets/AddDownTasksWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// True is -1, all sixteen bits set, as WordBool defines it; ReadBool takes any nonzero number for
// true.
constexpr WordBool FromBool(bool Value)
{
    return Value ? WordBool(-1) : WordBool(0);
}

// Out is written only when the type matches, so PutProperty can pass a member field directly and a
// refused value leaves it as it was.
HRESULT ReadBool(const HitwallValue &Value, bool &Out)
{
    if (Value.Type != hvtBool)
        return HITWALL_DISP_E_TYPEMISMATCH;
    Out = Value.Integer != 0;
    return HITWALL_S_OK;
}

// Both bounds are allowed values, and Out changes only after both checks. With the range 0 to
// 10000 of SnapBuffer, 10000 is stored, while 10001 answers E_INVALIDARG and the old number stays.
HRESULT ReadInteger(const HitwallValue &Value, int32_t &Out, int32_t Low, int32_t High)
{
    if (Value.Type != hvtInteger)
        return HITWALL_DISP_E_TYPEMISMATCH;
    if (Value.Integer < Low || Value.Integer > High)
        return HITWALL_E_INVALIDARG;
    Out = Value.Integer;
    return HITWALL_S_OK;
}

void SetBool(HitwallValue &Value, bool Flag)
{
    Value.Type = hvtBool;
    Value.Integer = FromBool(Flag);
}

void SetInteger(HitwallValue &Value, int32_t Number)
{
    Value.Type = hvtInteger;
    Value.Integer = Number;
}

void SetString(HitwallValue &Value, const QString &Text)
{
    const QByteArray bytes = Text.toUtf8();
    Value.Type = hvtString;
    // Allocated with malloc because the factory's FreeValue releases it with free. The extra byte
    // takes the NUL that QByteArray keeps behind its data, so an empty text still gives a valid
    // one-byte string.
    Value.String = static_cast<char *>(std::malloc(size_t(bytes.size()) + 1));
    std::memcpy(Value.String, bytes.constData(), size_t(bytes.size()) + 1);
}

HitwallFontRecord FontRecord(const QFont &Font)
{
    HitwallFontRecord record{};
    // At most 63 bytes are copied into the zeroed 64-byte array, so the name always ends in a NUL.
    const QByteArray name = Font.family().toUtf8().left(int(sizeof record.Name) - 1);
    std::memcpy(record.Name, name.constData(), size_t(name.size()));
    // Qt answers -1 for a font sized in pixels; FontOf takes no size that is not above 0, so such
    // a record put back gets the default size.
    record.Size = Font.pointSizeF();
    record.Weight = Font.bold() ? 700 : 400;
    record.Italic = FromBool(Font.italic());
    record.Underline = FromBool(Font.underline());
    record.Strikethrough = FromBool(Font.strikeOut());
    return record;
}

QFont FontOf(const HitwallFontRecord &Record)
{
    // strnlen stops at the end of the array, so a host name that fills all 64 bytes without a NUL
    // is not read past its end.
    QFont font(QString::fromUtf8(Record.Name, int(strnlen(Record.Name, sizeof Record.Name))));
    if (Record.Size > 0)
        font.setPointSizeF(Record.Size);
    // Weights shrink to bold or not: 600 becomes bold and reads back as 700, 500 becomes normal
    // and reads back as 400.
    font.setBold(Record.Weight >= 600);
    font.setItalic(Record.Italic != 0);
    font.setUnderline(Record.Underline != 0);
    font.setStrikeOut(Record.Strikethrough != 0);
    return font;
}

// The kit marks a system colour in the top byte, a host by the top bit.
TColor KitColorOf(OLE_COLOR Color)
{
    // For a system colour only the low byte, the index, is kept: 0x8000000F becomes
    // SystemColorFlag with 0x0F.
    if (Color & 0x80000000u)
        return TColor(quint32(SystemColorFlag) | (Color & 0xFFu));
    // A plain colour keeps its blue, green and red bytes, and whatever is in the top byte is
    // dropped, so that it cannot pass for a kit flag.
    return TColor(Color & 0x00FFFFFFu);
}

// Atomic because DllCanUnloadNow reads it without the thread check that the factory's functions
// make. Raised first in the constructor and lowered last in the destructor body, after the browser
// window is gone.
std::atomic<int> LiveControls{0};

} // namespace

int THitwall::LiveCount()
{
    return LiveControls.load();
}

THitwall::THitwall(QWidget *Parent)
    : QWidget(Parent)
{
    ++LiveControls;
    HitwallLibrary::Start();
    setWindowTitle(QStringLiteral("Hitwall"));
    // Shown by the host program as its window, the control carries the
    // program's icon; embedded, it is no window and the icon goes unused.
    setWindowIcon(QIcon(GetResourceFile(QStringLiteral("Images/HitwallAX.png"))));
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(9);
    setFont(font);
    resize(535, 367);
    ApplyColor();
    Fire(&HitwallEventSink::OnCreate);

    FWindow = TfmAddDownTasks::CreateAddDownTasks(this);
    FWindow->SetProgramsFolder(HitwallLibrary::Folder());
    FWindow->OnAddSong = [](TfmAddDownTasks *Sender) { Sender->HandOffKeyword(); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the window a Qt child of the control while FWindow owns it. The destructor
    // resets FWindow before the base class deletes its children, so the window is freed once.
    layout->addWidget(FWindow.get());
    FWindow->show();
    // Installed on the application because key presses go to the focused widget inside the browser
    // window, not to the control; eventFilter picks out the ones that concern it.
    qApp->installEventFilter(this);
    FWindow->LoadEngines(true);
}

THitwall::~THitwall()
{
    // Set first: a host that calls DestroyControl from OnDestroy gets back here through Release,
    // which then returns instead of deleting the control a second time.
    FDestroying = true;
    // A window that was closed, or released during a callback, has saved its place already and is
    // hidden by now.
    if (isVisible())
        SavePlacement();
    // Removed before the host is called, so that an event loop run in OnDestroy brings no more key
    // presses to a control on its way out.
    qApp->removeEventFilter(this);
    FireDestroy();
    FHasSink = false;
    // The window's manager stops its workers, cutting a fetch off.
    FWindow.reset();
    --LiveControls;
}

void THitwall::ShowAsWindow()
{
    // FFormState also marks that the place was restored: a second call only shows the window again
    // where it is. It works on the raw pointer of FIniFile, which is declared before it and so is
    // destroyed after it.
    if (!FFormState) {
        FIniFile = std::make_unique<TUltraRegIniFile>();
        FIniFile->SetPath(AppPath + AppIniName);
        FFormState = std::make_unique<TUltraFormState>(this);
        FFormState->SetRegIniFile(FIniFile.get());
        FFormState->SetSection(QStringLiteral("HitwallFormState"));
        TUltraFormPlacement::Restore(*FFormState, *this, sizeHint());
    }
    show();
}

void THitwall::SavePlacement()
{
    // An embedded control never gets an FFormState; one that became a window and was later put
    // into a parent fails isWindow, so its place inside the parent is not stored.
    if (FFormState && isWindow())
        TUltraFormPlacement::Save(*FFormState, *this);
}

void THitwall::closeEvent(QCloseEvent *Event)
{
    SavePlacement();
    QWidget::closeEvent(Event);
}

void THitwall::Release()
{
    // Covers a host that lets the control go again from within OnDestroy, fired either below or by
    // the destructor.
    if (FReleased || FDestroying)
        return;
    FReleased = true;
    // The host may delete the control's parent in OnDestroy and the control with it; the pointer
    // on the stack then turns null and no member is read.
    const QPointer<THitwall> self(this);
    FireDestroy();
    if (!self)
        return;
    FHasSink = false;
    // OnDestroy has raised and lowered the count by now, so what is left belongs to callbacks
    // further up the stack. Released from OnClick, the count goes 1, 2 and back to 1, and the
    // deletion is put off; released from outside any callback it is 0.
    if (FCallbacks == 0) {
        delete this;
        return;
    }
    // Qt is still in one of this widget's handlers: freed once it is out.
    if (isVisible())
        SavePlacement();
    hide();
    deleteLater();
}

void THitwall::SetSink(const HitwallEventSink *Sink)
{
    FHasSink = Sink != nullptr;
    FSink = Sink ? *Sink : HitwallEventSink{};
}

// Call must work on copies held on the caller's stack, as the sink may be replaced or the control
// freed while it runs. If the control is gone, even the counter is left alone. Callbacks can nest,
// hence a count and not a flag.
template <class TCall> bool THitwall::CallHost(TCall &&Call)
{
    const QPointer<THitwall> self(this);
    ++FCallbacks;
    Call();
    if (!self)
        return false;
    --FCallbacks;
    return !FReleased;
}

bool THitwall::Fire(void (*HitwallEventSink::*Callback)(void *))
{
    // A callback that is not connected is no failure: the answer then only tells whether the
    // control was released.
    if (!FHasSink || !(FSink.*Callback))
        return !FReleased;
    // A copy: the callback may connect another sink.
    const HitwallEventSink sink = FSink;
    return CallHost([&] { (sink.*Callback)(sink.Context); });
}

void THitwall::FireDestroy()
{
    // Reached from Release and again from the destructor; the flag is set before the call, so the
    // host hears OnDestroy at most once even if it comes back in here.
    if (FDestroyed)
        return;
    FDestroyed = true;
    Fire(&HitwallEventSink::OnDestroy);
}

void THitwall::FireLater(void (*HitwallEventSink::*Callback)(void *))
{
    // A callback already waiting is not queued twice: three paints before the event loop runs give
    // one OnPaint.
    if (FReleased || !FHasSink || !(FSink.*Callback) || std::ranges::find(FLaterCalls, Callback) != FLaterCalls.end())
        return;
    FLaterCalls.push_back(Callback);
    // Queued on the control: dropped with it when it goes first.
    QMetaObject::invokeMethod(
        this,
        [this, Callback] {
            // Taken off the list before the call: a repaint the host causes in OnPaint can then
            // queue the next one, and after Fire the control may no longer exist. Fire looks at
            // the sink anew, so one disconnected meanwhile is not called.
            std::erase(FLaterCalls, Callback);
            Fire(Callback);
        },
        Qt::QueuedConnection);
}

bool THitwall::event(QEvent *Event)
{
    // Qt goes on with the window after these (it activates the others of
    // the window, or paints it): the host hears of them once that is over.
    if (Event->type() == QEvent::WindowActivate)
        FireLater(&HitwallEventSink::OnActivate);
    else if (Event->type() == QEvent::WindowDeactivate)
        FireLater(&HitwallEventSink::OnDeactivate);
    return QWidget::event(Event);
}

// The filter sees the events of the whole application. isWidgetType guards the cast, and
// isAncestorOf lets through only widgets in the same window as the control, so key presses in
// separate dialogs pass untouched.
bool THitwall::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress && FKeyPreview && !FRewritingKey && Watched->isWidgetType()
        && isAncestorOf(static_cast<QWidget *>(Watched)))
        return KeyPress(Watched, static_cast<QKeyEvent *>(Event));
    return QWidget::eventFilter(Watched, Event);
}

// Offers one typed character to the host. Keys without text, such as arrows, go straight to the
// receiver. For "a" the host gets 97: left alone, the event goes on; set to 0, it is dropped; set
// to 65, the receiver gets "A" in a new event instead.
bool THitwall::KeyPress(QObject *Receiver, QKeyEvent *Event)
{
    const QString text = Event->text();
    if (!FHasSink || !FSink.OnKeyPress || text.size() != 1)
        return false;
    int16_t key = int16_t(text.at(0).unicode());
    const int16_t original = key;
    const HitwallEventSink sink = FSink;
    // A control let go meanwhile takes the key: its receiver may be gone.
    if (!CallHost([&] { sink.OnKeyPress(sink.Context, &key); }))
        return true;
    if (key == 0)
        return true;
    if (key == original)
        return false;
    // Characters from 0x8000 up are negative in the host's int16_t; the cast through quint16
    // restores them, as with 0xAC00, which travels as -21504.
    const QChar changed{char16_t(quint16(key))};
    QKeyEvent rewritten(QEvent::KeyPress, 0, Event->modifiers(), QString(changed));
    // sendEvent passes through the application's filter again; without this flag the host would be
    // asked about its own replacement key.
    FRewritingKey = true;
    QCoreApplication::sendEvent(Receiver, &rewritten);
    FRewritingKey = false;
    return true;
}

void THitwall::paintEvent(QPaintEvent *Event)
{
    QWidget::paintEvent(Event);
    FireLater(&HitwallEventSink::OnPaint);
}

void THitwall::mouseReleaseEvent(QMouseEvent *Event)
{
    // The base handler runs first because the control may be gone after Fire. The browser window
    // fills the control, so a release arrives here when the child under the mouse has ignored it.
    QWidget::mouseReleaseEvent(Event);
    // Taken: an event for a control that is gone goes to no parent of it.
    if (!Fire(&HitwallEventSink::OnClick))
        Event->accept();
}

void THitwall::mouseDoubleClickEvent(QMouseEvent *Event)
{
    QWidget::mouseDoubleClickEvent(Event);
    if (!Fire(&HitwallEventSink::OnDblClick))
        Event->accept();
}

void THitwall::ApplyColor()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Color32ToQColor(WinColorToColor32(KitColorOf(FColor))));
    setPalette(palette);
    // Qt fills a child widget with its palette's window colour only when this is on; without it an
    // embedded control would show its parent's background.
    setAutoFillBackground(true);
}

HRESULT THitwall::GetProperty(int32_t DispId, HitwallValue &Value) const
{
    // Cleared before the lookup, so an unknown member leaves an empty value that FreeValue can
    // take. A string from an earlier read is not freed here: the caller gives it back before using
    // the same value again.
    Value = HitwallValue{};
    switch (DispId) {
    // The state on screen, not the last value put: false while a parent is hidden, even after true
    // was put.
    case DISPID_Visible: SetBool(Value, isVisible()); break;
    case DISPID_AutoScroll: SetBool(Value, FAutoScroll); break;
    case DISPID_AutoSize: SetBool(Value, FAutoSize); break;
    case DISPID_AxBorderStyle: SetInteger(Value, FBorderStyle); break;
    case DISPID_Caption: SetString(Value, windowTitle()); break;
    case DISPID_Color:
        Value.Type = hvtColor;
        // The bits are kept, so a system colour with its top bit set reads as a negative number.
        Value.Integer = int32_t(FColor);
        break;
    case DISPID_Font:
        Value.Type = hvtFont;
        Value.Font = FontRecord(font());
        break;
    case DISPID_KeyPreview: SetBool(Value, FKeyPreview); break;
    case DISPID_PixelsPerInch: SetInteger(Value, FPixelsPerInch); break;
    case DISPID_PrintScale: SetInteger(Value, FPrintScale); break;
    case DISPID_Scaled: SetBool(Value, FScaled); break;
    case DISPID_Active: SetBool(Value, isActiveWindow()); break;
    case DISPID_DropTarget: SetBool(Value, acceptDrops()); break;
    case DISPID_HelpFile: SetString(Value, FHelpFile); break;
    case DISPID_ScreenSnap: SetBool(Value, FScreenSnap); break;
    case DISPID_SnapBuffer: SetInteger(Value, FSnapBuffer); break;
    case DISPID_DoubleBuffered: SetBool(Value, FDoubleBuffered); break;
    case DISPID_AlignDisabled: SetBool(Value, false); break;
    case DISPID_VisibleDockClientCount: SetInteger(Value, 0); break;
    case DISPID_Enabled: SetBool(Value, isEnabled()); break;
    default: return HITWALL_DISP_E_MEMBERNOTFOUND;
    }
    return HITWALL_S_OK;
}

// Plain settings are handed to the readers as the target itself. Those that act on the widget go
// through flag and are applied only after a good read, so a value of the wrong type changes
// nothing.
HRESULT THitwall::PutProperty(int32_t DispId, const HitwallValue &Value)
{
    bool flag = false;
    HRESULT result = HITWALL_S_OK;
    switch (DispId) {
    case DISPID_Visible:
        if ((result = ReadBool(Value, flag)) == HITWALL_S_OK)
            setVisible(flag);
        return result;
    case DISPID_AutoScroll: return ReadBool(Value, FAutoScroll);
    case DISPID_AutoSize: return ReadBool(Value, FAutoSize);
    case DISPID_AxBorderStyle: return ReadInteger(Value, FBorderStyle, afbNone, afbRaised);
    case DISPID_Caption:
        if (Value.Type != hvtString || !Value.String)
            return HITWALL_DISP_E_TYPEMISMATCH;
        setWindowTitle(QString::fromUtf8(Value.String));
        return HITWALL_S_OK;
    case DISPID_Color:
        // A colour may also come as a plain integer; its bits are read as an OLE_COLOR either way.
        if (Value.Type != hvtColor && Value.Type != hvtInteger)
            return HITWALL_DISP_E_TYPEMISMATCH;
        FColor = OLE_COLOR(Value.Integer);
        ApplyColor();
        return HITWALL_S_OK;
    case DISPID_Font:
        if (Value.Type != hvtFont)
            return HITWALL_DISP_E_TYPEMISMATCH;
        setFont(FontOf(Value.Font));
        return HITWALL_S_OK;
    case DISPID_KeyPreview: return ReadBool(Value, FKeyPreview);
    case DISPID_PixelsPerInch: return ReadInteger(Value, FPixelsPerInch, 1, 10000);
    case DISPID_PrintScale: return ReadInteger(Value, FPrintScale, poNone, poPrintToFit);
    case DISPID_Scaled: return ReadBool(Value, FScaled);
    case DISPID_DropTarget:
        if ((result = ReadBool(Value, flag)) == HITWALL_S_OK)
            setAcceptDrops(flag);
        return result;
    case DISPID_HelpFile:
        if (Value.Type != hvtString || !Value.String)
            return HITWALL_DISP_E_TYPEMISMATCH;
        FHelpFile = QString::fromUtf8(Value.String);
        return HITWALL_S_OK;
    case DISPID_ScreenSnap: return ReadBool(Value, FScreenSnap);
    case DISPID_SnapBuffer: return ReadInteger(Value, FSnapBuffer, 0, 10000);
    case DISPID_DoubleBuffered: return ReadBool(Value, FDoubleBuffered);
    case DISPID_Enabled:
        if ((result = ReadBool(Value, flag)) == HITWALL_S_OK)
            setEnabled(flag);
        return result;
    default:
        // Read-only members and the method have no put either.
        return HITWALL_DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT THitwall::Invoke(int32_t DispId)
{
    if (DispId != DISPID_AboutBox)
        return HITWALL_DISP_E_MEMBERNOTFOUND;
    // Returns once the box is closed. The box runs its own event loop, in which the host may end
    // the control; AboutBox is static and nothing of the control is read after it.
    AboutBox();
    return HITWALL_S_OK;
}

void THitwall::AboutBox()
{
    THitwallAbout about;
    about.exec();
}

THitwallAbout::THitwallAbout(QWidget *Parent)
    : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("About"));
    setObjectName(QStringLiteral("HitwallAbout"));
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(QStringLiteral("Hitwall"), this);
    layout->addWidget(name);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    // Accepting ends the exec call in AboutBox; as the default button, OK also answers the Enter
    // key.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);
}
