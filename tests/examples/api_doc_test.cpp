// docs/api.md against the library headers: every operation declared in a public header has a row
// in the section that links to that header, and every row names an operation that exists there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Compares docs/api.md with the library headers in both directions. DeclaredOperations pulls
// function names out of a header, ReadOverview pulls names out of the document, and the last test
// matches the two by header path in the form folder/name.h, which PublicHeaders must build just as
// the headings' links spell it. Both readers work line by line with regular expressions, so they
// depend on how headers and document are laid out. The source root comes from the environment, and
// a missing variable or file throws, which fails the test.
fs::path SourceDir() {
    const char* dir = std::getenv("DOSDESK_SOURCE_DIR"); // set by ctest
    if (!dir) throw std::runtime_error("DOSDESK_SOURCE_DIR is not set: run the tests with ctest");
    return dir;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

// The folders whose headers a program of its own uses, and the host and reset headers it needs.
const char* const LIBRARY_FOLDERS[] = {"video", "ems", "gfx", "images", "cursor", "platform"};
// Named one by one because their folders are not searched as a whole.
const char* const EXTRA_HEADERS[] = {"host/program.h", "desktop/system_state.h"};

// Looks only at the top level of each folder. Directory order is unspecified, so the list is
// sorted to report failures in the same order on each run.
std::vector<std::string> PublicHeaders() {
    std::vector<std::string> headers(std::begin(EXTRA_HEADERS), std::end(EXTRA_HEADERS));
    for (const char* folder : LIBRARY_FOLDERS)
        for (const fs::directory_entry& entry : fs::directory_iterator(SourceDir() / folder))
            if (entry.path().extension() == ".h")
                headers.push_back(std::string(folder) + "/" + entry.path().filename().string());
    std::sort(headers.begin(), headers.end());
    return headers;
}

// Names of the functions declared at namespace scope (outside classes, function bodies and
// `namespace detail`): lines that start, unindented, with a return type and then `Name(`.
std::set<std::string> DeclaredOperations(const std::string& text) {
    // The match is anchored at column 0 and wants the return type, a capitalised name and its
    // parenthesis on one line. Indented members and wrapped parameter lines therefore fail to
    // match, and so does a declaration whose name stands on a line below its return type.
    static const std::regex declaration(
        R"(^(?:\[\[[\w:]+\]\]\s+)?(?:(?:inline|constexpr|static)\s+)*(?:const\s+)?[\w:]+(?:<[^>]*>)?[\s*&]+([A-Z]\w*)\()");
    std::set<std::string> names;
    std::vector<char> scopes; // 'n' namespace, 'd' namespace detail, 'o' anything else
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Done before matching and brace counting, so neither a commented-out declaration nor a
        // brace in a comment has an effect.
        if (auto comment = line.find("//"); comment != std::string::npos) line.erase(comment);
        // Taken before this line's own braces are counted: an inline function that opens its body
        // here is still found, while its body lines see an 'o' on the stack and are skipped. An
        // empty stack, the global scope, passes too.
        const bool atNamespaceScope =
            std::all_of(scopes.begin(), scopes.end(), [](char s) { return s == 'n'; });
        std::smatch match;
        if (atNamespaceScope && std::regex_search(line, match, declaration)) names.insert(match[1]);
        // Braces are handled in order, so a body opened and closed on one line leaves the stack as
        // it was. One 'd' anywhere on the stack hides whatever is nested in it.
        for (char c : line) {
            if (c == '{')
                scopes.push_back(line.starts_with("namespace detail") ? 'd'
                                 : line.starts_with("namespace")      ? 'n'
                                                                      : 'o');
            if (c == '}' && !scopes.empty()) scopes.pop_back();
        }
    }
    return names;
}

// The two maps serve opposite checks. A declared name may stand anywhere in its section, so that
// check uses mentioned; text may also name things from elsewhere, so only names that start a table
// row must exist in the header.
struct Overview {
    std::map<std::string, std::set<std::string>> mentioned; // header -> `Name`s in its section
    std::map<std::string, std::set<std::string>> rows;      // header -> names that start a row
};

