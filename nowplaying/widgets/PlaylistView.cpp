/*
 * Shows a playlist model in a tree view and adds cell hints, a hand cursor and a line of text for
 * an empty list. Viewport events arrive at viewportEvent, which hands the mouse position to
 * UpdateCursor or looks up its cell for CellHint; both ask FModel about the entry in that row.
 * FModel is set by SetPlaylistModel, and while it is null no cell gets the hand or a cut-text
 * hint.
 */
#include "nowplaying/widgets/PlaylistView.h"

#include "nowplaying/widgets/PlaylistTreeModel.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

TMdrPlaylistView::TMdrPlaylistView(QWidget *parent)
    : QTreeView(parent)
{
    // Moves with no button pressed must reach viewportEvent, or the cursor would not follow the
    // pointer.
    setMouseTracking(true);
}

void TMdrPlaylistView::SetPlaylistModel(TMdrPlaylistTreeModel *model)
{
    FModel = model;
    setModel(model);
}

bool TMdrPlaylistView::IsTextCut(const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    const QRect area = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    const QStyle *style = this->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, this) + 1;
    // The margin comes off both sides: in an area of 100 pixels with a margin of 3 the limit is
    // 94, so a text of 94 pixels fits and one of 95 is cut.
    return fontMetrics().horizontalAdvance(text) > area.width() - 2 * margin;
}

QString TMdrPlaylistView::CellHint(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    const QVariant own = index.data(Qt::ToolTipRole);
    if (own.isValid())
        return own.toString();
    const TMdrSimplePlaylistItem *entry = FModel ? FModel->EntryAt(index.row()) : nullptr;
    // A non-null HintText, even an empty one, rules out the cut-text hint.
    if (!entry || !FModel->HintText(*entry, TMdrPlaylistTreeModel::TColumn(index.column())).isNull())
        return {};
    return IsTextCut(index) ? index.data(Qt::DisplayRole).toString() : QString();
}

bool TMdrPlaylistView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString hint = CellHint(indexAt(help->pos()));
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, viewport(), visualRect(indexAt(help->pos())));
        // The event ends here, so the base class does not go on to show a tip of its own.
        return true;
    }
    case QEvent::MouseMove: UpdateCursor(static_cast<QMouseEvent *>(event)->position().toPoint()); break;
    case QEvent::Leave: viewport()->unsetCursor(); break;
    default: break;
    }
    return QTreeView::viewportEvent(event);
}

void TMdrPlaylistView::SetEmptyText(const QString &text)
{
    FEmptyText = text;
    viewport()->update();
}

void TMdrPlaylistView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    // A view without a model counts as empty too.
    if (FEmptyText.isEmpty() || (model() && model()->rowCount() > 0))
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, FEmptyText);
}

void TMdrPlaylistView::UpdateCursor(const QPoint &position)
{
    const QModelIndex index = indexAt(position);
    const TMdrSimplePlaylistItem *entry = FModel && index.isValid() ? FModel->EntryAt(index.row()) : nullptr;
    if (entry && FModel->IsHandCell(*entry, TMdrPlaylistTreeModel::TColumn(index.column())))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}
