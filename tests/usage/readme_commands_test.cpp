// Every command of the README and of the user pages in docs/ that does not open a window, run as
// written from a copy of the repository: it ends with the status its comment gives (0 unless it
// says "exit status N"), prints every "quoted" text of its comment, and writes the screenshots it
// names; the pictures it remakes in docs/ are byte for byte the ones shipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/usage/shell.h"

namespace {

namespace fs = std::filesystem;

struct Command {
    std::string text;    // the command, continuation lines joined
    std::string comment; // its trailing comment, without the '#'
};

// The text before a comment that starts with a blank and '#' outside quotes.
size_t CommentStart(const std::string& line) {
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#' && (i == 0 || line[i - 1] == ' ')) {
            return i;
        }
    }
    return std::string::npos;
}

// Whether a line starts a shell command: something of the repository, cmake, ctest, a loop, or an
// assignment of the environment.
bool RunsSomething(const std::string& line) {
    for (const char* start : {"./", "scripts/", "cmake ", "ctest ", "for "})
        if (line.starts_with(start)) return true;
    size_t name = line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_");
    return name > 0 && name != std::string::npos && line[name] == '=';
}

// The commands of the indented code blocks of a Markdown text that hold shell commands (blocks
// whose first line runs something of the repository, cmake or a loop; not the script step list).
// A line ending in '\' goes on on the next line; a `for`, `while` or `if` to its `done` or `fi`.
std::vector<Command> ShellCommands(const std::string& markdown) {
    std::vector<Command> commands;
    std::istringstream lines(markdown);
    std::string line, pending;
    bool previousBlank = true, inCode = false, fenced = false, shellBlock = false;
    int depth = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("```")) fenced = !fenced;
        bool blank = line.find_first_not_of(' ') == std::string::npos;
        bool startsBlock = !fenced && line.starts_with("    ") && !blank && previousBlank && !inCode;
        inCode = !fenced && line.starts_with("    ") && !blank && (previousBlank || inCode);
        previousBlank = blank;
        if (!inCode) {
            shellBlock = false;
            continue;
        }
        std::string code = line.substr(4);
        if (startsBlock) shellBlock = RunsSomething(code);
        if (!shellBlock) continue;
        size_t hash = CommentStart(code);
        std::string comment = hash == std::string::npos ? "" : code.substr(hash + 1);
        code = code.substr(0, hash);
        code.erase(code.find_last_not_of(' ') + 1);
        if (code.empty() && pending.empty()) continue;
        std::vector<std::string> words = usage_test::Words(code);
        std::string first = words.empty() ? "" : words[0];
        if (first == "for" || first == "while" || first == "if") ++depth;
        if (first == "done" || first == "fi") --depth;
        bool goesOn = code.ends_with("\\") || depth > 0;
        pending += (pending.empty() ? "" : "\n") + code;
        if (goesOn) continue;
        commands.push_back({pending, comment});
        pending.clear();
    }
    return commands;
}

// Whether a command runs a program in a window: a program of build/ or run-desktop with no
// --headless, --script or --help, or with --window (a script watched in the window).
bool OpensAWindow(const std::string& command) {
    bool program = false, windowless = false, window = false;
    for (const std::string& word : usage_test::Words(command)) {
        program |= word == "./run-desktop" || (word.starts_with("./build/") && word.size() > 8);
        windowless |=
            word == "--headless" || word == "--help" || word == "--script" || word.starts_with("--script=");
        window |= word == "--window";
    }
    return program && (!windowless || window);
}

