// The small dialogs every window uses, answered by the test: the question
// box, the copy-link notice, the shut-down count-down, the search and
// quick-locate boxes, the sharing window and the about box.

#include "controls/AboutWnd.h"
#include "controls/AskProblemWnd.h"
#include "controls/CopyLinkNotifyWnd.h"
#include "controls/GlobalResource.h"
#include "controls/MusicShareExportWnd.h"
#include "controls/QuickLocateWnd.h"
#include "controls/SearchSongWnd.h"
#include "controls/ShutDownNotifyWnd.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/widgets/UltraGlobalDialogs.h"

#include "QtApp.h"
#include "ScopedAppHome.h"
#include "UrlCatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using testing_support::ScopedAppHome;

namespace {

// Runs answer on the dialog of type T once its modal loop has begun.
template<class T>
void answerWhenShown(const std::function<void(T *)> &answer)
{
    // A zero timer fires only once an event loop runs, so this must be called before the dialog's
    // modal call, not after it. The answer is copied into the lambda because this function has
    // returned by then; whatever the answer itself captures by reference must live until the modal
    // call ends.
    QTimer::singleShot(0, [answer] {
        T *dialog = nullptr;
        // The timer may fire before the dialog is the active modal widget, so events are pumped
        // until it is. qobject_cast gives null for a dialog of another type, which keeps the wait
        // going.
        testsupport::processEventsUntil([&] {
            dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        // The wait's result is not looked at; the pointer tells whether the dialog turned up.
        if (dialog)
            answer(dialog);
    });
}

// The balloons the resource form hands on.
struct Balloons {
    // The callback holds this, so the struct must stay where it was built for as long as the
    // resource form can call it.
    Balloons()
    {
        CreateUltraGlobalRes();
        CreateGlobalResource()->OnShowTrayBalloon = [this](const QString &title, const QString &text, int, int) {
            titles << title;
            texts << text;
        };
    }
    // Undoes the constructor in reverse order. The display name is global and set by the test, so
    // it is cleared here to keep it from reaching the next test.
    ~Balloons()
    {
        FreeGlobalResource();
        FreeUltraGlobalRes();
        SetProgramDisplayName(QString());
    }
    QStringList titles;
    QStringList texts;
};

} // namespace

TEST(AskProblem, AnswersWithTheButtonPressedAndTheAskFlag)
{
    ScopedAppHome home;
    Balloons balloons;
    SetProgramDisplayName(QStringLiteral("Rendo Player"));
    enum Action { pressYes, pressNo, closeBox };
    const struct {
        const char *what;
        unsigned buttons;
        bool askBefore;
        std::optional<bool> check; // set the box before answering
        Action action;
        int result;
        bool askAfter;
        // Expected exactly in the rows that end with asking switched off, even when it was off
        // before the box opened.
        bool balloon;
        // Two buttons stand at 150 and 254; one alone takes the midpoint, (150 + 254) / 2 = 202.
        std::vector<int> buttonLefts; // of the visible buttons, Yes first
    } cases[] = {
        {"yes", apbYes | apbNo, true, std::nullopt, pressYes, mrYes, true, false, {150, 254}},
        {"no, hidden next time", apbYes | apbNo, true, true, pressNo, mrNo, false, true, {150, 254}},
        {"no alone, centred", apbNo, true, std::nullopt, pressNo, mrNo, true, false, {202}},
        {"yes alone", apbYes, true, std::nullopt, pressYes, mrYes, true, false, {202}},
        {"box checked on entry stays so", apbYes | apbNo, false, std::nullopt, pressYes, mrYes, false, true,
         {150, 254}},
        {"unchecked again", apbYes | apbNo, false, false, pressYes, mrYes, true, false, {150, 254}},
        {"closed otherwise", apbYes | apbNo, true, std::nullopt, closeBox, mrCancel, true, false, {150, 254}},
    };
    for (const auto &c : cases) {
        // The recorder outlives the rows, so a balloon left from an earlier row would spoil the
        // count of this one.
        balloons.titles.clear();
        balloons.texts.clear();
        QString caption, prompt, hint;
        bool checkedOnEntry = false;
        std::vector<int> lefts;
        // Only queued here: it runs inside the loop that ShowAskProblem starts below. The box's
        // state is copied into locals so that it can be compared after the call has returned.
        answerWhenShown<TfmAskProblem>([&](TfmAskProblem *box) {
            caption = box->windowTitle();
            prompt = box->lbPrompt->text();
            hint = box->lbPrompt->toolTip();
            checkedOnEntry = box->cbHideNextTime->isChecked();
            // isVisibleTo asks whether the button itself was hidden within the box. Yes comes
            // before No, which gives the positions in the order the table lists them.
            for (QPushButton *button : {box->btnYes, box->btnNo})
                if (button->isVisibleTo(box)) {
                    lefts.push_back(button->x());
                    EXPECT_EQ(button->width(), TfmAskProblem::ButtonWidth);
                }
            // An empty optional leaves the box as it was on entry, which differs from false: false
            // clears a box that came up checked.
            if (c.check)
                box->cbHideNextTime->setChecked(*c.check);
            switch (c.action) {
            case pressYes: box->btnYes->click(); break;
            case pressNo: box->btnNo->click(); break;
            case closeBox: box->reject(); break;
            }
        });
        // The flag goes in and comes back through the same variable, so each row works on a copy
        // of its constant.
        bool ask = c.askBefore;
        EXPECT_EQ(ShowAskProblem(QStringLiteral("Are you sure exit?"), ask, c.buttons), c.result) << c.what;
        EXPECT_EQ(ask, c.askAfter) << c.what;
        EXPECT_EQ(caption, QStringLiteral("Rendo Player")) << c.what;
        EXPECT_EQ(prompt, QStringLiteral("Are you sure exit?")) << c.what;
        EXPECT_EQ(hint, prompt) << c.what;
        // The check box means the reverse of the flag: asking switched off shows as a checked box.
        EXPECT_EQ(checkedOnEntry, !c.askBefore) << c.what;
        EXPECT_EQ(lefts, c.buttonLefts) << c.what;
        EXPECT_EQ(balloons.titles.size(), c.balloon ? 1 : 0) << c.what;
        if (c.balloon) {
            // value(0) yields an empty string for an empty list, so a missing balloon fails the
            // comparison and does not index out of range.
            EXPECT_EQ(balloons.titles.value(0), QStringLiteral("Rendo Player"));
            EXPECT_TRUE(balloons.texts.value(0).startsWith(QStringLiteral("You select no display the prompt")));
        }
    }
    // The box's own texts.
    TfmAskProblem box;
    EXPECT_EQ(box.btnYes->text(), QStringLiteral("Yes"));
    EXPECT_EQ(box.cbHideNextTime->text(), QStringLiteral("Hide next time."));
    EXPECT_EQ(box.size(), QSize(TfmAskProblem::ClientWidth, TfmAskProblem::ClientHeight));
}

TEST(CopyLinkNotify, TheCheckBoxSetsTheSettingAtOnce)
{
    // The notice gets a pointer to these settings, so they are declared first and destroyed last.
    TMdrMediaSetGeneral general;
    ASSERT_TRUE(general.CopyLinkNotifyVisible);
    TfmCopyLinkNotify notice(nullptr, &general);
    // Starts as true so that the check below also fails if the answer never ran.
    bool whileShown = true;
    answerWhenShown<TfmCopyLinkNotify>([&](TfmCopyLinkNotify *shown) {
        shown->cbHideNextTime->click();
        whileShown = general.CopyLinkNotifyVisible;
        shown->btnClose->click();
    });
    EXPECT_TRUE(notice.Execute());
    EXPECT_FALSE(whileShown) << "changed before the notice closed";
    EXPECT_TRUE(notice.lbNotice->text().startsWith(QStringLiteral("Song url is copied to clipboard.")));

    // The same notice again: the first run left its box checked and the setting off, so one click
    // turns both back. The setting keeps that change although the notice is then rejected, since
    // it was written at the click.
    answerWhenShown<TfmCopyLinkNotify>([&](TfmCopyLinkNotify *shown) {
        shown->cbHideNextTime->click();
        shown->reject();
    });
    EXPECT_FALSE(notice.Execute()) << "closed without \"Close\"";
    EXPECT_TRUE(general.CopyLinkNotifyVisible);
}

TEST(ShutDownNotify, CountsDownOnItsClockAndShutsDownAfterAMinute)
{
    // Stands in for the time in milliseconds. The clock lambda reads it by reference, so time
    // passes only where the test adds to it.
    qint64 now = 1000000;
    auto notice = std::make_unique<TfmShutDownNotify>();
    notice->Clock = [&] { return now; };
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("Shut Down Automatically"));
    EXPECT_EQ(notice->tmCountDown->interval(), 250);

    std::vector<QString> labels;
    bool timerRunning = false;
    answerWhenShown<TfmShutDownNotify>([&](TfmShutDownNotify *shown) {
        labels.push_back(shown->lbCountDown->text()); // the form's text until the first tick
        // 60000 - 250 leaves 59750 ms, shown as 59: the seconds are rounded down.
        now += 250;
        shown->CountDownTick();
        labels.push_back(shown->lbCountDown->text());
        timerRunning = shown->tmCountDown->isActive();
        // 30250 ms have passed and 29750 are left, which shows as 29.
        now += 30000;
        shown->CountDownTick();
        labels.push_back(shown->lbCountDown->text());
        // 250 + 30000 + 29750 makes exactly 60000 ms, so the notice must end at the full minute
        // and not one tick later.
        now += 29750;
        shown->CountDownTick(); // the minute is over
    });
    // No button was pressed, so the true result comes from the count-down alone.
    EXPECT_TRUE(notice->Execute());
    EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Shut down the computer after 600 seconds."),
                                            QStringLiteral("Shut down the computer after [ 59 ] seconds."),
                                            QStringLiteral("Shut down the computer after [ 29 ] seconds.")}));
    EXPECT_TRUE(timerRunning) << "the timer waits again while the notice shows";
    EXPECT_FALSE(notice->tmCountDown->isActive());

    // The buttons.
    answerWhenShown<TfmShutDownNotify>([](TfmShutDownNotify *shown) { shown->btnCancelShutDown->click(); });
    // The notice object is used again after a finished count-down. Cancelling gives false, while
    // shutting down at once gives the same true as the minute running out.
    EXPECT_FALSE(notice->Execute());
    answerWhenShown<TfmShutDownNotify>([](TfmShutDownNotify *shown) { shown->btnShutDownNow->click(); });
    EXPECT_TRUE(notice->Execute());

    // The real timer ticks on its own.
    answerWhenShown<TfmShutDownNotify>([&](TfmShutDownNotify *) { now += TfmShutDownNotify::CountDownMs; });
    // The answer moved the clock by the whole count-down but called no tick, so only the notice's
    // own timer can have ended this run.
    EXPECT_TRUE(notice->Execute());
}

