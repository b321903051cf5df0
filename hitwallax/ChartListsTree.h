#pragma once

#include <QTreeWidget>

class TMdrBatchDownEnginesManager;

// A read-only tree of the manager's chart lists with their songs, and the
// specials: what the chart browser shows until its own window exists.
class TChartListsTree : public QTreeWidget
{
public:
    explicit TChartListsTree(TMdrBatchDownEnginesManager *Manager, QWidget *Parent = nullptr);

    // Shows the lists and specials as the manager holds them now.
    void Rebuild();
    // Shows a notice of the running refresh in the window's title.
    void ShowNotice(const QString &Text);

private:
    TMdrBatchDownEnginesManager *FManager;
};
