// scripts/install-deps against stand-ins for dpkg-query, id, sudo and apt-get: only the packages
// of the sets asked for, each missing one named with its reason, and without root or sudo the
// apt-get line to run as root and status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/usage/shell.h"

namespace {

namespace fs = std::filesystem;

// A PATH holding only the tools the script may use: bash, env and grep as they are, the others
// as stand-ins that log their arguments.  `installed` are the packages dpkg-query knows.
struct StandIns {
    // Serves as the whole PATH and as the script's working directory, so a tool that is neither
    // linked nor written here cannot be found.
    usage_test::TemporaryDirectory bin;
    // Declared after bin because members are initialised in declaration order and the constructor
    // builds this path from bin.path.
    fs::path log;

    // With sudo false no such file exists at all, so a lookup of it in the PATH fails as on a
    // machine without it.
    StandIns(bool root, bool sudo, const std::string& installed) : log(bin.path / "log") {
        for (const char* tool : {"bash", "env", "grep", "dirname", "cat"}) {
            for (const char* directory : {"/usr/bin", "/bin"})
                if (fs::exists(fs::path(directory) / tool)) {
                    // The break below stops at the first directory that has the tool: where /bin
                    // holds it too, a second create_symlink to the same name would throw.
                    fs::create_symlink(fs::path(directory) / tool, bin.path / tool);
                    break;
                }
        }
        Write("id", std::string("echo ") + (root ? "0" : "1000"));
        // Compares its last argument with each installed package: a match prints the status text
        // without a newline and exits 0, anything else exits 1. An empty list runs the loop zero
        // times, so every package counts as missing.
        Write("dpkg-query", "for p in " + installed +
                                "; do [ \"${@: -1}\" = \"$p\" ] && { echo -n 'install ok installed'; exit 0; "
                                "}; done; exit 1");
        // Appends, so the update and the install stay in the log in the order they were called;
        // nothing is installed.
        Write("apt-get", "echo \"apt-get $*\" >> " + usage_test::ShellQuote(log.string()));
        // Logs its own name before it becomes the command it was given, which is why "sudo" stands
        // on the line before each apt-get line in the fuzz case.
        if (sudo) Write("sudo", "echo \"sudo\" >> " + usage_test::ShellQuote(log.string()) + "; exec \"$@\"");
    }
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before it is made executable. The first line names the linked bash by its full path.
    void Write(const char* name, const std::string& body) {
        std::ofstream(bin.path / name) << "#!" << (bin.path / "bash").string() << "\n" << body << "\n";
        fs::permissions(bin.path / name, fs::perms::owner_all);
    }
    usage_test::CommandResult Run(const std::string& arguments) {
        const fs::path script = usage_test::SourceDirectory() / "scripts" / "install-deps";
        // The arguments go in unquoted so that the shell splits them: "run test" arrives as two
        // sets and "" as no argument.
        return usage_test::RunShell(usage_test::ShellQuote(script.string()) + " " + arguments, bin.path,
                                    "PATH=" + usage_test::ShellQuote(bin.path.string()));
    }
    // Without any logged call the file was never created, and reading the unopened stream gives
    // the empty string that some cases expect.
    std::string Log() {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Serves both as installed packages and as part of the expected install line; the log is compared
// exactly, so the order matters.
const std::string RUN_SET = "build-essential cmake pkg-config libsdl2-dev libpng-dev vgabios";

struct Case {
    const char* name;
    bool root, sudo;
    std::string installed, arguments;
    int status;
    std::string log;                 // what apt-get (and sudo) were asked
    std::vector<const char*> output; // texts the output must hold
};

TEST(InstallDeps, OnlyTheSetsAskedForAndTheWayToGetThem) {
    if (usage_test::SourceDirectory().empty()) GTEST_SKIP() << "DOSDESK_SOURCE_DIR is not set";
    const std::string flags = "-y -qq ";
    const Case cases[] = {
        {"root, all missing, run",
         true,
         false,
         "",
         "run",
         0,
         "apt-get update -qq\napt-get install " + flags + RUN_SET + "\n",
         {"missing libsdl2-dev", "for the window", "missing vgabios", "ROM fonts"}},
        {"root, run present, test",
         true,
         false,
         RUN_SET,
         "test",
         0,
         "apt-get update -qq\napt-get install " + flags + "libgtest-dev libgmock-dev\n",
         {"GoogleTest"}},
        {"user with sudo, fuzz",
         false,
         true,
         RUN_SET,
         "fuzz",
         0,
         "sudo\napt-get update -qq\nsudo\napt-get install " + flags + "clang libclang-rt-14-dev\n",
         {"clang"}},
        {"user without sudo",
         false,
         false,
         RUN_SET,
         "bench",
         1,
         "",
         {"not root and no sudo", "apt-get update && apt-get install -y libbenchmark-dev liballegro4-dev"}},
        {"nothing missing", false, false, RUN_SET + " libgtest-dev libgmock-dev", "run test", 0, "", {}},
        {"every set, once each",
         true,
         false,
         "",
         "all",
         0,
         "apt-get update -qq\napt-get install " + flags + RUN_SET +
             " libgtest-dev libgmock-dev libbenchmark-dev liballegro4-dev clang libclang-rt-14-dev doxygen\n",
         {}},
        {"the reference alone",
         true,
         false,
         RUN_SET,
         "docs",
         0,
         "apt-get update -qq\napt-get install " + flags + "doxygen\n",
         {"missing doxygen", "the reference generated from the headers"}},
        {"no set", true, false, "", "", 2, "", {"usage: scripts/install-deps"}},
        {"unknown set", true, false, "", "everything", 2, "", {"unknown set \"everything\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandIns tools(c.root, c.sudo, c.installed);
        usage_test::CommandResult run = tools.Run(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(tools.Log(), c.log) << run.output;
        for (const char* text : c.output)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << " in:\n" << run.output;
        // An empty log alone is not enough: the user without sudo and the usage errors log nothing
        // either, but end with a status and a message.
        if (c.log.empty() && c.status == 0) {
            EXPECT_EQ(run.output, "") << "nothing to say when nothing is missing";
        }
    }
}

} // namespace
