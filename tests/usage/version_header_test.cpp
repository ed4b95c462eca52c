// <dosdesk/version.h>: the macros a program tests the libraries' version with, and the version
// they name against the project's own (the CMake package and dosdesk.pc are made from it too).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "dosdesk/version.h"
#include "tests/usage/shell.h"

namespace {

static_assert(DOSDESK_VERSION_AT_LEAST(DOSDESK_VERSION_MAJOR, DOSDESK_VERSION_MINOR, DOSDESK_VERSION_PATCH));
static_assert(DOSDESK_VERSION_AT_LEAST(0, 0, 0));
static_assert(!DOSDESK_VERSION_AT_LEAST(DOSDESK_VERSION_MAJOR + 1, 0, 0));
static_assert(!DOSDESK_VERSION_AT_LEAST(DOSDESK_VERSION_MAJOR, DOSDESK_VERSION_MINOR + 1, 0));
static_assert(!DOSDESK_VERSION_AT_LEAST(DOSDESK_VERSION_MAJOR, DOSDESK_VERSION_MINOR,
                                        DOSDESK_VERSION_PATCH + 1));
#if DOSDESK_VERSION_MINOR > 0
static_assert(DOSDESK_VERSION_AT_LEAST(DOSDESK_VERSION_MAJOR, DOSDESK_VERSION_MINOR - 1, 99));
#endif

TEST(VersionHeader, NamesTheProjectVersion) {
    if (usage_test::SourceDirectory().empty()) GTEST_SKIP() << "DOSDESK_SOURCE_DIR is not set";
    std::ifstream in(usage_test::SourceDirectory() / "CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::smatch match;
    const std::string cmake = text.str();
    ASSERT_TRUE(std::regex_search(cmake, match, std::regex(R"(project\(dosdesk VERSION ([0-9.]+))")));
    EXPECT_EQ(match[1].str(), DOSDESK_VERSION_STRING);
    EXPECT_EQ(std::to_string(DOSDESK_VERSION_MAJOR) + "." + std::to_string(DOSDESK_VERSION_MINOR) + "." +
                  std::to_string(DOSDESK_VERSION_PATCH),
              DOSDESK_VERSION_STRING);
}

} // namespace
