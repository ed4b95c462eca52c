/// \file
/// EMS images drawn turned and scaled, as two textured triangles each.
///
/// A positive angle (whole degrees) turns the picture anticlockwise on the screen in both
/// operations.  The screen must be the drawing target; rows are clipped by the triangles.  A
/// handle outside the image table (0..127) ends the program with "EMM:Critical Error".
#pragma once

#include <cstdint>

#include "ems/ems_services.h"

namespace ems {

/// Draws the handle's image turned about its centre and enlarged by scale (any value; a negative
/// one adds a half turn), with its centre at (centerX, centerY).
void ShowEmsImageRotated(int16_t centerX, int16_t centerY, int16_t angle, float scale, EmsHandle handle);
/// Fills the image's own rectangle at (x, y) with the image turned about its centre and enlarged
/// by scale; a scale at or below 0.01 draws nothing.
void ShowEmsImageRotatedInPlace(int16_t x, int16_t y, int16_t angle, float scale, EmsHandle handle);

} // namespace ems
