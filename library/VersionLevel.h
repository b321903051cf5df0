#pragma once

#include "foundation/UltraStream.h"

// A class level whose record is its version alone (1, no fields), followed
// by the record of Base.
template <typename Base> class TMdrVersionLevel : public Base
{
public:
    using Base::Base;

    void LoadFromStream(TUltraStream &stream) override
    {
        stream.ReadInteger(); // version 1 has no fields of its own
        Base::LoadFromStream(stream);
    }
    void SaveToStream(TUltraStream &stream) const override
    {
        stream.WriteInteger(1);
        Base::SaveToStream(stream);
    }
};
