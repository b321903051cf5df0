/*
 * Keeps a hidden rich-text label over a panel and shows it only when the text fits there; a
 * clicked link triggers one of two actions held weakly.
 */
#include "libraryui/EmptyViewHint.h"

#include <QAction>

namespace {

constexpr int Margin = 12;

QString link(const char *target, const QAction *command)
{
    // The & of a mnemonic is removed before escaping, else the & that starts each entity would go
    // too.
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(QLatin1String(target), command ? command->text().remove(u'&').toHtmlEscaped() : QString());
}

} // namespace

TMdrEmptyViewHint::TMdrEmptyViewHint(QWidget *panel)
    : QLabel(panel)
{
    setObjectName(QStringLiteral("lbEmptyHint"));
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    hide();
    connect(this, &QLabel::linkActivated, this, [this](const QString &target) {
        // Each target but "add" runs the scan; a destroyed action reads as null and is skipped.
        if (QAction *command = target == QLatin1String("add") ? FAddSongs.data() : FScanComputer.data())
            command->trigger();
    });
}

void TMdrEmptyViewHint::SetCommands(QAction *addSongs, QAction *scanComputer)
{
    FAddSongs = addSongs;
    FScanComputer = scanComputer;
}

QString TMdrEmptyViewHint::AddSongsLink() const
{
    return link("add", FAddSongs);
}

QString TMdrEmptyViewHint::ScanComputerLink() const
{
    return link("scan", FScanComputer);
}

void TMdrEmptyViewHint::ShowText(const QString &text)
{
    const QWidget *panel = parentWidget();
    const int width = panel ? panel->width() - 2 * Margin : 0;
    if (!text.isEmpty() && width > 0) {
        setText(text);
        const int height = heightForWidth(width);
        // A text 40 high needs a panel of at least 64, with 12 above and below.
        if (height > 0 && height + 2 * Margin <= panel->height()) {
            setGeometry(Margin, Margin, width, height);
            raise();
            show();
            return;
        }
    }
    hide();
}
