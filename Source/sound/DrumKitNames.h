#pragma once

#include <array>

namespace QVT
{

/** The built-in drum kits, in index order. */
inline constexpr std::array<const char*, 6> drumKitNames { "Tin Box", "Pocket", "Disco Glass", "Rubber", "Toy", "Studio Lo" };

static constexpr int numDrumKits = (int) drumKitNames.size();

} // namespace QVT
