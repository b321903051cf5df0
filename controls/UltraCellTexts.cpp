/*
 * Draws cell texts cut to a width with an ellipsis, and remembers both the shortened text and its
 * laid-out line so that repainting a cell skips that work. Shorten looks an entry up or builds it,
 * and Draw paints it into a cell. Simple one-line texts are drawn from a stored QTextLayout, set
 * up to match drawText; the rest goes through drawText itself. The cache is bounded and owns its
 * entries, so a reference from Shorten should be used before the next call to Shorten, which may
 * evict it.
 */
#include "controls/UltraCellTexts.h"

#include "controls/UltraGraphicUtils.h"

#include <QCache>
#include <QHashFunctions>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

namespace {

// Everything the shortened line depends on. The resolution belongs here because a font sized in
// points has different pixel widths on different devices.
struct TKey
{
    QString Text;
    QFont Font;
    int Width;
    int Dpi;
    Qt::LayoutDirection Direction;

    bool operator==(const TKey &other) const
    {
        return Width == other.Width && Dpi == other.Dpi && Direction == other.Direction && Text == other.Text
               && Font == other.Font;
    }
};

size_t qHash(const TKey &key, size_t seed = 0)
{
    // Covers the same five fields as operator==, so equal keys hash alike. A field added to one
    // must be considered in the other.
    return qHashMulti(seed, key.Text, key.Width, key.Dpi, int(key.Direction), key.Font);
}

// Characters drawText rewrites before it lays a text out.
bool RewrittenByDrawText(const QString &text)
{
    for (const QChar c : text)
        if (c == u'\r' || c == u'\n' || c == u'\t' || c.unicode() == 0x9c)
            return true;
    return false;
}

} // namespace

struct TUltraCellTexts::TEntry
{
    QString Shown;
    // The one line drawText would lay out; null when drawText draws.
    std::unique_ptr<QTextLayout> Layout;
    // The line's ascent and descent, as drawText centres it by.
    qreal LineHeight = 0;
    // Where the line starts in its cell: a right-to-left painter's drawText
    // takes the left alignment for a right one.
    bool AtRight = false;
    qreal Advance = 0;
};

struct TUltraCellTexts::TStore
{
    QCache<TKey, TEntry> Entries{Capacity};
};

TUltraCellTexts::TUltraCellTexts()
    : FStore(std::make_unique<TStore>())
{}

TUltraCellTexts::~TUltraCellTexts() = default;

std::shared_ptr<TUltraCellTexts> TUltraCellTexts::Shared()
{
    // Each thread has its own cache, so no locking is needed. The weak pointer lets the cache go
    // with its last user, and the next call then makes a new one.
    thread_local std::weak_ptr<TUltraCellTexts> shared;
    std::shared_ptr<TUltraCellTexts> texts = shared.lock();
    if (!texts) {
        texts = std::make_shared<TUltraCellTexts>();
        shared = texts;
    }
    return texts;
}

const TUltraCellTexts::TEntry &TUltraCellTexts::Shorten(QPainter &painter, const QString &text, int width)
{
    const QPaintDevice *device = painter.device();
    TKey key{text, painter.font(), width, device ? device->logicalDpiY() : 0, painter.layoutDirection()};
    if (const TEntry *found = FStore->Entries.object(key))
        return *found;
    auto *entry = new TEntry;
    // A width of zero or less gives an empty text, which is cached too and which Draw skips.
    entry->Shown = width > 0 ? TUltraGraphicUtils::EllipsisText(painter.fontMetrics(), width, 0, text) : QString();
    if (!entry->Shown.isEmpty() && !RewrittenByDrawText(entry->Shown)) {
        // Laid out as drawText lays out a line that does not wrap.
        auto layout = std::make_unique<QTextLayout>(entry->Shown, key.Font);
        QTextOption option;
        option.setTextDirection(key.Direction);
        option.setAlignment(Qt::AlignLeft);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        // Even at this huge line width a separator character inside the text can force a break. A
        // second valid line means the layout is dropped and drawText takes over.
        const bool oneLine = line.isValid() && !layout->createLine().isValid();
        layout->endLayout();
        if (oneLine) {
            entry->LineHeight = line.ascent() + line.descent();
            entry->AtRight = key.Direction == Qt::RightToLeft;
            entry->Advance = line.horizontalAdvance();
            entry->Layout = std::move(layout);
        }
    }
    // The cache takes ownership of the entry here. Capacity must be at least 1, since QCache
    // deletes an object at once when its cost exceeds the limit.
    FStore->Entries.insert(std::move(key), entry);
    return *entry;
}

const QString &TUltraCellTexts::Shown(const TEntry &entry)
{
    return entry.Shown;
}

void TUltraCellTexts::Draw(QPainter &painter, const TEntry &entry, const QRect &cell, TPlacement placement)
{
    if (entry.Shown.isEmpty() || cell.isEmpty())
        return;
    painter.save();
    // Replaces the clip the caller had set, until restore() brings it back.
    painter.setClipRect(cell);
    if (entry.Layout) {
        const qreal top = placement == TPlacement::Centred ? (cell.height() - entry.LineHeight) / 2 : 0;
        const qreal left = entry.AtRight ? cell.width() - entry.Advance : 0;
        entry.Layout->lineAt(0).draw(&painter, QPointF(cell.x() + left, cell.y() + top));
    } else {
        const int flags =
            Qt::AlignLeft | (placement == TPlacement::Centred ? Qt::AlignVCenter | Qt::TextSingleLine : Qt::AlignTop);
        painter.drawText(cell, flags, entry.Shown);
    }
    painter.restore();
}

int TUltraCellTexts::Count() const
{
    return int(FStore->Entries.size());
}
