/*
 * Keeps named blocks of lines in text files and compares fresh lines with them. compareOrUpdate is
 * where the two ways part: the environment decides whether the measured lines go to writeBlock or
 * are held against what readBlock finds. Nothing is cached between calls; each reads the file
 * anew, and a write puts the whole file back, so writes to one file must not overlap.
 */
#include "golden/GoldenFile.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace QVT::Testing::Golden
{

namespace
{
    // Limits the differences reported, not the lines compared.
    static constexpr size_t maxDifferencesShown = 12;

    std::string headerOf (std::string_view key)
    {
        return "[" + std::string (key) + "]";
    }

    // A content line of this form would end its block early when read back, so listings must not
    // contain one.
    bool isHeader (const std::string& line)
    {
        return line.size() >= 2 && line.front() == '[' && line.back() == ']';
    }

    std::vector<std::string> readLines (const std::filesystem::path& file)
    {
        std::vector<std::string> lines;
        std::ifstream in (file);
        for (std::string line; std::getline (in, line);)
        {
            // Files with CRLF line ends then compare equal to measured lines, which carry no line
            // ends.
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back (line);
        }
        return lines;
    }
}

bool isUpdating()
{
    // Only the exact value "1" switches to writing; unset or "true" still compares.
    const auto* value = std::getenv ("QVT_UPDATE_GOLDEN");
    return value != nullptr && std::string_view (value) == "1";
}

std::filesystem::path pathOf (std::string_view relativePath)
{
    return std::filesystem::path (QVT_GOLDEN_DIR) / std::filesystem::path (relativePath);
}

std::optional<std::vector<std::string>> readBlock (const std::filesystem::path& file, std::string_view key)
{
    if (! std::filesystem::exists (file))
        return std::nullopt;

    const auto header = headerOf (key);
    const auto lines = readLines (file);
    // The whole line has to match, and the first block wins if a key occurs twice.
    auto line = std::find (lines.begin(), lines.end(), header);
    if (line == lines.end())
        return std::nullopt;

    std::vector<std::string> block;
    // Empty lines are dropped along with comments, but the measured lines are not filtered so, and
    // one holding either would never match. A header with nothing under it gives an empty block,
    // not a missing one.
    for (++line; line != lines.end() && ! isHeader (*line); ++line)
        if (! line->empty() && line->front() != '#')
            block.push_back (*line);
    return block;
}

void writeBlock (const std::filesystem::path& file, std::string_view key, const std::vector<std::string>& lines)
{
    auto existing = std::filesystem::exists (file) ? readLines (file) : std::vector<std::string>();
    const auto header = headerOf (key);

    std::vector<std::string> replacement { header };
    replacement.insert (replacement.end(), lines.begin(), lines.end());

    auto start = std::find (existing.begin(), existing.end(), header);
    if (start == existing.end())
    {
        // Blocks are kept apart by one empty line.
        if (! existing.empty() && ! existing.back().empty())
            existing.emplace_back();
        existing.insert (existing.end(), replacement.begin(), replacement.end());
    }
    else
    {
        // The block reaches to the next header or the end of the file, and comments inside it are
        // replaced with it. For "[a]", "x", "", "[b]" the end moves back from index 3 to 2, so
        // only the first two lines go.
        auto end = std::find_if (start + 1, existing.end(), isHeader);
        // The empty line before the next block stays where it is.
        while (end != start + 1 && (end - 1)->empty())
            --end;
        // Erasing invalidates both iterators, so the insertion uses the one that erase returns.
        start = existing.erase (start, end);
        existing.insert (start, replacement.begin(), replacement.end());
    }

    std::filesystem::create_directories (file.parent_path());
    std::ofstream out (file, std::ios::trunc);
    for (const auto& line : existing)
        out << line << "\n";
}

std::string compareOrUpdate (const std::filesystem::path& file, std::string_view key, const std::vector<std::string>& measured)
{
    // An update returns no difference, so the comparison passes whatever was measured.
    if (isUpdating())
    {
        writeBlock (file, key, measured);
        return {};
    }

    const auto expected = readBlock (file, key);
    if (! expected)
        return "no block [" + std::string (key) + "] in " + file.string() + " (QVT_UPDATE_GOLDEN=1 writes it)";

    std::ostringstream report;
    size_t shown = 0;
    // Counting to the longer list makes missing and extra lines show up as "(nothing)" on one
    // side. Lines are paired by position, so one inserted line can make all those after it differ.
    const auto count = std::max (expected->size(), measured.size());
    for (size_t i = 0; i < count && shown < maxDifferencesShown; ++i)
    {
        const auto* was = i < expected->size() ? &(*expected)[i] : nullptr;
        const auto* now = i < measured.size() ? &measured[i] : nullptr;
        if (was != nullptr && now != nullptr && *was == *now)
            continue;

        report << "  line " << i + 1 << ":\n    expected: " << (was != nullptr ? *was : "(nothing)")
               << "\n    measured: " << (now != nullptr ? *now : "(nothing)") << "\n";
        ++shown;
    }

    // With nothing shown, the loop has run through every line without finding a difference.
    if (shown == 0)
        return {};
    return "[" + std::string (key) + "] in " + file.string() + " differs (" + std::to_string (expected->size()) + " lines expected, "
           + std::to_string (measured.size()) + " measured):\n" + report.str();
}

} // namespace QVT::Testing::Golden
