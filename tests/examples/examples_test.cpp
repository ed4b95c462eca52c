// The example programs, each run as a program from its own script (as a user runs it), with its
// picture checked against what the example promises and against its picture in docs/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "host/screenshot.h"
#include "machine/fonts.h"

namespace {

namespace fs = std::filesystem;

const fs::path BUILD_DIR = fs::current_path(); // ctest runs the tests in the build directory

fs::path SourceDir() {
    const char* dir = std::getenv("DOSDESK_SOURCE_DIR"); // set by ctest
    if (!dir) throw std::runtime_error("DOSDESK_SOURCE_DIR is not set: run the tests with ctest");
    return dir;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One run of an example in a fresh directory, which is also its DOS drive.
struct ExampleRun {
    fs::path directory;
    int status = -1;
    std::string output; // standard output and error

    ExampleRun(const std::string& program, const std::string& arguments) {
        std::string pattern = (fs::temp_directory_path() / "dosdesk-example-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        directory = pattern;
        fs::create_directory(directory / "docs");
        const std::string command = "cd '" + directory.string() + "' && '" + (BUILD_DIR / program).string() +
                                    "' " + arguments + " > output.txt 2>&1";
        const int raw = std::system(command.c_str());
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        output = ReadFile(directory / "output.txt");
    }
    ~ExampleRun() { fs::remove_all(directory); }
};

ExampleRun Scripted(const std::string& program) {
    return ExampleRun(program,
                      "--script '" + (SourceDir() / "examples" / (program + ".script")).string() + "'");
}

// Rounds as the host maps a pointer pixel to the driver's 0..640 x 0..480 range of a 640 x 480 mode.
int DriverX(int p) {
    return int(std::lround(p * 640.0 / 639.0));
}
int DriverY(int p) {
    return int(std::lround(p * 480.0 / 479.0));
}

// 15- and 16-bit channels as the screenshot widens them.
uint32_t Widen(uint32_t v, uint32_t max) {
    return (v * 255 + max / 2) / max;
}

void ExpectPixel(const host::Screenshot& shot, int x, int y, uint32_t rgb) {
    EXPECT_EQ(shot.rgb(x, y), rgb) << "pixel " << x << "," << y;
}

// hello: blue screen, a light grey box with two white outlines, two lines of 8x16 text.
void CheckHello(const host::Screenshot& shot, const fs::path&) {
    ASSERT_TRUE(shot.indexed);
    std::vector<uint8_t> expected(640 * 480, 1);
    auto box = [&](int x0, int y0, int x1, int y1, uint8_t c, bool outline) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (!outline || x == x0 || x == x1 || y == y0 || y == y1) expected[size_t(y * 640 + x)] = c;
    };
    box(160, 180, 479, 299, 7, false);
    box(160, 180, 479, 299, 15, true);
    box(163, 183, 476, 296, 15, true);
    const machine::RomFonts fonts = machine::LoadRomFonts();
    auto text = [&](int x, int y, const std::string& s, uint8_t fg, int bg) {
        for (size_t i = 0; i < s.size(); ++i)
            for (int row = 0; row < 16; ++row)
                for (int column = 0; column < 8; ++column) {
                    const bool set =
                        fonts.font16[size_t(uint8_t(s[i])) * 16 + size_t(row)] & (0x80 >> column);
                    uint8_t& p = expected[size_t((y + row) * 640 + x + int(i) * 8 + column)];
                    if (set)
                        p = fg;
                    else if (bg >= 0)
                        p = uint8_t(bg);
                }
    };
    text(244, 224, "Hello from dosdesk!", 1, -1);
    text(232, 248, " Press any key to end ", 14, 1);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (shot.index(x, y) != expected[size_t(y * 640 + x)] && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(shot.index(x, y)) << ", expected "
                              << int(expected[size_t(y * 640 + x)]);
    EXPECT_EQ(wrong, 0);
}

// sprite: five steps right and three down from (304, 224), background restored behind it.
void CheckSprite(const host::Screenshot& shot, const fs::path&) {
    ASSERT_FALSE(shot.indexed);
    const int x = 304 + 5 * 8, y = 224 + 3 * 8;
    ExpectPixel(shot, x + 15, y + 15, 0xFF0000); // the red centre
    ExpectPixel(shot, x + 5, y + 13, 0xFFFFFF);  // the white bars
    ExpectPixel(shot, x + 15, y + 5, 0xFFFFFF);
    ExpectPixel(shot, x, y, shot.rgb(100, y)); // magenta corners transparent
    ExpectPixel(shot, x + 31, y + 31, shot.rgb(100, y + 31));
    ExpectPixel(shot, x + 5, y + 5, shot.rgb(100, y + 5));
    for (int row : {224, 236, 240, 255}) // where it started: background again
        for (int column : {304, 312, 320, 335}) ExpectPixel(shot, column, row, shot.rgb(100, row));
    // The stripes the sprite was moved over differ, so a background left unrestored would show.
    EXPECT_NE(shot.rgb(100, 240), shot.rgb(100, 224));
}

// mouse: discs where the three clicks were, the default arrow at the last position.
void CheckMouse(const host::Screenshot& shot, const fs::path&) {
    ASSERT_FALSE(shot.indexed);
    const uint32_t disc = 0x40C060, background = 0x203040;
    for (auto [px, py] : {std::pair{200, 150}, {300, 200}, {450, 320}}) {
        const int x = DriverX(px), y = DriverY(py);
        ExpectPixel(shot, x, y, disc);
        ExpectPixel(shot, x + 12, y, disc);
        ExpectPixel(shot, x + 13, y, background);
        ExpectPixel(shot, x, y - 13, background);
    }
    const int cx = DriverX(400), cy = DriverY(300);
    ExpectPixel(shot, cx, cy, 0x000000); // row 0: black at columns 0 and 1
    ExpectPixel(shot, cx + 1, cy, 0x000000);
    ExpectPixel(shot, cx + 2, cy, background);
    ExpectPixel(shot, cx, cy + 8, 0x000000); // row 8: black, white 1..8, black 9, then transparent
    for (int c = 1; c <= 8; ++c) ExpectPixel(shot, cx + c, cy + 8, 0xFFFFFF);
    ExpectPixel(shot, cx + 9, cy + 8, 0x000000);
    ExpectPixel(shot, cx + 10, cy + 8, background);
    ExpectPixel(shot, 4, 19, 0x000000); // the position panel
    ExpectPixel(shot, 4, 20, background);
}

// ems_screen: frame 3 of the scene, shown by one copy from EMS.
void CheckEmsScreen(const host::Screenshot& shot, const fs::path&) {
    ASSERT_TRUE(shot.indexed);
    struct Probe {
        int x, y;
        uint8_t index;
    };
    const Probe probes[] = {{140, 340, 15}, {121, 340, 15}, {140, 321, 15}, {140, 300, 1},
                            {170, 340, 1},  {560, 70, 14},  {5, 470, 2},    {81, 201, 4},
                            {109, 201, 4},  {110, 201, 1},  {600, 10, 1}};
    for (const Probe& p : probes) EXPECT_EQ(shot.index(p.x, p.y), p.index) << p.x << "," << p.y;
}

// screen_file: the file holds the 160 x 120 picture's 15-bit pixels, and each copy loaded from it
// equals the picture on the screen (the third one cut at the right edge).
void CheckScreenFile(const host::Screenshot& shot, const fs::path& drive) {
    ASSERT_FALSE(shot.indexed);
    const std::string file = ReadFile(drive / "PICTURE.RAW");
    ASSERT_EQ(file.size(), 160u * 120u * 2u);
    int wrong = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const size_t at = size_t(y * 160 + x) * 2;
            const uint32_t word = uint8_t(file[at]) | uint32_t(uint8_t(file[at + 1])) << 8;
            const uint32_t rgb =
                Widen(word >> 10 & 31, 31) << 16 | Widen(word >> 5 & 31, 31) << 8 | Widen(word & 31, 31);
            if (shot.rgb(20 + x, 40 + y) != rgb && ++wrong <= 5)
                ADD_FAILURE() << "file pixel " << x << "," << y << " is " << std::hex << rgb;
            for (auto [cx, cy] : {std::pair{240, 40}, {370, 180}, {500, 320}})
                if (cx + x < 640 && shot.rgb(cx + x, cy + y) != rgb && ++wrong <= 5)
                    ADD_FAILURE() << "copy at " << cx << "," << cy << " differs at " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(shot.rgb(20 + 50, 40 + 80), shot.rgb(20 + 110, 40 + 80)); // not a blank picture
}

// rotation: the triangle's texels by their texture point, the turned image's quarters where a
// 45-degree anticlockwise turn puts them.
void CheckRotation(const host::Screenshot& shot, const fs::path&) {
    ASSERT_FALSE(shot.indexed);
    const uint32_t red = 0xE03030, green = 0x30C030, blue = 0x3050E0, yellow = 0xF0E040,
                   background = 0x102030;
    ExpectPixel(shot, 120, 226, red);   // centroid: texture point (21, 21)
    ExpectPixel(shot, 200, 180, green); // near (240, 160): texture point (51, 6)
    ExpectPixel(shot, 92, 348, blue);   // near (80, 400): texture point (6, 51)
    ExpectPixel(shot, 300, 300, background);
    ExpectPixel(shot, 30, 400, background);
    // Quarter centres at (+-32, +-32) from (440, 260), turned by 45 degrees anticlockwise.
    struct Quarter {
        double x, y;
        uint32_t colour;
    };
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    for (const Quarter& q : {Quarter{-32, -32, red}, {32, -32, green}, {-32, 32, blue}, {32, 32, yellow}}) {
        const int x = int(std::lround(440 + q.x * c + q.y * s)),
                  y = int(std::lround(260 - q.x * s + q.y * c));
        ExpectPixel(shot, x, y, q.colour);
    }
    ExpectPixel(shot, 440 + 80, 260 + 80, background); // the unturned corner would be here
}

struct Example {
    const char* name;
    std::function<void(const host::Screenshot&, const fs::path&)> check;
};

const Example EXAMPLES[] = {
    {"hello", CheckHello},          {"sprite", CheckSprite},          {"mouse", CheckMouse},
    {"ems_screen", CheckEmsScreen}, {"screen_file", CheckScreenFile}, {"rotation", CheckRotation},
};

TEST(Examples, EachScriptGivesThePictureItPromisesAndTheOneInDocs) {
    for (const Example& example : EXAMPLES) {
        SCOPED_TRACE(example.name);
        ExampleRun run = Scripted(example.name);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("did not end"), std::string::npos) << "the script's last key must end it";
        const fs::path picture = run.directory / "docs" / ("example-" + std::string(example.name) + ".png");
        ASSERT_TRUE(fs::exists(picture)) << run.output;
        const host::Screenshot shot = host::ReadPng(picture);
        ASSERT_EQ(shot.width, 640);
        ASSERT_EQ(shot.height, 480);
        example.check(shot, run.directory);
        // The picture in docs/ is the one the script makes today.
        const fs::path documented = SourceDir() / "docs" / picture.filename();
        ASSERT_TRUE(fs::exists(documented)) << documented;
        EXPECT_TRUE(host::ReadPng(documented) == shot) << documented << " is out of date";
    }
}

// What the guide promises for machines that lack what a program needs.
TEST(Examples, FailuresEndWithTheLibrariesMessages) {
    struct Case {
        const char* program;
        const char* profile;
        const char* message;
        int status;
    };
    const Case cases[] = {
        {"hello", "vga-only", "VESA not supported", 1},
        {"ems_screen", "small-ems", "Error:Out of expanded memory", 1},
        {"ems_screen", "busy-ems", "No free expanded memory for 307200 bytes", 1},
        {"screen_file", "busy-ems", "No free expanded memory for 38400 bytes", 1}, // the second handle
        {"rotation", "no-ems", "No free expanded memory for 16384 bytes", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.profile);
        ExampleRun run(c.program, std::string("--headless --profile ") + c.profile);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST(Examples, HelpStartsWithWhatTheProgramDoesThenTheCommonOptions) {
    const char* programs[] = {"hello",   "sprite",  "mouse", "ems_screen", "screen_file",  "rotation",
                              "desktop", "gallery", "modes", "primitives", "machine_check"};
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        ExampleRun run(program, "--help");
        EXPECT_EQ(run.status, 0);
        const std::string first = run.output.substr(0, run.output.find('\n'));
        EXPECT_GT(first.size(), 20u) << first;
        EXPECT_EQ(first.find("usage:"), std::string::npos) << "the description comes first: " << first;
        EXPECT_NE(run.output.find("\nusage: " + std::string(program) + " "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("--script PATH"), std::string::npos);
    }
}

} // namespace
