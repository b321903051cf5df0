// The test program as a host of the control library: it loads the library
// the registration file names and reaches the control through its C
// functions only, with its own user folders and program folder.

#include "ChartHome.h"
#include "ChartSite.h"
#include "ProcessStatus.h"
#include "SongListColumns.h"

#include "foundation/KavoEndpoint.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/IniFile.h"
#include "platform/LocalMessaging.h"

#include "hitwallax/host/HitwallLocator.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace {

// Drives the control library through its C function table, against a chart site the test serves
// itself, and checks what a host would see: registration, members, events, windows, lifetime and
// the hand-over to kavo. main sets these three pointers before any test runs, so tests and helpers
// use them without a check. The Control guard owns one handle for a test, and the HitwallHost
// fixture starts the site and writes the engine files that a new control refreshes from. The
// control lives on the test's own GUI thread, so waiting means pumping events until a condition
// holds. The home folder is shared by all tests, which is why several first remove the cache or
// saved window state.
THitwallLibrary *Library = nullptr;
ChartHome *Home = nullptr;
QTemporaryDir *UserFolders = nullptr;

// main refuses to start the tests when the library has no factory table, so the dereference holds
// in every test.
const HitwallClassFactory &Factory()
{
    return *Library->Factory();
}

// One control, destroyed with the scope unless the test does it first.
class Control
{
public:
    // The result is stored, not asserted here: a test checks result() before it uses get() or
    // widget(). A Parent of 0 makes the control a window of its own; otherwise it is the window id
    // of the host's widget.
    explicit Control(uintptr_t Parent = 0) { m_result = Factory().CreateControl(Parent, &m_control); }
    ~Control() { destroy(); }
    HRESULT result() const { return m_result; }
    HitwallControl *get() const { return m_control; }
    QWidget *widget() const { return static_cast<QWidget *>(Factory().Widget(m_control)); }
    // The handle is cleared before the call, so a second destroy(), the destructor's included,
    // finds null and answers S_OK. DestroyControl therefore gets a given handle from this guard at
    // most once.
    HRESULT destroy()
    {
        HitwallControl *control = std::exchange(m_control, nullptr);
        return control ? Factory().DestroyControl(control) : HITWALL_S_OK;
    }
    QTreeView *tree(const char *name) const { return widget()->findChild<QTreeView *>(QLatin1String(name)); }
    // Gives -1 when the view or its model is missing, which keeps that apart from an empty list's
    // 0. Waits such as "rows > 0" are then simply false while the control is still being built.
    int rows(const char *name) const
    {
        QTreeView *view = tree(name);
        return view && view->model() ? view->model()->rowCount() : -1;
    }
    // The chart lists have come: the engines are in the catalogue beside
    // "Specials" and "Search", and a song list is shown.
    bool waitForSongs(int timeoutMs = 120000) const
    {
        // rowCount() without an index counts top-level rows, so the two fixed entries alone give 2
        // and the first engine makes it 3. The song list must have a row as well, since tests go
        // on to read row 0.
        return testsupport::processEventsUntil([&] { return rows("treeCatalog") > 2 && rows("treeSongList") > 0; },
                                               timeoutMs);
    }
    // The refresh has ended: it writes the cache last.
    bool waitForCache(const QString &cache, int timeoutMs = 120000) const
    {
        // A cache left by an earlier test would end this wait at once, so the callers delete the
        // file before they create the control.
        return testsupport::processEventsUntil([&] { return QFileInfo::exists(cache); }, timeoutMs);
    }

private:
    HitwallControl *m_control = nullptr;
    HRESULT m_result = HITWALL_E_FAIL;
};

// Googletest makes a new fixture for each test, so the site is new each time while Home is not.
// Writing the engine files again in SetUp also undoes the "/hang" variant that some tests put in
// their place.
class HitwallHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to wait
        // minutes for a site that did not start.
        ASSERT_TRUE(m_site.start());
        m_site.writeEngineFiles(*Home);
    }

    ChartSite m_site;
};

