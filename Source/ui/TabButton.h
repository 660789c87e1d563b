#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVT
{

/** A coloured selector key with a small lamp and its caption on the side
    facing the key's neighbour row. The owner sets the toggle state; a click
    only runs the click handler. */
class TabButton : public juce::Button
{
public:
    TabButton (const juce::String& caption, char colourLetter, bool topRow);

    bool isTopRow() const noexcept { return topRow; }

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::String caption;
    char colourLetter;  // 'b' blue, 'r' red, anything else ivory
    bool topRow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabButton)
};

} // namespace QVT
