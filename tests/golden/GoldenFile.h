#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QVT::Testing::Golden
{

/** Golden files hold what the instrument is known to play, as text that
    reads as music in a diff. A file is a series of blocks, each opened by a
    line "[key]" and holding the lines up to the next such line; lines that
    start with '#' are comments and never compared.

    With QVT_UPDATE_GOLDEN=1 in the environment the tests write what they
    measure instead of comparing it. Run the test binary itself for that (one
    process, so that the blocks of one file are written in turn), then review
    the diff by ear or by analysis before committing it. */
bool isUpdating();

/** A file under tests/golden in the source tree. */
std::filesystem::path pathOf (std::string_view relativePath);

/** The lines of one block, comments left out; nothing when the file or the
    block is missing. */
std::optional<std::vector<std::string>> readBlock (const std::filesystem::path& file, std::string_view key);

/** Replaces the block (or appends it, keeping the other blocks and their
    order), creating the file and its folders when needed. */
void writeBlock (const std::filesystem::path& file, std::string_view key, const std::vector<std::string>& lines);

/** Compares the lines measured with the block and, when updating, writes
    them instead. Returns a description of the first differences (empty when
    they are the same), for a test to fail with. */
std::string compareOrUpdate (const std::filesystem::path& file, std::string_view key, const std::vector<std::string>& measured);

} // namespace QVT::Testing::Golden
