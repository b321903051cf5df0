#pragma once

#include <QAbstractTableModel>

namespace melvane {

class TSongEditor;

// The editor's rows as a table: a sort keeps the selected songs selected.
class TSongListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TSongListModel(TSongEditor &editor, QObject *parent = nullptr);

    // The editor's rows changed wholesale.
    void Reload();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    TSongEditor &FEditor;
};

} // namespace melvane
