/*
 * Widens a splitter's first pane to a needed width at the second pane's expense; it never narrows
 * the first.
 */
#include "shell/CatalogPane.h"

#include <QList>
#include <QSplitter>

#include <algorithm>

void WidenCatalogPane(QSplitter &splitter, int needed)
{
    QList<int> sizes = splitter.sizes();
    if (sizes.size() < 2 || sizes.at(0) >= needed)
        return;
    // Sizes 150 and 600 with 200 needed become 200 and 550.
    sizes[1] = std::max(0, sizes.at(1) - (needed - sizes.at(0)));
    sizes[0] = needed;
    splitter.setSizes(sizes);
}