TEST(ReadmeCommands, TheCommandsAreFoundAndSorted) {
    const std::string text = "Text\n"
                             "\n"
                             "    ./build/desktop                 # in a window\n"
                             "    ./build/modes --headless        # prints \"640x480 8 Bits (101h)\"\n"
                             "    ./build/x --a \\\n"
                             "        --b   # exit status 1\n"
                             "    for p in 1 2; do\n"
                             "        echo $p # inside\n"
                             "    done > out\n"
                             "\n"
                             "  not code\n"
                             "\n"
                             "    move X Y     a script step, not a command\n";
    std::vector<Command> commands = ShellCommands(text);
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].text, "./build/desktop");
    EXPECT_TRUE(OpensAWindow(commands[0].text));
    EXPECT_TRUE(OpensAWindow("./build/desktop --script docs/icon.script --window"));
    EXPECT_FALSE(OpensAWindow("./build/desktop --script docs/icon.script"));
    EXPECT_EQ(commands[1].comment, " prints \"640x480 8 Bits (101h)\"");
    EXPECT_FALSE(OpensAWindow(commands[1].text));
    EXPECT_EQ(commands[2].text, "./build/x --a \\\n    --b");
    EXPECT_EQ(commands[2].comment, " exit status 1");
    EXPECT_EQ(commands[3].text, "for p in 1 2; do\n    echo $p\ndone > out");
    EXPECT_FALSE(OpensAWindow("./run-tests"));
    EXPECT_TRUE(OpensAWindow("./run-desktop --scale 2"));
    EXPECT_FALSE(OpensAWindow("./run-desktop --help"));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReadmeCommands, EveryCommandThatOpensNoWindowRunsAsWritten) {
    const fs::path source = usage_test::SourceDirectory();
    ASSERT_FALSE(source.empty()) << "DOSDESK_SOURCE_DIR is not set (run the tests through ctest)";
    const fs::path build = fs::current_path();
    ASSERT_TRUE(fs::exists(build / "desktop")) << "the programs are not built in " << build;

    // The repository as a user has it, built: docs/ copied (commands write there), build/ the
    // build of these tests, everything else linked.
    usage_test::TemporaryDirectory copy;
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        if (name == "build" || name == ".git") continue;
        if (name == "docs")
            fs::copy(entry.path(), copy.path / name, fs::copy_options::recursive);
        else
            fs::create_symlink(entry.path(), copy.path / name);
    }
    fs::create_directory_symlink(build, copy.path / "build");

    int ran = 0;
    for (const char* page : {"README.md", "docs/hosts.md", "docs/gallery.md"}) {
        for (const Command& command : ShellCommands(ReadFile(source / page))) {
            SCOPED_TRACE(std::string(page) + ": " + command.text);
            // Also left out: the whole test run (this is part of it) and the web server, which serves
            // until it is stopped.
            if (OpensAWindow(command.text) || command.text == "./run-tests" || command.text == "./run-web")
                continue;
            const size_t status = command.comment.find("exit status ");
            const int expected =
                status == std::string::npos ? 0 : std::atoi(command.comment.c_str() + status + 12);
            usage_test::CommandResult run = usage_test::RunShell(
                command.text, copy.path, "BUILD_DIR=" + usage_test::ShellQuote(build.string()));
            ++ran;
            std::printf("ran, status %d: %s\n", run.status, command.text.c_str());
            EXPECT_EQ(run.status, expected) << run.output;
            for (const std::string& text : usage_test::QuotedTexts(command.comment))
                EXPECT_NE(run.output.find(text), std::string::npos) << text << " not in:\n" << run.output;
            std::vector<std::string> words = usage_test::Words(command.text);
            for (size_t i = 0; i < words.size(); ++i) {
                std::string path = words[i].starts_with("--screenshot=")                ? words[i].substr(13)
                                   : words[i] == "--screenshot" && i + 1 < words.size() ? words[i + 1]
                                                                                        : "";
                if (!path.empty()) {
                    EXPECT_TRUE(fs::exists(copy.path / path)) << path << " was not written";
                }
            }
        }
    }
    EXPECT_GE(ran, 8) << "the README alone has more commands than that";

    // The pictures in docs/ are what their commands make.
    int pictures = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(source / "docs")) {
        if (entry.path().extension() != ".png") continue;
        ++pictures;
        const fs::path remade = copy.path / "docs" / entry.path().filename();
        EXPECT_EQ(ReadFile(remade), ReadFile(entry.path()))
            << entry.path().filename() << " differs when remade";
    }
    EXPECT_GE(pictures, 30);
}

} // namespace

namespace {

// run-desktop builds in the repository but runs the program where the user is: its relative paths
// (the screenshot, the DOS drive) are the caller's.
TEST(ReadmeCommands, RunDesktopKeepsTheCallersDirectory) {
    const fs::path source = usage_test::SourceDirectory();
    ASSERT_FALSE(source.empty()) << "DOSDESK_SOURCE_DIR is not set (run the tests through ctest)";
    usage_test::TemporaryDirectory here;
    std::ofstream(here.path / "steps.txt") << "wait 8\n";
    usage_test::CommandResult run =
        usage_test::RunShell(usage_test::ShellQuote((source / "run-desktop").string()) +
                                 " --script steps.txt --screenshot here.png",
                             here.path, "BUILD_DIR=" + usage_test::ShellQuote(fs::current_path().string()));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(here.path / "here.png")) << run.output;
    EXPECT_FALSE(fs::exists(source / "here.png")) << "written into the repository";
}

} // namespace
