#pragma once

#include "ui/CustomPanel.h"

#include <string>

namespace QVT
{

/** The line editor of the bass or the chord part: one bar of the selected
    variation's line as a grid, a row per symbol and a column per step. It
    always edits the line the band would play now, so a click is heard from
    the next block. */
class LinePanel : public CustomPanel
{
public:
    static constexpr int bassPart = 0;
    static constexpr int chordPart = 1;

    LinePanel (PanelFace& processor, int part);

    void refresh() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    juce::String subject() const override;

    /** Shows a variation's line (0..3) without asking the band to play it:
        what the window opens the editor on. */
    void showVariation (int variation);
    int getSelectedVariation() const noexcept { return selectedVariation; }

    /** Asks the window to open the tone editor on this panel's part. */
    std::function<void()> onEditTone;

private:
    /** The selected variation's line, at least one bar and a whole number of bars. */
    std::string currentLine() const;
    void storeLine (const std::string& text);
    int barsOf (const std::string& text) const;
    void selectVariation (int variation);
    void toggleTwoBars();

    const int part;
    int selectedVariation = 0;
    int selectedBar = 0;
    juce::String symbols;
    juce::StringArray symbolNames;

    ButtonRow variationButtons;
    ButtonRow voicingButtons;  // chord panel only
    ButtonRow barButtons;      // shown for lines of two bars or more
    SmallButton twoBarsButton { "2 BARS" }, clearButton { "CLEAR" }, resetButton { "RESET" }, toneButton { "TONE" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinePanel)
};

} // namespace QVT
