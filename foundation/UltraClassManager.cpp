// The class registry: the object model's classes by name, so that a stream
// makes the children it names.
#include "foundation/UltraObjects.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>

// ---------------------------------------------------------------- registry

struct TUltraClassManager::Entry {
    QByteArray name;
    TUltraClassFactory factory;
};

struct TUltraClassManager::Data {
    mutable std::mutex lock;
    std::map<QByteArray, Entry> classes; // keyed by the upper-cased name
    std::atomic<quint64> generation{1};  // moves on with every change
};

namespace {

// The last names a thread looked up, latest first: the children of a list
// mostly share one class, and lists of lists take turns between a few, so
// loading asks the registry once per class.
struct TLastClassLookups {
    struct Entry {
        QString name;
        TUltraClassFactory factory = nullptr;
    };
    quint64 generation = 0;
    std::array<Entry, 4> entries;
    int used = 0;
};

thread_local TLastClassLookups lastClassLookups;

} // namespace

TUltraClassManager::Data &TUltraClassManager::data() const
{
    static Data d;
    return d;
}

TUltraClassManager &TUltraClassManager::Instance()
{
    static TUltraClassManager manager;
    return manager;
}

bool TUltraClassManager::RegisterClass(const char *className, TUltraClassFactory factory)
{
    if (!className || !*className || !factory)
        return false;
    Data &d = data();
    std::lock_guard<std::mutex> guard(d.lock);
    const bool added = d.classes.emplace(platform::upperAscii(className), Entry{className, factory}).second;
    if (added)
        ++d.generation;
    return added;
}

void TUltraClassManager::UnregisterClass(const char *className)
{
    Data &d = data();
    std::lock_guard<std::mutex> guard(d.lock);
    d.classes.erase(platform::upperAscii(className));
    ++d.generation;
}

TUltraClassFactory TUltraClassManager::FindClass(QStringView className) const
{
    Data &d = data();
    TLastClassLookups &last = lastClassLookups;
    const quint64 generation = d.generation.load();
    if (last.generation != generation) {
        last.used = 0;
        last.generation = generation;
    }
    auto &entries = last.entries;
    for (int i = 0; i < last.used; ++i)
        if (entries[size_t(i)].name == className) {
            std::rotate(entries.begin(), entries.begin() + i, entries.begin() + i + 1);
            return entries[0].factory;
        }
    TUltraClassFactory factory;
    {
        const QByteArray key = platform::upperAscii(platform::toAnsi(className));
        std::lock_guard<std::mutex> guard(d.lock);
        const auto it = d.classes.find(key);
        factory = it == d.classes.end() ? nullptr : it->second.factory;
    }
    // The oldest name makes room.
    last.used = std::min<int>(last.used + 1, int(entries.size()));
    std::rotate(entries.begin(), entries.begin() + last.used - 1, entries.begin() + last.used);
    entries[0] = {className.toString(), factory};
    return factory;
}

int TUltraClassManager::ClassCount() const
{
    Data &d = data();
    std::lock_guard<std::mutex> guard(d.lock);
    return static_cast<int>(d.classes.size());
}

bool RegisterUltraClass(const char *className, TUltraClassFactory factory)
{
    return TUltraClassManager::Instance().RegisterClass(className, factory);
}

TUltraClassFactory FindUltraClass(QStringView className)
{
    return TUltraClassManager::Instance().FindClass(className);
}
