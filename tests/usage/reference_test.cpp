// The reference generated from the headers: scripts/check-reference passes on the tree (every
// public function has an entry with its parameters and result), and it fails on a header with an
// undocumented function, an undocumented parameter or an undocumented result.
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

// A gap that the check must find: a sed edit of one header of a copy of the tree, and the text of
// the gap the check must name.
struct Gap {
    const char* what;
    const char* edit;
    const char* header;
    const char* report;
};

TEST(Reference, AGapInAnEntryFailsTheCheck) {
    if (usage_test::SourceDirectory().empty()) GTEST_SKIP() << "DOSDESK_SOURCE_DIR is not set";
    if (!HaveDoxygen()) GTEST_SKIP() << "doxygen is missing (scripts/install-deps docs)";
    const Gap gaps[] = {
        {"a function without an entry",
         "\\|^/// Draws the whole recorded image|,\\|^void ShowEmsImage|{\\|^///|d}", "ems/screen_images.h",
         "ShowEmsImage(int16_t x, int16_t y, EmsHandle handle) (function) of namespace ems is not "
         "documented"},
        {"a parameter without its \\param", "/param logicalPage /d", "ems/ems_services.h",
         "The following parameter of ems::MapEmsPage(EmsHandle handle, int16_t physicalPage, int16_t "
         "logicalPage) is not documented:  parameter 'logicalPage'"},
        {"a result without its \\returns", "/returns the segment (E000h/d", "ems/ems_services.h",
         "return type of member ems::EmsPageFrame is not documented"},
    };
    const fs::path source = usage_test::SourceDirectory();
    for (const Gap& gap : gaps) {
        SCOPED_TRACE(gap.what);
        // A copy of the tree's inputs with the one gap.
        usage_test::TemporaryDirectory tree;
        for (const char* folder : {"video", "gfx", "images", "ems", "cursor", "platform", "host", "desktop",
                                   "scripts", "examples"})
            fs::copy(source / folder, tree.path / folder, fs::copy_options::recursive);
        fs::create_directories(tree.path / "docs");
        fs::copy(source / "docs" / "reference", tree.path / "docs" / "reference",
                 fs::copy_options::recursive);
        std::ifstream before(tree.path / gap.header);
        const std::string original(std::istreambuf_iterator<char>(before), {});
        usage_test::CommandResult edit =
            usage_test::RunShell("sed -i " + usage_test::ShellQuote(gap.edit) + " " + gap.header, tree.path);
        ASSERT_EQ(edit.status, 0) << edit.output;
        std::ifstream after(tree.path / gap.header);
        ASSERT_NE(std::string(std::istreambuf_iterator<char>(after), {}), original)
            << "the edit changed nothing";
        usage_test::CommandResult run = usage_test::RunShell("scripts/check-reference", tree.path);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(gap.report), std::string::npos) << run.output;
    }
}

} // namespace
