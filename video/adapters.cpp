/*
 * Forwards image and text calls to the graphics library, splitting a far address into the offset
 * and segment that the image calls take, and lending text a temporary far-memory copy.
 */
#include "video/adapters.h"

#include <algorithm>

#include "gfx/text.h"
#include "images/image_blocks.h"

namespace video {

void GetImageArray(int16_t x1, int16_t y1, int16_t x2, int16_t y2, platform::FarAddress buffer) {
    images::ImageGet(x1, y1, x2, y2, buffer.offset, buffer.segment);
}

void PutImageArray(int16_t x, int16_t y, platform::FarAddress buffer) {
    images::ImagePut(x, y, buffer.offset, buffer.segment);
}

void DrawTextString(int16_t x, int16_t y, std::string_view text, int32_t foreground, int32_t background) {
    // The copy and its zero must fit in one segment; a longer text is cut there.
    constexpr size_t MAX_LENGTH = 0xFFFF - 16;
    const size_t length = std::min(text.size(), MAX_LENGTH);
    // Rounds the text plus its zero up to whole 16-byte paragraphs: 15 characters need 1, 16 need
    // 2. The longest, 65519, gives 65535 / 16 = 4095, so the sum still fits 16 bits.
    const uint16_t paragraphs = uint16_t((length + 1 + 15) / 16);
    const uint16_t segment = platform::AllocateParagraphs(paragraphs);
    platform::WriteFar(segment, 0, text.data(), uint32_t(length));
    platform::PokeByte(segment, uint16_t(length), 0);
    gfx::DrawText(x, y, platform::FarAddress{0, segment}, foreground, background);
    platform::FreeParagraphs(segment);
}

} // namespace video
