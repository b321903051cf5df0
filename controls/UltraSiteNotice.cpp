/*
 * Builds the notice from the language text and the command's caption, then hands it to the prompt,
 * the tray balloon or both.
 */
#include "controls/UltraSiteNotice.h"

#include "controls/GlobalResource.h"
#include "foundation/UltraTextFormat.h"

#include <QRegularExpression>
#include <QWidget>

QString TUltraSiteNotice::Text(const QString &command)
{
    // "(&R)" goes whole, a single "&" alone; "A&&B" keeps one of its two.
    static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)|&(?=[^&])"));
    QString name = command;
    name.remove(accelerator);
    const TfmGlobalResource *resource = GlobalResource();
    const QString format = resource ? resource->slMain.GetText(QStringLiteral("Prompt_SiteNotConfigured")) : QString();
    return TUltraTextFormat::Format(format, {name});
}

void TUltraSiteNotice::Show(const QString &command, const QWidget *window, const QString &title,
                            const TPromptEvent &prompt)
{
    const QString text = Text(command);
    if (prompt)
        prompt(text);
    // A hidden window gets the balloon as well as the prompt.
    if (!prompt || !window || !window->isVisible())
        if (TfmGlobalResource *resource = GlobalResource())
            resource->ShowTrayBalloon(title, text, 10, 1);
}
