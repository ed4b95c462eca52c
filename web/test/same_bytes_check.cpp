// The WebAssembly build's byte comparison (machine/same_bytes.h, its SIMD path) against a plain
// loop: every length up to 300, every start in a 16-byte line, a difference at every position and
// in every bit.  scripts/web-test compiles it with em++ and runs it under node.
#include <cstdio>
#include <vector>

#include "machine/same_bytes.h"

int main() {
#if !defined(__wasm_simd128__)
    std::puts("FAIL same bytes: compiled without WebAssembly SIMD, so its path is not the one checked");
    return 1;
#endif
    std::vector<uint8_t> a(400), b(400);
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = uint8_t(i * 131 + 7);
    long checks = 0, failures = 0;
    for (size_t start = 0; start < 16; ++start)
        for (size_t length = 0; length <= 300; ++length) {
            ++checks;
            if (!machine::SameBytes(&a[start], &b[start], length)) {
                if (failures++ < 5)
                    std::printf("FAIL same bytes: %zu equal bytes at %zu differ\n", length, start);
            }
            for (size_t at = 0; at < length; ++at) {
                const uint8_t bit = uint8_t(1u << (at % 8));
                b[start + at] ^= bit;
                ++checks;
                if (machine::SameBytes(&a[start], &b[start], length)) {
                    if (failures++ < 5)
                        std::printf("FAIL same bytes: %zu bytes at %zu, byte %zu changed, seen equal\n",
                                    length, start, at);
                }
                b[start + at] ^= bit;
            }
            // Bytes past the end are not looked at.
            b[start + length] ^= 1;
            ++checks;
            if (!machine::SameBytes(&a[start], &b[start], length) && failures++ < 5)
                std::printf(
                    "FAIL same bytes: %zu bytes at %zu, the byte after them changed, seen different\n",
                    length, start);
            b[start + length] ^= 1;
        }
    std::printf("%s same bytes: %ld comparisons, %ld wrong\n", failures ? "FAIL" : "ok  ", checks, failures);
    return failures ? 1 : 0;
}
