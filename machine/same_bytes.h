// Whether two runs of bytes are equal, at the host's fastest.  glibc's memcmp is vectorised;
// the C library of the WebAssembly build compares a byte at a time (a long replay in the page
// spent a third of its time there), so that build compares 64 bytes a step with SIMD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace machine {

inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t bytes) {
#if defined(__wasm_simd128__)
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        v128_t d = wasm_v128_xor(wasm_v128_load(a + i), wasm_v128_load(b + i));
        d = wasm_v128_or(d, wasm_v128_xor(wasm_v128_load(a + i + 16), wasm_v128_load(b + i + 16)));
        d = wasm_v128_or(d, wasm_v128_xor(wasm_v128_load(a + i + 32), wasm_v128_load(b + i + 32)));
        d = wasm_v128_or(d, wasm_v128_xor(wasm_v128_load(a + i + 48), wasm_v128_load(b + i + 48)));
        if (wasm_v128_any_true(d)) return false;
    }
    for (; i + 16 <= bytes; i += 16)
        if (wasm_v128_any_true(wasm_v128_xor(wasm_v128_load(a + i), wasm_v128_load(b + i)))) return false;
    for (; i < bytes; ++i)
        if (a[i] != b[i]) return false;
    return true;
#else
    return std::memcmp(a, b, bytes) == 0;
#endif
}

} // namespace machine
