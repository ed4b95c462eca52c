/*
 * Turns the emulated screen into a picture and moves such pictures to and from PNG. The capture
 * functions take the adapter's layout once and hand it to a text or a graphics renderer, which
 * fills a zeroed picture from video memory, font and palette. Writing goes through a destination
 * object that must be committed after the last row; destroyed before that, it deletes its
 * temporary. The temporary's path also sits in one global slot, which the writer and the
 * process-ending path share, with a flag to settle who removes the file. libpng errors arrive by
 * long jump and leave as exceptions.
 */
#include "host/screenshot.h"

// The web build has no libpng: its page encodes the PNGs itself.
#ifndef __EMSCRIPTEN__
#include <png.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "machine/machine.h"
#include "machine/video_adapter.h"

namespace host {

namespace {

// Scales with rounding to nearest: 16 gives (16 * 255 + 15) / 31 = 132. The mask lets callers pass
// a shifted pixel value with higher fields still in it.
uint8_t FiveToEight(unsigned v) {
    return uint8_t(((v & 31) * 255 + 15) / 31);
}
uint8_t SixToEight(unsigned v) {
    return uint8_t(((v & 63) * 255 + 31) / 63);
}

// Pixels start at 0, so whatever a renderer leaves unwritten is index 0 or black. The sizes are
// multiplied as size_t, so width and height must not be negative.
Screenshot Blank(int width, int height, bool indexed) {
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    shot.indexed = indexed;
    shot.pixels.assign(size_t(width) * size_t(height) * (indexed ? 1 : 3), 0);
    return shot;
}

// The mask keeps the index within the 256 palette entries, whatever the caller passes.
std::array<uint8_t, 3> DacColour(const machine::Palette& palette, unsigned index) {
    const auto& e = palette[index & 255];
    return {DacToEight(e[0]), DacToEight(e[1]), DacToEight(e[2])};
}

Screenshot RenderText(const machine::VideoAdapter& video, const machine::ScreenLayout& layout) {
    const int columns = layout.width, rows = layout.height;
    // 40-column modes show every glyph pixel twice as wide, as the halved dot clock does.
    const int stretch = columns <= 40 ? 2 : 1, cellWidth = TEXT_CELL_WIDTH * stretch;
    // Both widths come out alike: 80 * 9 and 40 * 18 are 720 pixels.
    Screenshot shot = Blank(columns * cellWidth, rows * TEXT_CELL_HEIGHT, false);
    auto text = video.textBuffer();
    auto font = video.font(16);
    const auto& attributes = video.attributes();
    std::array<std::array<uint8_t, 3>, 16> colours;
    // A text colour passes through two tables: the attribute register gives a palette index, and
    // the palette gives the colour. Doing this once for all 16 saves the lookups per pixel.
    for (unsigned c = 0; c < 16; ++c) colours[c] = DacColour(video.palette(), attributes[c]);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // A cell is two bytes, character then attribute. With 160 bytes per line, row 1,
            // column 2 lies 164 bytes after the display start.
            size_t at = layout.displayStart + size_t(row * layout.bytesPerLine + column * 2);
            // A cell that does not fit wholly in the buffer is drawn as a space in attribute 07h,
            // so a late display start gives blank cells and no read past the end.
            uint8_t character = at + 1 < text.size() ? text[at] : 0x20;
            uint8_t attribute = at + 1 < text.size() ? text[at + 1] : 0x07;
            // Bit 7 is the blink bit: the character is shown steadily on a dark background.
            const auto& fg = colours[attribute & 15];
            // The mask leaves three background bits: attribute 9Eh gives foreground 14 on
            // background 1.
            const auto& bg = colours[(attribute >> 4) & 7];
            bool lineDrawing = character >= 0xC0 && character <= 0xDF;
            for (int y = 0; y < TEXT_CELL_HEIGHT; ++y) {
                // Glyphs are 16 bytes each, one per row, so row 3 of character 41h is byte 65 * 16
                // + 3 = 1043. Without a font just the backgrounds are drawn.
                uint8_t bits = font.empty() ? 0 : font[size_t(character) * 16 + size_t(y)];
                uint8_t* out = &shot.pixels[(size_t(row * TEXT_CELL_HEIGHT + y) * size_t(shot.width) +
                                             size_t(column * cellWidth)) *
                                            3];
                for (int x = 0; x < cellWidth; ++x) {
                    int dot = x / stretch;
                    // Dots 0 to 7 take bits 7 down to 0. Dot 8 has no bit of its own: it repeats
                    // bit 0 for line-drawing characters, so that horizontal lines join across
                    // cells, and is background for the others.
                    bool on = dot < 8 ? (bits >> (7 - dot)) & 1 : lineDrawing && (bits & 1);
                    const auto& c = on ? fg : bg;
                    out[x * 3] = c[0];
                    out[x * 3 + 1] = c[1];
                    out[x * 3 + 2] = c[2];
                }
            }
        }
    return shot;
}

// Byte `at` of video memory, 0 beyond its end (a display start near the end shows black).
struct Memory {
    std::span<const uint8_t> bytes;
    uint8_t operator[](size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
};

Screenshot RenderGraphics(const machine::VideoAdapter& video, const machine::ScreenLayout& layout) {
    using machine::ScreenKind;
    Memory memory{video.memory()};
    const int w = layout.width, h = layout.height;
    // This kind keeps the raw pixel values and stores the palette beside them; the kinds below are
    // resolved to RGB pixel by pixel.
    if (layout.kind == ScreenKind::Indexed8) {
        Screenshot shot = Blank(w, h, true);
        for (unsigned i = 0; i < 256; ++i) {
            auto c = DacColour(video.palette(), i);
            std::copy(c.begin(), c.end(), shot.palette.begin() + i * 3);
        }
        for (int y = 0; y < h; ++y) {
            size_t line = layout.displayStart + size_t(y) * size_t(layout.bytesPerLine);
            uint8_t* out = &shot.pixels[size_t(y) * size_t(w)];
            // A line wholly inside video memory is copied in one go; one that runs over the end
            // goes byte by byte through Memory, which supplies the zeros.
            if (line + size_t(w) <= memory.bytes.size())
                std::copy_n(memory.bytes.begin() + std::ptrdiff_t(line), w, out);
            else
                for (int x = 0; x < w; ++x) out[x] = memory[line + size_t(x)];
        }
        return shot;
    }
    Screenshot shot = Blank(w, h, false);
    // The planes are equal quarters of video memory: with 262144 bytes, plane 1 starts at 65536.
    const size_t plane = memory.bytes.size() / 4;
    std::array<std::array<uint8_t, 3>, 16> planarColours;
    for (unsigned c = 0; c < 16; ++c) planarColours[c] = DacColour(video.palette(), video.attributes()[c]);
    for (int y = 0; y < h; ++y) {
        size_t line = layout.displayStart + size_t(y) * size_t(layout.bytesPerLine);
        uint8_t* out = &shot.pixels[size_t(y) * size_t(w) * 3];
        for (int x = 0; x < w; ++x, out += 3) {
            uint8_t r = 0, g = 0, b = 0;
            switch (layout.kind) {
            case ScreenKind::Planar4: {
                // Four bit planes one after another in video memory, bit 7 leftmost.
                size_t at = line + size_t(x / 8);
                // Plane p supplies bit p of the colour number. For x = 10 the bit is number 5 of
                // the line's byte 1; if it is set in planes 0 and 2, the index is 5.
                unsigned index = 0;
                for (unsigned p = 0; p < 4; ++p)
                    index |= unsigned((memory[p * plane + at] >> (7 - x % 8)) & 1) << p;
                r = planarColours[index][0], g = planarColours[index][1], b = planarColours[index][2];
                break;
            }
            case ScreenKind::Direct15: {
                size_t at = line + size_t(x) * 2;
                // Pixels are stored low byte first.
                unsigned v = unsigned(memory[at]) | unsigned(memory[at + 1]) << 8;
                // The fields are red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4;
                // FiveToEight masks off the rest, bit 15 included. 7C00h becomes pure red, 255, 0,
                // 0.
                r = FiveToEight(v >> 10), g = FiveToEight(v >> 5), b = FiveToEight(v);
                break;
            }
            case ScreenKind::Direct16: {
                size_t at = line + size_t(x) * 2;
                unsigned v = unsigned(memory[at]) | unsigned(memory[at + 1]) << 8;
                // Green has six bits here, so it needs its own scaling: 07E0h gives green 63,
                // which becomes 255.
                r = FiveToEight(v >> 11), g = SixToEight(v >> 5), b = FiveToEight(v);
                break;
            }
            case ScreenKind::Direct24:
            case ScreenKind::Direct32: {
                // The two kinds differ just in the step between pixels; the fourth byte of a
                // 32-bit pixel is skipped.
                size_t at = line + size_t(x) * (layout.kind == ScreenKind::Direct24 ? 3 : 4);
                b = memory[at], g = memory[at + 1], r = memory[at + 2];
                break;
            }
            default: break;
            }
            out[0] = r, out[1] = g, out[2] = b;
        }
    }
    return shot;
}

#ifndef __EMSCRIPTEN__
// libpng reports through these: the message is kept for the exception, nothing is printed.
struct PngMessage {
    // Longer messages are cut to 199 characters by the snprintf in PngError.
    char text[200] = "";
};
// libpng requires that an error handler does not return, so this jumps to the setjmp in WritePng
// or ReadPng, which frees the libpng structures and throws.
void PngError(png_structp png, png_const_charp message) {
    if (auto* m = static_cast<PngMessage*>(png_get_error_ptr(png)))
        std::snprintf(m->text, sizeof m->text, "%s", message ? message : "");
    png_longjmp(png, 1);
}
// Warnings are dropped and the work goes on.
void PngWarning(png_structp, png_const_charp) {}

// Closes the input on each way out of ReadPng, the throws included.
struct PngFile {
    std::FILE* file = nullptr;
    ~PngFile() {
        if (file) std::fclose(file);
    }
};
#endif

} // namespace

uint32_t Screenshot::rgb(int x, int y) const {
    size_t at = size_t(y) * size_t(width) + size_t(x);
    // Coordinates are not checked and must lie inside the picture. `at` counts pixels, so it is
    // scaled by 3 for RGB, while an indexed pixel's value selects the palette entry.
    const uint8_t* c = indexed ? &palette[size_t(pixels[at]) * 3] : &pixels[at * 3];
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

Screenshot Screenshot::toRgb() const {
    if (!indexed) return *this;
    Screenshot out = Blank(width, height, false);
    // Pixel value 5 takes palette bytes 15 to 17. The result's own palette stays zero, as in other
    // RGB pictures.
    for (size_t i = 0; i < pixels.size(); ++i)
        for (size_t k = 0; k < 3; ++k) out.pixels[i * 3 + k] = palette[size_t(pixels[i]) * 3 + k];
    return out;
}

// Must follow the same cell arithmetic as RenderText, or the size given here will not match the
// captured picture.
ScreenSize ShownScreenSize(const machine::ScreenLayout& layout) {
    if (layout.kind == machine::ScreenKind::Text)
        return {layout.width * TEXT_CELL_WIDTH * (layout.width <= 40 ? 2 : 1),
                layout.height * TEXT_CELL_HEIGHT};
    return {layout.width, layout.height};
}

Screenshot CaptureScreen(machine::Machine& machine) {
    const machine::VideoAdapter& video = machine.video();
    machine::ScreenLayout layout = video.layout();
    if (layout.kind == machine::ScreenKind::Text) return RenderText(video, layout);
    return RenderGraphics(video, layout);
}

Screenshot CaptureTextScreen(machine::Machine& machine) {
    const machine::VideoAdapter& video = machine.video();
    machine::ScreenLayout layout = video.layout();
    // A graphics layout's sizes and start mean nothing for text cells, so a default-constructed
    // layout takes their place.
    if (layout.kind != machine::ScreenKind::Text) layout = machine::ScreenLayout{};
    return RenderText(video, layout);
}

Screenshot CaptureEndScreen(machine::Machine& machine, bool printedMessage,
                            const std::optional<Screenshot>& lastGraphics) {
    // The order matters: a printed message wins even when a graphics picture was kept, and the
    // kept picture counts just when the machine is now in text mode.
    if (printedMessage) return CaptureTextScreen(machine);
    if (lastGraphics && machine.video().layout().kind == machine::ScreenKind::Text) return *lastGraphics;
    return CaptureScreen(machine);
}

#ifndef __EMSCRIPTEN__
namespace {

// Returns the exception for the caller to throw. An error of 0 means no reason is known, and the
// text then ends after the path.
std::runtime_error CannotWrite(const std::filesystem::path& path, int error) {
    std::string text = "cannot write ";
    text += path.string();
    if (error != 0) {
        text += ": ";
        text += std::strerror(error);
    }
    return std::runtime_error(text);
}

// The temporary a picture is written to before it is renamed over NAME: ".NAME.XXXXXX", NAME
// shortened so that the whole stays within a file name's limit (255 bytes) where NAME is long.
std::string TemporaryName(const std::string& name) {
    constexpr size_t LIMIT = 255, ADDED = 8; // "." and ".XXXXXX"
    // A name of 250 bytes is cut to 247, and the 8 added bytes bring it to exactly 255.
    std::string kept = name.substr(0, std::min(name.size(), LIMIT - ADDED));
    return "." + kept + ".XXXXXX";
}

// The temporary being written, if any, for an end that cannot unwind (ForgetTemporaryNow).
char liveTemporary[4096];
// Set by ForgetTemporaryNow: the process is ending, on this thread or another.
std::atomic<bool> ending{false};
// There is one slot, so a new path replaces the former. Null empties it, and so does a path too
// long to fit with its terminator.
void RegisterTemporary(const char* path) {
    if (!path || std::strlen(path) >= sizeof liveTemporary) {
        liveTemporary[0] = 0;
        return;
    }
    std::strcpy(liveTemporary, path);
}

// Where a picture goes. A plain file (or a new one) is written beside itself and renamed over the
// old one only once it is whole, so that a failed write (a full disk) leaves whatever was there;
// behind a symbolic link the file it leads to is replaced so, and the link stays. Anything else (a
// device such as /dev/null, a FIFO, the pipe behind /dev/stdout) is written straight through:
// renaming over it would put a plain file in its place.
class PngDestination {
  public:
    explicit PngDestination(const std::filesystem::path& destination) : destination_(destination) {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path target = destination;
        fs::file_status status = fs::symlink_status(destination, error);
        // A status that cannot be read counts as nonexistent here, so the trouble shows when the
        // temporary is made.
        bool replace = !fs::exists(status) || fs::is_regular_file(status);
        if (fs::is_symlink(status)) {
            target = fs::canonical(destination, error);
            // A link whose target cannot be resolved is opened directly below, through the link.
            replace = !error && fs::is_regular_file(fs::status(target, error));
        }
        if (!replace) {
            // On this route temporary_ stays empty, which is how commit and the destructor know
            // that there is nothing to sync, rename or remove.
            file = std::fopen(destination.c_str(), "wb");
            if (!file) throw CannotWrite(destination_, errno);
            return;
        }
        target_ = target;
        fs::path directory = target.parent_path();
        // A bare file name has no parent path. The temporary has to be in the target's directory
        // because rename does not work across file systems.
        if (directory.empty()) directory = ".";
        std::string pattern = (directory / TemporaryName(target.filename().string())).string();
        // A stop signal waits while the temporary is made and registered, so that its handler
        // (ForgetTemporaryNow, then the end) finds it; a handler that runs on another thread
        // meanwhile may have looked too early, so the temporary then removes itself.
        sigset_t stops, before;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &stops, &before);
        // mkstemp writes the chosen name into the pattern, so the pattern is the real path
        // afterwards.
        int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            temporary_ = pattern;
            RegisterTemporary(temporary_.c_str());
            // This side writes the path and then reads the flag; ForgetTemporaryNow sets the flag
            // and then reads the path. With the fence between, at least one of them sees the
            // other's write, and the file gets removed.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (ending.load()) {
                ::unlink(temporary_.c_str());
                for (;;) ::pause(); // the process is being ended
            }
        }
        // Saved before the mask is restored, since a waiting signal's handler may run at that
        // moment and change errno.
        const int fault = errno;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (fd < 0) throw CannotWrite(destination_, fault);
        // The picture gets the mode a plain create would give, or that of the file it replaces.
        mode_t mask = ::umask(0);
        ::umask(mask);
        // umask can be read just by setting it, hence the two calls above. A mask of 022 gives
        // 0644, where mkstemp alone would leave 0600.
        mode_t mode = 0666 & ~mask;
        struct stat existing {};
        if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
            mode = existing.st_mode & 07777;
        ::fchmod(fd, mode);
        file = ::fdopen(fd, "wb");
        // The destructor does not run for a constructor that throws, so the descriptor and the
        // temporary are released by hand.
        if (!file) {
            int fault = errno;
            ::close(fd);
            ::unlink(temporary_.c_str());
            throw CannotWrite(destination_, fault);
        }
    }
    ~PngDestination() {
        if (file) std::fclose(file);
        // After a successful commit temporary_ is empty and nothing is removed; otherwise the
        // unfinished file goes.
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        RegisterTemporary(nullptr);
    }
    PngDestination(const PngDestination&) = delete;
    PngDestination& operator=(const PngDestination&) = delete;

