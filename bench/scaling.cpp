// How the EMS image operations grow with their size: textured triangles, rotation, StoreRectInEms
// and ShowEmsImage at widths 32 to 640 and three heights, at 8 and 32 bits.  Printed for each:
// the cost of one more row at each width (the least squares slope over the heights), and the fit
//   time = fixed + rows * per row + pixels * per pixel
// over the widths that are powers of two.  A texture 640 wide takes the general texel walk (no
// masks), so its rows are shown apart.
//
//   rows     ShowEmsImage, StoreRectInEms: the image's rows; triangles: the rows of both
//            triangles (two a screen row); rotation: the screen rows the rotated image covers
//   pixels   the image's pixels (the rotation is drawn at scale 1)
//
// The rotation's cost a pixel depends on the texture's shape (one page or more, sides powers of
// two or not), so over those images the fit cannot tell a row from a pixel.  A second set
// (ShowEmsImageRotated clipped) draws one texture, 128 x 128, turned by 45 degrees and scaled by
// 4, so that it covers a clip rectangle in the middle of the screen; the clip rectangle is W x H:
// widths 32 to 640 at a height of 64, heights 32 to 480 at a width of 64.  At 45 degrees the
// diagonal between the two triangles lies along one row, so every screen row is one row of one
// triangle, W pixels long; the fit over both sweeps
//   time = fixed + H * per row + W * H * per pixel
// separates the two.  The triangles' rows above and below the clip rectangle (725 - H of them)
// draw nothing; where such a row costs anything, "fixed" holds 725 times that cost and "per row"
// lacks it once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/median_collector.h"
#include "desktop/system_state.h"
#include "ems/ems_services.h"
#include "ems/rotate.h"
#include "ems/screen_images.h"
#include "gfx/lines.h"
#include "gfx/state.h"
#include "gfx/vesa.h"
#include "images/ems_screen.h"
#include "images/triangles.h"
#include "machine/machine.h"
#include "machine/video_adapter.h"
#include "platform/attach.h"

namespace {

constexpr int WIDTHS[] = {32, 64, 128, 256, 512, 640};
constexpr int HEIGHTS[] = {32, 96, 160};
constexpr int DEPTHS[] = {8, 32};
constexpr int ANGLE = 30;

// The clipped rotation: one texture, one angle and scale, clip rectangles W x H about the centre.
constexpr int CLIPPED_TEXTURE = 128;
constexpr int CLIPPED_ANGLE = 45;
constexpr float CLIPPED_SCALE = 4.0f;
constexpr int CLIPPED_FIXED = 64; // the height of the width sweep and the width of the height sweep
constexpr int CLIPPED_WIDTHS[] = {32, 64, 128, 256, 512, 640};
constexpr int CLIPPED_HEIGHTS[] = {32, 64, 128, 256, 480};

enum class Operation { Triangles, Rotation, StoreRect, ShowImage };
constexpr std::array OPERATIONS = {Operation::Triangles, Operation::Rotation, Operation::StoreRect,
                                   Operation::ShowImage};

const char* Name(Operation op) {
    switch (op) {
    case Operation::Triangles: return "EmsTrianglePut";
    case Operation::Rotation: return "ShowEmsImageRotated";
    case Operation::StoreRect: return "StoreRectInEms";
    case Operation::ShowImage: return "ShowEmsImage";
    }
    return "";
}

double Rows(Operation op, int width, int height) {
    const double radians = ANGLE * 3.14159265358979 / 180;
    switch (op) {
    case Operation::Triangles: return 2.0 * height;
    case Operation::Rotation: return std::ceil(height * std::cos(radians) + width * std::sin(radians));
    default: return height;
    }
}

// A machine in 640 x 480 at the given depth, a picture on its screen, and an EMS image of each
// size stored from it.
struct Scene {
    std::unique_ptr<machine::Machine> pc;
    std::map<std::pair<int, int>, ems::EmsHandle> images;
    ems::EmsHandle clipped = 0; // the clipped rotation's texture

