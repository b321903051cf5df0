#pragma once

#include <QHeaderView>
#include <QTreeView>

#include <gtest/gtest.h>

// Every column of a song list lies whole inside its list, which lies whole
// inside its window: none is cut off at the right or scrolled away.
inline ::testing::AssertionResult everyColumnWhole(const QTreeView &List)
{
    const QWidget *window = List.window();
    const QRect list(List.mapTo(window, QPoint(0, 0)), List.size());
    if (!window->rect().contains(list))
        return ::testing::AssertionFailure()
               << "the list ends at " << list.right() << ", the window at " << window->rect().right();
    const QHeaderView *header = List.header();
    const int shown = List.viewport()->width();
    for (int column = 0; column < header->count(); ++column) {
        const int left = header->sectionViewportPosition(column);
        const int right = left + header->sectionSize(column);
        if (header->isSectionHidden(column) || left < 0 || right > shown)
            return ::testing::AssertionFailure()
                   << "column " << column << " spans " << left << ".." << right << " of " << shown;
    }
    // A stretched last column fits by shrinking: it must keep a column's width.
    const int last = header->count() - 1;
    if (last >= 0 && header->stretchLastSection() && header->sectionSize(last) < header->defaultSectionSize())
        return ::testing::AssertionFailure() << "the last column is " << header->sectionSize(last) << " wide";
    return ::testing::AssertionSuccess();
}
