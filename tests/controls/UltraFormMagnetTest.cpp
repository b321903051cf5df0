/*
 * Drags real windows with made-up mouse events and checks where they land when a magnet pulls them
 * to the work area's edges, takes touching forms along or docks them to a main form. The fixture
 * measures every position from the corner of the primary screen's work area and owns the forms it
 * makes. On a form, the dragger turns mouse moves into a new position and the magnet corrects it;
 * both hook the form through one shared chain. The main form is static state common to all
 * magnets, so a test that sets it must clear it again.
 */
#include "controls/UltraFormDragger.h"
#include "controls/UltraFormMagnet.h"

#include "QtApp.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class Form : public TUltraHookedForm<QWidget>
{
public:
    // Without a frame, frameGeometry() and geometry() are the same, so tests can compare positions
    // exactly.
    Form() { setWindowFlag(Qt::FramelessWindowHint); }
};

// Does not derive from TUltraHookedForm, so hooks have to reach it some other way.
class PlainForm : public QWidget
{
public:
    PlainForm() { setWindowFlag(Qt::FramelessWindowHint); }
};

void SendMouse(QWidget *to, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
{
    // The local position is worked out anew for each event, because the form may have moved under
    // the cursor since the last one.
    QMouseEvent event(type, QPointF(to->mapFromGlobal(global)), QPointF(global), Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// Presses the left button on handle, moves the cursor by each step in turn
// and lets go.
void Drag(QWidget *handle, std::initializer_list<QPoint> steps)
{
    // Kept in screen coordinates from here on. Steps added to a local position would be off as
    // soon as the form followed the cursor.
    QPoint cursor = handle->mapToGlobal(QPoint(5, 5));
    SendMouse(handle, QEvent::MouseButtonPress, cursor, Qt::LeftButton);
    for (const QPoint &step : steps) {
        cursor += step;
        SendMouse(handle, QEvent::MouseMove, cursor, Qt::LeftButton);
    }
    SendMouse(handle, QEvent::MouseButtonRelease, cursor, Qt::NoButton);
}

class UltraFormMagnet : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come first: there is no primary screen to ask before the application exists.
        testsupport::ensureQtApp<QApplication>();
        area = QGuiApplication::primaryScreen()->availableGeometry();
        // The fixed offsets in the tests need this much room. A failed ASSERT in SetUp() keeps the
        // test body from running.
        ASSERT_GE(area.width(), 640);
        ASSERT_GE(area.height(), 480);
    }

    // A shown form at (x, y) from the work area's top left corner.
    template<class T = Form>
    T *MakeForm(int x, int y, int w = 100, int h = 40)
    {
        auto *form = new T;
        forms.emplace_back(form);
        form->setGeometry(area.x() + x, area.y() + y, w, h);
        form->show();
        // Fails here, and not later in a drag, if the window system put the form somewhere else.
        EXPECT_EQ(form->frameGeometry(), QRect(area.x() + x, area.y() + y, w, h));
        return form;
    }

    TUltraFormMagnet *Magnetise(QWidget *form)
    {
        // The dragger and the magnet become children of the form and are deleted with it, so the
        // pointer returned must not outlive the form.
        new TUltraFormDragger(form);
        auto *magnet = new TUltraFormMagnet(form);
        magnet->SetActive(true);
        return magnet;
    }

    QRect area;
    std::vector<std::unique_ptr<QWidget>> forms;
};

TEST_F(UltraFormMagnet, SnapsADraggedFormToTheEdgesOfTheWorkArea)
{
    QWidget *form = MakeForm(40, 200);
    Magnetise(form);
    // Leaves the form 10 pixels from the edge; the magnet closes the rest. The top, far from any
    // edge, must not change.
    Drag(form, { { -30, 0 } });
    EXPECT_EQ(form->frameGeometry().left(), area.left());
    EXPECT_EQ(form->frameGeometry().top(), area.top() + 200);

    // The right edge lands on the work area's last column, not one short or over.
    QWidget *right = MakeForm(area.width() - 130, 300);
    Magnetise(right);
    Drag(right, { { 20, 0 } });
    // right() is the last column inside, x + width - 1, for both rectangles. The form started 30
    // columns short and was dragged 20.
    EXPECT_EQ(right->frameGeometry().right(), area.right());
    EXPECT_EQ(right->width(), 100);

    QWidget *bottom = MakeForm(300, area.height() - 60);
    Magnetise(bottom);
    Drag(bottom, { { 0, 10 } });
    EXPECT_EQ(bottom->frameGeometry().bottom(), area.bottom());
}

TEST_F(UltraFormMagnet, SnapsTheOuterEdgesOfAFramedForm)
{
    auto *form = new TUltraHookedForm<QWidget>;
    forms.emplace_back(form);
    form->setGeometry(area.x() + 40, area.y() + 200, 100, 40);
    form->show();
    // Measured, not assumed, since the frame's width depends on the platform and may be 0.
    const int margin = form->geometry().left() - form->frameGeometry().left();
    Magnetise(form);
    Drag(form, { { -30, 0 } });
    EXPECT_EQ(form->frameGeometry().left(), area.left());
    EXPECT_EQ(form->geometry().left(), area.left() + margin);

    // move() places the outer corner of the frame, so the frame ends 31 columns before the edge
    // and 11 after the drag.
    form->move(area.right() - form->frameGeometry().width() - 30, form->y());
    Drag(form, { { 20, 0 } });
    EXPECT_EQ(form->frameGeometry().right(), area.right());
}

TEST_F(UltraFormMagnet, AnInactiveMagnetLetsTheFormMoveFreely)
{
    QWidget *form = MakeForm(40, 200);
    Magnetise(form)->SetActive(false);
    Drag(form, { { -30, 5 } });
    // 40 - 30 = 10 from the left edge, where an active magnet would have pulled the form to 0.
    EXPECT_EQ(form->pos(), area.topLeft() + QPoint(10, 205));
}

TEST_F(UltraFormMagnet, TheDraggerFollowsTheCursorFromThePress)
{
    QWidget *form = MakeForm(200, 200);
    new TUltraFormDragger(form);
    Drag(form, { { 10, 0 }, { 10, 7 }, { -5, 0 } });
    // The steps add up: 200 + 10 + 10 - 5 = 215 across and 200 + 7 = 207 down.
    EXPECT_EQ(form->pos(), area.topLeft() + QPoint(215, 207));
    // Moves without the button held do nothing.
    SendMouse(form, QEvent::MouseMove, form->mapToGlobal(QPoint(50, 50)), Qt::NoButton);
    EXPECT_EQ(form->pos(), area.topLeft() + QPoint(215, 207));
}

TEST_F(UltraFormMagnet, FormsTouchingTheDraggedFormMoveWithIt)
{
    // Covers columns 300 to 399 and rows 200 to 239, so a neighbour touches it by starting at
    // column 400 or row 240 and sharing part of that edge.
    QWidget *form = MakeForm(300, 200);
    QWidget *beside = MakeForm(400, 210, 80, 30); // on its right edge
    QWidget *below = MakeForm(320, 240, 50, 20);  // on its bottom edge
    QWidget *inLine = MakeForm(400, 350, 80, 30); // only in line with its right edge
    QWidget *hidden = MakeForm(200, 200);         // on its left edge, but hidden
    hidden->hide();
    // Only the dragged form has a magnet; the neighbours need none to be taken along.
    Magnetise(form);

    Drag(form, { { -20, 15 } });
    EXPECT_EQ(form->pos(), area.topLeft() + QPoint(280, 215));
    EXPECT_EQ(beside->pos(), area.topLeft() + QPoint(380, 225));
    EXPECT_EQ(below->pos(), area.topLeft() + QPoint(300, 255));
    EXPECT_EQ(inLine->pos(), area.topLeft() + QPoint(400, 350));
    EXPECT_EQ(hidden->pos(), area.topLeft() + QPoint(200, 200));
}

TEST_F(UltraFormMagnet, DocksUnderTheVisibleMainForm)
{
    QWidget *main = MakeForm(200, 100, 300, 100);
    TUltraFormMagnet::SetMainForm(main);
    QWidget *form = MakeForm(250, 220);
    TUltraFormMagnet *magnet = Magnetise(form);
    magnet->SetMainFormMagnet(true);
    magnet->SetFormGlue(false);

    // From 220 to 210, 10 rows below the main form, which ends at row 199; docking puts the top at
    // 200.
    Drag(form, { { 0, -10 } });
    EXPECT_EQ(form->frameGeometry().top(), main->frameGeometry().bottom() + 1);

    // A hidden main form is nothing to dock to.
    QWidget *other = MakeForm(250, 320);
    TUltraFormMagnet *otherMagnet = Magnetise(other);
    otherMagnet->SetMainFormMagnet(true);
    // With the pull of the screen off, only the main form could still move the result away from
    // 315.
    otherMagnet->SetScreenMagnet(false);
    main->move(main->x(), main->y() + 100); // within reach of other's top after the drag
    main->hide();
    Drag(other, { { 0, -5 } });
    EXPECT_EQ(other->pos(), area.topLeft() + QPoint(250, 315));
    // The fixture frees main after this, and the static pointer would otherwise reach the next
    // test.
    TUltraFormMagnet::SetMainForm(nullptr);
}

TEST_F(UltraFormMagnet, WorksOnAWindowNotBuiltOnTheHookedBase)
{
    auto *form = MakeForm<PlainForm>(40, 200);
    Magnetise(form);
    Drag(form, { { -28, 0 } });
    EXPECT_EQ(form->frameGeometry().left(), area.left());
}

TEST_F(UltraFormMagnet, LetsGoOfItsFormWhenEitherGoesFirst)
{
    QWidget *form = MakeForm(40, 200);
    TUltraFormMagnet *magnet = Magnetise(form);
    TUltraHookInfos *chain = TUltraWndProcHook::Instance()->Find(form);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(chain->Installed());
    // Takes only the magnet's hook off the chain. The dragger still works through it, so the form
    // moves but stays 10 pixels from the edge.
    delete magnet;
    Drag(form, { { -30, 0 } });
    EXPECT_EQ(form->pos(), area.topLeft() + QPoint(10, 200));
    delete form->findChild<TUltraFormDragger *>();
    // The chain is taken off the form with its last hook, but the object itself must still exist
    // to be asked.
    EXPECT_FALSE(chain->Installed());

    // The form freed while its magnet (its child) still hooks it.
    QWidget *second = MakeForm(40, 300);
    QPointer<TUltraFormMagnet> child = Magnetise(second);
    ASSERT_TRUE(TUltraWndProcHook::Instance()->Find(second));
    // Frees second, the form made last, and with it the dragger and magnet that are its children.
    forms.pop_back();
    EXPECT_FALSE(child);
    // By now second is only a key, as its form is gone; an entry left behind could be mistaken for
    // that of a later form at the same address.
    EXPECT_FALSE(TUltraWndProcHook::Instance()->Find(second));
}

TEST(UltraFormDragger, KnowsWhereProgramsMayPlaceTheirWindows)
{
    EXPECT_FALSE(TUltraFormDragger::CanPlaceWindows(QStringLiteral("wayland")));
    // Variants of the platform name count too. Wayland does not let a program choose where its
    // top-level windows go.
    EXPECT_FALSE(TUltraFormDragger::CanPlaceWindows(QStringLiteral("wayland-egl")));
    EXPECT_TRUE(TUltraFormDragger::CanPlaceWindows(QStringLiteral("xcb")));
    EXPECT_TRUE(TUltraFormDragger::CanPlaceWindows(QStringLiteral("offscreen")));
}

} // namespace
