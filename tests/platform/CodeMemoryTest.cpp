/*
 * Checks memory for machine code that is allocated near a given address, is not writable in place
 * and is filled through a separate write function. The kernel's own list of mappings tells which
 * protection a block really has, before and after each write. At the end the written code is run,
 * and bad destinations and a null source must be refused.
 */
#include "platform/CodeMemory.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The protection letters of the mapping holding address ("r-xp" ...).
QByteArray protectionOf(const void *address)
{
    // Read anew on each call, because the answer has to show the protection at that moment. An
    // address in no mapping gives an empty result.
    std::ifstream maps("/proc/self/maps");
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long begin = 0, end = 0;
        char perms[5] = {};
        // The end address is the first one past the mapping, so an address equal to it belongs to
        // the next.
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, perms) == 3 && a >= begin && a < end)
            return QByteArray(perms);
    }
    return {};
}

TEST(CodeMemoryTest, CodeBlocksAreExecutableNearTheirAnchorAndWritableOnlyThroughTheWriter)
{
    const void *anchor = reinterpret_cast<const void *>(&protectionOf);
    auto *block = static_cast<unsigned char *>(platform::allocateCodeNear(anchor, 100));
    ASSERT_NE(block, nullptr);
    const auto distance = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(block))
                          - static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(anchor));
    // A relative jump or call on x86-64 holds a signed 32-bit distance, so code further away than
    // 2 GiB could not be reached with one.
    EXPECT_LT(std::llabs(distance), std::int64_t(1) << 31);
    EXPECT_EQ(block[0], 0xCC);
    EXPECT_EQ(protectionOf(block), "r-xp");

    // mov eax, 5; ret
    const unsigned char code[] = {0xB8, 0x05, 0x00, 0x00, 0x00, 0xC3};
    // A write that crosses into the next page, then the code itself.
    const long page = sysconf(_SC_PAGESIZE);
    auto *pages = static_cast<unsigned char *>(platform::allocateCodeNear(anchor, std::size_t(page) * 2));
    ASSERT_NE(pages, nullptr);
    // Six bytes that start three before the page's end put three in each page. The writer has to
    // open both pages and close both again, which the two checks below confirm.
    ASSERT_TRUE(platform::writeCodeBytes(pages + page - 3, code, sizeof code));
    EXPECT_EQ(std::memcmp(pages + page - 3, code, sizeof code), 0);
    EXPECT_EQ(protectionOf(pages), "r-xp");
    EXPECT_EQ(protectionOf(pages + page), "r-xp");

    ASSERT_TRUE(platform::writeCodeBytes(block, code, sizeof code));
    EXPECT_EQ(protectionOf(block), "r-xp");
    // Works only on x86, whose instructions these bytes are; the result comes back in eax.
    auto *function = reinterpret_cast<int (*)()>(block);
    EXPECT_EQ(function(), 5);
}

TEST(CodeMemoryTest, UnmappedDestinationsAreRefused)
{
    const long page = sysconf(_SC_PAGESIZE);
    void *p = mmap(nullptr, std::size_t(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    // Mapping a page and releasing it gives an address that was valid a moment ago and has nothing
    // behind it now. A fixed address might be in use.
    ASSERT_EQ(munmap(p, std::size_t(page)), 0);
    const char byte = 1;
    EXPECT_FALSE(platform::writeCodeBytes(p, &byte, 1));
    EXPECT_FALSE(platform::writeCodeBytes(nullptr, &byte, 1));
    char target = 0;
    // Here the destination exists and it is the source that is null.
    EXPECT_FALSE(platform::writeCodeBytes(&target, nullptr, 1));
}

} // namespace
