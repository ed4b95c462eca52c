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
/// \param centerX, centerY where the image's centre lands on the screen, in pixels.
/// \param angle whole degrees, positive anticlockwise; any value (taken modulo 360 by the
///        sine and cosine).
/// \param scale 1 for the image's own size, 2 for twice as large; a negative one adds a half turn.
/// \param handle a handle 0..127 that holds an image (StoreRectInEms).
/// \note Clips against the clip rectangle (images::EmsTriangleSpan); corners beyond 16 bits
///       saturate.  Texels equal to the transparent colour (images::SetTransparentColour) are
///       skipped.  A handle outside 0..127 prints "EMM:Critical Error" and ends the program with
///       platform::FATAL_EXIT_CODE; there is no Try form.
/// \see rotation.cpp
void ShowEmsImageRotated(int16_t centerX, int16_t centerY, int16_t angle, float scale, EmsHandle handle);
/// Fills the image's own rectangle at (x, y) with the image turned about its centre and enlarged
/// by scale; a scale at or below 0.01 draws nothing.
/// \param x, y top-left of the rectangle, which is as large as the image.
/// \param angle whole degrees, positive anticlockwise.
/// \param scale 1 for the image's own size, 2 for twice as large (only the middle then shows);
///        below 1 the picture shrinks and the rest of the rectangle stays as it was.
/// \param handle a handle 0..127 that holds an image.
/// \note Clips as ShowEmsImageRotated; a handle outside 0..127 ends the program as it does.
void ShowEmsImageRotatedInPlace(int16_t x, int16_t y, int16_t angle, float scale, EmsHandle handle);

} // namespace ems
