/// \file
/// Binding of the platform interface to an emulated machine: for hosts, apps and tests only.
#pragma once

#include <cstdint>
#include <string>

namespace machine {
class Machine;
}

namespace platform {

struct RegisterRecord;

/// Makes `machine` the PC that every platform request reaches, until Detach or the next Attach.
/// \param machine the machine; it must outlive the attachment.
void Attach(machine::Machine& machine);
/// Ends the attachment: memory then reads as FFh and drops writes, and a request (or
/// AttachedMachine) throws std::logic_error until the next Attach.
void Detach();
/// The machine Attach made current.
/// \returns it; throws std::logic_error when none is attached.
machine::Machine& AttachedMachine();

/// A watcher sees every software interrupt before it is answered, with the registers it is made
/// with: benchmarks and tests use it to check which requests an operation makes, in which order.
/// nullptr (the default) stops watching.
using RequestWatcher = void (*)(uint8_t number, const RegisterRecord& in);
/// Starts calling `watcher` before each software interrupt is answered; nullptr stops.
/// \param watcher the function, or nullptr.
void WatchRequests(RequestWatcher watcher);

/// The host's turn at the program's next request: after RequestAttention (from any thread, or a
/// signal handler: it only sets a flag) the next request (an interrupt, a port read, a key read,
/// a printed line) first calls the handler, on the program's thread, where it may end the program
/// by throwing ProgramEnded.  The flag is cleared before the call.  nullptr: no handler.
using AttentionHandler = void (*)();
/// Sets the function called at the next request after RequestAttention.
/// \param handler the function, or nullptr for none.
void SetAttentionHandler(AttentionHandler handler);
/// Makes the next request call the attention handler first (async-signal-safe).
void RequestAttention();

/// The detail of the failure that ended the program (the call, its handle or arguments, the
/// driver's status), or "" when it ended otherwise; reading it clears it.  Hosts print it on their
/// standard error next to the fixed message the program put on its screen.
/// \returns the detail, e.g. "EMM:Critical Error in ReleaseEms(handle 5): EMS status 83h (no such
///          handle)", or "".
std::string TakeFatalDetail();
/// Forgets the last failure and any fatal detail (Attach does this for each new machine).
void ResetErrors();

} // namespace platform
