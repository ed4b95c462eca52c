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

///@{
/// Makes `machine` the PC that every platform request reaches, until Detach or the next Attach.
void Attach(machine::Machine& machine);
void Detach();
machine::Machine& AttachedMachine();
///@}

/// A watcher sees every software interrupt before it is answered, with the registers it is made
/// with: benchmarks and tests use it to check which requests an operation makes, in which order.
/// nullptr (the default) stops watching.
using RequestWatcher = void (*)(uint8_t number, const RegisterRecord& in);
/// Starts calling `watcher` before each software interrupt is answered; nullptr stops.
void WatchRequests(RequestWatcher watcher);

/// The detail of the failure that ended the program (the call, its handle or arguments, the
/// driver's status), or "" when it ended otherwise; reading it clears it.  Hosts print it on their
/// standard error next to the fixed message the program put on its screen.
std::string TakeFatalDetail();
/// Forgets the last failure and any fatal detail (Attach does this for each new machine).
void ResetErrors();

} // namespace platform