    explicit Scene(int bits) {
        pc = std::make_unique<machine::Machine>();
        platform::Attach(*pc);
        desktop::ResetSystemState();
        gfx::SetPixelFormat(uint8_t(bits == 8 ? 0 : 3));
        for (const auto& mode : pc->video().modes())
            if (mode.width == 640 && mode.height == 480 && mode.bitsPerPixel == bits &&
                mode.memoryModel != 3) {
                gfx::SetVesaMode(mode.number);
                break;
            }
        for (int y = 0; y < 480; y += 8)
            for (int x = 0; x < 640; x += 8)
                gfx::FillBox(int16_t(x), int16_t(y), int16_t(x + 7), int16_t(y + 7),
                             (x * 7 + y * 3) % 251 + 4);
        const int bytes = bits / 8;
        for (int w : WIDTHS)
            for (int h : HEIGHTS) {
                const ems::EmsHandle handle = ems::AllocateEms(int32_t(w) * h * bytes);
                ems::StoreRectInEms(0, 0, int16_t(w - 1), int16_t(h - 1), handle);
                images[{w, h}] = handle;
            }
        const int side = CLIPPED_TEXTURE;
        clipped = ems::AllocateEms(int32_t(side) * side * bytes);
        ems::StoreRectInEms(8, 8, int16_t(8 + side - 1), int16_t(8 + side - 1), clipped);
    }
    ~Scene() { platform::Detach(); }
};

std::unique_ptr<Scene> scene;
int sceneBits = 0;

Scene& SceneAt(int bits) {
    if (sceneBits != bits) {
        scene.reset();
        scene = std::make_unique<Scene>(bits);
        sceneBits = bits;
    }
    return *scene;
}

void Run(benchmark::State& state, Operation op, int bits, int w, int h) {
    Scene& s = SceneAt(bits);
    const ems::EmsHandle image = s.images.at({w, h});
    const int16_t right = int16_t(w - 1), bottom = int16_t(h - 1);
    for (auto _ : state) {
        switch (op) {
        case Operation::Triangles:
            images::EmsTrianglePut(0, 0, 0, bottom, right, bottom, 0, 0, 0, bottom, right, bottom, image);
            images::EmsTrianglePut(0, 0, right, 0, right, bottom, 0, 0, right, 0, right, bottom, image);
            break;
        case Operation::Rotation: ems::ShowEmsImageRotated(320, 240, ANGLE, 1.0f, image); break;
        case Operation::StoreRect: ems::StoreRectInEms(0, 0, right, bottom, image); break;
        case Operation::ShowImage: ems::ShowEmsImage(0, 0, image); break;
        }
        benchmark::ClobberMemory();
    }
}

// The clipped rotation with a clip rectangle of w x h about the screen's centre.
void RunClipped(benchmark::State& state, int bits, int w, int h) {
    Scene& s = SceneAt(bits);
    const int16_t left = int16_t(320 - w / 2), top = int16_t(240 - h / 2);
    for (auto _ : state) {
        gfx::SetClipRect(left, top, int16_t(left + w), int16_t(top + h));
        ems::ShowEmsImageRotated(320, 240, CLIPPED_ANGLE, CLIPPED_SCALE, s.clipped);
        benchmark::ClobberMemory();
    }
    gfx::SetClipRect(0, 0, 640, 480);
}

std::string ClippedKey(int bits, int w, int h) {
    return "ShowEmsImageRotated/clipped@" + std::to_string(bits) + "/" + std::to_string(w) + "x" +
           std::to_string(h);
}

// The clip rectangles of both sweeps, each once.
std::vector<std::pair<int, int>> ClippedSizes() {
    std::vector<std::pair<int, int>> sizes;
    for (int w : CLIPPED_WIDTHS) sizes.push_back({w, CLIPPED_FIXED});
    for (int h : CLIPPED_HEIGHTS)
        if (h != CLIPPED_FIXED) sizes.push_back({CLIPPED_FIXED, h});
    return sizes;
}

std::string Key(Operation op, int bits, int w, int h) {
    return std::string(Name(op)) + "@" + std::to_string(bits) + "/" + std::to_string(w) + "x" +
           std::to_string(h);
}

// Least squares of t = a + b * rows + c * pixels; false when the sizes do not determine it.
bool Fit(const std::vector<std::array<double, 3>>& points, double& a, double& b, double& c, double& r2) {
    double m[3][4] = {};
    for (const auto& [rows, pixels, t] : points) {
        const double x[3] = {1, rows, pixels};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += x[i] * x[j];
            m[i][3] += x[i] * t;
        }
    }
    for (int i = 0; i < 3; ++i) {
        int pivot = i;
        for (int k = i + 1; k < 3; ++k)
            if (std::fabs(m[k][i]) > std::fabs(m[pivot][i])) pivot = k;
        std::swap(m[i], m[pivot]);
        if (std::fabs(m[i][i]) < 1e-12) return false;
        for (int k = 0; k < 3; ++k) {
            if (k == i) continue;
            const double f = m[k][i] / m[i][i];
            for (int j = i; j < 4; ++j) m[k][j] -= f * m[i][j];
        }
    }
    a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double mean = 0, total = 0, residual = 0;
    for (const auto& p : points) mean += p[2] / double(points.size());
    for (const auto& [rows, pixels, t] : points) {
        total += (t - mean) * (t - mean);
        residual += (t - (a + b * rows + c * pixels)) * (t - (a + b * rows + c * pixels));
    }
    r2 = total > 0 ? 1 - residual / total : 1;
    return true;
}