TEST(HitwallRegistration, TheRegistrationFileNamesTheLoadedLibraryWithItsTables)
{
    const QString file = HitwallLocator::FindFile(QStringLiteral(HITWALL_CLSID_STRING));
    // "data_home" is the folder main made from the name DATA_HOME and exported as XDG_DATA_HOME;
    // the registration has to land there and not in the real user's folders.
    ASSERT_EQ(file, UserFolders->filePath(QStringLiteral("data_home/kavo/controls/" HITWALL_CLSID_STRING ".json")));
    // Canonical paths are compared, so a symbolic link or a ".." in the build's path does not
    // count as a difference.
    EXPECT_EQ(QFileInfo(HitwallLocator::LibraryOf(file)).canonicalFilePath(),
              QFileInfo(QStringLiteral(KAVO_HITWALLAX_LIBRARY)).canonicalFilePath());
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(in.readAll()).object();
    EXPECT_EQ(record.value(QStringLiteral("threading")).toString(), QStringLiteral("Apartment"));
    EXPECT_EQ(record.value(QStringLiteral("miscStatus")).toInt(), 0x12000);
    const QJsonArray members =
        record.value(QStringLiteral("interface")).toObject().value(QStringLiteral("members")).toArray();
    // Members are checked by position as well as by number. Index 4 has to be Caption with -518,
    // so an insertion before it or a reordering shows here even if the count is adjusted. The
    // events below are held to the same rule at index 6.
    ASSERT_EQ(members.size(), 21);
    EXPECT_EQ(members.at(4).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Caption"));
    EXPECT_EQ(members.at(4).toObject().value(QStringLiteral("dispid")).toInt(), -518);
    const QJsonArray events =
        record.value(QStringLiteral("events")).toObject().value(QStringLiteral("members")).toArray();
    ASSERT_EQ(events.size(), 8);
    EXPECT_EQ(events.at(6).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("OnKeyPress"));
    EXPECT_EQ(events.at(6).toObject().value(QStringLiteral("dispid")).toInt(), 207);

    // Another class id finds nothing, and the library makes no other class.
    EXPECT_TRUE(HitwallLocator::FindFile(QStringLiteral("{00000000-0000-0000-0000-000000000000}")).isEmpty());
    void *factory = nullptr;
    const HitwallGuid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(Library->GetClassObject(&other, nullptr, &factory), HITWALL_CLASS_E_CLASSNOTAVAILABLE);
    // A refused class must not leave the caller with a pointer that looks usable.
    EXPECT_EQ(factory, nullptr);
    ASSERT_EQ(Library->GetClassObject(&CLSID_Hitwall, nullptr, &factory), HITWALL_S_OK);
    // The table carries its own size. Equality with this build's sizeof shows that host and
    // library agree on the layout, which every call through the table's function pointers depends
    // on.
    EXPECT_EQ(static_cast<const HitwallClassFactory *>(factory)->Size, sizeof(HitwallClassFactory));
}

// Works on the one registration the whole process shares and therefore ends by registering again.
// The library itself stays loaded through all of this: registering concerns the file, not the
// mapped code.
TEST(HitwallRegistration, UnregisteringRemovesTheFileAndRegisteringWritesItAgain)
{
    const QString clsid = QStringLiteral(HITWALL_CLSID_STRING);
    const QString file = HitwallLocator::FindFile(clsid);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_EQ(Library->UnregisterServer(), HITWALL_S_OK);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(HitwallLocator::FindFile(clsid).isEmpty());
    // Nothing registered: a host looks beside itself.
    EXPECT_EQ(HitwallLocator::LibraryFor(clsid, QStringLiteral("/opt/host")),
              QStringLiteral("/opt/host/libHitwallAX.so"));
    // Unregistering when nothing is registered is a success, so an uninstall can be repeated.
    EXPECT_EQ(Library->UnregisterServer(), HITWALL_S_OK);

    // A registration under $XDG_DATA_DIRS is found when the user has none.
    const QString shared =
        UserFolders->filePath(QStringLiteral("data_dirs/kavo/controls/") + clsid + QStringLiteral(".json"));
    QDir().mkpath(QFileInfo(shared).absolutePath());
    // The recorded path is only read back as text here; nothing is loaded from it.
    ASSERT_TRUE(ChartHome::write(shared, "{\"library\": \"/usr/lib/kavo/libHitwallAX.so\"}"));
    EXPECT_EQ(HitwallLocator::FindFile(clsid), shared);
    EXPECT_EQ(HitwallLocator::LibraryOf(shared), QStringLiteral("/usr/lib/kavo/libHitwallAX.so"));

    ASSERT_EQ(Library->RegisterServer(), HITWALL_S_OK);
    // Both files exist at this point, so this also proves the order of lookup: the user's own
    // registration wins over the shared one.
    EXPECT_EQ(HitwallLocator::FindFile(clsid), file);
    // Removed so that a later lookup cannot fall back to this entry and its made-up library path.
    QFile::remove(shared);
}

// Every global symbol the library offers a host: anything past its own
// functions would bind to (or be bound by) a copy the host links itself.
TEST(HitwallLibrary, ExportsOnlyItsOwnFunctions)
{
    QProcess nm;
    // -D reads the dynamic symbol table, the one the loader binds by, and --defined-only leaves
    // out what the library merely imports. The output is one bare name per line.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    QStringLiteral("--format=just-symbols"), QStringLiteral(KAVO_HITWALLAX_LIBRARY)});
    // Also false when nm could not be started, so a machine without the tool fails the test
    // instead of comparing an empty list.
    ASSERT_TRUE(nm.waitForFinished(60000));
    ASSERT_EQ(nm.exitCode(), 0);
    QStringList symbols = QString::fromLatin1(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The expected list below has to stay in the same sorted order, the Dll names before
    // HitwallPrepareHost, when a function is added.
    symbols.sort();
    EXPECT_EQ(symbols, QStringList({QStringLiteral("DllCanUnloadNow"), QStringLiteral("DllGetClassObject"),
                                    QStringLiteral("DllRegisterServer"), QStringLiteral("DllUnregisterServer"),
                                    QStringLiteral("HitwallPrepareHost")}));
}

TEST_F(HitwallHost, MembersByNumber)
{
    Control control;
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    HitwallControl *c = control.get();
    const HitwallClassFactory &f = Factory();

    // One member and two values for it. Booleans cross the table as -1 for true and 0 for false,
    // so an initial -1 means the member starts switched on. The changed value differs from the
    // initial one in each row; otherwise a put that did nothing would pass.
    struct Row
    {
        int32_t dispId;
        int32_t type;
        int32_t initial;
        int32_t changed;
    };
    // Plain members: read, put, read back.
    const Row rows[] = {
        {DISPID_AutoScroll, hvtBool, 0, -1},
        {DISPID_AutoSize, hvtBool, 0, -1},
        {DISPID_AxBorderStyle, hvtInteger, afbNone, afbRaised},
        {DISPID_KeyPreview, hvtBool, -1, 0},
        {DISPID_PrintScale, hvtInteger, poProportional, poPrintToFit},
        {DISPID_Scaled, hvtBool, -1, 0},
        {DISPID_DropTarget, hvtBool, 0, -1},
        {DISPID_ScreenSnap, hvtBool, 0, -1},
        {DISPID_SnapBuffer, hvtInteger, 10, 25},
        {DISPID_DoubleBuffered, hvtBool, 0, -1},
        {DISPID_Enabled, hvtBool, -1, 0},
        {DISPID_Visible, hvtBool, -1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.dispId);
        HitwallValue value{};
        ASSERT_EQ(f.GetProperty(c, row.dispId, &value), HITWALL_S_OK);
        EXPECT_EQ(value.Type, row.type);
        EXPECT_EQ(value.Integer, row.initial);
        HitwallValue put{};
        put.Type = row.type;
        put.Integer = row.changed;
        ASSERT_EQ(f.PutProperty(c, row.dispId, &put), HITWALL_S_OK);
        ASSERT_EQ(f.GetProperty(c, row.dispId, &value), HITWALL_S_OK);
        EXPECT_EQ(value.Integer, row.changed);
    }
    // The loop leaves its changes in force: Enabled and Visible were last put to 0 and DropTarget
    // to -1. The widget is checked for the same state, which shows that the members act on it and
    // do not merely remember a number. The rest of the test runs on this disabled, hidden control.
    EXPECT_FALSE(control.widget()->isEnabled());
    EXPECT_FALSE(control.widget()->isVisible());
    EXPECT_TRUE(control.widget()->acceptDrops());

    // A value of the wrong type, or out of its enumeration.
    HitwallValue wrong{};
    // Only the type is set, and the rest stays zero. Enabled expects a bool, so the type alone is
    // reason enough for the refusal.
    wrong.Type = hvtString;
    EXPECT_EQ(f.PutProperty(c, DISPID_Enabled, &wrong), HITWALL_DISP_E_TYPEMISMATCH);
    HitwallValue outOfRange{};
    outOfRange.Type = hvtInteger;
    // Here the type is right and the value is not, which has to give a different error than a
    // wrong type does.
    outOfRange.Integer = 4;
    EXPECT_EQ(f.PutProperty(c, DISPID_AxBorderStyle, &outOfRange), HITWALL_E_INVALIDARG);

    // Shown by HitwallAX as its window, the control carries the program's
    // own icon.
    const QImage icon(QStringLiteral(KAVO_SOURCE_DIR "/data/Images/HitwallAX.png"));
    ASSERT_FALSE(icon.isNull());
    // The pixmap is asked for at a device ratio of 1.0, so a run at twice the scale still gives
    // the file's own pixel size. Both images are brought to one format because QImage compares
    // unequal when the formats differ.
    EXPECT_EQ(control.widget()
                  ->windowIcon()
                  .pixmap(icon.size(), 1.0)
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied),
              icon.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // Caption is the window's title, UTF-8 both ways.
    HitwallValue caption{};
    ASSERT_EQ(f.GetProperty(c, DISPID_Caption, &caption), HITWALL_S_OK);
    ASSERT_EQ(caption.Type, hvtString);
    EXPECT_STREQ(caption.String, "Hitwall");
    // A string that GetProperty hands out was allocated by the library and has to go back through
    // FreeValue, which also clears the pointer, as checked further down.
    f.FreeValue(&caption);
    char title[] = "Charts \xE2\x99\xAA";
    HitwallValue newCaption{};
    newCaption.Type = hvtString;
    // Ownership runs the other way for a put: the string is this function's own array, so
    // newCaption is never given to FreeValue.
    newCaption.String = title;
    ASSERT_EQ(f.PutProperty(c, DISPID_Caption, &newCaption), HITWALL_S_OK);
    EXPECT_EQ(control.widget()->windowTitle(), QString::fromUtf8(title));
    ASSERT_EQ(f.GetProperty(c, DISPID_Caption, &caption), HITWALL_S_OK);
    EXPECT_STREQ(caption.String, title);
    f.FreeValue(&caption);
    EXPECT_EQ(caption.String, nullptr);

    // Color: white at first; a system colour shows the palette's colour.
    HitwallValue color{};
    ASSERT_EQ(f.GetProperty(c, DISPID_Color, &color), HITWALL_S_OK);
    EXPECT_EQ(color.Type, hvtColor);
    // Compared unsigned, because a system colour has the top bit set: 0x8000000F is negative as an
    // int32_t, and the sign would only confuse the comparison.
    EXPECT_EQ(uint32_t(color.Integer), 0x00FFFFFFu);
    EXPECT_EQ(control.widget()->palette().color(QPalette::Window), QColor(Qt::white));
    HitwallValue red{};
    red.Type = hvtColor;
    // The low byte is red: 0x000000FF has to come out as QColor(255, 0, 0), not as blue, which is
    // what reading it as 0xRRGGBB would give.
    red.Integer = 0x000000FF;
    ASSERT_EQ(f.PutProperty(c, DISPID_Color, &red), HITWALL_S_OK);
    EXPECT_EQ(control.widget()->palette().color(QPalette::Window), QColor(255, 0, 0));
    HitwallValue buttonFace{};
    buttonFace.Type = hvtColor;
    buttonFace.Integer = int32_t(0x8000000Fu);
    ASSERT_EQ(f.PutProperty(c, DISPID_Color, &buttonFace), HITWALL_S_OK);
    EXPECT_EQ(control.widget()->palette().color(QPalette::Window).rgb(),
              QApplication::palette().color(QPalette::Button).rgb());
    // The member gives back the number that was put, not the colour it was resolved to, so a host
    // can store the setting and still follow the palette.
    ASSERT_EQ(f.GetProperty(c, DISPID_Color, &color), HITWALL_S_OK);
    EXPECT_EQ(uint32_t(color.Integer), 0x8000000Fu);

    // Font: Verdana 9 pt at first, a plain record both ways.
    HitwallValue font{};
    ASSERT_EQ(f.GetProperty(c, DISPID_Font, &font), HITWALL_S_OK);
    ASSERT_EQ(font.Type, hvtFont);
    EXPECT_STREQ(font.Font.Name, "Verdana");
    EXPECT_DOUBLE_EQ(font.Font.Size, 9.0);
    EXPECT_EQ(font.Font.Weight, 400);
    // Changes the record that was just read, so the fields not named here go back with the values
    // the control gave.
    std::strcpy(font.Font.Name, "Courier");
    font.Font.Size = 14;
    font.Font.Weight = 700;
    font.Font.Italic = -1;
    ASSERT_EQ(f.PutProperty(c, DISPID_Font, &font), HITWALL_S_OK);
    EXPECT_EQ(control.widget()->font().family(), QStringLiteral("Courier"));
    EXPECT_TRUE(control.widget()->font().bold());
    EXPECT_TRUE(control.widget()->font().italic());
    EXPECT_DOUBLE_EQ(control.widget()->font().pointSizeF(), 14.0);

    // Read-only members answer, take no put; unknown numbers are not found.
    for (int32_t readOnly : {DISPID_Active, DISPID_AlignDisabled, DISPID_VisibleDockClientCount}) {
        SCOPED_TRACE(readOnly);
        HitwallValue value{};
        // The value read is the one offered to the put, so its type is right and the refusal can
        // only come from the member being read-only.
        EXPECT_EQ(f.GetProperty(c, readOnly, &value), HITWALL_S_OK);
        EXPECT_EQ(f.PutProperty(c, readOnly, &value), HITWALL_DISP_E_MEMBERNOTFOUND);
    }
    HitwallValue none{};
    EXPECT_EQ(f.GetProperty(c, 999, &none), HITWALL_DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(f.PutProperty(c, 999, &none), HITWALL_DISP_E_MEMBERNOTFOUND);
    // Properties and methods share one range of numbers but not the calls: a method's number is
    // unknown to GetProperty, and a property's number is unknown to Invoke.
    EXPECT_EQ(f.GetProperty(c, DISPID_AboutBox, &none), HITWALL_DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(f.Invoke(c, DISPID_Caption), HITWALL_DISP_E_MEMBERNOTFOUND);
}

TEST_F(HitwallHost, ActiveIsMinusOneWhenTheFormIsActive)
{
    Control control;
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    QWidget *form = control.widget();
    form->activateWindow();
    // activateWindow() only asks the window system; the answer comes as an event, so the member is
    // read after the event loop has delivered it.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return form->isActiveWindow(); }, 30000));
    HitwallValue active{};
    ASSERT_EQ(Factory().GetProperty(control.get(), DISPID_Active, &active), HITWALL_S_OK);
    EXPECT_EQ(active.Type, hvtBool);
    EXPECT_EQ(active.Integer, -1);
}

// What the sink's callbacks record. The callbacks are plain C function pointers, so their lambdas
// cannot capture anything and reach this record through the sink's Context pointer.
struct SinkLog
{
    QStringList events;
    QList<int16_t> keys;
};

TEST_F(HitwallHost, TheSinkRewritesAndDropsKeysOfTheQuickSearchBox)
{
    Control control;
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    auto *box = control.widget()->findChild<QLineEdit *>(QStringLiteral("edQuickSearch"));
    ASSERT_NE(box, nullptr);

    SinkLog log;
    HitwallEventSink sink{};
    sink.Context = &log;
    // The key is logged before it is changed, and the control then uses what is left in *key. For
    // "lox7e", 'l' becomes 108 - 97 + 65 = 76, 'L'; 'x' becomes 0 and is dropped; '7' is in
    // neither branch and passes. The box ends with "LO7E" while the log holds the five keys as
    // typed.
    sink.OnKeyPress = [](void *context, int16_t *key) {
        static_cast<SinkLog *>(context)->keys.append(*key);
        if (*key == 'x')
            *key = 0;
        else if (*key >= 'a' && *key <= 'z')
            *key = int16_t(*key - 'a' + 'A');
    };
    sink.OnDestroy = [](void *context) { static_cast<SinkLog *>(context)->events.append(QStringLiteral("destroy")); };
    ASSERT_EQ(Factory().Advise(control.get(), &sink), HITWALL_S_OK);
    QTest::keyClicks(box, QStringLiteral("lox7e"));
    EXPECT_EQ(box->text(), QStringLiteral("LO7E"));
    EXPECT_EQ(log.keys, (QList<int16_t>{'l', 'o', 'x', '7', 'e'}));

    // Disconnected: the keys go through as typed.
    ASSERT_EQ(Factory().Advise(control.get(), nullptr), HITWALL_S_OK);
    box->clear();
    QTest::keyClicks(box, QStringLiteral("ax"));
    EXPECT_EQ(box->text(), QStringLiteral("ax"));
    EXPECT_EQ(log.keys.size(), 5);

    // Connected again so that the end of the control is reported. No events are pumped between
    // destroy() and the check, so OnDestroy has to run inside DestroyControl.
    ASSERT_EQ(Factory().Advise(control.get(), &sink), HITWALL_S_OK);
    ASSERT_EQ(control.destroy(), HITWALL_S_OK);
    EXPECT_EQ(log.events, QStringList{QStringLiteral("destroy")});
}

TEST_F(HitwallHost, WithoutASinkTheControlWorks)
{
    Control control;
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    auto *box = control.widget()->findChild<QLineEdit *>(QStringLiteral("edQuickSearch"));
    ASSERT_NE(box, nullptr);
    // The typing waits for the lists, so that the search it starts has songs to work on.
    ASSERT_TRUE(control.waitForSongs());
    QTest::keyClicks(box, QStringLiteral("rain"));
    EXPECT_EQ(box->text(), QStringLiteral("rain"));
}

TEST_F(HitwallHost, AboutBoxIsModalUntilClosed)
{
    Control control;
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    QString seen;
    // Armed before Invoke, because Invoke does not return while the box is open. The timer fires
    // in the box's own event loop, notes the title and closes the box, which is what lets Invoke
    // come back.
    QTimer::singleShot(300, [&] {
        QWidget *about = QApplication::activeModalWidget();
        if (about) {
            seen = about->windowTitle();
            about->close();
        }
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Factory().Invoke(control.get(), DISPID_AboutBox), HITWALL_S_OK);
    EXPECT_EQ(seen, QStringLiteral("About"));
    // A box that was not modal would let Invoke return almost at once. The clock starts a little
    // after the timer does, so the bound stays below the timer's 300 ms.
    EXPECT_GE(clock.elapsed(), 250);
}

// The calls have to be refused on the spot. get() blocks the GUI thread until the worker is done,
// and no events run meanwhile, so a library that passed a call on to the GUI thread and waited for
// it would hang here.
TEST_F(HitwallHost, CallsFromAnotherThreadAreRefused)
{
    Control control;
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    HitwallControl *c = control.get();
    auto answers = std::async(std::launch::async, [c] {
                       HitwallValue value{};
                       HitwallControl *made = nullptr;
                       return QList<HRESULT>{Factory().GetProperty(c, DISPID_Caption, &value),
                                             Factory().PutProperty(c, DISPID_Caption, &value),
                                             Factory().Invoke(c, DISPID_AboutBox),
                                             Factory().Advise(c, nullptr),
                                             Factory().CreateControl(0, &made),
                                             Factory().DestroyControl(c)};
                   }).get();
    for (HRESULT answer : answers) {
        EXPECT_EQ(answer, HITWALL_RPC_E_WRONG_THREAD);
    }
    // The refused DestroyControl left the control alive; the guard ends it later from the right
    // thread.
    EXPECT_NE(control.widget(), nullptr);
}

// Shown as HitwallAX shows it, in a window of its own on the test screen
// (1600 x 1000; at twice the scale 800 x 500): every column of the song
// list whole, the artist's among them, and the window inside the screen's
// free area, title bar and all. The size the user leaves it at is the next
// window's; a place kept off the screen comes back inside it.
TEST_F(HitwallHost, ItsOwnWindowShowsEveryColumnInsideTheScreenAtBothScales)
{
    platform::IniFile settings(Home->path(QStringLiteral("HitwallAX.ini")));
    // Earlier tests save their window state in the same ini file. Without this the first window
    // would open at their size and not at its default.
    ASSERT_TRUE(settings.eraseSection(u"HitwallFormState"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Measures the frame, which includes the title bar, and gives an AssertionResult so that a
    // failure prints both the rectangle and the area it missed.
    const auto inside = [&area](const QWidget *window) {
        const QRect frame = window->frameGeometry();
        return area.contains(frame) ? ::testing::AssertionSuccess()
                                    : ::testing::AssertionFailure()
                                          << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height() << " in " << area.width() << "x" << area.height();
    };
    // Songs first, then exposure: columns can be judged only with rows in them, and the frame's
    // margins are known once the window is really on the screen.
    const auto shown = [](const Control &control) {
        QWidget *window = control.widget();
        return control.waitForSongs() && testsupport::processEventsUntil([window] {
                   return window->windowHandle() && window->windowHandle()->isExposed();
               });
    };

    QSize left;
    {
        Control control;
        ASSERT_EQ(control.result(), HITWALL_S_OK);
        ASSERT_TRUE(shown(control));
        QWidget *window = control.widget();
        EXPECT_TRUE(window->isWindow());
        EXPECT_TRUE(inside(window));
        QTreeView *list = control.tree("treeSongList");
        EXPECT_TRUE(everyColumnWhole(*list));
        const QRect artist = list->visualRect(list->model()->index(0, 5));
        // A column can have its full width and still be scrolled out of view, so the artist's cell
        // is also checked against the viewport.
        EXPECT_TRUE(list->viewport()->rect().contains(artist));
        // Made smaller than the default on purpose. If the size were left alone, the next window
        // would match it even when nothing had been saved.
        left = window->size() - QSize(60, 40);
        window->resize(left);
        window->close();
    }
    EXPECT_EQ(settings.value(u"HitwallFormState", u"Width"), QString::number(left.width()));
    EXPECT_EQ(settings.value(u"HitwallFormState", u"Height"), QString::number(left.height()));
    {
        Control again;
        ASSERT_EQ(again.result(), HITWALL_S_OK);
        ASSERT_TRUE(shown(again));
        EXPECT_EQ(again.widget()->size(), left);
        EXPECT_TRUE(inside(again.widget()));
    }

    // Written after the block above has destroyed its window, so that window's own saving cannot
    // replace the values. The size is not touched, so the next control has to keep it and correct
    // only its place.
    ASSERT_TRUE(settings.setValue(u"HitwallFormState", u"Left", u"-500"));
    ASSERT_TRUE(settings.setValue(u"HitwallFormState", u"Top", u"-300"));
    Control offScreen;
    ASSERT_EQ(offScreen.result(), HITWALL_S_OK);
    ASSERT_TRUE(shown(offScreen));
    EXPECT_EQ(offScreen.widget()->size(), left);
    EXPECT_TRUE(inside(offScreen.widget()));
}

TEST_F(HitwallHost, AControlMadeInAHostWidgetFillsIt)
{
    QWidget host;
    host.resize(640, 480);
    host.show();
    // winId() gives the host a native window and returns its id, which is how a parent is named
    // across the C functions. The control has to find the QWidget behind the id, as the
    // parentWidget() check shows.
    Control control(uintptr_t(host.winId()));
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    EXPECT_EQ(control.widget()->parentWidget(), &host);
    EXPECT_EQ(control.widget()->size(), host.size());
    ASSERT_EQ(control.destroy(), HITWALL_S_OK);
    // Nothing may be left in the host, neither the form nor a helper widget around it.
    EXPECT_TRUE(host.children().isEmpty());
}

// The host deletes the widget that holds the control while its refresh
// hangs on a page: the control goes with the widget, at once. Its handle
// stays valid: every call answers E_UNEXPECTED, and DestroyControl only
// releases it.
TEST_F(HitwallHost, AHostWidgetDeletedBeforeTheControlTakesItAlong)
{
    m_site.writeEngineFiles(*Home, QStringLiteral("/hang"));
    // Counted before the control exists, so the wait below ends on a request made by this control.
    const int hangs = m_site.requestsFor("/hang");
    auto host = std::make_unique<QWidget>();
    host->resize(640, 480);
    host->show();
    // A bare handle instead of the Control guard, because the test goes on using the handle after
    // the control itself is gone.
    HitwallControl *control = nullptr;
    ASSERT_EQ(Factory().CreateControl(uintptr_t(host->winId()), &control), HITWALL_S_OK);
    SinkLog log;
    HitwallEventSink sink{};
    sink.Context = &log;
    sink.OnDestroy = [](void *context) { static_cast<SinkLog *>(context)->events.append(QStringLiteral("destroy")); };
    ASSERT_EQ(Factory().Advise(control, &sink), HITWALL_S_OK);
    const QPointer<QWidget> form = static_cast<QWidget *>(Factory().Widget(control));
    // Deleting the host earlier would prove little: the refresh has to be inside the fetch that
    // does not end.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return m_site.requestsFor("/hang") > hangs; }, 120000));

    QElapsedTimer clock;
    clock.start();
    host.reset();
    // The page would hang for two minutes; the refresh's fetch is cut.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(log.events, QStringList{QStringLiteral("destroy")});
    // The handle has not been released yet. What keeps the library in use is a living control, not
    // a handle whose control has gone.
    EXPECT_EQ(Library->CanUnloadNow(), HITWALL_S_OK);

    EXPECT_EQ(Factory().Widget(control), nullptr);
    HitwallValue value{};
    EXPECT_EQ(Factory().GetProperty(control, DISPID_Caption, &value), HITWALL_E_UNEXPECTED);
    // Given the type that Visible takes, so the error has to come from the missing control and not
    // from a type mismatch.
    value.Type = hvtBool;
    EXPECT_EQ(Factory().PutProperty(control, DISPID_Visible, &value), HITWALL_E_UNEXPECTED);
    EXPECT_EQ(Factory().Invoke(control, DISPID_AboutBox), HITWALL_E_UNEXPECTED);
    EXPECT_EQ(Factory().Advise(control, nullptr), HITWALL_E_UNEXPECTED);
    // The one call that still succeeds, and the last use of the handle. The next line shows that
    // releasing it does not report the destruction a second time.
    EXPECT_EQ(Factory().DestroyControl(control), HITWALL_S_OK);
    EXPECT_EQ(log.events.size(), 1);
}

// The other order: the control destroyed first, while its refresh hangs,
// returns at once and leaves the host's widget whole and empty.
TEST_F(HitwallHost, AControlDestroyedBeforeItsHostWidgetReturnsAtOnce)
{
    m_site.writeEngineFiles(*Home, QStringLiteral("/hang"));
    const int hangs = m_site.requestsFor("/hang");
    QWidget host;
    host.resize(640, 480);
    host.show();
    Control control(uintptr_t(host.winId()));
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return m_site.requestsFor("/hang") > hangs; }, 120000));
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(control.destroy(), HITWALL_S_OK);
    // Half the page's hanging time: generous for a slow machine, yet out of reach for a destroy
    // that waits for the page.
    EXPECT_LT(clock.elapsed(), 60000) << "the page would hang for two minutes";
    EXPECT_TRUE(host.children().isEmpty());
    EXPECT_EQ(Library->CanUnloadNow(), HITWALL_S_OK);
}

// What a host does from the control's callbacks.
struct EndingHost
{
    HitwallControl *Control = nullptr;
    std::unique_ptr<QWidget> Widget; // deleted instead, when set
    int Calls = 0;
    QStringList Events;

    // Runs inside one of the control's callbacks. A Widget that is set is deleted and the handle
    // is kept, for the test to release later. Otherwise the handle is cleared and then destroyed;
    // DestroyControl runs OnDestroy before it returns, so "destroy" enters Events ahead of
    // "destroyed".
    void End()
    {
        ++Calls;
        if (Widget)
            Widget.reset();
        else if (Control)
            Events.append(Factory().DestroyControl(std::exchange(Control, nullptr)) == HITWALL_S_OK
                              ? QStringLiteral("destroyed")
                              : QStringLiteral("refused"));
    }
};

// A host that ends the control from one of its callbacks: by DestroyControl,
// by deleting its top-level window that holds the control, or by deleting
// a child widget of that window that holds it. The control survives the
// outcome of its own callback, Qt that of the event it was handling (the
// window it paints or activates may be gone), and the control goes once
// the event is over.
TEST_F(HitwallHost, AHostMayEndTheControlFromItsCallbacks)
{
    enum How { ByDestroy, ByTopLevel, ByChild };
    const char *const events[] = {"click", "double click", "key", "paint", "activate", "deactivate"};
    // Six events by three ways of ending give 18 rounds, each with new windows and a new control,
    // and SCOPED_TRACE names the pair in a failure.
    for (const char *const eventName : events) {
        for (const How how : {ByDestroy, ByTopLevel, ByChild}) {
            SCOPED_TRACE(std::string(eventName)
                         + (how == ByDestroy    ? " / DestroyControl"
                            : how == ByTopLevel ? " / top-level window deleted"
                                                : " / child host widget deleted"));
            auto host = std::make_unique<QWidget>();
            host->resize(640, 480);
            QWidget *holder = host.get();
            std::unique_ptr<QWidget> child;
            if (how == ByChild) {
                child = std::make_unique<QWidget>(host.get());
                child->setGeometry(10, 10, 600, 440);
                holder = child.get();
            }
            host->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
            // Another window to move the activation to and from.
            QWidget other;
            other.resize(200, 100);
            other.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
            // Freed before the windows, whatever it holds.
            EndingHost ending;
            const QByteArray event(eventName);

            ASSERT_EQ(Factory().CreateControl(uintptr_t(holder->winId()), &ending.Control), HITWALL_S_OK);
            // The host's window active, or the other one before an activation;
            // done with what the control's making painted or activated.
            QApplication::processEvents();
            // A window that is already active gets no activation event, so the "activate" round
            // begins with the other window active. The other rounds begin with the host active,
            // which "deactivate" needs.
            QWidget *const initiallyActive = event == "activate" ? &other : host.get();
            initiallyActive->activateWindow();
            ASSERT_TRUE(
                testsupport::processEventsUntil([&] { return QApplication::activeWindow() == initiallyActive; }, 5000));
            // Lets leftover paint and activation events run before the sink is connected.
            // Otherwise one of them could call End() ahead of the event under test.
            QApplication::processEvents();
            ASSERT_EQ(QApplication::activeWindow(), initiallyActive);
            auto *form = static_cast<QWidget *>(Factory().Widget(ending.Control));
            const QPointer<QWidget> alive = form;
            auto *box = form->findChild<QLineEdit *>(QStringLiteral("edQuickSearch"));
            ASSERT_NE(box, nullptr);
            // Taken before host is moved from. It is the way to reach the window afterwards, and
            // it turns null when the window is deleted.
            const QPointer<QWidget> topLevel = host.get();
            // Hands the widget to ending, so that End() can delete it from within the callback. In
            // the DestroyControl rounds nothing is moved and End() takes its other branch.
            if (how == ByTopLevel)
                ending.Widget = std::move(host);
            else if (how == ByChild)
                ending.Widget = std::move(child);

            HitwallEventSink sink{};
            sink.Context = &ending;
            const auto end = [](void *context) { static_cast<EndingHost *>(context)->End(); };
            sink.OnDestroy = [](void *context) {
                static_cast<EndingHost *>(context)->Events.append(QStringLiteral("destroy"));
            };
            // One callback besides OnDestroy is set per round; the others stay null, and the
            // control has to pass over them. Key presses need a lambda of their own because their
            // callback takes the key as well.
            if (event == "click")
                sink.OnClick = end;
            else if (event == "double click")
                sink.OnDblClick = end;
            else if (event == "paint")
                sink.OnPaint = end;
            else if (event == "activate")
                sink.OnActivate = end;
            else if (event == "deactivate")
                sink.OnDeactivate = end;
            else
                sink.OnKeyPress = [](void *context, int16_t *) { static_cast<EndingHost *>(context)->End(); };
            ASSERT_EQ(Factory().Advise(ending.Control, &sink), HITWALL_S_OK);

            const QPoint middle = form->rect().center();
            if (event == "click") {
                // Sent straight to the form, so the click does not depend on which child lies
                // under the middle. sendEvent returns only after delivery, so the control is ended
                // while Qt is still inside this event.
                QMouseEvent press(QEvent::MouseButtonPress, middle, form->mapToGlobal(middle), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(form, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, middle, form->mapToGlobal(middle), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(form, &release);
            } else if (event == "double click") {
                QMouseEvent twice(QEvent::MouseButtonDblClick, middle, form->mapToGlobal(middle), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(form, &twice);
            } else if (event == "paint") {
                // The whole window painted at once, as the system asks for it.
                topLevel->repaint();
            } else if (event == "activate") {
                topLevel->activateWindow();
            } else if (event == "deactivate") {
                other.activateWindow();
            } else {
                // One press alone: the box may be gone once it returns.
                QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
                QApplication::sendEvent(box, &key);
            }
            // The form may outlive the callback that ended it, so its end is awaited with events
            // running and not expected at once.
            ASSERT_TRUE(testsupport::processEventsUntil([&] { return alive.isNull(); }, 30000));
            // The event that ended the control may be followed by others, such as a paint or a
            // deactivation; none of them may reach the host.
            EXPECT_EQ(ending.Calls, 1) << "no callback after the control was let go";
            if (how == ByDestroy)
                EXPECT_EQ(ending.Events, (QStringList{QStringLiteral("destroy"), QStringLiteral("destroyed")}));
            else
                EXPECT_EQ(ending.Events, QStringList{QStringLiteral("destroy")});
            // The host's own windows as the host left them.
            EXPECT_EQ(topLevel.isNull(), how == ByTopLevel);
            if (how == ByChild) {
                ASSERT_FALSE(topLevel.isNull());
                EXPECT_TRUE(topLevel->isVisible());
                EXPECT_TRUE(topLevel->children().isEmpty());
            }
            EXPECT_EQ(Library->CanUnloadNow(), HITWALL_S_OK);
            // After a widget was deleted the handle is still held and is released here. In the
            // DestroyControl rounds End() has already cleared it.
            if (ending.Control) {
                EXPECT_EQ(Factory().DestroyControl(ending.Control), HITWALL_S_OK);
            }
        }
    }
}

TEST_F(HitwallHost, TwoControlsEachShowTheirOwnListsAndADestroyedOneStopsAtOnce)
{
    EXPECT_EQ(Library->CanUnloadNow(), HITWALL_S_OK);
    const QString cache = Home->path(QStringLiteral("BatchDownEngines.dat"));
    QFile::remove(cache);
    // Held by pointers so that the two controls can be ended in the middle of the test and in a
    // chosen order.
    auto working = std::make_unique<Control>();
    ASSERT_EQ(working->result(), HITWALL_S_OK);
    // Waits for the end of the first control's refresh. From then on, further requests at the site
    // belong to the second control, and the count of 1 for "/hang" can be relied on.
    ASSERT_TRUE(working->waitForCache(cache));
    ASSERT_TRUE(working->waitForSongs());
    const int lists = working->rows("treeCatalog");
    const int songs = working->rows("treeSongList");

    // The second control's refresh hangs on a page that never ends.
    m_site.writeEngineFiles(*Home, QStringLiteral("/hang"));
    auto hanging = std::make_unique<Control>();
    ASSERT_EQ(hanging->result(), HITWALL_S_OK);
    EXPECT_NE(hanging->widget(), working->widget());
    EXPECT_NE(hanging->tree("treeCatalog"), working->tree("treeCatalog"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return m_site.requestsFor("/hang") == 1; }, 120000));
    EXPECT_EQ(Library->CanUnloadNow(), HITWALL_S_FALSE);

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(hanging->destroy(), HITWALL_S_OK);
    // The page would hang for two minutes, its fetch's time-out is 30 s.
    EXPECT_LT(clock.elapsed(), 15000);
    hanging.reset();
    // Noted once the hanging control is gone. The same number at the very end shows that no fetch
    // went on after its control was destroyed.
    const int requests = m_site.server().requestCount();

    // The first one still shows its lists and searches them.
    EXPECT_EQ(working->rows("treeCatalog"), lists);
    EXPECT_EQ(working->rows("treeSongList"), songs);
    auto *box = working->widget()->findChild<QLineEdit *>(QStringLiteral("edQuickSearch"));
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box, QStringLiteral("Echo"));
    // The search's result is not awaited by keyClicks, so the test pumps events until the first
    // row shows it. The row count is tested first because the list may be empty in between.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            QTreeView *songs = working->tree("treeSongList");
            return songs->model()->rowCount() > 0
                   && songs->model()->index(0, 1).data().toString() == QStringLiteral("Echo");
        },
        30000));
    // One of the two controls has gone, but the library stays in use until the other has as well.
    EXPECT_EQ(Library->CanUnloadNow(), HITWALL_S_FALSE);
    working.reset();
    EXPECT_EQ(Library->CanUnloadNow(), HITWALL_S_OK);
    EXPECT_EQ(m_site.server().requestCount(), requests);
}

TEST_F(HitwallHost, TheListsAreKeptInTheSuitesFolderNotBesideTheHost)
{
    const QString cache = Home->path(QStringLiteral("BatchDownEngines.dat"));
    QFile::remove(cache);
    Control control;
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    ASSERT_TRUE(control.waitForCache(cache));
    const QDir beside(QCoreApplication::applicationDirPath());
    // The program's folder is where a library that took its host's place for its own would write.
    EXPECT_FALSE(beside.exists(QStringLiteral("BatchDownEngines.dat")));
    EXPECT_FALSE(beside.exists(QCoreApplication::applicationName() + QStringLiteral(".ini")));
    // The host's own ini file, if it has one, holds no stamp of the lists.
    EXPECT_FALSE(ChartHome::read(Home->path(QCoreApplication::applicationName() + QStringLiteral(".ini")))
                     .contains("Batch Download"));
    // The cache being there does not prove that the stamp has been written to the ini file, so
    // this is awaited and not read once.
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] { return ChartHome::read(Home->path(QStringLiteral("HitwallAX.ini"))).contains("Batch Download"); },
        60000));
}

