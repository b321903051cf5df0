/*
 * These tests patch real x86-64 machine code in the running process and then call it. A hook
 * overwrites the start of a target function with a jump to a replacement, while a trampoline holds
 * the displaced instructions so that the original can still be called. InitHook prepares a record,
 * InstallHook writes the jump and RemoveHook restores the target. Other tests feed hand-assembled
 * bytes to the trampoline builder and the instruction decoder, covering code that can be moved and
 * code that must be refused.
 */
#include "server/GetCodeLenIO.h"
#include "server/HookCode.h"

#include "platform/CodeMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

// Targets of the test program: kept out of line and long enough for a jump.
extern "C" __attribute__((noinline, noipa)) int hook_test_mix(int a, int b)
{
    int x = a * 7 + b;
    x ^= a >> 3;
    x -= b * 13;
    x = x * 31 + (a ^ b);
    return x + (b << 2);
}

// A second target, so the far jump test patches a function that the near one never touched.
extern "C" __attribute__((noinline, noipa)) int hook_test_far(int a, int b)
{
    int x = a * 5 - b;
    x ^= b >> 1;
    x = x * 17 + (a | b);
    return x - (a << 3);
}

namespace {

// An unpatched copy of the target's arithmetic that gives the expected value while the hook is in
// place. Change both together.
int mixReference(int a, int b)
{
    int x = a * 7 + b;
    x ^= a >> 3;
    x -= b * 13;
    x = x * 31 + (a ^ b);
    return x + (b << 2);
}

int farReference(int a, int b)
{
    int x = a * 5 - b;
    x ^= b >> 1;
    x = x * 17 + (a | b);
    return x - (a << 3);
}

using IntFunction = int (*)(int, int);
// Global because the replacement is a plain function with no other way to reach its record.
THookRecord g_mixHook;

// Calls through the trampoline; calling hook_test_mix here would hit the jump again and recurse
// without end. The added 1000 shows that the replacement ran.
int replacementMix(int a, int b)
{
    return OriginalOf<IntFunction>(g_mixHook)(a, b) + 1000;
}

TEST(HookCodeTest, AHookedFunctionIsRedirectedAndItsTrampolineCallsTheOriginal)
{
    // Volatile makes the compiler load the pointer and make a real call each time, so the patched
    // bytes are what runs.
    volatile IntFunction call = &hook_test_mix;
    InitHook(g_mixHook, reinterpret_cast<void *>(&hook_test_mix), reinterpret_cast<void *>(&replacementMix),
             0, true);
    EXPECT_EQ(g_mixHook.JumpLength, 5); // the replacement is in reach
    EXPECT_EQ(g_mixHook.JumpBytes[0], 0xE9);
    ASSERT_NE(g_mixHook.Trampoline, nullptr);
    ASSERT_TRUE(InstallHook(g_mixHook));
    // A second install is refused, as is a second removal below.
    EXPECT_FALSE(InstallHook(g_mixHook));

    for (int a : {0, 3, -9, 12345}) {
        // For a = 3 the original gives 25, then -27, then -830 and finally -814, so the hooked
        // call returns 186.
        EXPECT_EQ(call(a, 4), mixReference(a, 4) + 1000);
        EXPECT_EQ(OriginalOf<IntFunction>(g_mixHook)(a, 4), mixReference(a, 4));
    }
    ASSERT_TRUE(RemoveHook(g_mixHook));
    EXPECT_FALSE(RemoveHook(g_mixHook));
    EXPECT_EQ(call(3, 4), mixReference(3, 4));
}

// Memory at least 4 GiB away from near, or null when none was found.
void *mapFarFrom(const void *near, std::size_t size)
{
    // Clearing the low 16 bits gives a page-aligned address, which a fixed mapping requires.
    const auto base = reinterpret_cast<std::uintptr_t>(near) & ~std::uintptr_t(0xFFFF);
    // A 32-bit relative jump reaches about 2 GiB either way, so every distance tried here is out
    // of its range.
    for (std::uintptr_t gib = 4; gib < 64; ++gib) {
        for (const std::uintptr_t address : {base + (gib << 30), base - (gib << 30)}) {
            void *p = mmap(reinterpret_cast<void *>(address), size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (p == reinterpret_cast<void *>(address))
                return p;
            // Kernels that do not know MAP_FIXED_NOREPLACE treat the address as a hint and may map
            // elsewhere; such a block is given back.
            if (p != MAP_FAILED)
                munmap(p, size);
        }
    }
    return nullptr;
}

TEST(HookCodeTest, AFarReplacementIsReachedByAnAbsoluteJump)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto *far = static_cast<unsigned char *>(mapFarFrom(reinterpret_cast<void *>(&hook_test_far), page));
    ASSERT_NE(far, nullptr);
    const unsigned char movEax77Ret[] = {0xB8, 77, 0, 0, 0, 0xC3};
    std::memcpy(far, movEax77Ret, sizeof movEax77Ret);
    ASSERT_EQ(mprotect(far, page, PROT_READ | PROT_EXEC), 0);

    THookRecord record;
    InitHook(record, reinterpret_cast<void *>(&hook_test_far), far, 0, true);
    // The distance does not fit a 5-byte relative jump, so the longer form is chosen and more of
    // the target's bytes are displaced.
    EXPECT_EQ(record.JumpLength, 14);
    ASSERT_NE(record.Trampoline, nullptr);
    ASSERT_TRUE(InstallHook(record));
    volatile IntFunction call = &hook_test_far;
    EXPECT_EQ(call(6, 2), 77);
    // The original gives 28, 29, 499 and then 451 for (6, 2), which cannot be confused with 77.
    EXPECT_EQ(OriginalOf<IntFunction>(record)(6, 2), farReference(6, 2));
    ASSERT_TRUE(RemoveHook(record));
    EXPECT_EQ(call(6, 2), farReference(6, 2));
    // Unmapped only after the hook is removed; until then the target jumps into this page.
    munmap(far, page);
}

// Serves both as the anchor for nearby code blocks and as the value the moved load must read.
std::uint64_t g_ripValue = 0x1122334455667788ULL;

// Writes code into executable memory near the test program; returns it.
unsigned char *placeCode(const std::vector<unsigned char> &code)
{
    auto *block = static_cast<unsigned char *>(platform::allocateCodeNear(&g_ripValue, 256));
    if (block && !platform::writeCodeBytes(block, code.data(), code.size()))
        return nullptr;
    return block;
}

// Works on its own copy of the code. The four bytes from at must lie inside it, and value must fit
// in 32 bits.
std::vector<unsigned char> withInt32(std::vector<unsigned char> code, std::size_t at, std::int64_t value)
{
    const auto v = static_cast<std::int32_t>(value);
    std::memcpy(code.data() + at, &v, 4);
    return code;
}

TEST(HookCodeTest, TrampolinesMoveRipRelativeOperandsAndBranches)
{
    // mov rax, [rip+disp] -> g_ripValue; ret
    auto *load = placeCode({0x48, 0x8B, 0x05, 0, 0, 0, 0, 0xC3});
    ASSERT_NE(load, nullptr);
    // The displacement counts from the end of the 7-byte load. It depends on where the block
    // landed, so the code is placed with zeros first and rewritten afterwards.
    const auto disp = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(&g_ripValue)
                                                - reinterpret_cast<std::uintptr_t>(load + 7));
    const auto loadCode = withInt32({0x48, 0x8B, 0x05, 0, 0, 0, 0, 0xC3}, 3, disp);
    ASSERT_TRUE(platform::writeCodeBytes(load, loadCode.data(), loadCode.size()));
    void *trampoline = nullptr;
    // Five bytes end inside the 7-byte load, so the whole instruction has to move and its
    // displacement must be adjusted to the new place.
    ASSERT_TRUE(BuildTrampoline(load, 5, &trampoline));
    ASSERT_NE(trampoline, load);
    EXPECT_EQ(reinterpret_cast<std::uint64_t (*)()>(trampoline)(), g_ripValue);

