#pragma once

#include <QString>

#include <functional>

class QWidget;

// What a command whose web site is not configured tells the user, the same
// from every window: one text, in the window's prompt line and, while the
// window is hidden or has no prompt line, in a tray balloon.
class TUltraSiteNotice
{
public:
    using TPromptEvent = std::function<void(const QString &text)>;

    // The language's "Prompt_SiteNotConfigured" with the command's caption,
    // its accelerator taken out ("&Ring" and "铃声(&R)" give "Ring" and
    // "铃声").
    static QString Text(const QString &command);
    // Tells it for command: to prompt when given, and in a balloon titled
    // title while window is hidden (or when there is no prompt).
    static void Show(const QString &command, const QWidget *window, const QString &title,
                     const TPromptEvent &prompt = {});
};
