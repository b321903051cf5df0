#pragma once

#include "foundation/UltraObjects.h"
#include "platform/SmallObjectPool.h"

#include <algorithm>
#include <vector>

// The references that resolved to a song or an album. When the item goes,
// each reference forgets it; one that stands in a list (an album's songs,
// an artist's albums...) leaves that list, one that an entry holds keeps
// its id and finds nothing from then on.
template <typename Reference> class TMdrReferenceRegister
{
public:
    bool Add(Reference *reference)
    {
        if (!reference)
            return false;
        if (std::find(FReferences.begin(), FReferences.end(), reference) != FReferences.end())
            return true;
        if (FReferences.empty())
            FReferences.reserve(4); // an album, a genre, a playlist or two: one allocation
        FReferences.push_back(reference);
        return true;
    }

    bool Remove(Reference *reference)
    {
        const auto it = std::find(FReferences.begin(), FReferences.end(), reference);
        if (it == FReferences.end())
            return false;
        FReferences.erase(it);
        return true;
    }

    int Count() const { return int(FReferences.size()); }

    // Last registered first. A reference freed on the way unregisters
    // itself, so the register is read afresh each time.
    template <typename Forget> void DeleteAll(Forget forget)
    {
        while (!FReferences.empty()) {
            Reference *reference = FReferences.back();
            FReferences.pop_back();
            forget(reference);
            if (auto *list = dynamic_cast<TUltraLinkObject *>(reference->Parent())) {
                const int index = list->IndexOf(reference);
                if (index >= 0)
                    list->Delete(index);
            }
        }
    }

private:
    // One small array per song or album: cut from the items' pool.
    std::vector<Reference *, platform::SmallObjectAllocator<Reference *>> FReferences;
};