    // test edi, edi; je +6; mov eax, 1; ret; mov eax, 2; ret
    auto *branch = placeCode({0x85, 0xFF, 0x74, 0x06, 0xB8, 1, 0, 0, 0, 0xC3, 0xB8, 2, 0, 0, 0, 0xC3});
    ASSERT_NE(branch, nullptr);
    // The moved part is test, je and the whole mov, 9 bytes. The je goes to offset 10, outside
    // that part, so its copy must still reach the original block.
    ASSERT_TRUE(BuildTrampoline(branch, 5, &trampoline));
    auto choose = reinterpret_cast<int (*)(int)>(trampoline);
    EXPECT_EQ(choose(0), 2);
    EXPECT_EQ(choose(7), 1);

    // call +11 (to mov eax, 9; ret); ret
    auto *caller = placeCode({0xE8, 11, 0, 0, 0, 0xC3, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                              0x90, 0xB8, 9, 0, 0, 0, 0xC3});
    ASSERT_NE(caller, nullptr);
    // The call ends at offset 5 and 5 + 11 = 16, where mov eax, 9 starts. After it returns, the
    // trampoline must carry on at the ret at offset 5.
    ASSERT_TRUE(BuildTrampoline(caller, 5, &trampoline));
    EXPECT_EQ(reinterpret_cast<int (*)()>(trampoline)(), 9);
}

