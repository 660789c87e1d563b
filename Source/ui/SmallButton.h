#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVT
{

/** A low rounded button that lights up when on; the owner decides when. */
class SmallButton : public juce::Button
{
public:
    explicit SmallButton (const juce::String& label);

    void setOn (bool shouldBeOn);
    bool isOn() const noexcept { return on; }
    /** A dim caption: the button holds nothing yet. */
    void setDimmed (bool shouldBeDimmed);
    bool isDimmed() const noexcept { return dimmed; }
    const juce::String& getLabel() const noexcept { return label; }
    void setLabel (const juce::String& newLabel);

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::uint32 litColour = 0xffffb73b;
    juce::String label;
    bool on = false;
    bool dimmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallButton)
};

} // namespace QVT
