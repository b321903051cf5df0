#pragma once

#include <QTreeView>

class TMdrPlaylistTreeModel;

// The now-playing list: a cell too narrow for its text hints the whole
// text, and the cells clicked like links show a pointing hand.
class TMdrPlaylistView : public QTreeView
{
    Q_OBJECT

public:
    explicit TMdrPlaylistView(QWidget *parent = nullptr);

    void SetPlaylistModel(TMdrPlaylistTreeModel *model);

    // The hint of a cell: the model's own, else the text when the cell cuts
    // it in the view's font; empty for none.
    QString CellHint(const QModelIndex &index) const;
    // Whether the text of a cell is wider than its text area.
    bool IsTextCut(const QModelIndex &index) const;

    // The line an empty list shows in its middle: what fills it.
    QString EmptyText() const { return FEmptyText; }
    void SetEmptyText(const QString &text);

protected:
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void UpdateCursor(const QPoint &position);

    TMdrPlaylistTreeModel *FModel = nullptr;
    QString FEmptyText;
};
