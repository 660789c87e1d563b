#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVT
{

/** The panel's fonts in one place, from the faces the program carries (a
    condensed sans-serif, bold unless asked otherwise; bold italic is the
    title's bold oblique) at a pixel height. */
juce::Font panelFont (float heightPixels, int styleFlags = juce::Font::bold);

/** The LCDs' face: a bold monospaced one. */
juce::Font panelMonospacedFont (float heightPixels);

/** The vertical shading of a button or key face from y to y + height: both
    ends darkened while it is held down, the top lifted under the mouse. */
juce::ColourGradient faceGradient (juce::Colour top, juce::Colour bottom, float y, float height,
                                   bool pressed, float pressedDarkening, bool highlighted, float highlightLift);

/** Draws the panel's faders as brass-capped sliders and its knobs as
    chrome domes with a dark pointer; everything else is the stock look. */
class PanelLook : public juce::LookAndFeel_V4
{
public:
    PanelLook();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;
};

} // namespace QVT