// Least squares of t = a + b * rows over points {unused, rows, t}.
bool FitLine(const std::vector<std::array<double, 3>>& points, double& a, double& b, double& r2) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (const auto& [unused, x, y] : points) {
        n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
        (void)unused;
    }
    const double d = n * sxx - sx * sx;
    if (std::fabs(d) < 1e-12) return false;
    b = (n * sxy - sx * sy) / d;
    a = (sy - b * sx) / n;
    const double total = syy - sy * sy / n;
    double residual = 0;
    for (const auto& [unused, x, y] : points) residual += (y - a - b * x) * (y - a - b * x);
    r2 = total > 0 ? 1 - residual / total : 1;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Grouped by depth, so that each depth's scene is built once.
    for (int bits : DEPTHS) {
        for (Operation op : OPERATIONS)
            for (int w : WIDTHS)
                for (int h : HEIGHTS)
                    benchmark::RegisterBenchmark(Key(op, bits, w, h).c_str(),
                                                 [=](benchmark::State& s) { Run(s, op, bits, w, h); })
                        ->Repetitions(5)
                        ->ReportAggregatesOnly(true)
                        ->Unit(benchmark::kMicrosecond);
        for (auto [w, h] : ClippedSizes())
            benchmark::RegisterBenchmark(ClippedKey(bits, w, h).c_str(),
                                         [=](benchmark::State& s) { RunClipped(s, bits, w, h); })
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMicrosecond);
    }
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    scene.reset();

    std::printf("\n%-22s %5s", "ns per row at width", "bits");
    for (int w : WIDTHS) std::printf(" %8d", w);
    std::printf(" %12s %12s %14s %8s\n", "fit: fixed", "per row", "per pixel", "r^2");
    for (int bits : DEPTHS)
        for (Operation op : OPERATIONS) {
            if (!reporter.medians.count(Key(op, bits, WIDTHS[0], HEIGHTS[0]))) continue; // filtered out
            std::printf("%-22s %5d", Name(op), bits);
            for (int w : WIDTHS) {
                std::vector<std::array<double, 3>> points;
                for (int h : HEIGHTS) {
                    const auto found = reporter.medians.find(Key(op, bits, w, h));
                    if (found != reporter.medians.end()) points.push_back({1, Rows(op, w, h), found->second});
                }
                // At one width the pixels grow with the rows: the slope is a row's whole cost.
                double a = 0, b = 0, r2 = 0;
                if (points.size() >= 2 && FitLine(points, a, b, r2))
                    std::printf(" %8.1f", b);
                else
                    std::printf(" %8s", "-");
            }
            std::vector<std::array<double, 3>> points;
            for (int w : WIDTHS)
                for (int h : HEIGHTS) {
                    if ((w & (w - 1)) != 0) continue;
                    const auto found = reporter.medians.find(Key(op, bits, w, h));
                    if (found != reporter.medians.end())
                        points.push_back({Rows(op, w, h), double(w) * h, found->second});
                }
            double a = 0, b = 0, c = 0, r2 = 0;
            if (points.size() >= 3 && Fit(points, a, b, c, r2))
                std::printf(" %12.0f %12.1f %14.3f %8.4f\n", a, b, c, r2);
            else
                std::printf("\n");
        }

    // The clipped rotation: ns at each clip rectangle, and the fit over both sweeps.
    bool header = false;
    for (int bits : DEPTHS) {
        std::vector<std::array<double, 3>> points;
        std::vector<std::pair<std::pair<int, int>, double>> times;
        for (auto [w, h] : ClippedSizes()) {
            const auto found = reporter.medians.find(ClippedKey(bits, w, h));
            if (found == reporter.medians.end()) continue;
            points.push_back({double(h), double(w) * h, found->second});
            times.push_back({{w, h}, found->second});
        }
        if (times.empty()) continue;
        if (!header) {
            std::printf(
                "\nShowEmsImageRotated, one %d x %d texture at %d degrees, scale %.0f, clipped to W x H "
                "about the centre:\n",
                CLIPPED_TEXTURE, CLIPPED_TEXTURE, CLIPPED_ANGLE, double(CLIPPED_SCALE));
            header = true;
        }
        std::printf("%5d bits, us:", bits);
        for (const auto& [size, ns] : times) std::printf(" %dx%d %.2f", size.first, size.second, ns / 1000);
        double a = 0, b = 0, c = 0, r2 = 0;
        if (points.size() >= 3 && Fit(points, a, b, c, r2))
            std::printf("\n%5d bits, fit: fixed %.0f ns, per row %.1f ns, per pixel %.3f ns, r^2 %.4f\n",
                        bits, a, b, c, r2);
        else
            std::printf("\n");
    }
    return 0;
}