TEST(HookCodeTest, CodeThatCannotMoveOrIsTooShortIsLeftAlone)
{
    struct Case
    {
        const char *name;
        std::vector<unsigned char> code;
    };
    // The first two end before five bytes are covered. The loop has only an 8-bit displacement,
    // and the je at offset 2 jumps to 4 - 4 = 0, into the bytes being replaced.
    const Case cases[] = {
        {"only a return", {0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
        {"return after two bytes", {0x31, 0xC0, 0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
        {"loop instruction", {0xE2, 0xFE, 0x90, 0x90, 0x90, 0xC3}},
        {"branch back into the moved bytes", {0x31, 0xC0, 0x74, 0xFC, 0x90, 0x90, 0x90, 0xC3}},
        {"invalid code", {0x06, 0x06, 0x06, 0x06, 0x06, 0x06}},
    };
    int replacementTarget = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *code = placeCode(c.code);
        ASSERT_NE(code, nullptr);
        // A non-null start value shows that a failed build sets the pointer to null.
        void *trampoline = reinterpret_cast<void *>(1);
        EXPECT_FALSE(BuildTrampoline(code, 5, &trampoline));
        EXPECT_EQ(trampoline, nullptr);
    }
    // Too short for a jump: the hook is not written.
    for (int i = 0; i < 3; ++i) {
        // Picks cases 0, 1 and 4. No trampoline is requested here, so only the length of usable
        // code matters. Six bytes are compared because the shortest case has six.
        auto *code = placeCode(cases[i == 2 ? 4 : i].code);
        THookRecord record;
        InitHook(record, code, &replacementTarget, 0, false);
        EXPECT_FALSE(InstallHook(record));
        EXPECT_EQ(std::memcmp(code, cases[i == 2 ? 4 : i].code.data(), 6), 0);
    }
    EXPECT_EQ(GetCodeLength(placeCode({0xB8, 1, 0, 0, 0, 0xC3}), 5), 5);
    // The code ends with the ret at six bytes, so 14 cannot be covered and the length is 0.
    EXPECT_EQ(GetCodeLength(placeCode({0xB8, 1, 0, 0, 0, 0xC3}), 14), 0);
    EXPECT_EQ(GetCodeLength(placeCode({0xE9, 0, 0, 0, 0}), 5), 5); // a tail jump covers it
}

TEST(HookCodeTest, InstructionsAreMeasuredAndClassified)
{
    struct Case
    {
        std::vector<unsigned char> code;
        int length;
        TCodeInstruction::TBranch branch;
        int dispOffset;
        int condition;
    };
    // A dispOffset of 0 means no rip-relative operand. The condition is the low four bits of the
    // opcode: 0x74 gives 4 and 0x0F 0x8F gives 15.
    const Case cases[] = {
        {{0xC3}, 1, TCodeInstruction::cbEnd, 0, 0},
        {{0x55}, 1, TCodeInstruction::cbNone, 0, 0},
        {{0x48, 0x89, 0xE5}, 3, TCodeInstruction::cbNone, 0, 0},
        {{0xE9, 0x10, 0, 0, 0}, 5, TCodeInstruction::cbJump, 0, 0},
        {{0xE8, 0x10, 0, 0, 0}, 5, TCodeInstruction::cbCall, 0, 0},
        {{0x74, 0x10}, 2, TCodeInstruction::cbConditional, 0, 4},
        {{0x0F, 0x8F, 0x10, 0, 0, 0}, 6, TCodeInstruction::cbConditional, 0, 15},
        {{0x48, 0x8B, 0x05, 0x10, 0, 0, 0}, 7, TCodeInstruction::cbNone, 3, 0},
        {{0xFF, 0x25, 0x10, 0, 0, 0}, 6, TCodeInstruction::cbEnd, 2, 0},
        {{0xE3, 0x10}, 2, TCodeInstruction::cbOtherRelative, 0, 0},
        {{0xF3, 0x0F, 0x1E, 0xFA}, 4, TCodeInstruction::cbNone, 0, 0}, // endbr64
    };
    for (const Case &c : cases) {
        // Zero padding gives the decoder defined bytes to read beyond a short instruction.
        unsigned char buffer[32] = {};
        std::memcpy(buffer, c.code.data(), c.code.size());
        TCodeInstruction instruction;
        ASSERT_TRUE(DecodeInstruction(buffer, instruction)) << int(c.code[0]);
        EXPECT_EQ(instruction.Length, c.length) << int(c.code[0]);
        EXPECT_EQ(instruction.Branch, c.branch) << int(c.code[0]);
        EXPECT_EQ(instruction.DispOffset, c.dispOffset) << int(c.code[0]);
        if (c.branch == TCodeInstruction::cbConditional) {
            EXPECT_EQ(instruction.Condition, c.condition);
        }
        if (c.branch == TCodeInstruction::cbJump) {
            // The target counts from the end of the 5-byte jump, so a displacement of 0x10 lands
            // at buffer + 21.
            EXPECT_EQ(instruction.BranchTarget, reinterpret_cast<std::uintptr_t>(buffer) + 5 + 0x10);
        }
    }
}

// Only its address is used; the hook below is never installed.
int dummyReplacement()
{
    return 0;
}

TEST(HookCodeTest, HookProcedureFindsModulesAndNames)
{
    THookRecord record;
    void *replacement = reinterpret_cast<void *>(&dummyReplacement);
    EXPECT_FALSE(HookProcedure(record, "libkavo-no-such-module.so", "abs", 0, false, replacement));
    EXPECT_FALSE(HookProcedure(record, "libc.so.6", "kavo_no_such_function", 0, false, replacement));
    EXPECT_FALSE(HookProcedure(record, nullptr, "platform_no_such_function", 0, false, replacement));
    // None of the failed lookups may leave a target behind in the record.
    EXPECT_EQ(record.Target, nullptr);

    // Success only fills in the record: abs itself is not patched, and with the flag false no
    // trampoline is built.
    ASSERT_TRUE(HookProcedure(record, "libc.so.6", "abs", 7, false, replacement));
    EXPECT_EQ(record.Target, dlsym(RTLD_DEFAULT, "abs"));
    EXPECT_EQ(record.Replacement, replacement);
    EXPECT_EQ(record.Option, 7);
    EXPECT_EQ(record.Trampoline, nullptr);
    EXPECT_FALSE(record.Installed);
}

} // namespace