TEST(SmallDialogs, KeptDialogsAreMadeOnceAndFreedOnlyWhileTheProgramExits)
{
    ScopedAppHome home;
    CreateUltraGlobalRes();
    // A QPointer turns null when its object is destroyed, which is how the end of this test tells
    // a freed dialog from a hidden one.
    QPointer<TfmSearchSong> search = CreateSearchSong();
    ASSERT_TRUE(search);
    EXPECT_EQ(CreateSearchSong(), search.data());
    EXPECT_TRUE(search->cbTitle->currentText().isEmpty());
    // Qt gives an editable combo box a completer of its own, so having none takes a deliberate
    // step in the form.
    EXPECT_EQ(search->cbTitle->completer(), nullptr);
    EXPECT_TRUE(search->ShowSearch());
    EXPECT_TRUE(search->isVisible());
    // Lets the focus timer started by showing run out before the boxes are clicked.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !search->tmFirstFocus->isActive(); }));
    // One click sets the word option; the two clicks on the inverse option set and clear it, so
    // both directions are covered.
    search->cbMatchWord->click();
    search->cbSearchInverse->click();
    search->cbSearchInverse->click();
    EXPECT_FALSE(search->CaseSensitive);
    EXPECT_TRUE(search->MatchWord);
    EXPECT_FALSE(search->SearchInverse);
    int next = 0, marks = 0;
    search->OnSearchNext = [&](TfmSearchSong *) { ++next; };
    search->OnMarkAll = [&](TfmSearchSong *) { ++marks; };
    search->btnSearchNext->click();
    search->btnMarkAll->click();
    EXPECT_EQ(next, 1);
    EXPECT_EQ(marks, 1);
    search->btnClose->click();
    EXPECT_FALSE(search->isVisible());
    QApplication::processEvents();
    EXPECT_TRUE(search) << "closing only hides it";

    QPointer<TfmQuickLocate> locate = CreateQuickLocate();
    EXPECT_EQ(CreateQuickLocate(), locate.data());
    EXPECT_FALSE(locate->isVisible()) << "made, not shown";
    EXPECT_EQ(locate->tmFirstFocus->interval(), 10);
    QPointer<TfmMediaShareExport> share = CreateMediaShareExport();
    EXPECT_EQ(CreateMediaShareExport(), share.data());
    share->edSongTitle->setText(QStringLiteral("River"));
    share->edSongArtist->setText(QStringLiteral("Moon"));
    share->actCopyToClipboard->trigger();
    // Under the labels the form shows, in the user's language.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Title:River\nArtist:Moon"));
    QPointer<TfmShutDownNotify> shutDown = CreateShutDownNotify();
    EXPECT_EQ(CreateShutDownNotify(), shutDown.data());

    // From here on closing a dialog frees it, where before it only hid it.
    UltraGlobalRes()->SetExiting(true);
    search->ShowSearch();
    search->close();
    locate->show();
    locate->close();
    share->show();
    share->close();
    shutDown->show();
    // Ended through reject, not close, so freeing has to work on that path too.
    shutDown->reject();
    // Qt holds back deferred deletions until control returns to an event loop. None is running
    // here, so they are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!search && !locate && !share && !shutDown);
    FreeUltraGlobalRes();
    EXPECT_NE(CreateSearchSong(), nullptr) << "a new one after the old was freed";
    // The second call returns the dialog made on the line above, so the delete frees that one and
    // leaves none behind.
    delete CreateSearchSong();
}

