#pragma once

#include "foundation/UltraObjects.h"
#include "foundation/UltraStream.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace testing_support {

// The record bytes an object writes.
inline QByteArray saved(const TUltraComponent &object)
{
    QByteArray bytes;
    TUltraStream stream;
    EXPECT_TRUE(stream.OpenWriteBuffer(&bytes));
    object.SaveToStream(stream);
    EXPECT_TRUE(stream.Close());
    return bytes;
}

// Reads a record; true when it was read whole and nothing was left over.
inline bool loaded(TUltraComponent &object, const QByteArray &bytes)
{
    TUltraStream stream;
    EXPECT_TRUE(stream.OpenReadBuffer(bytes));
    object.LoadFromStream(stream);
    return !stream.Failed() && stream.BytesLeft() == 0;
}

} // namespace testing_support
