#pragma once

#include <QRect>

// A rectangle by its four edges. The kit reads these numbers in two ways, and
// every conversion and test below names the way it means:
//
//   inclusive  Right and Bottom are the last column and row inside. The item
//              model's rows and the client area use it (as QRect::right()).
//   exclusive  Right and Bottom are the first column and row outside. Areas
//              handed to fills, text and pictures use it (as Windows did).
//
// (0, 0, 9, 9) is 10 x 10 pixels read inclusively and 9 x 9 read
// exclusively. There is no implicit conversion from or to QRect, so a hit
// test cannot change its edge by accident.
struct TUltraRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr bool operator==(const TUltraRect &) const = default;

    // Right = left + width - 1, Bottom = top + height - 1.
    static constexpr TUltraRect InclusiveFromSize(int left, int top, int width, int height)
    {
        return {left, top, left + width - 1, top + height - 1};
    }
    // Right = left + width, Bottom = top + height.
    static constexpr TUltraRect ExclusiveFromSize(int left, int top, int width, int height)
    {
        return {left, top, left + width, top + height};
    }
    // The same pixels as r: an inclusive or an exclusive rectangle.
    static TUltraRect InclusiveFromQRect(const QRect &r) { return {r.left(), r.top(), r.right(), r.bottom()}; }
    static TUltraRect ExclusiveFromQRect(const QRect &r)
    {
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }

    constexpr int InclusiveWidth() const { return Right - Left + 1; }
    constexpr int InclusiveHeight() const { return Bottom - Top + 1; }
    constexpr int ExclusiveWidth() const { return Right - Left; }
    constexpr int ExclusiveHeight() const { return Bottom - Top; }

    constexpr bool ContainsInclusive(int x, int y) const
    {
        return x >= Left && x <= Right && y >= Top && y <= Bottom;
    }
    constexpr bool ContainsExclusive(int x, int y) const
    {
        return x >= Left && x < Right && y >= Top && y < Bottom;
    }
    constexpr bool IsEmptyInclusive() const { return Right < Left || Bottom < Top; }
    constexpr bool IsEmptyExclusive() const { return Right <= Left || Bottom <= Top; }

    // The pixels this rectangle covers, read one way or the other.
    QRect ToQRectInclusive() const { return QRect(QPoint(Left, Top), QPoint(Right, Bottom)); }
    QRect ToQRectExclusive() const { return QRect(Left, Top, Right - Left, Bottom - Top); }

    // Helpers that read the edges only, the same under both readings.

    // Right is not left of Left and Bottom is not above Top.
    constexpr bool IsValid() const { return Right >= Left && Bottom >= Top; }
    constexpr bool IsZero() const { return Left == 0 && Top == 0 && Right == 0 && Bottom == 0; }
    constexpr void Clear() { *this = TUltraRect(); }
    // Left/Right and Top/Bottom swapped where they are reversed.
    constexpr TUltraRect Normalized() const
    {
        return {Left < Right ? Left : Right, Top < Bottom ? Top : Bottom, Left < Right ? Right : Left,
                Top < Bottom ? Bottom : Top};
    }
    constexpr TUltraRect Translated(int dx, int dy) const
    {
        return {Left + dx, Top + dy, Right + dx, Bottom + dy};
    }
    // The larger Left and Top, the smaller Right and Bottom; all zero when
    // that is not valid. Rectangles that only touch give a valid result of
    // width 0, which is empty read exclusively.
    static constexpr TUltraRect Intersect(const TUltraRect &a, const TUltraRect &b)
    {
        const TUltraRect r{a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top,
                           a.Right < b.Right ? a.Right : b.Right, a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
        return r.IsValid() ? r : TUltraRect();
    }
};
