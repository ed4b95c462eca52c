/// \file
/// Image blocks and pixel rows: rectangles and rows of raw pixels copied between the drawing
/// target and memory at far addresses.
///
/// An ImageBlock is maxX and maxY (signed 16-bit, width - 1 and height - 1) followed by the rows
/// of pixels packed without gaps, in the pixel format current when it was captured.  Far addresses
/// are given as offset then segment; only the offset advances, so a block lies in one segment.
/// Gets clip against the whole surface, puts against the clip rectangle.
#pragma once

#include <cstdint>

namespace images {

struct ImageBlockHeader {
    int16_t maxX;
    int16_t maxY;
};
constexpr uint16_t IMAGE_HEADER_BYTES = 4; ///< maxX and maxY before the pixels.

/// Bytes a width x height block takes in the current format: 4 + width * height * bytesPerPixel.
/// \param width, height the size in pixels.
/// \returns the byte count, for platform::AllocateParagraphs((size + 15) / 16).
/// \see sprite.cpp
uint32_t ImageSize(int16_t width, int16_t height);
/// Sets the pixel value that puts skip; a negative colour switches it off.  Packed at 15/16 bits.
/// \param colour a colour argument (gfx::ReduceRgb), or -1 for none.  It counts for ImagePut,
///        PutPixelRow, the EMS shows and the textured triangles.
/// \see sprite.cpp
void SetTransparentColour(int32_t colour);
/// Captures the rectangle between two corners (either order) into the block, clipped to the
/// surface: parts off it keep the buffer's old bytes.  Nothing at all is written when the larger
/// x or y is negative; only the header when the rectangle starts beyond the right or bottom edge.
/// \param x1, y1, x2, y2 inclusive corners on the drawing target, in either order.
/// \param blockOffset, blockSegment far address of ImageSize(width, height) bytes in one segment.
/// \note Clips against the surface, not the clip rectangle.  Nothing is checked.
/// \see sprite.cpp
void ImageGet(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t blockOffset, uint16_t blockSegment);
/// Draws the block with its top-left at (x, y), clipped, skipping transparentColour pixels.
/// \param x, y where the block's top-left pixel goes.
/// \param blockOffset, blockSegment far address of a block captured in the current pixel format.
/// \note Clips against the clip rectangle.
/// \see sprite.cpp
void ImagePut(int16_t x, int16_t y, uint16_t blockOffset, uint16_t blockSegment);
/// Draws one row of raw pixels from x1 to x2 (either order) at row y, clipped, with transparency
/// (a 4-byte pixel is compared with its top byte cleared).
/// \param y the row.
/// \param x1, x2 the inclusive end columns, in either order; the pixels start with the one for
///        the smaller.
/// \param pixelsOffset, pixelsSegment far address of the |x1-x2|+1 raw pixels.
/// \note Clips against the clip rectangle.
void PutPixelRow(int16_t y, int16_t x1, int16_t x2, uint16_t pixelsOffset, uint16_t pixelsSegment);
/// Reads row y from x1 to x2 (either order) into the buffer; columns off the surface are left.
/// \param y the row.
/// \param x1, x2 the inclusive end columns, in either order.
/// \param pixelsOffset, pixelsSegment far address of room for |x1-x2|+1 raw pixels.
/// \note Clips against the surface.
void GetPixelRow(int16_t y, int16_t x1, int16_t x2, uint16_t pixelsOffset, uint16_t pixelsSegment);

/// PutPixelRow for rows y, y + 1, ... of the same columns, whose pixels lie `stride` bytes apart
/// in the buffer, as far as the rows can be copied in place: drawn (inside the clip rectangle),
/// ending before their block does, each inside memory that continues in host memory on both
/// sides.  Those rows take one call and the window moves PutPixelRow would make for them (the
/// first row's block brought into view, nothing after); the caller goes on with PutPixelRow from
/// the first row not done.
/// \param y the first row.
/// \param x1, x2 the inclusive end columns, in either order, the same for every row.
/// \param pixelsOffset, pixelsSegment far address of the first row's |x1-x2|+1 raw pixels.
/// \param stride bytes from one row's pixels to the next row's.
/// \param rows the most rows to put.
/// \returns the rows put, 0 to `rows`; when 0, at most the first row's block was brought into
///          view, as PutPixelRow brings it first.
/// \note Clips against the clip rectangle, with transparency as PutPixelRow.
uint32_t PutPixelRows(int16_t y, int16_t x1, int16_t x2, uint16_t pixelsOffset, uint16_t pixelsSegment,
                      uint32_t stride, uint32_t rows);
/// GetPixelRow for rows y, y + 1, ... of the same columns into the buffer, `stride` bytes apart
/// there, as far as the rows can be copied in place (as PutPixelRows, on the surface).
/// \param y the first row.
/// \param x1, x2 the inclusive end columns, in either order, the same for every row.
/// \param pixelsOffset, pixelsSegment far address of room for the first row's pixels.
/// \param stride bytes from one row's room to the next row's.
/// \param rows the most rows to read.
/// \returns the rows read, 0 to `rows`; when 0, at most the first row's block was brought into
///          view, as GetPixelRow brings it first.
/// \note Clips against the surface.
uint32_t GetPixelRows(int16_t y, int16_t x1, int16_t x2, uint16_t pixelsOffset, uint16_t pixelsSegment,
                      uint32_t stride, uint32_t rows);

} // namespace images
