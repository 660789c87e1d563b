#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVT
{

/** The large square panel button: a lamp above a bevelled body with one or
    two lines of text. It never toggles itself; its owner sets the lamp and
    the latched pressed look from the processor's state. */
class PanelButton : public juce::Button
{
public:
    static constexpr juce::uint32 unlitLampColour = 0xff4a1d18;

    PanelButton (const juce::String& label, const juce::String& subLabel, juce::uint32 bodyColour);

    /** Repaints only when one of the three changes. */
    void setLed (bool on, bool blink, juce::uint32 colour);
    void setActive (bool shouldLookPressed);
    void setSubLabel (const juce::String& newText);

    bool isLedOn() const noexcept { return ledOn; }
    bool isLedBlinking() const noexcept { return ledBlink; }
    juce::uint32 getLedColour() const noexcept { return ledColour; }
    bool isLampLit() const noexcept { return ledOn && ! (ledBlink && ! blinkPhase); }
    bool isActive() const noexcept { return active; }
    const juce::String& getLabel() const noexcept { return label; }
    const juce::String& getSubLabel() const noexcept { return subLabel; }

    /** Set by the owner: false for buttons without a lamp. */
    bool hasLed = true;
    /** Flipped by the owner: the half of the blink cycle in which a blinking lamp is lit. */
    bool blinkPhase = false;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::String label;
    juce::String subLabel;
    juce::uint32 bodyColour;
    juce::uint32 ledColour = 0xffff4d3b;
    bool ledOn = false;
    bool ledBlink = false;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelButton)
};

} // namespace QVT
