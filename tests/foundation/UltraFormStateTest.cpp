/*
 * Checks how a window's place is carried through an ini file from one form to the next. Closing a
 * form writes its rectangle and window state under a section, and showing another form bound to
 * the same section reads them back and sets the geometry. The store, the section and SetPosAuto
 * are set before the form is shown, because showing is what triggers the restore. Other cases
 * cover a place off the screen, an empty section, a missing store and a store destroyed while
 * still bound.
 */
#include "foundation/widgets/UltraFormState.h"

#include "FoundationTestApp.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets its own ini file in a temporary folder. The folder is declared before the ini
// object and so outlives it, as members are destroyed in reverse order.
class FormStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object has to exist before a test creates its first QWidget.
        testApp();
        ini.SetPath(dir.filePath(QStringLiteral("kavo.ini")));
    }
    QString value(const QString &section, const QString &key)
    {
        return ini.ReadStringFrom(section, key, QStringLiteral("<none>"));
    }
    QTemporaryDir dir;
    TUltraRegIniFile ini;
};

} // namespace

TEST_F(FormStateTest, CloseSavesAndShowRestoresTheNormalRectangle)
{
    {
        QWidget form;
        auto *state = new TUltraFormState(&form);
        state->SetRegIniFile(&ini);
        state->SetSection(QStringLiteral("LyricFormState"));
        state->SetPosAuto(true);
        int saved = 0;
        state->OnSaveState = [&](TUltraFormState *) { ++saved; };
        form.show();
        // A QRect built from two points includes both corners, so the width is 500 - 100 + 1 = 401
        // and the height 350 - 50 + 1 = 301, the numbers expected in the file below.
        form.setGeometry(QRect(QPoint(100, 50), QPoint(500, 350)));
        state->SetWindowState(TUltraFormState::wsMaximized); // the owner's value is written
        form.close();
        EXPECT_EQ(saved, 1);
    }
    EXPECT_EQ(value(QStringLiteral("LyricFormState"), QStringLiteral("Left")), QStringLiteral("100"));
    EXPECT_EQ(value(QStringLiteral("LyricFormState"), QStringLiteral("Top")), QStringLiteral("50"));
    EXPECT_EQ(value(QStringLiteral("LyricFormState"), QStringLiteral("Width")), QStringLiteral("401"));
    EXPECT_EQ(value(QStringLiteral("LyricFormState"), QStringLiteral("Height")), QStringLiteral("301"));
    EXPECT_EQ(value(QStringLiteral("LyricFormState"), QStringLiteral("WindowState")), QStringLiteral("2"));
    EXPECT_EQ(value(QStringLiteral("LyricFormState"), QStringLiteral("Saved")), QStringLiteral("1"));

    QWidget form;
    // A rectangle unlike the saved one, so that the later comparison can hold only if the restore
    // really moved the form.
    form.setGeometry(10, 10, 50, 50);
    auto *state = new TUltraFormState(&form);
    state->SetRegIniFile(&ini);
    state->SetSection(QStringLiteral("LyricFormState"));
    state->SetPosAuto(true);
    int restored = 0;
    state->OnRestoreState = [&](TUltraFormState *) { ++restored; };
    // Asked before the form is shown: the answer comes from the store and needs no restore first.
    EXPECT_TRUE(state->HasSavedState());
    form.show();
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(form.geometry(), QRect(QPoint(100, 50), QPoint(500, 350)));
    EXPECT_EQ(state->WindowState(), TUltraFormState::wsMaximized);
    EXPECT_FALSE(form.isMaximized()); // read, not applied
}

TEST_F(FormStateTest, PositionOffEveryScreenMovesToTheOrigin)
{
    // The stored left edge of -3000 must lie outside every screen, which a second screen placed to
    // the left could undo.
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    const QString section = QStringLiteral("MainFormState");
    ini.WriteIntegerTo(section, QStringLiteral("Left"), -3000);
    ini.WriteIntegerTo(section, QStringLiteral("Top"), 40);
    ini.WriteIntegerTo(section, QStringLiteral("Width"), 320);
    ini.WriteIntegerTo(section, QStringLiteral("Height"), 200);
    // The values are written by hand here, so the mark that a state was saved has to be written
    // too.
    ini.WriteBoolTo(section, QStringLiteral("Saved"), true);

    QWidget form;
    TUltraFormState state(&form);
    state.SetRegIniFile(&ini);
    state.SetSection(section);
    state.SetPosAuto(true);
    form.show();
    // Moved to the origin with its size; the platform may then keep the
    // frame on the screen, pushing the client area in by the frame's width.
    EXPECT_EQ(form.size(), QSize(320, 200));
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(state.Left(), -3000); // the properties keep what was read
}

TEST_F(FormStateTest, WithoutSavedStateTheWindowKeepsItsPlace)
{
    QWidget form;
    form.setGeometry(30, 40, 200, 100);
    TUltraFormState state(&form);
    state.SetRegIniFile(&ini);
    state.SetSection(QStringLiteral("NewFormState"));
    int restored = 0;
    state.OnRestoreState = [&](TUltraFormState *) { ++restored; };
    // Set while the section is still empty: showing the form then calls the restore handler, yet
    // the geometry stays as it was.
    state.SetPosAuto(true);
    form.show();
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(form.geometry(), QRect(30, 40, 200, 100));
    EXPECT_FALSE(state.HasSavedState());

    // Without a store nothing happens at all.
    TUltraFormState unbound(&form);
    // With no store bound, saving reports false, and restoring simply returns.
    EXPECT_FALSE(unbound.SaveState());
    unbound.RestoreState();
    EXPECT_FALSE(unbound.HasSavedState());
}

TEST_F(FormStateTest, SectionNamesAndTheStoreGoingAway)
{
    QWidget named;
    named.setObjectName(QStringLiteral("fmOptions"));
    TUltraFormState a(&named);
    // Without an explicit section the name is built from the window: its object name, or its class
    // name if that is empty, followed by FormState. With no window the suffix stands alone.
    EXPECT_EQ(a.StateSection(), QStringLiteral("fmOptionsFormState"));
    QWidget unnamed;
    TUltraFormState b(&unnamed);
    EXPECT_EQ(b.StateSection(), QStringLiteral("QWidgetFormState"));
    TUltraFormState c;
    EXPECT_EQ(c.StateSection(), QStringLiteral("FormState"));

    // Without a window the properties are written as they are.
    auto store = std::make_unique<TUltraRegIniFile>();
    store->SetPath(dir.filePath(QStringLiteral("other.ini")));
    c.SetRegIniFile(store.get());
    c.SetLeft(7);
    EXPECT_TRUE(c.SaveState());
    EXPECT_EQ(store->ReadIntegerFrom(QStringLiteral("FormState"), QStringLiteral("Left"), 0), 7);
    // The store is destroyed while c is still bound to it. The binding must turn null by itself,
    // so that a later save returns false instead of touching a dead object.
    store.reset();
    EXPECT_EQ(c.RegIniFile(), nullptr);
    EXPECT_FALSE(c.SaveState());
}
