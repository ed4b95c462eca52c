// Binding of the platform interface to an emulated machine: for hosts, apps and tests only.
#pragma once

namespace machine {
class Machine;
}

namespace platform {

// Makes `machine` the PC that every platform request reaches, until Detach or the next Attach.
void Attach(machine::Machine& machine);
void Detach();
machine::Machine& AttachedMachine();

} // namespace platform
