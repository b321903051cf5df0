#pragma once

// Whether this build runs under AddressSanitizer, as one macro for both
// compilers: GCC defines __SANITIZE_ADDRESS__, clang answers through
// __has_feature. KAVO_ADDRESS_SANITIZER is 1 or 0, for "#if".
#if defined(__SANITIZE_ADDRESS__)
#define KAVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVO_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef KAVO_ADDRESS_SANITIZER
#define KAVO_ADDRESS_SANITIZER 0
#endif
