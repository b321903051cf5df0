/*
 * Finds the length and kind of x86-64 instructions by having Capstone decode them one at a time at
 * their running address. All decoding goes through one process-wide Disassembler, whose mutex
 * guards the user count, the handle and each decode. A TCodeDecoderScope is one counted user: the
 * first loads the library and opens a handle, the last closes and unloads both. DecodeInstruction
 * and GetCodeLength each hold a scope of their own, so a caller's outer scope only saves repeated
 * loading.
 */
#include "server/GetCodeLenIO.h"

#include <QtGlobal>

#include <capstone/capstone.h>

#include <dlfcn.h>

#include <mutex>

namespace {

// The disassembler's library, opened by name: loaded, its tables cost
// megabytes of relocated memory, which a server that made its hooks at start
// would keep for nothing.
struct CapstoneLibrary
{
    // decltype takes just the types from Capstone's header, so calls through these pointers are
    // type-checked without linking to the library.
    decltype(&::cs_open) open = nullptr;
    decltype(&::cs_option) option = nullptr;
    decltype(&::cs_disasm) disasm = nullptr;
    decltype(&::cs_free) free = nullptr;
    decltype(&::cs_insn_group) group = nullptr;
    decltype(&::cs_close) close = nullptr;
    void *module = nullptr;

