// The chart browser's files: the cache of its lists (even choice) and a
// special's keyword file (odd choice). What is read whole is walked, written
// and read again, which must succeed.
#include "FuzzSupport.h"

#include "foundation/UltraStream.h"
#include "hitwallax/BatchDownEnginesManager.h"

#include <cstdlib>

namespace {

qsizetype walk(const TMdrBatchDownEngineSongObject &songs)
{
    qsizetype total = 0;
    for (int i = 0; i < songs.Count(); ++i)
        total += songs.GetItem(i)->Keyword.size() + songs.GetItem(i)->Title.size();
    return total + songs.IndexOfKeyword(QStringLiteral("rain"));
}

// Goes down from engines to their song lists and uses the overload above for the songs of each
// list.
qsizetype walk(const TMdrBatchDownEngineItem &engines)
{
    qsizetype total = 0;
    for (int i = 0; i < engines.Count(); ++i) {
        const TMdrBatchDownEngineSongList *lists = engines.GetItem(i)->SongListItems();
        for (int j = 0; j < lists->Count(); ++j)
            total += walk(*lists->GetItem(j)->SongItems()) + lists->GetItem(j)->UpdateUrl.size();
    }
    return total;
}

// With manager set, only engines is written and it must not be null; otherwise only object is
// written and engines is ignored.
QByteArray written(const TUltraComponent &object, bool manager, const TMdrBatchDownEngineItem *engines)
{
    QByteArray bytes;
    TUltraStream stream;
    if (!stream.OpenWriteBuffer(&bytes))
        return {};
    if (manager) {
        // The number, the engines and one default engine object follow the order in which
        // ReadRecord has to take them back.
        stream.WriteInteger(1);
        engines->SaveToStream(stream);
        TMdrBatchDownEngineObject().SaveToStream(stream);
    } else {
        object.SaveToStream(stream);
    }
    stream.Close();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    TUltraStream stream;
    if (!stream.OpenReadBuffer(input.rest))
        return 0;
    // The parity of the choice value selects the format; input.rest alone is the file content.
    if (input.choice % 2 == 0) {
        const auto engines = TMdrBatchDownEnginesManager::ReadRecord(stream);
        // Bytes left over count as not read whole, so such input ends here and never reaches the
        // round trip.
        if (!engines || stream.BytesLeft() != 0)
            return 0;
        walk(*engines);
        TUltraStream again;
        // From here a failure lies in the program's own output, not in the input, so it aborts,
        // which the fuzzer records as a crash.
        if (!again.OpenReadBuffer(written(*engines, true, engines.get()))
            || !TMdrBatchDownEnginesManager::ReadRecord(again))
            std::abort(); // what was written cannot be read
        return 0;
    }
    auto keywords = TMdrBatchDownEngineSongObject::NewCollection();
    keywords->LoadFromStream(stream);
    if (stream.Failed() || stream.BytesLeft() != 0)
        return 0;
    walk(*keywords);
    auto copy = TMdrBatchDownEngineSongObject::NewCollection();
    TUltraStream again;
    if (!again.OpenReadBuffer(written(*keywords, false, nullptr)))
        return 0;
    copy->LoadFromStream(again);
    // The copy is compared by its number of entries, not by their texts.
    if (again.Failed() || copy->Count() != keywords->Count())
        std::abort();
    return 0;
}
