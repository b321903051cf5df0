/*
 * Drives modal dialogs from inside their own event loops and checks what they return. A test first
 * queues an action with whenModal and then makes the blocking call; the action finds the open
 * dialog, presses keys or clicks a button, and so lets the call return. The order matters, since
 * with nothing queued the call would wait forever. The fixture points KAVO_HOME at a temporary
 * folder and puts the old value back afterwards. The last test needs no dialog and takes a plain
 * window through its hidden and minimized states.
 */
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/ForegroundWindow.h"
#include "foundation/widgets/SelectLanguage.h"

#include "FoundationTestApp.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs action on the modal dialog once it is shown.
void whenModal(std::function<void(QWidget *)> action)
{
    // The zero timer fires once an event loop runs, normally the dialog's own. If no modal window
    // is up yet, it queues itself again. The action is captured by value because whenModal has
    // returned by then.
    QTimer::singleShot(0, [action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            whenModal(action);
            return;
        }
        action(modal);
    });
}

void pressKey(QWidget *target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // The event is delivered at once and straight to the target, so the test doesn't depend on
    // which widget holds the keyboard focus.
    QApplication::sendEvent(target, &press);
}

// Gives each test an empty program home. The paths are cleared after every change of the variable,
// and the shared resources are freed before the old value returns.
struct Dialogs : ::testing::Test
{
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(m_home.isValid());
        m_saved = qgetenv("KAVO_HOME");
        qputenv("KAVO_HOME", QFile::encodeName(m_home.path()));
        ClearAppPaths();
    }
    void TearDown() override
    {
        FreeUltraGlobalRes();
        qputenv("KAVO_HOME", m_saved);
        ClearAppPaths();
    }
    QTemporaryDir m_home;
    QByteArray m_saved;
};

} // namespace

TEST_F(Dialogs, InputQueryEnterConfirmsEscapeCancels)
{
    CreateUltraGlobalRes();
    QString value = QStringLiteral("old");

    QString okCaption;
    // Capturing by reference is fine here, since InputQuery blocks until the dialog is closed and
    // the locals live on beyond it.
    whenModal([&](QWidget *form) {
        auto *edit = form->findChild<QLineEdit *>();
        for (QPushButton *button : form->findChildren<QPushButton *>())
            if (button->isDefault())
                okCaption = button->text();
        // Longer than the dialog allows: of the 300 characters, 255 must come back.
        edit->setText(QString(300, QLatin1Char('k')));
        pressKey(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(TUltraGlobalDialogs::InputQuery(QStringLiteral("Rename"), QStringLiteral("New name:"), value));
    EXPECT_EQ(value, QString(255, QLatin1Char('k')));
    EXPECT_EQ(okCaption, UltraGlobalRes()->Translate("MsgDlgOk"));

    value = QStringLiteral("kept");
    whenModal([](QWidget *form) {
        auto *edit = form->findChild<QLineEdit *>();
        edit->setText(QStringLiteral("typed"));
        pressKey(edit, Qt::Key_Escape);
    });
    // On cancel the caller's string must stay untouched, although the edit already held other
    // text.
    EXPECT_FALSE(TUltraGlobalDialogs::InputQuery(QStringLiteral("Rename"), QStringLiteral("New name:"), value));
    EXPECT_EQ(value, QStringLiteral("kept"));
}

TEST_F(Dialogs, MessageDlgAnswersWithTheButtonInTheActiveLanguage)
{
    CreateUltraGlobalRes();
    UltraGlobalRes()->SetActiveLanguage(1);
    QStringList captions;
    whenModal([&](QWidget *box) {
        // The captions are gathered in a loop of their own before the click, because the click
        // closes the box.
        for (QAbstractButton *button : box->findChildren<QAbstractButton *>())
            captions << button->text();
        for (QAbstractButton *button : box->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("否(&N)"))
                button->click();
    });
    EXPECT_EQ(TUltraGlobalDialogs::MessageDlg(QStringLiteral("删除?"), mtConfirmation, mbYes | mbNo | mbCancel), mrNo);
    // Sorted, because the order of the buttons in a message box depends on the platform's style.
    captions.sort();
    EXPECT_EQ(captions, (QStringList { "取消(&C)", "否(&N)", "是(&Y)" }));

    // With no Cancel button, Escape answers No; Return in the same box answers Yes.
    whenModal([](QWidget *box) { pressKey(box, Qt::Key_Escape); });
    EXPECT_EQ(TUltraGlobalDialogs::MessageDlg(QStringLiteral("?"), mtConfirmation, mbYes | mbNo), mrNo);
    whenModal([](QWidget *box) { pressKey(box, Qt::Key_Return); });
    EXPECT_EQ(TUltraGlobalDialogs::MessageDlg(QStringLiteral("?"), mtConfirmation, mbYes | mbNo), mrYes);
}

TEST_F(Dialogs, SelectLanguageListsTheEntriesAndTakesTheChoice)
{
    // AppPath has to be set before the index file can be written beneath it.
    InitAppPaths();
    QDir().mkpath(AppPath + "Languages");
    QFile index(AppPath + LanguageIniName);
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The index names two sections in order, and each holds a title and a language id in
    // hexadecimal, so 0804 is read as 0x0804. ActiveLanguage counts from zero, and 1 preselects
    // Chinese.
    index.write("[Languages]\r\nLanguageCount=2\r\nLang0=E\r\nLang1=C\r\nActiveLanguage=1\r\n"
                "[E]\r\nTitle=English\r\nLangId=0409\r\n[C]\r\nTitle=Chinese\r\nLangId=0804\r\n");
    index.close();

    TfmSelectLanguage form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Select Language"));
    ASSERT_EQ(form.cbLanguages->count(), 2);
    EXPECT_EQ(form.cbLanguages->itemText(0), QStringLiteral("English"));
    EXPECT_EQ(form.cbLanguages->itemData(1).toInt(), 0x0804);
    EXPECT_EQ(form.cbLanguages->currentIndex(), 1); // DefaultIndex, nothing saved

    whenModal([&](QWidget *) {
        // The choice is moved off the preselected entry, so that ActiveIndex shows the user's pick
        // and not the default.
        form.cbLanguages->setCurrentIndex(0);
        pressKey(form.cbLanguages, Qt::Key_Return);
    });
    EXPECT_TRUE(form.ChooseLanguage());
    EXPECT_EQ(form.Languages.ActiveIndex, 0);
    // Two calls must hand out the same form.
    EXPECT_EQ(EnsureSelectLanguageForm(), EnsureSelectLanguageForm());
}

TEST_F(Dialogs, ForegroundWindowComesBackFromHiddenAndMinimized)
{
    QWidget window;
    ForceForegroundWindow(&window);
    EXPECT_TRUE(window.isVisible());
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    ForceForegroundWindow(&window);
    EXPECT_FALSE(window.isMinimized());
    window.hide();
    ForceForegroundWindow(&window);
    EXPECT_TRUE(window.isVisible());
    // A null window must be accepted; there is no result to compare.
    ForceForegroundWindow(nullptr);
}
