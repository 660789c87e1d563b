#pragma once

#include <string>
#include <string_view>

namespace QVT
{

/** Text from the user as a message quotes it: a long one is cut, so that a
    bad token of megabytes is not echoed whole. */
inline std::string shortenedForMessage (std::string_view text)
{
    static constexpr size_t longestShown = 40;
    return text.size() <= longestShown ? std::string (text) : std::string (text.substr (0, longestShown)) + "...";
}

} // namespace QVT
