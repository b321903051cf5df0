/*
 * Exercises TPowerMem blocks, both named mappings and heap memory, and the PatchCodeBytes call. A
 * caller sets Size, Name and Mapped first, then calls Allocate or OpenExisting, and reads the
 * outcome from Memory(), which is null after a refusal. The sharing test holds one name through
 * several objects and a forked child, then lets the holders go to see when the name disappears.
 * The last test rewrites a function of its own process and puts the old bytes back.
 */
#include "foundation/PowerMem.h"

#include <QCoreApplication>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The random part keeps two test runs at the same time from meeting in one block, since names are
// shared between processes.
QString uniqueName()
{
    return QStringLiteral("PowerMemTest ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(PowerMemTest, TwoHoldersOfOneNameShareTheirWrites)
{
    const QString name = uniqueName();
    TPowerMem first;
    first.Size = 4096;
    first.Name = name;
    first.Allocate();
    ASSERT_NE(first.Memory(), nullptr);
    EXPECT_FALSE(first.OpenedExisting());
    EXPECT_EQ(static_cast<char *>(first.Memory())[4095], '\0'); // a new mapping is zeroed

    TPowerMem second;
    second.Name = name;
    second.OpenExisting();
    ASSERT_NE(second.Memory(), nullptr);
    EXPECT_TRUE(second.OpenedExisting());
    // The opener sets no size; it learns the 4096 from the existing block.
    EXPECT_EQ(second.Size, 4096);
    EXPECT_NE(second.Memory(), first.Memory());

    std::strcpy(static_cast<char *>(first.Memory()), "from the first");
    EXPECT_STREQ(static_cast<char *>(second.Memory()), "from the first");

    // Another process writes through the same name.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports by exit code only, because a failed expectation in its copy of the process
    // would not reach the parent's results.
    if (child == 0) {
        TPowerMem other;
        other.Name = name;
        other.OpenExisting();
        if (other.Memory())
            std::strcpy(static_cast<char *>(other.Memory()) + 100, "from a child");
        const int code = other.Memory() ? 0 : 1;
        other.Release(); // _exit runs no destructors
        // Leaving this way skips the exit handlers and stdio buffers copied from the parent, which
        // would otherwise run or be written twice.
        _exit(code);
    }
    int status = 0;
    // Waiting first puts the child's write before the read below. Its offset of 100 lies past the
    // 15 bytes of "from the first", so both texts stay whole.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_STREQ(static_cast<char *>(first.Memory()) + 100, "from a child");

    // Allocating under a name in use shares it too.
    TPowerMem third;
    third.Size = 100;
    third.Name = name;
    third.Allocate();
    // A request for 100 bytes fits into the 4096 already there, while the 8192 below do not, so
    // that block stays null.
    ASSERT_NE(third.Memory(), nullptr);
    EXPECT_STREQ(static_cast<char *>(third.Memory()), "from the first");
    TPowerMem tooLarge;
    tooLarge.Size = 8192;
    tooLarge.Name = name;
    tooLarge.Allocate();
    EXPECT_EQ(tooLarge.Memory(), nullptr);

    // The name lives while anyone holds it and goes with the last holder.
    first.Release();
    third.Release();
    EXPECT_STREQ(static_cast<char *>(second.Memory()), "from the first");
    second.CloseExisting();
    EXPECT_EQ(second.Memory(), nullptr);
    TPowerMem late;
    late.Name = name;
    late.OpenExisting();
    EXPECT_EQ(late.Memory(), nullptr);
}

TEST(PowerMemTest, MissingNamesAndEmptySizesLeaveTheBlockEmpty)
{
    TPowerMem missing;
    missing.Name = uniqueName();
    missing.OpenExisting();
    EXPECT_EQ(missing.Memory(), nullptr);
    EXPECT_FALSE(missing.OpenedExisting());

    TPowerMem unnamedOpen;
    unnamedOpen.OpenExisting();
    EXPECT_EQ(unnamedOpen.Memory(), nullptr);

    for (qint32 size : {0, -5}) {
        for (bool mapped : {true, false}) {
            TPowerMem block;
            block.Size = size;
            block.Mapped = mapped;
            block.Allocate();
            EXPECT_EQ(block.Memory(), nullptr) << size << mapped;
        }
    }

    // Names that look like paths stay names.
    TPowerMem odd;
    odd.Size = 16;
    odd.Name = QStringLiteral("../../etc/") + uniqueName();
    odd.Allocate();
    ASSERT_NE(odd.Memory(), nullptr);
    TPowerMem same;
    same.Name = odd.Name;
    same.OpenExisting();
    EXPECT_NE(same.Memory(), nullptr);
}

TEST(PowerMemTest, HeapAndUnnamedBlocksAreUsable)
{
    TPowerMem heap;
    heap.Mapped = false;
    heap.Size = 1000;
    heap.Allocate();
    ASSERT_NE(heap.Memory(), nullptr);
    std::memset(heap.Memory(), 7, 1000);
    heap.OpenExisting(); // only for mappings: keeps the heap block
    EXPECT_NE(heap.Memory(), nullptr);
    heap.Release();
    EXPECT_EQ(heap.Memory(), nullptr);

    TPowerMem unnamed;
    unnamed.Size = 1000;
    unnamed.Allocate();
    ASSERT_NE(unnamed.Memory(), nullptr);
    std::memset(unnamed.Memory(), 7, 1000);
}

// Two functions with the same code; one gets the other's bytes written over it.
__attribute__((noinline, noipa)) int patchTarget(int x)
{
    return x * 3 + 1;
}

TEST(PowerMemTest, PatchCodeBytesWritesOverRunningCode)
{
    // mov eax, 42; ret
    const unsigned char code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
    unsigned char saved[sizeof code];
    auto *target = reinterpret_cast<unsigned char *>(&patchTarget);
    // These six bytes are needed to undo the patch, so they are taken before the first write.
    std::memcpy(saved, target, sizeof saved);
    // The volatile pointer is read afresh for each call, so the compiler cannot settle on 7 in
    // advance.
    int (*volatile call)(int) = &patchTarget;
    EXPECT_EQ(call(2), 7);
    ASSERT_TRUE(PatchCodeBytes(target, code, sizeof code));
    EXPECT_EQ(call(2), 42);
    ASSERT_TRUE(PatchCodeBytes(target, saved, sizeof saved));
    EXPECT_EQ(call(2), 7);

    EXPECT_FALSE(PatchCodeBytes(target, code, 0));
    EXPECT_FALSE(PatchCodeBytes(nullptr, code, sizeof code));
    EXPECT_EQ(call(2), 7);
}

} // namespace
