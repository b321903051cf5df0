/*
 * Diverts functions by writing a jump over their first bytes, and builds trampolines that run the
 * displaced instructions elsewhere before jumping back. InitHook chooses the jump and can have the
 * trampoline built, InstallHook saves the original bytes and writes the jump, and RemoveHook
 * restores them. The trampoline has to be built before installation, because relocate reads the
 * target's live bytes and would otherwise copy the jump. Trampoline slots come from one pool
 * shared by all hooks under a mutex, and both slots and targets are written through
 * PatchCodeBytes.
 */
#include "server/HookCode.h"

#include "foundation/PowerMem.h"
#include "platform/CodeMemory.h"
#include "server/GetCodeLenIO.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include <dlfcn.h>

namespace {

using Address = std::uintptr_t;

// Moved code can grow: seven 2-byte conditional jumps at 16 bytes each plus a 14-byte jump back
// take 126 bytes.
constexpr std::size_t kSlotSize = 128;
constexpr std::size_t kPoolSize = 4096;
// 1 GiB is half of what a rel32 spans, which leaves room for operands lying on the far side of the
// target.
constexpr std::int64_t kPoolReach = std::int64_t(1) << 30;

Address addressOf(const void *p)
{
    return reinterpret_cast<Address>(p);
}

// from is the address just after the instruction, where the processor counts from. The unsigned
// difference wraps and the cast restores its sign: 0x2000 to 0x1000 gives -0x1000.
bool fitsRel32(Address from, Address to)
{
    const std::int64_t distance = static_cast<std::int64_t>(to - from);
    return distance >= INT32_MIN && distance <= INT32_MAX;
}

// Lowest byte first, as x86 reads it: -5 becomes FB FF FF FF.
void putInt32(std::vector<quint8> &out, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<quint8>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

void putInt64(std::vector<quint8> &out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<quint8>(v >> (8 * i)));
}

// jmp [rip+0] followed by the 64-bit address: 14 bytes, reaches anywhere.
void putAbsoluteJump(std::vector<quint8> &out, Address to)
{
    // The jump reads its destination from memory and changes no register, so the arguments of the
    // hooked call arrive intact.
    const quint8 jmpIndirect[] = {0xFF, 0x25, 0, 0, 0, 0};
    out.insert(out.end(), jmpIndirect, jmpIndirect + 6);
    putInt64(out, to);
}

// A jump placed at address at that lands at to: jmp rel32 when it reaches,
// else the absolute form.
void putJump(std::vector<quint8> &out, Address at, Address to)
{
    // The near form is 5 bytes long and counts from its end: at 0x1000, a jump to 0x1100 stores
    // 0xFB.
    if (fitsRel32(at + 5, to)) {
        out.push_back(0xE9);
        putInt32(out, static_cast<std::int32_t>(to - (at + 5)));
    } else {
        putAbsoluteJump(out, to);
    }
}

// Trampolines live in slots of executable pages near their targets, so that
// moved RIP-relative instructions and jumps back still reach.
class TrampolinePool
{
public:
    // Hands out the next slot of the first page with room within reach, or starts a new page; null
    // when none can be allocated. Slots are never given back, so a trampoline's address is not
    // reused.
    void *take(const void *near)
    {
        std::lock_guard lock(m_mutex);
        for (Page &page : m_pages) {
            const std::int64_t distance = static_cast<std::int64_t>(page.base - addressOf(near));
            if (page.used + kSlotSize <= kPoolSize && distance > -kPoolReach && distance < kPoolReach) {
                void *slot = reinterpret_cast<void *>(page.base + page.used);
                page.used += kSlotSize;
                return slot;
            }
        }
        void *block = platform::allocateCodeNear(near, kPoolSize);
        if (!block)
            return nullptr;
        // The new page's first slot goes to this caller, so its used count starts at one slot.
        m_pages.push_back({addressOf(block), kSlotSize});
        return block;
    }

private:
    struct Page
    {
        Address base;
        std::size_t used;
    };
    std::mutex m_mutex;
    std::vector<Page> m_pages;
};

TrampolinePool &pool()
{
    static TrampolinePool instance;
    return instance;
}

// The moved copy of the instructions [target, target + length) for code
// placed at at, followed by the jump back; false when they cannot move.
bool relocate(Address target, int length, Address at, std::vector<quint8> &out)
{
    // length must end on an instruction boundary, as GetCodeLength's result does, or the last copy
    // would run past it.
    for (int offset = 0; offset < length;) {
        const Address source = target + static_cast<Address>(offset);
        TCodeInstruction instruction;
        if (!DecodeInstruction(reinterpret_cast<const void *>(source), instruction))
            return false;
        const auto *bytes = reinterpret_cast<const quint8 *>(source);
        // Where this copy will run. It drifts from the source offset as rewritten instructions
        // change size, so it is taken from the output each time.
        const Address here = at + out.size();
        const Address branchTo = instruction.BranchTarget;
        // A branch into the moved range would land in bytes the hook overwrites. A branch to
        // exactly target + length is fine, as that code stays in place.
        const bool branchesInside = branchTo >= target && branchTo < target + static_cast<Address>(length);

        switch (instruction.Branch) {
        case TCodeInstruction::cbOtherRelative:
            // These instructions have only an 8-bit displacement and no longer form to rewrite
            // them to.
            return false;
        case TCodeInstruction::cbJump:
            if (branchesInside)
                return false;
            putJump(out, here, branchTo);
            break;
        case TCodeInstruction::cbCall:
            if (branchesInside)
                return false;
            // The return address pushed is inside the trampoline, so the callee comes back to the
            // next moved instruction.
            if (fitsRel32(here + 5, branchTo)) {
                out.push_back(0xE8);
                putInt32(out, static_cast<std::int32_t>(branchTo - (here + 5)));
            } else {
                // call [rip+2]; jmp +8; the 64-bit address
                const quint8 callIndirect[] = {0xFF, 0x15, 0x02, 0, 0, 0, 0xEB, 0x08};
                // The displacement of 2 skips the short jmp to reach the address; on return, that
                // jmp skips the 8 address bytes, which are data.
                out.insert(out.end(), callIndirect, callIndirect + 8);
                putInt64(out, branchTo);
            }
            break;
        case TCodeInstruction::cbConditional:
            if (branchesInside)
                return false;
            // Short conditional jumps are widened to the 6-byte form: 74 rel8 becomes 0F 84 rel32.
            if (fitsRel32(here + 6, branchTo)) {
                out.push_back(0x0F);
                out.push_back(static_cast<quint8>(0x80 + instruction.Condition));
                putInt32(out, static_cast<std::int32_t>(branchTo - (here + 6)));
            } else {
                // the opposite condition skips an absolute jump
                out.push_back(static_cast<quint8>(0x70 + (instruction.Condition ^ 1)));
                // The length of the absolute jump being skipped. An out-of-reach je, condition 4,
                // thus starts with 75 0E.
                out.push_back(14);
                putAbsoluteJump(out, branchTo);
            }
            break;
        case TCodeInstruction::cbNone:
        case TCodeInstruction::cbEnd: {
            const std::size_t start = out.size();
            out.insert(out.end(), bytes, bytes + instruction.Length);
            if (instruction.DispOffset > 0) {
                std::int32_t disp = 0;
                std::memcpy(&disp, bytes + instruction.DispOffset, 4);
                // The operand's absolute address must stay the same. With 7 bytes at 0x1000 and a
                // displacement of 0x100 it is 0x1107; for a copy at 0x5000 the new displacement is
                // 0x1107 - 0x5007 = -0x3F00.
                const Address end = source + static_cast<Address>(instruction.Length);
                const Address operand = end + static_cast<Address>(static_cast<std::int64_t>(disp));
                const Address newEnd = here + static_cast<Address>(instruction.Length);
                if (!fitsRel32(newEnd, operand))
                    return false;
                const auto newDisp = static_cast<std::int32_t>(operand - newEnd);
                std::memcpy(out.data() + start + static_cast<std::size_t>(instruction.DispOffset), &newDisp, 4);
            }
            break;
        }
        }
        offset += instruction.Length;
    }
    // Resumes at the first instruction that was not moved. After a moved jmp or ret this jump is
    // never reached.
    putJump(out, at + out.size(), target + static_cast<Address>(length));
    return true;
}

} // namespace

