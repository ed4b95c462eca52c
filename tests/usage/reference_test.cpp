// The reference generated from the headers: scripts/check-reference passes on the tree (every
// public function has an entry), and it would fail on a header with an undocumented function.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/usage/shell.h"

namespace {

namespace fs = std::filesystem;

bool HaveDoxygen() {
    return std::system("command -v doxygen >/dev/null 2>&1") == 0;
}

TEST(Reference, EveryPublicFunctionHasAnEntry) {
    if (usage_test::SourceDirectory().empty()) GTEST_SKIP() << "DOSDESK_SOURCE_DIR is not set";
    if (!HaveDoxygen()) GTEST_SKIP() << "doxygen is missing (scripts/install-deps docs)";
    usage_test::TemporaryDirectory out;
    usage_test::CommandResult run = usage_test::RunShell(
        usage_test::ShellQuote((usage_test::SourceDirectory() / "scripts" / "check-reference").string()),
        usage_test::SourceDirectory(), "BUILD_DIR=" + usage_test::ShellQuote(out.path.string()));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(out.path / "reference" / "html" / "index.html"));
    // The entries of the calls a program recovers with are there, with their text.
    std::ifstream in(out.path / "reference" / "xml" / "namespaceems.xml");
    const std::string xml(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(xml.find("<name>TryAllocateEms</name>"), std::string::npos);
    EXPECT_NE(xml.find("never ends the program"), std::string::npos);
}

TEST(Reference, AFunctionWithoutAnEntryFailsTheCheck) {
    if (usage_test::SourceDirectory().empty()) GTEST_SKIP() << "DOSDESK_SOURCE_DIR is not set";
    if (!HaveDoxygen()) GTEST_SKIP() << "doxygen is missing (scripts/install-deps docs)";
    // A copy of the tree's inputs with one comment taken away.
    usage_test::TemporaryDirectory tree;
    const fs::path source = usage_test::SourceDirectory();
    for (const char* folder :
         {"video", "gfx", "images", "ems", "cursor", "platform", "host", "desktop", "scripts", "examples"})
        fs::copy(source / folder, tree.path / folder, fs::copy_options::recursive);
    fs::create_directories(tree.path / "docs");
    fs::copy(source / "docs" / "reference", tree.path / "docs" / "reference", fs::copy_options::recursive);
    usage_test::CommandResult strip =
        usage_test::RunShell("sed -i 's|^/// Draws the whole recorded image|// Draws the whole recorded "
                             "image|' ems/screen_images.h",
                             tree.path);
    ASSERT_EQ(strip.status, 0);
    usage_test::CommandResult run = usage_test::RunShell("scripts/check-reference", tree.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.output.find("ShowEmsImage(int16_t x, int16_t y, EmsHandle handle) (function) of namespace ems is "
                        "not documented"),
        std::string::npos)
        << run.output;
}

} // namespace
