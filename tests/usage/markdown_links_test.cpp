// Every relative link and image in every Markdown file of the tree leads to a file that exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_keys.h"
#include "tests/usage/shell.h"

namespace {

namespace fs = std::filesystem;

// The link targets of a Markdown text, outside code blocks and code spans: inline links and
// images, reference definitions and <img src="...">.
std::vector<std::string> LinkTargets(const std::string& markdown) {
    std::vector<std::string> targets;
    std::istringstream lines(markdown);
    std::string line, prose;
    bool fenced = false, previousBlank = true, inIndentedCode = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("```") || line.starts_with("~~~")) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        bool blank = line.find_first_not_of(" \t") == std::string::npos;
        bool indented = line.starts_with("    ") || line.starts_with("\t");
        inIndentedCode = indented && !blank && (previousBlank || inIndentedCode);
        previousBlank = blank;
        if (inIndentedCode) continue;
        prose += std::regex_replace(line, std::regex("`[^`]*`"), "") + "\n";
    }
    const std::regex inlineLink(R"(\]\(\s*<?([^)\s>]+)>?(\s+"[^"]*")?\s*\))");
    const std::regex definition(R"((^|\n)\s{0,3}\[[^\]]+\]:\s*<?([^\s>]+))");
    const std::regex image(R"re(<img\s[^>]*src\s*=\s*"([^"]+)")re");
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), inlineLink); it != std::sregex_iterator();
         ++it)
        targets.push_back((*it)[1]);
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), definition); it != std::sregex_iterator();
         ++it)
        targets.push_back((*it)[2]);
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), image); it != std::sregex_iterator();
         ++it)
        targets.push_back((*it)[1]);
    return targets;
}

// A target that names a file of the tree: no scheme, not only a fragment; the fragment removed.
std::optional<std::string> RelativePath(const std::string& target) {
    if (std::regex_search(target, std::regex("^[A-Za-z][A-Za-z0-9+.-]*:")) || target.starts_with("#") ||
        target.starts_with("/"))
        return std::nullopt;
    return target.substr(0, target.find_first_of("#?"));
}

TEST(MarkdownLinks, TheExtractorFindsLinksAndImagesButNotCode) {
    const std::string text =
        "See [the hosts](docs/hosts.md#in-the-window) and ![a picture](docs/a.png \"title\").\n"
        "A [site](https://example.org/x.md), a [fragment](#set-up), `[code](not/this.md)`.\n"
        "\n"
        "    ./build/x [not](a/link.md)\n"
        "\n"
        "```\n"
        "![fenced](no.png)\n"
        "```\n"
        "[ref]: notes/ref.md\n"
        "<img src=\"pictures/b.png\" width=\"10\">\n";
    EXPECT_EQ(LinkTargets(text), (std::vector<std::string>{"docs/hosts.md#in-the-window", "docs/a.png",
                                                           "https://example.org/x.md", "#set-up",
                                                           "notes/ref.md", "pictures/b.png"}));
    EXPECT_EQ(RelativePath("docs/hosts.md#in-the-window"), "docs/hosts.md");
    EXPECT_EQ(RelativePath("https://example.org/x.md"), std::nullopt);
    EXPECT_EQ(RelativePath("#set-up"), std::nullopt);
}

TEST(MarkdownLinks, EveryRelativeLinkAndImageOfTheTreeExists) {
    const fs::path source = usage_test::SourceDirectory();
    ASSERT_FALSE(source.empty()) << "DOSDESK_SOURCE_DIR is not set (run the tests through ctest)";
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Hidden folders and build directories (build, build-sanitize, ...) are not the tree.
        if (it->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".md") files.push_back(it->path());
    }
    ASSERT_GE(files.size(), 3u) << "README.md, docs/hosts.md and docs/gallery.md at least";
    std::string broken;
    size_t checked = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string& target : LinkTargets(text.str())) {
            std::optional<std::string> path = RelativePath(target);
            if (!path || path->empty()) continue;
            ++checked;
            if (!fs::exists(file.parent_path() / *path))
                broken += fs::relative(file, source).string() + ": " + target + "\n";
        }
    }
    EXPECT_EQ(broken, "") << "broken links";
    EXPECT_GE(checked, 10u) << "the README alone links four pictures and four pages";
}

// The README's table of host keys is the host's own list, in its order.
TEST(MarkdownLinks, TheReadmeListsEveryHostKey) {
    const fs::path source = usage_test::SourceDirectory();
    ASSERT_FALSE(source.empty()) << "DOSDESK_SOURCE_DIR is not set (run the tests through ctest)";
    std::ifstream in(source / "README.md");
    std::string line;
    std::vector<std::string> listed;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.starts_with("**Host keys**")) inTable = true;
        if (inTable && line.starts_with("| ") && !line.starts_with("| key "))
            listed.push_back(line.substr(2, line.find(" |") - 2));
        if (inTable && !listed.empty() && !line.starts_with("|")) break;
    }
    std::vector<std::string> keys;
    for (const host::HostKey& key : host::HOST_KEYS) keys.push_back(key.keys);
    EXPECT_EQ(listed, keys);
}

} // namespace