    // All or nothing: when one symbol is missing the library is closed again and every pointer is
    // null.
    bool load()
    {
        // The file name carries the major version of the header compiled against, so the
        // signatures match; a major of 5 asks for libcapstone.so.5.
        module = dlopen("libcapstone.so." QT_STRINGIFY(CS_API_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return false;
        open = reinterpret_cast<decltype(open)>(dlsym(module, "cs_open"));
        option = reinterpret_cast<decltype(option)>(dlsym(module, "cs_option"));
        disasm = reinterpret_cast<decltype(disasm)>(dlsym(module, "cs_disasm"));
        free = reinterpret_cast<decltype(free)>(dlsym(module, "cs_free"));
        group = reinterpret_cast<decltype(group)>(dlsym(module, "cs_insn_group"));
        close = reinterpret_cast<decltype(close)>(dlsym(module, "cs_close"));
        if (open && option && disasm && free && group && close)
            return true;
        unload();
        return false;
    }
    // Resetting the whole struct leaves no pointer into unmapped code, and a second call finds no
    // module and closes nothing.
    void unload()
    {
        if (module)
            dlclose(module);
        *this = CapstoneLibrary();
    }
};

// One disassembler per process, there while someone uses it.
class Disassembler
{
public:
    void acquire()
    {
        std::lock_guard lock(m_mutex);
        // The user is counted even when loading fails, so that each release has its acquire. A
        // failed load is tried again only after the count has returned to zero; until then decode
        // returns false.
        if (m_users++ > 0 || !m_library.load())
            return;
        if (m_library.open(CS_ARCH_X86, CS_MODE_64, &m_handle) != CS_ERR_OK) {
            m_handle = 0;
            return;
        }
        // fill reads insn.detail, which Capstone provides only with this option on.
        m_library.option(m_handle, CS_OPT_DETAIL, CS_OPT_ON);
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        if (--m_users > 0)
            return;
        // The handle is closed first because cs_close itself lives in the library that is unloaded
        // next.
        if (m_handle)
            m_library.close(&m_handle);
        m_handle = 0;
        m_library.unload();
    }

    bool decode(const void *address, TCodeInstruction &out)
    {
        std::lock_guard lock(m_mutex);
        if (!m_handle)
            return false;
        const auto *code = static_cast<const uint8_t *>(address);
        cs_insn *insn = nullptr;
        // No x86 instruction is longer than 15 bytes. Passing the real address makes Capstone
        // report relative branch targets as absolute addresses.
        const size_t count = m_library.disasm(m_handle, code, 15, reinterpret_cast<uint64_t>(address), 1, &insn);
        if (count != 1)
            return false;
        // The instruction and its detail are Capstone's memory, so everything needed is copied out
        // before the free.
        fill(*insn, out);
        m_library.free(insn, count);
        return true;
    }

private:
    // The result is the low four bits of the jcc opcode: JE gives 4, as in 0x74 and 0x0F 0x84.
    // Instructions such as loop and jrcxz have no such code and give -1.
    static int conditionOf(unsigned int id)
    {
        switch (id) {
        case X86_INS_JO: return 0;
        case X86_INS_JNO: return 1;
        case X86_INS_JB: return 2;
        case X86_INS_JAE: return 3;
        case X86_INS_JE: return 4;
        case X86_INS_JNE: return 5;
        case X86_INS_JBE: return 6;
        case X86_INS_JA: return 7;
        case X86_INS_JS: return 8;
        case X86_INS_JNS: return 9;
        case X86_INS_JP: return 10;
        case X86_INS_JNP: return 11;
        case X86_INS_JL: return 12;
        case X86_INS_JGE: return 13;
        case X86_INS_JLE: return 14;
        case X86_INS_JG: return 15;
        default: return -1;
        }
    }

    // Runs under decode's lock, as the group queries use the shared handle.
    void fill(const cs_insn &insn, TCodeInstruction &out)
    {
        out = TCodeInstruction();
        out.Length = insn.size;
        const cs_x86 &x86 = insn.detail->x86;
        for (int i = 0; i < x86.op_count; ++i) {
            const cs_x86_op &op = x86.operands[i];
            // For mov rax, [rip+disp32], encoded 48 8B 05 and four displacement bytes, DispOffset
            // is 3 and Length 7.
            if (op.type == X86_OP_MEM && op.mem.base == X86_REG_RIP && x86.encoding.disp_size == 4)
                out.DispOffset = x86.encoding.disp_offset;
        }
        if (m_library.group(m_handle, &insn, X86_GRP_BRANCH_RELATIVE)) {
            for (int i = 0; i < x86.op_count; ++i) {
                if (x86.operands[i].type == X86_OP_IMM)
                    out.BranchTarget = static_cast<std::uintptr_t>(x86.operands[i].imm);
            }
            if (insn.id == X86_INS_JMP) {
                out.Branch = TCodeInstruction::cbJump;
            } else if (insn.id == X86_INS_CALL) {
                out.Branch = TCodeInstruction::cbCall;
            } else if (const int condition = conditionOf(insn.id); condition >= 0) {
                out.Branch = TCodeInstruction::cbConditional;
                out.Condition = condition;
            } else {
                out.Branch = TCodeInstruction::cbOtherRelative;
            }
            // Relative jumps also belong to the general jump group tested below; without this
            // return they would end up as cbEnd.
            return;
        }
        // Jumps that get here are indirect. An indirect call matches none of these tests and stays
        // cbNone, since flow comes back after it.
        if (m_library.group(m_handle, &insn, X86_GRP_RET) || m_library.group(m_handle, &insn, X86_GRP_JUMP)
            || insn.id == X86_INS_INT3 || insn.id == X86_INS_UD2 || insn.id == X86_INS_UD2B || insn.id == X86_INS_HLT)
            out.Branch = TCodeInstruction::cbEnd;
    }

    CapstoneLibrary m_library;
    csh m_handle = 0;
    int m_users = 0;
    std::mutex m_mutex;
};

Disassembler &disassembler()
{
    static Disassembler instance;
    return instance;
}

} // namespace

TCodeDecoderScope::TCodeDecoderScope()
{
    disassembler().acquire();
}

TCodeDecoderScope::~TCodeDecoderScope()
{
    disassembler().release();
}

bool DecodeInstruction(const void *address, TCodeInstruction &instruction)
{
    instruction = TCodeInstruction();
    const TCodeDecoderScope decoder;
    return address && disassembler().decode(address, instruction);
}

// Adds up whole instructions until minimum is covered: for lengths 1, 3 and 4 with a minimum of 5
// the sum goes 1, 4, 8 and the result is 8.
int GetCodeLength(const void *address, int minimum)
{
    // Keeps the library loaded across the loop; the scope inside DecodeInstruction then merely
    // raises the count from 1 to 2 and back.
    const TCodeDecoderScope decoder;
    int length = 0;
    const auto *code = static_cast<const unsigned char *>(address);
    while (length < minimum) {
        TCodeInstruction instruction;
        if (!DecodeInstruction(code + length, instruction))
            return 0;
        length += instruction.Length;
        const bool flowEnds = instruction.Branch == TCodeInstruction::cbEnd
                              || instruction.Branch == TCodeInstruction::cbJump;
        // An ending that reaches the minimum is accepted: a 5-byte jmp satisfies a minimum of 5,
        // while a lone ret gives 0.
        if (flowEnds && length < minimum)
            return 0;
    }
    return length;
}