// The real kavo of this build, beside the library, in the test's folders.
class RunningKavo
{
public:
    // The settings are written before the start, so that kavo finds them when it comes up. The
    // sound server's address points nowhere and the session bus is taken out of the environment,
    // so the run reaches neither of the user's own. start() does not wait; waitForEndpoint() does.
    RunningKavo()
    {
        // No target-folder page before the first keyword: nobody would answer it.
        ChartHome::write(Home->path(QStringLiteral("kavo.ini")),
                         "[DownloadSetting]\r\nDownloadFirst=0\r\nSelectTargetBeforeDownload=0\r\n"
                         "[Lyrics]\r\nLyricAutoSearch=0\r\n[Play]\r\nPlayAfterStartup=0\r\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/kavo-test/native"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_kavo.setProcessEnvironment(env);
        m_kavo.setProcessChannelMode(QProcess::ForwardedChannels);
        m_kavo.start(QStringLiteral(KAVO_PROGRAM), {});
    }
    // QProcess knows only the process it started, so the others are found by the runtime folder in
    // their environment. After endSaved() kavo itself has already left. The wait at the end lets
    // QProcess take note of the exit before it is destroyed.
    ~RunningKavo()
    {
        // kavo and the Seekwell it started, found by the test's runtime folder.
        for (const qint64 pid : testsupport::processesWithEnvironment(
                 "XDG_RUNTIME_DIR=" + QFile::encodeName(Home->home().runtimeFolder())))
            ::kill(pid_t(pid), SIGKILL);
        m_kavo.waitForFinished(10000);
    }

    // A started process is not yet a listening one, so the endpoint is polled with short pauses
    // until the deadline. A false answer covers both a failed start and a kavo that never
    // listened.
    bool waitForEndpoint()
    {
        if (!m_kavo.waitForStarted(30000))
            return false;
        // A kavo under the sanitizers on a busy machine starts slowly.
        const QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            if (platform::isLocalEndpointPresent(CommandForwarding::EndpointName(), 1000))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    QByteArray log() const { return ChartHome::read(Home->path(QStringLiteral("kavo.log"))); }
    // The keywords in the order kavo took them, from its log.
    QStringList handedOver() const
    {
        QStringList keywords;
        static const QRegularExpression line(QStringLiteral("Keyword handed over: \"([^\"]*)\""));
        for (auto it = line.globalMatch(QString::fromUtf8(log())); it.hasNext();)
            keywords.append(it.next().captured(1));
        return keywords;
    }
    // Ends kavo saved, as message 13028 asks.
    bool endSaved()
    {
        if (!platform::sendLocalMessage(CommandForwarding::EndpointName(), {CommandForwarding::SaveAndQuitCode, {}},
                                        30000)
                 .delivered)
            return false;
        return m_kavo.waitForFinished(120000) && m_kavo.exitStatus() == QProcess::NormalExit && m_kavo.exitCode() == 0;
    }
    QStringList playlistKeywords() const
    {
        TMdrSimplePlaylistManager stored;
        // A playlist that cannot be loaded gives one telling entry, so the comparison fails with a
        // readable reason and cannot be taken for an empty list.
        if (!stored.LoadPlaylist(Home->path(QStringLiteral("Playlist.dat")), Home->path(QStringLiteral("kavo.ini"))))
            return {QStringLiteral("<no playlist>")};
        QStringList keywords;
        for (int i = 0; i < stored.EntryCount(); ++i)
            keywords.append(stored.GetPlayItem(i)->Keyword());
        return keywords;
    }

private:
    QProcess m_kavo;
};

// End to end: the control refreshes from the loopback site into the suite's
// folder, and the songs checked in it reach the now-playing list of kavo.
TEST_F(HitwallHost, CheckedSongsReachTheNowPlayingListOfTheRealKavo)
{
    // Started before the control, so that the endpoint is already there when the songs are sent,
    // and declared before it, so that it outlives the control.
    RunningKavo kavo;
    ASSERT_TRUE(kavo.waitForEndpoint()) << kavo.log().constData();
    const QString cache = Home->path(QStringLiteral("BatchDownEngines.dat"));
    QFile::remove(cache);
    Control control;
    ASSERT_EQ(control.result(), HITWALL_S_OK);
    ASSERT_TRUE(control.waitForCache(cache));
    ASSERT_TRUE(control.waitForSongs());

    // Every song of the shown list checked, as a click on its box does.
    QAbstractItemModel *songs = control.tree("treeSongList")->model();
    // The column with the check boxes is found by its data, not by a fixed number. Row 0 exists,
    // since waitForSongs() asked for at least one song.
    int checkColumn = 0;
    while (checkColumn < songs->columnCount() && !songs->index(0, checkColumn).data(Qt::CheckStateRole).isValid())
        ++checkColumn;
    ASSERT_LT(checkColumn, songs->columnCount());
    // setData() answers false when the model refuses the change, which ends the test here and not
    // in a long wait for songs that were never checked.
    for (int row = 0; row < songs->rowCount(); ++row)
        ASSERT_TRUE(songs->setData(songs->index(row, checkColumn), Qt::Checked, Qt::CheckStateRole));
    QAction *download = nullptr;
    for (QAction *action : control.widget()->findChildren<QAction *>())
        if (action->text() == QStringLiteral("Download"))
            download = action;
    ASSERT_NE(download, nullptr);
    download->trigger();

    // The site's list is expected to give two songs; the comparison after the wait also catches a
    // third or a wrong one.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return kavo.handedOver().size() >= 2; }, 120000))
        << kavo.log().constData();
    // Ended before the playlist is read, because the file on disk is complete only once kavo has
    // saved it.
    ASSERT_TRUE(kavo.endSaved()) << kavo.log().constData();
    // The songs go from the last row to the first.
    EXPECT_EQ(kavo.handedOver(), (QStringList{QStringLiteral("Rain"), QStringLiteral("Love Songbird")}))
        << kavo.log().constData();
    QStringList keywords = kavo.playlistKeywords();
    // Sorted because only the contents of the saved playlist matter here; the order of the
    // hand-over was checked from the log.
    keywords.sort();
    EXPECT_EQ(keywords, (QStringList{QStringLiteral("Love Songbird"), QStringLiteral("Rain")}))
        << kavo.log().constData();
}

} // namespace

// Much of the order matters: Qt reads the platform setting when QApplication is made, and the XDG
// folders must be set before the library registers itself. Locals go in reverse order, so the home
// and the application end before the two library objects, and the temporary folder goes last.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The offscreen screen is a desktop's, 1600 x 1000, its windows framed.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // A platform chosen by the caller, other than plain "offscreen", is left as it is, so the
    // tests can also be run on a real display.
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KAVO_OFFSCREEN_SCREEN);
    QTemporaryDir user;
    UserFolders = &user;
    for (const char *name : {"DATA_HOME", "CONFIG_HOME", "CACHE_HOME", "DATA_DIRS"}) {
        // DATA_HOME becomes the folder data_home and the variable XDG_DATA_HOME, and so on for the
        // other three. The folders are made first, so the variables name places that exist.
        const QString folder = user.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        qputenv((QByteArray("XDG_") + name).constData(), QFile::encodeName(folder));
    }
    // Registered by the library itself, then found by class id.
    THitwallLibrary first(QStringLiteral(KAVO_HITWALLAX_LIBRARY));
    if (!first.IsLoaded() || first.RegisterServer() != HITWALL_S_OK) {
        std::fprintf(stderr, "cannot register the control: %s\n", qPrintable(first.Error()));
        return 1;
    }
    // The fallback folder does not exist on purpose: if the registration is not found, loading
    // fails with a message and no library from elsewhere is tested by mistake.
    THitwallLibrary library(
        HitwallLocator::LibraryFor(QStringLiteral(HITWALL_CLSID_STRING), QStringLiteral("/nonexistent")));
    if (!library.IsLoaded() || !library.Factory()) {
        std::fprintf(stderr, "cannot load the control: %s\n", qPrintable(library.Error()));
        return 1;
    }
    Library = &library;
    // Called before QApplication exists, as this host's preparation for the control.
    library.PrepareHost();
    QApplication app(argc, argv);
    // A fixed style with its own palette keeps colours and widths from following the desktop's
    // theme, on which the colour and column tests would otherwise depend.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
    // Made after the XDG folders were redirected, and handed to the tests through the global just
    // before they run.
    ChartHome home;
    Home = &home;
    const int code = RUN_ALL_TESTS();
    return code;
}