// Sections are headings that link to a header as (../FOLDER/NAME.h).
Overview ReadOverview(const std::string& text) {
    static const std::regex heading(R"(^#+ .*\]\(\.\./([\w/]+\.h)\))");
    static const std::regex name(R"(`([A-Z]\w*)`)");
    static const std::regex row(R"(^\| `([A-Z]\w*)`)");
    Overview overview;
    std::string section;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, heading)) {
            section = match[1];
            // Creates the entry even if no name follows, so that an empty section can be told from
            // a missing one.
            overview.mentioned[section];
            continue;
        }
        // A heading without a header link, a subheading included, ends the section; names below it
        // count for no header.
        if (line.starts_with("#")) section.clear();
        if (section.empty()) continue;
        // Table rows pass through here as well, so a name in rows is also in mentioned.
        for (std::sregex_iterator i(line.begin(), line.end(), name), end; i != end; ++i)
            overview.mentioned[section].insert((*i)[1]);
        if (std::regex_search(line, match, row)) overview.rows[section].insert(match[1]);
    }
    return overview;
}

// Pins the extractor on a small header. The constant, the alias and the extern variable have no
// name directly before a parenthesis, Inner and Method are indented inside a body, and Linear lies
// in detail. ParseCommandLine shows that wrapped parameters do no harm.
TEST(ApiOverview, TheExtractorFindsDeclarationsAndSkipsWhatIsNotAnOperation) {
    const std::string header = R"(
namespace gfx {
constexpr uint16_t SOLID_LINE = 0xFFFF;
// void Commented(int x);
void SetPixel(int16_t x, int16_t y, int32_t colour);
inline uint16_t ColumnOffset(int16_t x) {
    return Inner(x);
}
[[noreturn]] void EndProgram(int exitCode);
std::optional<CommandLine> ParseCommandLine(std::span<const char* const> arguments,
                                            std::string& error);
machine::Machine& AttachedMachine();
struct Record {
    void Method();
};
using NativeRoutine = void (*)(RegisterRecord& registers);
namespace detail {
inline uint32_t Linear(uint16_t segment, uint16_t offset) { return 0; }
} // namespace detail
extern int16_t currentPixelFormat;
} // namespace gfx
)";
    const std::set<std::string> expected = {"SetPixel", "ColumnOffset", "EndProgram", "ParseCommandLine",
                                            "AttachedMachine"};
    EXPECT_EQ(DeclaredOperations(header), expected);
}

TEST(ApiOverview, EveryPublicOperationHasARowInItsHeadersSection) {
    const Overview overview = ReadOverview(ReadFile(SourceDir() / "docs" / "api.md"));
    int operations = 0;
    for (const std::string& header : PublicHeaders()) {
        SCOPED_TRACE(header);
        const std::set<std::string> declared = DeclaredOperations(ReadFile(SourceDir() / header));
        operations += int(declared.size());
        auto section = overview.mentioned.find(header);
        if (section == overview.mentioned.end()) {
            // Reports the header and goes on, so one run lists all headers without a section.
            ADD_FAILURE() << "docs/api.md has no section whose heading links to (../" << header << ")";
            continue;
        }
        for (const std::string& name : declared)
            EXPECT_TRUE(section->second.contains(name))
                << "`" << name << "` of " << header << " is missing from docs/api.md";
        if (auto rows = overview.rows.find(header); rows != overview.rows.end()) {
            for (const std::string& name : rows->second)
                EXPECT_TRUE(declared.contains(name)) << "docs/api.md lists `" << name << "` under " << header
                                                     << ", which declares no such operation";
        }
    }
    // If the pattern stopped matching, the loops above would run over empty sets and pass; this
    // floor on the total makes that fail.
    EXPECT_GT(operations, 150) << "the headers were not read";
}

} // namespace
