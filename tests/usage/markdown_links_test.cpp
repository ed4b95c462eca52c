// Every relative link and image in every Markdown file of the tree leads to a file that exists.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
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
    // previousBlank starts true so that an indented first line counts as code, as it would after a
    // blank line.
    bool fenced = false, previousBlank = true, inIndentedCode = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("```") || line.starts_with("~~~")) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        bool blank = line.find_first_not_of(" \t") == std::string::npos;
        bool indented = line.starts_with("    ") || line.starts_with("\t");
        // Indentation opens a code block only after a blank line, so an indented continuation of a
        // paragraph or list item stays prose and its links are still checked.
        inIndentedCode = indented && !blank && (previousBlank || inIndentedCode);
        previousBlank = blank;
        if (inIndentedCode) continue;
        // Code spans go.
        bool inSpan = false;
        // inSpan starts over on each line, so an unpaired backtick drops no more than the rest of
        // its own line.
        for (char c : line) {
            if (c == '`')
                inSpan = !inSpan;
            else if (!inSpan)
                prose += c;
        }
        // The line breaks are kept because targetAt stops at them and the search for reference
        // definitions splits the prose into lines again.
        prose += '\n';
    }
    auto targetAt = [&prose](size_t at) {
        while (at < prose.size() && (prose[at] == ' ' || prose[at] == '<')) ++at;
        // A blank ends the target, which cuts off a title: from `](docs/a.png "title")` comes
        // docs/a.png. With no end character left, the rest of the prose is taken.
        size_t end = prose.find_first_of(" >)\n", at);
        return prose.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    // Inline links and images: ](TARGET "title").
    for (size_t at = prose.find("]("); at != std::string::npos; at = prose.find("](", at + 2))
        targets.push_back(targetAt(at + 2));
    // Reference definitions: [name]: TARGET at the start of a line.
    std::istringstream proseLines(prose);
    while (std::getline(proseLines, line)) {
        size_t first = line.find_first_not_of(' ');
        size_t close = line.find("]:");
        // Up to three leading blanks are allowed before the bracket. For `[ref]: notes/ref.md`,
        // close is 4, so the scan starts at 6, skips the blank and reads from 7.
        if (first != std::string::npos && first <= 3 && line[first] == '[' && close != std::string::npos) {
            size_t at = close + 2;
            while (at < line.size() && (line[at] == ' ' || line[at] == '<')) ++at;
            // When neither a blank nor '>' follows, find_first_of gives npos; npos - at still
            // exceeds what is left, so substr takes the rest of the line.
            targets.push_back(line.substr(at, line.find_first_of(" >", at) - at));
        }
    }
    // HTML images: <img ... src="TARGET">.
    for (size_t at = prose.find("<img "); at != std::string::npos; at = prose.find("<img ", at + 5)) {
        // src has to lie before the closing '>', otherwise an image without a source would be
        // given the one of a later tag.
        size_t end = prose.find('>', at), src = prose.find("src=\"", at);
        if (src != std::string::npos && src < end)
            targets.push_back(prose.substr(src + 5, prose.find('"', src + 5) - src - 5));
    }
    // Targets come grouped by kind (inline, then reference, then HTML), not in the order of the
    // text.
    return targets;
}

// A target that names a file of the tree: no scheme, not only a fragment; the fragment removed.
std::optional<std::string> RelativePath(const std::string& target) {
    size_t schemeEnd = 0;
    while (schemeEnd < target.size() &&
           (std::isalnum(static_cast<unsigned char>(target[schemeEnd])) || target[schemeEnd] == '+' ||
            target[schemeEnd] == '.' || target[schemeEnd] == '-'))
        ++schemeEnd;
    bool scheme = schemeEnd > 0 && schemeEnd < target.size() && target[schemeEnd] == ':' &&
                  std::isalpha(static_cast<unsigned char>(target[0]));
    if (scheme || target.starts_with("#") || target.starts_with("/")) return std::nullopt;
    // Without '#' or '?' the whole target is returned. A target that starts with '?' gives an
    // empty path, which the caller has to skip.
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
    // The comparison is exact, so it also fixes the grouping by kind and shows that fragments and
    // full URLs are returned unfiltered; RelativePath sorts those out.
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
    // The iterator is advanced by hand because pruning a folder needs the iterator itself, not
    // just its entry.
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Hidden folders and build directories (build, build-sanitize, ...) are not the tree.
        if (it->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
            // This must come before the next ++it, which would otherwise descend into the folder.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".md") files.push_back(it->path());
    }
    // Without this minimum, a walk that found no files would pass with nothing checked.
    ASSERT_GE(files.size(), 3u) << "README.md, docs/hosts.md and docs/gallery.md at least";
    std::string broken;
    size_t checked = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string& target : LinkTargets(text.str())) {
            std::optional<std::string> path = RelativePath(target);
            // No path means a URL, a bare fragment or a target from the root; an empty one names
            // no file.
            if (!path || path->empty()) continue;
            ++checked;
            // Links resolve against the folder of the page, not the root: gallery.md in
            // docs/hosts.md means docs/gallery.md. Failures are collected so that one run reports
            // them all.
            if (!fs::exists(file.parent_path() / *path))
                broken += fs::relative(file, source).string() + ": " + target + "\n";
        }
    }
    EXPECT_EQ(broken, "") << "broken links";
    // Guards against an extractor that finds too little, which would leave broken empty.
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
        // The first cell is what lies between "| " and the next " |": in a row `| Alt+X | quits |`
        // the latter is at 7, so 5 characters from index 2 give Alt+X. A separator row such as
        // `|---|` fails the "| " test.
        if (inTable && line.starts_with("| ") && !line.starts_with("| key "))
            listed.push_back(line.substr(2, line.find(" |") - 2));
        // The table ends only once a row has been read, so text between the heading and the table
        // does not stop the loop.
        if (inTable && !listed.empty() && !line.starts_with("|")) break;
    }
    std::vector<std::string> keys;
    for (const host::HostKey& key : host::HOST_KEYS) keys.push_back(key.keys);
    // Vectors compare element by element, so a missing, extra, repeated or reordered key fails.
    EXPECT_EQ(listed, keys);
}

} // namespace
