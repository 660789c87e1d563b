#include "ui/TabButton.h"

#include "ui/PanelLook.h"

namespace QVT
{

TabButton::TabButton (const juce::String& captionText, char letter, bool isTop)
    : juce::Button (captionText), caption (captionText), colourLetter (letter), topRow (isTop)
{
}

void TabButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    static constexpr int captionHeight = 20;

    const auto w = getWidth();
    const auto h = getHeight();
    const auto bandY = topRow ? 0 : h - captionHeight;
    auto y = topRow ? 22.0f : 0.0f;
    auto kh = (float) juce::jmax (0, h - 22);
    const auto kw = (float) juce::jmax (0, w - 4);

    // The caption hugs the key: below the band's middle for the top row, above it for the bottom row.
    g.setColour (juce::Colour (0xffe7ddce).withAlpha ((juce::uint8) 0xe6));
    g.setFont (panelFont (8.5f));
    g.drawFittedText (caption.toUpperCase(), { -1, bandY, w + 2, captionHeight },
                      topRow ? juce::Justification::centredBottom : juce::Justification::centredTop, 2, 0.6f);

    const auto selected = getToggleState();
    if (selected || down)
    {
        y += 3.0f;
        kh = juce::jmax (0.0f, kh - 3.0f);
    }

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (1.0f, y - 1.0f + (selected ? 1.0f : 3.0f), kw + 2.0f, kh + 2.0f, 4.0f);

    auto top = juce::Colour (0xfff6f2e6);
    auto bottom = juce::Colour (0xffd2cab6);
    if (colourLetter == 'b')
    {
        top = juce::Colour (0xff5d69bf);
        bottom = juce::Colour (0xff333d86);
    }
    else if (colourLetter == 'r')
    {
        top = juce::Colour (0xffbd6773);
        bottom = juce::Colour (0xff873a47);
    }

    g.setGradientFill (faceGradient (top, bottom, y, kh, selected, 0.3f, highlighted, 0.08f));
    g.fillRoundedRectangle (2.0f, y, kw, kh, 3.0f);

    const auto lx = kw * 0.5f + 2.0f - 3.0f;
    const auto ly = y + 6.0f;
    auto lampColour = juce::Colour (0xff5a2019);

    if (selected)
    {
        g.setColour (juce::Colour (0x88ff4632));
        g.fillEllipse (lx - 3.0f, ly - 3.0f, 12.0f, 12.0f);
        lampColour = juce::Colour (0xffff4d3b);
    }
    else
    {
        g.setColour (juce::Colour (0x33000000));
        g.fillRect (2.0f, y + kh - 7.0f, kw, 7.0f);
    }

    g.setColour (lampColour);
    g.fillEllipse (lx, ly, 6.0f, 6.0f);
}

} // namespace QVT
