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

    static constexpr float captionHeight = 8.5f;
    static constexpr float minimumCaptionScale = 0.72f;
    static constexpr int captionBandHeight = 20;
    static constexpr int captionInset = 1;  // each side: neighbouring captions never touch

    /** How a caption is set in a band of the given width: one line, or two
        split at a space, squeezed horizontally by `scale` (never below the
        minimum) and made smaller only when even that is too wide. */
    struct CaptionLayout
    {
        juce::StringArray lines;
        juce::Font font;
        float scale = 1.0f;
    };
    static CaptionLayout layoutCaption (const juce::String& caption, float width);

    /** Where this key's caption is set, in its own coordinates. */
    juce::Rectangle<int> getCaptionArea() const noexcept;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::String caption;
    char colourLetter;  // 'b' blue, 'r' red, anything else ivory
    bool topRow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabButton)
};

} // namespace QVT
