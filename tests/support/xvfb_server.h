// A private X server for the window tests: Xvfb on the first free display of a range, with SDL
// pointed at it; stopped when the object goes.  running() is false where it could not start.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace test_support {

class XvfbServer {
  public:
    // Displays from first + (pid % spread) up to last, so test binaries run at once do not meet.
    XvfbServer(int first, int spread, int last, const std::string& screen) {
        for (int n = first + ::getpid() % spread; n < last && pid_ <= 0; ++n) {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(socket) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            std::string display = ":" + std::to_string(n);
            pid_t child = ::fork();
            if (child == 0) {
                std::freopen("/dev/null", "w", stderr);
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!std::filesystem::exists(socket)) {
                ::kill(child, SIGTERM);
                ::waitpid(child, nullptr, 0);
                continue;
            }
            pid_ = child;
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
        }
    }
    ~XvfbServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

} // namespace test_support
