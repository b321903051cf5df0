#pragma once

class QSplitter;

// The catalogue, the splitter's first pane, as wide as its names need:
// taken from the pane beside it. What the user made of it stays unless the
// names need more.
void WidenCatalogPane(QSplitter &splitter, int needed);
