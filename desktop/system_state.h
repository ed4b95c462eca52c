/// \file
/// The whole system's state as it is when a program is loaded.
#pragma once

namespace desktop {

/// Resets every state owner (the library state with its far buffers, the mode selector, the EMS
/// services' request records, the EMS tables, the desktop) to its load value.  The host calls it
/// before every program starts, and test fixtures before each test, on the attached machine.
/// Give it to host::RunProgram as the program's reset.
/// \see hello.cpp
void ResetSystemState();

} // namespace desktop