bool BuildTrampoline(void *target, int jumpLength, void **trampoline)
{
    if (!trampoline)
        return false;
    *trampoline = nullptr;
    // One scope spans both the measuring and the relocation, so the disassembler is loaded once.
    const TCodeDecoderScope decoder;
    // May exceed jumpLength, since instructions are moved whole: a 5-byte jump can displace 8
    // bytes.
    const int length = GetCodeLength(target, jumpLength);
    if (length <= 0)
        return false;
    // The slot is needed before the code is made, as relative displacements depend on where the
    // copy will stand.
    void *slot = pool().take(target);
    if (!slot)
        return false;
    std::vector<quint8> code;
    if (!relocate(addressOf(target), length, addressOf(slot), code) || code.size() > kSlotSize)
        return false; // the slot stays unused: a few bytes lost, never reused
    if (!PatchCodeBytes(slot, code.data(), static_cast<qsizetype>(code.size())))
        return false;
    *trampoline = slot;
    return true;
}

// Only prepares the record; the target is not written to. A record whose hook is installed must
// not be passed, because its saved bytes are cleared here and RemoveHook could no longer restore
// them.
void InitHook(THookRecord &record, void *target, void *replacement, qint32 option, bool withTrampoline)
{
    record = THookRecord();
    record.Target = target;
    record.Replacement = replacement;
    record.Option = option;
    std::vector<quint8> jump;
    putJump(jump, addressOf(target), addressOf(replacement));
    record.JumpLength = static_cast<int>(jump.size());
    std::memcpy(record.JumpBytes, jump.data(), jump.size());
    // A failed build is not reported except by Trampoline staying null, so callers that need the
    // original must check it.
    if (withTrampoline && target)
        BuildTrampoline(target, record.JumpLength, &record.Trampoline);
}