TEST(AboutBox, ShowsTheProgramItsVersionAndAHomePageThatOpens)
{
    ScopedAppHome home;
    CreateUltraGlobalRes();
    // The home page is the maker's server's, configured here.
    ASSERT_TRUE(home.writeLanguageGeneral("WebServerUrl=https://maker.example/kavo/\r\n"));
    CreateGlobalResource();
    SetProgramDisplayName(QStringLiteral("Rendo Player"));
    UrlCatcher catcher;
    {
        // The inner block destroys the box before the resources it draws on are freed below.
        TfmAbout about;
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
        EXPECT_EQ(about.size(), QSize(TfmAbout::ClientWidth, TfmAbout::ClientHeight));
        QString name, version, url;
        answerWhenShown<TfmAbout>([&](TfmAbout *shown) {
            name = shown->lbProgramName->text();
            version = shown->lbVersion->text();
            url = shown->lbUrl->text();
            shown->btnOk->click();
        });
        about.Execute();
        EXPECT_EQ(name, QStringLiteral("Rendo Player"));
        EXPECT_EQ(version, TfmAbout::RunningVersionTitle());
        // The expected title comes from the same class, so a new version number needs no change
        // here; this check makes sure the title has its usual shape.
        EXPECT_TRUE(version.contains(QStringLiteral(" Build "))) << version.toStdString();
        EXPECT_EQ(url, GlobalResource()->Translate(QStringLiteral("ProductHomePage")));
        // Two empty strings would pass the comparison above, and an empty address opens nothing.
        ASSERT_FALSE(url.isEmpty());

        // A click on the address opens it.
        QTest::mouseClick(about.lbUrl, Qt::LeftButton);
        // An assertion, because the next line reads the first element.
        ASSERT_EQ(catcher.urls.size(), 1);
        EXPECT_EQ(catcher.urls[0], QUrl(url));
        QTest::mouseClick(about.lbUrl, Qt::RightButton);
        EXPECT_EQ(catcher.urls.size(), 1) << "only the left button opens";

        // An empty address shows nothing and opens nothing.
        about.Fill(QStringLiteral("Seekwell"), QString());
        QTest::mouseClick(about.lbUrl, Qt::LeftButton);
        EXPECT_EQ(catcher.urls.size(), 1);
        EXPECT_TRUE(about.lbUrl->text().isEmpty());

        // Another program's box: its name and the box's own address.
        about.Fill(QStringLiteral("Seekwell"), about.HomeUrl());
        EXPECT_EQ(about.lbProgramName->text(), QStringLiteral("Seekwell"));
        QTest::mouseClick(about.lbUrl, Qt::LeftButton);
        // The empty address filled in before has not changed HomeUrl: had it come back empty, this
        // click would have opened nothing and the count would still be 1.
        ASSERT_EQ(catcher.urls.size(), 2);
        EXPECT_EQ(catcher.urls[1], QUrl(about.HomeUrl()));
    }
    FreeGlobalResource();
    FreeUltraGlobalRes();
    SetProgramDisplayName(QString());
}
