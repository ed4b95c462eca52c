// For the tests of the platform's direct request paths: one request made through the platform
// and the same made on a reference machine through its general dispatch, answers side by side.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/dos.h"
#include "machine/machine.h"
#include "platform/platform.h"

namespace testing_support {

inline std::string DescribeRecord(const platform::RegisterRecord& r) {
    char text[112];
    std::snprintf(text, sizeof text,
                  "ax=%04X bx=%04X cx=%04X dx=%04X bp=%04X si=%04X di=%04X fl=%04X ds=%04X es=%04X", r.ax,
                  r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.flags, r.ds, r.es);
    return text;
}

struct Answers {
    platform::RegisterRecord platform, reference;
};

// Request `in` of interrupt `number`, the `index`-th of a test: through the platform (into a
// separate, prefilled out record on every third request, in place otherwise), and on `reference`
// with kept segments resolved to the data segment as the platform resolves them.
inline Answers AskBoth(uint8_t number, const platform::RegisterRecord& in, size_t index,
                       machine::Machine& reference) {
    constexpr uint16_t DATA = machine::Dos::DATA_SEGMENT;
    Answers a;
    a.platform = in;
    if (index % 3 == 0) {
        a.platform = platform::RegisterRecord{};
        a.platform.ax = 0xDEAD;
        a.platform.dx = 0xBEEF;
        platform::CallInterrupt(number, in, a.platform);
    } else {
        platform::CallInterrupt(number, a.platform, a.platform);
    }
    machine::Registers r;
    r.ax = in.ax, r.bx = in.bx, r.cx = in.cx, r.dx = in.dx, r.bp = in.bp, r.si = in.si, r.di = in.di;
    r.flags = in.flags;
    r.ds = in.ds == platform::KEEP_SEGMENT ? DATA : in.ds;
    r.es = in.es == platform::KEEP_SEGMENT ? DATA : in.es;
    reference.interrupt(number, r);
    a.reference = {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.flags, r.ds, r.es};
    return a;
}

} // namespace testing_support
