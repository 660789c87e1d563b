#pragma once

#include "style/Chord.h"

namespace QVT
{

// The chord vocabulary: the 19 chord types, their tones, scales and names.
// To be filled in.

} // namespace QVT
