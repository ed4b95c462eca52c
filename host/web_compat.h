// Forced into every file of the web build (-include): the differences of Emscripten's C and C++
// libraries from the native ones that the code relies on.
#pragma once

// <limits.h> there defines PAGE_SIZE, which would turn the bus's and the platform's constants of
// that name into syntax errors wherever the header is seen first.
#include <limits.h>
#undef PAGE_SIZE

#ifdef __cplusplus
#include <bit>
#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif
#endif
