/// \file
/// Textured triangles: a triangle on the screen filled with texels of an EMS image.
///
/// Each corner carries a texture coordinate (s, t); x, s and t are interpolated in 16.16 fixed
/// point down the edges and across each row.  Texel (s, t) of a (maxX + 1) x (maxY + 1) texture is
/// at index ((t AND maxY) << k) OR (s AND maxX), k = the number of 1-bits of maxX, so textures are
/// meant to be powers of two on each side.  The texture is seen through the page frame one 64 KB
/// block at a time.  Rows are written on the screen, which must be the drawing target (with an
/// EmsScreen as the target nothing is drawn, as rows would land on the texture); nothing is drawn
/// at 24 bits.
#pragma once

#include <cstdint>

namespace images {

/// Fills the triangle with corners (x1, y1), (x2, y2), (x3, y3) taking texture points (s1, t1),
/// (s2, t2), (s3, t3) of the handle's image.  Rows are clipped by EmsTriangleSpan.
/// \param x1, y1, x2, y2, x3, y3 the corners on the screen, in any order.
/// \param s1, t1, s2, t2, s3, t3 the texel coordinates of the corners, 0..maxX and 0..maxY
///        inside the image.
/// \param handle the texture's EMS handle (its geometry from EmsImageTable).
/// \note Clips against the clip rectangle; no errors (a refused map draws what the frame shows).
/// \see rotation.cpp
void EmsTrianglePut(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t s1,
                    int16_t t1, int16_t s2, int16_t t2, int16_t s3, int16_t t3, int16_t handle);
/// Fills row y from xa to xb (either order) with texels running from (sa, ta) to (sb, tb), clipped
/// to the clip rectangle; texels outside the texture and texels equal to transparentColour leave
/// the screen as it was.
/// \param y the row.
/// \param xa, xb the inclusive end columns.
/// \param sa, sb the texel column at xa and at xb.
/// \param ta, tb the texel row at xa and at xb.
/// \param handle the texture's EMS handle.
void EmsTriangleSpan(int16_t y, int16_t xa, int16_t xb, int16_t sa, int16_t sb, int16_t ta, int16_t tb,
                     int16_t handle);

} // namespace images
