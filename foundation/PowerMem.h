#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace platform {
class SharedMemory;
}

// One block of memory: a heap block, or a shared mapping that, when named,
// every holder of the same name (in any process of the user) sees.
class TPowerMem
{
public:
    TPowerMem();
    ~TPowerMem();
    TPowerMem(const TPowerMem &) = delete;
    TPowerMem &operator=(const TPowerMem &) = delete;

    // Set before Allocate or OpenExisting.
    qint32 Size = 0;
    QString Name;       // empty: an unnamed mapping
    bool Mapped = true; // false: a heap block

    // Takes a block of Size bytes: a shared mapping (zeroed when new; an
    // existing one of the same name is shared) or heap memory (not cleared).
    // Memory() stays empty when nothing could be had or Size is 0 or less.
    void Allocate();
    // Mapped only: opens the mapping named Name that someone else created,
    // and takes its size into Size. Memory() stays empty when there is none.
    void OpenExisting();
    // Lets go of whatever the block holds.
    void Release();
    // Mapped only: lets go of a mapping.
    void CloseExisting();

    void *Memory() const { return m_memory; }
    bool OpenedExisting() const { return m_openedExisting; }

private:
    std::unique_ptr<platform::SharedMemory> m_mapping;
    void *m_memory = nullptr;
    bool m_heap = false;
    bool m_openedExisting = false;
};

// Writes count bytes over the running program's own code (hooks use it).
// False, with the code unchanged, when the bytes cannot be written.
bool PatchCodeBytes(void *destination, const void *source, qsizetype count);