    // Flushes and closes, and renames a temporary into place; throws (and removes the temporary)
    // on failure. Only a file is synced: devices and pipes refuse it.
    void commit() {
        // Cleared so that a failure which sets no errno does not report an older one.
        errno = 0;
        // fflush must come first: fsync covers just what has left the stdio buffer. Both precede
        // the rename, so the old file is not replaced before the new data is on disk.
        bool written = std::fflush(file) == 0 && (temporary_.empty() || ::fsync(::fileno(file)) == 0);
        int fault = written ? 0 : errno;
        // The file is closed even after a failed write, but the first error is the one reported.
        if (std::fclose(file) != 0 && written) written = false, fault = errno;
        // Set before anything can throw, so that the destructor does not close the file twice.
        file = nullptr;
        if (written && !temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0)
            written = false, fault = errno;
        // temporary_ is still set here, so the destructor deletes the file as the exception
        // unwinds.
        if (!written) throw CannotWrite(destination_, fault);
        // The name now belongs to the finished picture's past; cleared, it cannot be unlinked
        // later.
        temporary_.clear();
        RegisterTemporary(nullptr);
    }

    std::FILE* file = nullptr;

  private:
    // destination_ is the path as given, used in messages; target_ is the file to replace, with
    // links resolved.
    std::filesystem::path destination_, target_, temporary_;
};

} // namespace

