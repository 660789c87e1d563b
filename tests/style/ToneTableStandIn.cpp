#include "sound/BuiltInTones.h"

// An empty tone table for the test binary while the real one is still being
// written, so that the style library's tone lookups link. Every name is
// unknown here; the build drops this file as soon as the real table exists.

namespace QVT
{

const std::vector<ToneDef>& builtInTones()
{
    static const std::vector<ToneDef> none;
    return none;
}

int findToneByName (std::string_view) noexcept
{
    return -1;
}

const ToneDef& builtInToneAt (int) noexcept
{
    static const ToneDef fallback;
    return fallback;
}

} // namespace QVT
