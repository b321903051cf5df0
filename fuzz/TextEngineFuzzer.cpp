// The key/value dictionary: a file opened in every load mode, or in its text
// form, looked up, changed and saved.
#include "FuzzSupport.h"

#include "foundation/TextEngine.h"

namespace {

void walk(TTextEngine &engine)
{
    const int count = engine.Count();
    QByteArray key, value;
    char small[8];
    for (int i = 0; i < count && i < 4096; ++i) {
        if (engine.GetKeyValue(i, key, value))
            engine.FindValue(key, &value);
        engine.GetKey(i, small, sizeof small);
    }
    for (int bucket = -1; bucket < 258; bucket += 37)
        engine.FastIndex(bucket);
    engine.FindValue("A");
    engine.FindValue("zz", small, sizeof small);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    const int mode = input.choice % 5; // 0: the text form, else a load mode
    const QString path = fuzz::writeInput(input.rest, mode == 0 ? "words.txt" : "words.dat");
    TTextEngine engine;
    if (!engine.Open(path, mode))
        return 0;
    walk(engine);
    if (input.choice & 0x80) {
        engine.SetValue("Key", "Value");
        engine.DeleteKey("A");
        if (engine.Count() > 0) {
            QByteArray key;
            if (engine.GetKey(0, key))
                engine.ReplaceValue(0, key, "v");
        }
        if (engine.Save()) {
            engine.Close();
            if (engine.Open(path, 4))
                walk(engine);
        }
    }
    return 0;
}