void ForgetTemporaryNow() {
    // The flag must be set before the slot is read; the PngDestination constructor relies on this
    // order.
    ending.store(true);
    if (liveTemporary[0]) ::unlink(liveTemporary);
}

void CheckPngTarget(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    // Needed before the next test, which would otherwise let a directory pass as something that is
    // not a plain file.
    if (fs::is_directory(status)) throw CannotWrite(path, EISDIR);
    if (fs::exists(status) && !fs::is_regular_file(status)) return; // opened only when written
    PngDestination probe(path);                                     // a temporary beside it, removed again
}

void WritePng(const Screenshot& shot, const std::filesystem::path& path) {
    // The exact size check is what keeps the row pointers below inside the pixel buffer.
    if (shot.width <= 0 || shot.height <= 0 ||
        shot.pixels.size() != size_t(shot.width) * size_t(shot.height) * (shot.indexed ? 1 : 3))
        throw std::runtime_error(std::string("cannot write ") + path.string() +
                                 ": the picture is empty or malformed");
    // Made before setjmp, so a jump back skips no construction and the throw there still runs the
    // destructor.
    PngDestination out(path);
    PngMessage message;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers a failure of either allocation.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("cannot write " + path.string() + ": out of memory");
    }
    // Returns 0 when first called; an error in a later libpng call comes back here with 1.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write " + path.string() + ": " + message.text);
    }
    png_init_io(png, out.file);
    png_set_IHDR(png, info, png_uint_32(shot.width), png_uint_32(shot.height), 8,
                 shot.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    if (shot.indexed) {
        for (int i = 0; i < 256; ++i)
            colours[i] = {shot.palette[size_t(i) * 3], shot.palette[size_t(i) * 3 + 1],
                          shot.palette[size_t(i) * 3 + 2]};
        // The palette has to be set before png_write_info, which writes it out ahead of the image
        // data.
        png_set_PLTE(png, info, colours, 256);
    }
    png_write_info(png, info);
    const size_t stride = size_t(shot.width) * (shot.indexed ? 1 : 3);
    for (int y = 0; y < shot.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&shot.pixels[size_t(y) * stride]));
    png_write_end(png, nullptr);
    // libpng is finished with the stream before commit closes it, and a throw from commit leaves
    // no structure behind.
    png_destroy_write_struct(&png, &info);
    out.commit();
}

