/*
 * Hands out one block of memory at a time and remembers how it was had, so that Release can give
 * it back the right way. Allocate and, for mapped blocks, OpenExisting let go of the earlier block
 * first, so a pointer taken from Memory() before them is stale afterwards.
 */
#include "foundation/PowerMem.h"

#include "platform/CodeMemory.h"
#include "platform/SharedMemory.h"

#include <cstdlib>

TPowerMem::TPowerMem() = default;

TPowerMem::~TPowerMem()
{
    Release();
}

void TPowerMem::Allocate()
{
    Release();
    m_openedExisting = false;
    if (Size <= 0)
        return;
    if (!Mapped) {
        m_memory = std::malloc(static_cast<std::size_t>(Size));
        m_heap = m_memory != nullptr;
        return;
    }
    auto mapping = std::make_unique<platform::SharedMemory>();
    if (!mapping->create(Name, static_cast<std::size_t>(Size)))
        return;
    m_memory = mapping->data();
    m_mapping = std::move(mapping);
}

void TPowerMem::OpenExisting()
{
    if (!Mapped)
        return;
    Release();
    auto mapping = std::make_unique<platform::SharedMemory>();
    if (!mapping->openExisting(Name))
        return;
    // A block larger than an Int32 can describe is used only as far as Size.
    Size = static_cast<qint32>(qMin<std::size_t>(mapping->size(), 0x7fffffff));
    m_memory = mapping->data();
    m_mapping = std::move(mapping);
    m_openedExisting = true;
}

void TPowerMem::Release()
{
    // Only a malloc block is freed by hand; the address of a mapping comes from the SharedMemory
    // object and goes with m_mapping.
    if (m_heap)
        std::free(m_memory);
    m_heap = false;
    m_mapping.reset();
    m_memory = nullptr;
    m_openedExisting = false;
}

void TPowerMem::CloseExisting()
{
    if (Mapped && m_mapping)
        Release();
}

bool PatchCodeBytes(void *destination, const void *source, qsizetype count)
{
    if (count <= 0)
        return false;
    return platform::writeCodeBytes(destination, source, static_cast<std::size_t>(count));
}
