#pragma once

#include <QtGlobal>

// number * numerator / denominator with a 64-bit product, rounded to the
// nearest integer, halves away from zero: MulDiv(1, 1, 2) is 1, MulDiv(-1, 1,
// 2) is -1. Layouts and gradients of the kit divide their ranges this way so
// that bands and rows meet without gaps. -1 when denominator is 0 or the
// result leaves the 32-bit range, as the drawing code it replaces expects;
// callers that can pass 0 check it themselves.
constexpr qint32 MulDiv(qint32 number, qint32 numerator, qint32 denominator)
{
    if (denominator == 0)
        return -1;
    qint64 product = qint64(number) * numerator;
    qint64 divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    const qint64 half = divisor / 2;
    const qint64 result = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
    if (result > 2147483647LL || result < -2147483647LL)
        return -1;
    return static_cast<qint32>(result);
}
