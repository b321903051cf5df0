#pragma once

#include <cstddef>

// Writing over the running program's own machine code, and room for small
// small blocks of generated code (hook trampolines).
namespace platform {

// Copies count bytes from source over code at destination: the pages are made
// writable, the bytes copied and the former protection put back. False, with
// nothing copied, when a page is not mapped or its protection cannot be
// changed.
bool writeCodeBytes(void *destination, const void *source, std::size_t count);

// A block of size bytes of executable memory (filled with int3), placed
// within +-1 GiB of near when such room can be found, else anywhere. It is
// read-and-execute only: fill it with writeCodeBytes. Blocks are never
// freed; nullptr when no memory could be had.
void *allocateCodeNear(const void *near, std::size_t size);

} // namespace platform
