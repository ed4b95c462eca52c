// The bus's block paths through the VGA window and the EMS page frame, beside memcpy/memset of
// the same bytes, and the cost of one 8-bit store through the page table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "machine/bus.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/timer.h"
#include "platform/attach.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t BYTES = 0x10000; // one full window or page frame

struct Rig {
    std::unique_ptr<machine::Machine> machine;
    uint16_t buffer = 0; // 64 KiB of conventional memory
    Rig() {
        machine =
            std::make_unique<machine::Machine>(machine::Profile{}, std::filesystem::temp_directory_path());
        machine->dos().setEcho(false);
        machine->timer().setVirtual(true);
        platform::Attach(*machine);
        platform::RegisterRecord r;
        r.ax = 0x4F02;
        r.bx = 0x101;
        platform::CallInterrupt(0x10, r, r);
        // Four EMS pages in the frame.
        r = {};
        r.ax = 0x4300;
        r.bx = 4;
        platform::CallInterrupt(0x67, r, r);
        uint16_t handle = r.dx;
        for (uint16_t page = 0; page < 4; ++page) {
            r = {};
            r.ax = uint16_t(0x4400 | page);
            r.bx = page;
            r.dx = handle;
            platform::CallInterrupt(0x67, r, r);
        }
        buffer = platform::AllocateParagraphs(0x1000);
    }
    ~Rig() { platform::Detach(); }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

std::vector<uint8_t>& Source() {
    static std::vector<uint8_t> source = [] {
        std::vector<uint8_t> s(BYTES);
        for (uint32_t i = 0; i < BYTES; ++i) s[i] = uint8_t(i * 31);
        return s;
    }();
    return source;
}

// memcpy slows down many times when destination and source are a few bytes apart modulo 4 KiB
// (store-to-load aliasing); where the bus and the heap happen to place buffers is no property of
// the bus, so every host buffer here sits half a 4 KiB page away from the memory it pairs with.
uint8_t* HalfPageApart(std::vector<uint8_t>& storage, const uint8_t* other) {
    storage.assign(BYTES + 8192, 0);
    uintptr_t base = uintptr_t(storage.data());
    uintptr_t want = (uintptr_t(other) + 2048) & 4095;
    return storage.data() + ((want - base) & 4095);
}

void Bytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * BYTES);
}

// --- the limits: host memory ---------------------------------------------------------------

void HostMemcpy(benchmark::State& state) {
    std::vector<uint8_t> storage;
    uint8_t* destination = HalfPageApart(storage, Source().data());
    for (auto _ : state) {
        std::memcpy(destination, Source().data(), BYTES);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(HostMemcpy);

void HostMemset(benchmark::State& state) {
    std::vector<uint8_t> destination(BYTES);
    uint8_t value = 0;
    for (auto _ : state) {
        std::memset(destination.data(), ++value, BYTES);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(HostMemset);

// --- the bus, through platform (as the system calls it) ------------------------------------

void WriteFar(benchmark::State& state) {
    TheRig();
    uint16_t segment = uint16_t(state.range(0));
    for (auto _ : state) {
        platform::WriteFar(segment, 0, Source().data(), BYTES);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(WriteFar)->Arg(0xA000)->Arg(0xE000)->ArgName("segment");

void ReadFar(benchmark::State& state) {
    TheRig();
    uint16_t segment = uint16_t(state.range(0));
    std::vector<uint8_t> storage;
    uint8_t* destination = HalfPageApart(storage, platform::ReadRunAt(segment, 0).data);
    for (auto _ : state) {
        platform::ReadFar(segment, 0, destination, BYTES);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(ReadFar)->Arg(0xA000)->Arg(0xE000)->ArgName("segment");

void FillFar(benchmark::State& state) {
    TheRig();
    uint16_t segment = uint16_t(state.range(0));
    uint8_t value = 0;
    for (auto _ : state) {
        platform::FillFar(segment, 0, ++value, BYTES);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(FillFar)->Arg(0xA000)->Arg(0xE000)->ArgName("segment");

// Conventional memory to the window or the frame, as a page of the virtual screen is shown.
void CopyFar(benchmark::State& state) {
    Rig& rig = TheRig();
    platform::WriteFar(rig.buffer, 0, Source().data(), BYTES);
    uint16_t segment = uint16_t(state.range(0));
    for (auto _ : state) {
        platform::CopyFar(rig.buffer, 0, segment, 0, BYTES);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(CopyFar)->Arg(0xA000)->Arg(0xE000)->ArgName("segment");

// --- the same through the Bus's own block paths ----------------------------------------------

void BusWrite(benchmark::State& state) {
    machine::Bus& bus = TheRig().machine->bus();
    uint16_t segment = uint16_t(state.range(0));
    for (auto _ : state) {
        bus.write(segment, 0, Source());
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BusWrite)->Arg(0xA000)->Arg(0xE000)->ArgName("segment");

void BusFill(benchmark::State& state) {
    machine::Bus& bus = TheRig().machine->bus();
    uint16_t segment = uint16_t(state.range(0));
    uint8_t value = 0;
    for (auto _ : state) {
        bus.fill(segment, 0, ++value, BYTES);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BusFill)->Arg(0xA000)->Arg(0xE000)->ArgName("segment");

void BusCopy(benchmark::State& state) {
    Rig& rig = TheRig();
    machine::Bus& bus = rig.machine->bus();
    uint16_t segment = uint16_t(state.range(0));
    for (auto _ : state) {
        bus.copy(rig.buffer, 0, segment, 0, BYTES);
        benchmark::ClobberMemory();
    }
    Bytes(state);
}
BENCHMARK(BusCopy)->Arg(0xA000)->Arg(0xE000)->ArgName("segment");

// --- single 8-bit stores ---------------------------------------------------------------------

void PokeByte(benchmark::State& state) {
    TheRig();
    uint16_t segment = uint16_t(state.range(0));
    for (auto _ : state) {
        for (uint32_t offset = 0; offset < BYTES; ++offset)
            platform::PokeByte(segment, uint16_t(offset), uint8_t(offset));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BYTES);
}
BENCHMARK(PokeByte)->Arg(0xA000)->Arg(0xE000)->ArgName("segment");

// The same loop storing straight into host memory: the floor for one byte.
void HostByteStore(benchmark::State& state) {
    std::vector<uint8_t> destination(BYTES);
    uint8_t* volatile base = destination.data();
    for (auto _ : state) {
        uint8_t* p = base;
        for (uint32_t offset = 0; offset < BYTES; ++offset) p[offset] = uint8_t(offset);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BYTES);
}
BENCHMARK(HostByteStore);

} // namespace

BENCHMARK_MAIN();
