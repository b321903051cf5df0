// A command whose web site is not configured says so in one text, in either
// language, in the window's prompt line and, while the window is hidden or
// has none, in a tray balloon.

#include "controls/UltraSiteNotice.h"

#include "ScopedAppHome.h"
#include "controls/GlobalResource.h"
#include "foundation/UltraGlobalRes.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Sets up the two global resources for each test and records every tray balloon instead of showing
// it, so the tests can compare plain strings.
class SiteNotice : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateUltraGlobalRes();
        // Each balloon becomes one "title|text" string. The handler keeps a pointer to the
        // fixture, so the global resource has to be freed in TearDown, before the fixture's
        // members go.
        CreateGlobalResource()->OnShowTrayBalloon = [this](const QString &title, const QString &text, int, int) {
            balloons << title + "|" + text;
        };
    }
    void TearDown() override
    {
        // Freed in the reverse order of their creation in SetUp.
        FreeGlobalResource();
        FreeUltraGlobalRes();
    }

    // As a member it is in place before SetUp runs and lasts until after TearDown, so it covers
    // the whole life of the global resources.
    testing_support::ScopedAppHome home;
    QStringList balloons;
};

TEST_F(SiteNotice, NamesTheCommandWithoutItsAccelerator)
{
    // A single "&" is dropped, "&&" stands for one real "&", and an accelerator in brackets goes
    // together with its brackets.
    const struct
    {
        int language;
        QString command;
        QString text;
    } cases[] = {
        {1, "Ring", "No web site is configured for \"Ring\"."},
        {1, "&Ring", "No web site is configured for \"Ring\"."},
        {1, "Online &Help", "No web site is configured for \"Online Help\"."},
        {1, "R&&B", "No web site is configured for \"R&B\"."},
        {2, QString::fromUtf8("铃声(&R)"), QString::fromUtf8("没有为“铃声”配置网站。")},
        {2, QString::fromUtf8("铃声"), QString::fromUtf8("没有为“铃声”配置网站。")},
    };
    for (const auto &c : cases) {
        GlobalLangDispatcher()->SetActiveLanguage(c.language);
        EXPECT_EQ(TUltraSiteNotice::Text(c.command), c.text) << c.command.toStdString();
    }
    // Puts the language back to 1, the one the next test's English texts expect.
    GlobalLangDispatcher()->SetActiveLanguage(1);
}

TEST_F(SiteNotice, SaysItInThePromptAndInABalloonWhileTheWindowIsHidden)
{
    QWidget window;
    const QString said = "No web site is configured for \"Ring\".";
    // A hidden window gets the text in both places, because its prompt line cannot be seen. A
    // shown window gets a balloon only when it has no prompt line.
    const struct
    {
        const char *what;
        bool shown;
        bool withPrompt;
        QStringList prompts;
        QStringList balloons;
    } cases[] = {
        {"shown, with a prompt line", true, true, {said}, {}},
        {"hidden, with a prompt line", false, true, {said}, {"Player|" + said}},
        {"shown, without one", true, false, {}, {"Player|" + said}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window.setVisible(c.shown);
        balloons.clear();
        QStringList prompts;
        // Left empty when the case has no prompt line; an empty function is how the caller says
        // so.
        TUltraSiteNotice::TPromptEvent prompt;
        if (c.withPrompt)
            prompt = [&prompts](const QString &text) { prompts << text; };
        TUltraSiteNotice::Show("&Ring", &window, "Player", prompt);
        EXPECT_EQ(prompts, c.prompts);
        EXPECT_EQ(balloons, c.balloons);
    }
}

} // namespace
