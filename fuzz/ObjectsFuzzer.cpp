// The object model: a record of one of the registered classes is loaded,
// saved, and the saved form loaded again.
#include "FuzzSupport.h"

#include "foundation/UltraObjects.h"
#include "foundation/UltraStream.h"
#include "media/CueFormat.h"
#include "media/SongData.h"
#include "media/SongLinkItems.h"

#include <memory>

namespace {

using Factory = TUltraLinkObject *(*)();

// Made through their constructors, which also keeps every class registered
// beside them linked in for the children a record names.
template <typename T> TUltraLinkObject *make()
{
    return new T(nullptr);
}

const Factory rootClasses[] = {
    make<TUltraLinkObject>,           make<TUltraLinkTextIndexItem>,    make<TUltraLinkModule>,
    make<TUltraItemObject>,           make<TMdrSongData>,               make<TMdrCueFormat>,
    make<TMdrCueTrackItem>,           make<TMdrOnlineSongMultiUrlItem>, make<TMdrOnlineSongLinkDataItem>,
    make<TMdrSongSearchSongLinksGroupItem>,
};

std::unique_ptr<TUltraLinkObject> load(Factory factory, const QByteArray &bytes)
{
    std::unique_ptr<TUltraLinkObject> object(factory());
    TUltraStream stream;
    stream.OpenReadBuffer(bytes);
    object->LoadFromStream(stream);
    stream.Close();
    return object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    const Factory factory = rootClasses[input.choice % std::size(rootClasses)];
    const auto object = load(factory, input.rest);
    QByteArray saved;
    TUltraStream out;
    out.OpenWriteBuffer(&saved);
    object->SaveToStream(out);
    out.Close();
    load(factory, saved);
    return 0;
}
