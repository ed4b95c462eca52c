// Binding of the platform interface to an emulated machine: for hosts, apps and tests only.
#pragma once

#include <cstdint>

namespace machine {
class Machine;
}

namespace platform {

struct RegisterRecord;

// Makes `machine` the PC that every platform request reaches, until Detach or the next Attach.
void Attach(machine::Machine& machine);
void Detach();
machine::Machine& AttachedMachine();

// A watcher sees every software interrupt before it is answered, with the registers it is made
// with: benchmarks and tests use it to check which requests an operation makes, in which order.
// nullptr (the default) stops watching.
using RequestWatcher = void (*)(uint8_t number, const RegisterRecord& in);
void WatchRequests(RequestWatcher watcher);

// The host's turn at the program's next request: after RequestAttention (from any thread, or a
// signal handler: it only sets a flag) the next request (an interrupt, a port read, a key read,
// a printed line) first calls the handler, on the program's thread, where it may end the program
// by throwing ProgramEnded.  The flag is cleared before the call.  nullptr: no handler.
using AttentionHandler = void (*)();
void SetAttentionHandler(AttentionHandler handler);
void RequestAttention();

} // namespace platform
