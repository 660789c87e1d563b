#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVT
{

/** The green backlit display: one large line, or a main line over a small
    second line. Its owner decides the texts on every refresh tick. */
class Lcd : public juce::Component
{
public:
    Lcd() = default;

    /** An empty second line switches to the one-line face; repaints only on change. */
    void setText (const juce::String& newLine1, const juce::String& newLine2);

    const juce::String& getLine1() const noexcept { return line1; }
    const juce::String& getLine2() const noexcept { return line2; }

    void paint (juce::Graphics& g) override;

    static constexpr float mainLineHeight = 22.0f;
    static constexpr float singleLineHeight = 30.0f;
    static constexpr float minimumScale = 0.8f;

    /** The face a line is drawn in so that it fits the width whole: at its
        nominal height, squeezed to no less than 80 %, then made smaller. */
    static juce::Font fittedFont (const juce::String& text, float nominalHeight, float width);

    /** The width a line may take inside a display of this width. */
    static float textWidthFor (float displayWidth) noexcept { return juce::jmax (0.0f, displayWidth - 8.0f); }

private:
    juce::String line1;
    juce::String line2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lcd)
};

} // namespace QVT
