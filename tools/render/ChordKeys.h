#pragma once

#include "engine/ChordKeys.h"

namespace QVT::Render
{
using QVT::chordHeardIn;
using QVT::chordKeysFor;
using QVT::withBass;
} // namespace QVT::Render
