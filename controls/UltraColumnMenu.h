#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

class QAction;
class QStyleOptionMenuItem;

// A popup menu whose entries stand in columns that its owner breaks (a
// QMenu breaks into columns only where the screen ends). The entries are
// the widget's actions, drawn as the style draws menu items. It pops up at
// a point, moved only as far as it must to lie on the screen, and closes
// when an entry is chosen (which then triggers), on Esc or on a click
// outside.
class TUltraColumnMenu : public QWidget
{
    Q_OBJECT

public:
    explicit TUltraColumnMenu(QWidget *parent = nullptr);
    ~TUltraColumnMenu() override;

    // A new entry at the end; newColumn: it heads a column of its own.
    QAction *AddEntry(const QString &text, bool newColumn = false);
    // Removes and frees every entry.
    void Clear();
    int EntryCount() const { return int(FEntries.size()); }
    int ColumnCount() const;
    // The height of one entry, as the style makes a menu item of text.
    int EntryHeight() const;
    // Where an entry lies in the menu; empty out of range.
    QRect EntryRect(int index) const;
    // The entry under the pointer or chosen by the keys; -1 for none.
    int CurrentEntry() const { return FCurrent; }

    // Shows the menu with its top-left corner at global point at, or as near
    // as the screen allows.
    void Popup(const QPoint &at);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct TEntry
    {
        QAction *Action;
        bool NewColumn;
    };

    void InitOption(QStyleOptionMenuItem &option, const QString &text) const;
    void Relayout();
    int EntryAt(const QPoint &point) const;
    void SetCurrent(int index);
    void Choose(int index);
    int Frame() const;

    QList<TEntry> FEntries;
    QList<QRect> FRects;
    QSize FSize;
    int FCurrent = -1;
};
