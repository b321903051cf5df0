/*
 * Patches machine code in the running process and hands out executable blocks for new code. A
 * patch first looks up the protection of each page it touches in a fresh reading of the process's
 * mappings, then opens the pages, copies, and puts back what it found. One mutex covers that whole
 * sequence. A new block is filled while writable and then loses write access, so its later
 * contents have to go through the patching path.
 */
#include "platform/CodeMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

struct Mapping
{
    std::uintptr_t begin;
    std::uintptr_t end;
    int protection;
};

// The mappings of this process with their protections, from /proc/self/maps.
std::vector<Mapping> readMappings()
{
    std::vector<Mapping> result;
    // /proc files report a size of 0, so they are read line by line to EOF.
    FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return result;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long begin = 0, end = 0;
        char perms[5] = {};
        // The %4s fills perms exactly, four characters and the terminator; a line without all
        // three fields is skipped.
        if (std::sscanf(line, "%llx-%llx %4s", &begin, &end, perms) != 3)
            continue;
        int prot = PROT_NONE;
        if (perms[0] == 'r')
            prot |= PROT_READ;
        if (perms[1] == 'w')
            prot |= PROT_WRITE;
        if (perms[2] == 'x')
            prot |= PROT_EXEC;
        result.push_back({static_cast<std::uintptr_t>(begin), static_cast<std::uintptr_t>(end), prot});
        // A line longer than the buffer (a long path) is skipped to its end.
        if (!std::strchr(line, '\n')) {
            int c;
            while ((c = std::fgetc(maps)) != EOF && c != '\n') {
            }
        }
    }
    std::fclose(maps);
    return result;
}

std::uintptr_t pageSize()
{
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Held from reading the protections to restoring them. Otherwise a second writer on the same page
// could record the temporary protection as the former one, or lose write access in the middle of
// its copy.
std::mutex &codeMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool writeCodeBytes(void *destination, const void *source, std::size_t count)
{
    if (!destination || !source || count == 0)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(destination);
    if (start + count < start)
        return false;
    // With 4096-byte pages, 4 bytes at 0x1ffe give first 0x1000 and last 0x2000, so both pages are
    // opened.
    const std::uintptr_t first = start & ~(pageSize() - 1);
    const std::uintptr_t last = (start + count - 1) & ~(pageSize() - 1);

    std::lock_guard lock(codeMutex());
    const std::vector<Mapping> mappings = readMappings();
    struct Page
    {
        std::uintptr_t address;
        int protection;
    };
    std::vector<Page> pages;
    // The end test sits before the increment, so a last page at the top of the address space
    // cannot wrap the loop.
    for (std::uintptr_t page = first;; page += pageSize()) {
        const Mapping *found = nullptr;
        for (const Mapping &m : mappings) {
            if (page >= m.begin && page < m.end) {
                found = &m;
                break;
            }
        }
        // No protection has been touched yet, so there is nothing to undo.
        if (!found)
            return false;
        pages.push_back({page, found->protection});
        if (page == last)
            break;
    }

    // The pages stay executable while written: they may hold code that runs
    // meanwhile, even this function.
    std::size_t changed = 0;
    for (; changed < pages.size(); ++changed) {
        if (mprotect(reinterpret_cast<void *>(pages[changed].address), pageSize(),
                     PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
            break;
    }
    const bool writable = changed == pages.size();
    if (writable) {
        std::memcpy(destination, source, count);
        __builtin___clear_cache(static_cast<char *>(destination), static_cast<char *>(destination) + count);
    }
    // Only the first changed pages were switched; if the third of three fails, the first two are
    // restored.
    for (std::size_t i = 0; i < changed; ++i)
        mprotect(reinterpret_cast<void *>(pages[i].address), pageSize(), pages[i].protection);
    return writable;
}

void *allocateCodeNear(const void *near, std::size_t size)
{
    if (size == 0)
        return nullptr;
    // Rounds up to whole pages: 5000 bytes become 8192 with 4096-byte pages.
    const std::uintptr_t length = (size + pageSize() - 1) & ~(pageSize() - 1);
    const auto target = reinterpret_cast<std::uintptr_t>(near) & ~(pageSize() - 1);
    constexpr std::uintptr_t kReach = std::uintptr_t(1) << 30;
    constexpr std::uintptr_t kStep = std::uintptr_t(1) << 20;

    auto tryAt = [&](std::uintptr_t address) -> void * {
        void *p = mmap(reinterpret_cast<void *>(address), length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        if (reinterpret_cast<std::uintptr_t>(p) != address) { // an old kernel took it as a hint
            munmap(p, length);
            return nullptr;
        }
        return p;
    };

    void *block = nullptr;
    if (near) {
        // Tries 1 MiB below, 1 MiB above, then 2 MiB and so on up to 1023 MiB, so the nearest free
        // spot on this grid wins.
        for (std::uintptr_t distance = kStep; distance < kReach && !block; distance += kStep) {
            // Keeps the subtraction from wrapping below zero.
            if (target > distance + pageSize())
                block = tryAt(target - distance);
            if (!block && target + distance + length > target)
                block = tryAt(target + distance);
        }
    }
    if (!block) {
        block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
    }
    // Must come before mprotect takes write access away.
    std::memset(block, 0xCC, length);
    if (mprotect(block, length, PROT_READ | PROT_EXEC) != 0) {
        munmap(block, length);
        return nullptr;
    }
    return block;
}

} // namespace platform
