#pragma once

#include <QtGlobal>

// Redirecting a function of the running program (or of a library it has
// loaded) to a replacement by writing a jump over its first instructions.
// A trampoline keeps those instructions, moved so that they still work, and
// jumps back into the rest of the function: calling it calls the original.

// The longest jump written over a target: jmp [rip+0] with a 64-bit address.
constexpr int kMaxHookJump = 14;

struct THookRecord
{
    void *Target = nullptr;
    quint8 SavedBytes[kMaxHookJump] = {}; // the target's bytes before the jump
    quint8 JumpBytes[kMaxHookJump] = {};  // the jump written over the target
    int JumpLength = 0;                   // 5 (rel32) or 14 (absolute)
    void *Replacement = nullptr;
    void *Trampoline = nullptr;           // calls the original; null when none
    qint32 Option = 0;
    bool Installed = false;
};

// Fills record for target and replacement: a 5-byte jmp rel32 when the
// replacement lies within reach, else a 14-byte absolute jump. With
// withTrampoline, the trampoline is built at once.
void InitHook(THookRecord &record, void *target, void *replacement, qint32 option, bool withTrampoline);

// Finds procName in the module already loaded as moduleName (loading it when
// needed; empty or null: the program itself) and runs InitHook for it.
// False, with the record untouched, when the module or the name is missing.
bool HookProcedure(THookRecord &record, const char *moduleName, const char *procName, qint32 option,
                   bool withTrampoline, void *replacement);

// Builds a trampoline for a hook of jumpLength bytes on target, in
// executable memory near it. False when the first instructions cannot be
// moved (too short a function, a branch back into them, a RIP-relative
// operand out of reach).
bool BuildTrampoline(void *target, int jumpLength, void **trampoline);

// Saves the target's first bytes and writes the jump over them. False, with
// the target unchanged, when the record is empty or installed already, or
// the target's first instructions are shorter than the jump.
bool InstallHook(THookRecord &record);

// Puts the saved bytes back.
bool RemoveHook(THookRecord &record);

// The trampoline of record as a function pointer of the hooked type.
template <typename Function>
Function OriginalOf(const THookRecord &record)
{
    return reinterpret_cast<Function>(record.Trampoline);
}