// Resolves the name and prepares the record, leaving InstallHook to the caller. True does not mean
// that a requested trampoline was built.
bool HookProcedure(THookRecord &record, const char *moduleName, const char *procName, qint32 option,
                   bool withTrampoline, void *replacement)
{
    if (!procName || !*procName || !replacement)
        return false;
    // Modules stay loaded: hooked code must never go away.
    void *module = nullptr;
    if (!moduleName || !*moduleName) {
        // A null name opens the program itself; the lookup then also covers the libraries loaded
        // with it.
        module = dlopen(nullptr, RTLD_LAZY);
    } else {
        module = dlopen(moduleName, RTLD_LAZY | RTLD_NOLOAD);
        if (!module)
            module = dlopen(moduleName, RTLD_LAZY);
    }
    if (!module)
        return false;
    void *procedure = dlsym(module, procName);
    if (!procedure)
        return false;
    InitHook(record, procedure, replacement, option, withTrampoline);
    return true;
}

bool InstallHook(THookRecord &record)
{
    if (!record.Target || record.Installed || record.JumpLength <= 0)
        return false;
    // Writing over a function shorter than the jump would break whatever
    // follows it.
    if (GetCodeLength(record.Target, record.JumpLength) <= 0)
        return false;
    // Must come before the patch. Only JumpLength bytes are kept, since the rest of a partly
    // covered instruction is never overwritten.
    std::memcpy(record.SavedBytes, record.Target, static_cast<std::size_t>(record.JumpLength));
    if (!PatchCodeBytes(record.Target, record.JumpBytes, record.JumpLength))
        return false;
    record.Installed = true;
    return true;
}

// Two hooks on one target must be removed in reverse order, as the later record's saved bytes hold
// the earlier jump. The trampoline is left in place and still works.
bool RemoveHook(THookRecord &record)
{
    if (!record.Installed)
        return false;
    // On failure Installed stays true, so the removal can be tried again.
    if (!PatchCodeBytes(record.Target, record.SavedBytes, record.JumpLength))
        return false;
    record.Installed = false;
    return true;
}
