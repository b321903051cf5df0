#pragma once

#include <QLabel>
#include <QPointer>

class QAction;

// A line over a library view that shows nothing, saying how to fill it. Its
// links "add" and "scan" run the commands that add songs and scan the
// computer, once the host gave them (its own, as its menu has them).
class TMdrEmptyViewHint : public QLabel
{
public:
    explicit TMdrEmptyViewHint(QWidget *panel);

    void SetCommands(QAction *addSongs, QAction *scanComputer);
    bool HasCommands() const { return FAddSongs && FScanComputer; }
    // A link to a command, by its text.
    QString AddSongsLink() const;
    QString ScanComputerLink() const;

    // Shows text at the top of the panel, or hides when it is empty or the
    // panel has no room for it.
    void ShowText(const QString &text);

private:
    QPointer<QAction> FAddSongs;
    QPointer<QAction> FScanComputer;
};