Screenshot ReadPng(const std::filesystem::path& path) {
    PngFile in;
    in.file = std::fopen(path.c_str(), "rb");
    if (!in.file) throw std::runtime_error("cannot read " + path.string());
    PngMessage message;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::runtime_error("cannot read " + path.string() + ": out of memory");
    }
    Screenshot shot;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("cannot read " + path.string() + ": " + message.text);
    }
    png_init_io(png, in.file);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    // Other PNG forms are refused because the rows are read unconverted into one or three bytes
    // per pixel. The size limit bounds the buffer at 16384 * 16384 * 3 = 805306368 bytes.
    bool supported = depth == 8 && interlace == PNG_INTERLACE_NONE &&
                     (type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_RGB) && width > 0 &&
                     height > 0 && width <= 16384 && height <= 16384;
    if (!supported) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("cannot read " + path.string() + ": only 8-bit palette or RGB PNGs");
    }
    shot.width = int(width);
    shot.height = int(height);
    shot.indexed = type == PNG_COLOR_TYPE_PALETTE;
    if (shot.indexed) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        // A PNG palette may have fewer than 256 entries; the remaining ones stay black.
        for (int i = 0; i < count && i < 256; ++i) {
            shot.palette[size_t(i) * 3] = colours[i].red;
            shot.palette[size_t(i) * 3 + 1] = colours[i].green;
            shot.palette[size_t(i) * 3 + 2] = colours[i].blue;
        }
    }
    const size_t stride = size_t(width) * (shot.indexed ? 1 : 3);
    // Sized in full before the first row, since libpng writes straight into the buffer.
    shot.pixels.resize(stride * height);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, &shot.pixels[size_t(y) * stride], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return shot;
}

#endif

} // namespace host
