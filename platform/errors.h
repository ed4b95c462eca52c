/// \file
/// What went wrong, in words, for a program and for the host.
///
/// The system's own messages stay as terse as they are ("EMM:Critical Error"); beside them each
/// failure leaves a sentence naming the call, its arguments and the driver's answer.  A program
/// reads it with LastError after a Try... call returned false (as allegro_error or SDL_GetError);
/// the host prints the detail of a failure that ended the program on its standard error.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// \brief The text of the most recent failure, e.g. "ReleaseEms(handle 5): EMS status 83h (no such
///        handle)".
/// \returns the text, or "" when nothing has failed since the program started or ClearLastError.
///          The pointer stays valid until the next failure or ClearLastError.
/// \see standalone/starfield.cpp
const char* LastError();
/// \brief Forgets the last failure: LastError() is "" afterwards.
void ClearLastError();
/// \brief Records `text` as the last failure (for the libraries' Try... calls).
/// \param text one sentence without a trailing full stop or line break.
void SetLastError(std::string_view text);
/// \brief Records `text` as the last failure and as the detail of a failure the program cannot
///        survive, which the host prints on its standard error when the program has ended.  Call
///        it right before the fixed message is printed and the program ends.
/// \param text the fixed message, " in ", and the call with its arguments and the answer.
void SetFatalDetail(std::string_view text);

/// \brief The status byte of a driver as two upper-case hexadecimal digits and "h" ("83h").
/// \param status the byte (only its low 8 bits are meant).
/// \returns the text.
std::string HexStatus(unsigned status);

} // namespace platform
