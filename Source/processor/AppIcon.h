#pragma once

#include <juce_graphics/juce_graphics.h>

namespace QVT
{

/** The instrument's icon, drawn square at the given size from the same drawing
    the desktop's theme icons are made from, so that the window, the task bar
    and the menus show one picture. An invalid image if the embedded drawing
    cannot be read. */
juce::Image drawAppIcon (int pixels);

} // namespace QVT
