#pragma once

#include <cstdint>

// Lengths and kinds of x86-64 machine instructions in the running program,
// for the in-process hooks (decoded with the Capstone disassembler, which is
// loaded only while instructions are decoded).

struct TCodeInstruction
{
    enum TBranch {
        cbNone,        // flow goes on to the next instruction
        cbJump,        // relative jmp
        cbCall,        // relative call
        cbConditional, // relative jcc
        cbOtherRelative, // loop, jrcxz and the like: cannot be moved
        cbEnd,         // ret, indirect jmp, int3, ud2, hlt: flow ends here
    };

    int Length = 0;
    // Offset of a RIP-relative 32-bit displacement inside the instruction, or 0.
    int DispOffset = 0;
    TBranch Branch = cbNone;
    std::uintptr_t BranchTarget = 0; // relative branches
    int Condition = 0;               // jcc: the condition code 0..15
};

// Keeps the disassembler loaded while it lives, so that the decodes of one
// hook share it; without one each decode loads it and lets it go.
class TCodeDecoderScope
{
public:
    TCodeDecoderScope();
    ~TCodeDecoderScope();
    TCodeDecoderScope(const TCodeDecoderScope &) = delete;
    TCodeDecoderScope &operator=(const TCodeDecoderScope &) = delete;
};

// Decodes the instruction at address; false when it is not valid code.
bool DecodeInstruction(const void *address, TCodeInstruction &instruction);

// The number of bytes of the whole instructions at address that cover at
// least minimum bytes; 0 when they cannot be decoded or the code ends (a
// return, a jump) before minimum bytes, so that nothing may be written over
// them.
int GetCodeLength(const void *address, int minimum = 5);
