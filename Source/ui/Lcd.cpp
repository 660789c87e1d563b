/*
 * Draws one or two centred lines of text on a lit panel inside a dark frame. setText stores the
 * lines and asks for a repaint, and paint picks the layout by whether the second line is empty.
 * fittedFont sizes each line on its own, so a long main line does not shrink the second.
 */
#include "ui/Lcd.h"

#include "ui/PanelLook.h"

namespace QVT
{

void Lcd::setText (const juce::String& newLine1, const juce::String& newLine2)
{
    if (newLine1 == line1 && newLine2 == line2)
        return;

    line1 = newLine1;
    line2 = newLine2;
    repaint();
}

juce::Font Lcd::fittedFont (const juce::String& text, float nominalHeight, float width)
{
    auto font = panelMonospacedFont (nominalHeight);
    const auto natural = font.getStringWidthFloat (text);
    // Empty text has no width to divide by, so it keeps the nominal font.
    if (natural <= width || natural <= 0.0f)
        return font;

    const auto scale = width / natural;
    if (scale >= minimumScale)
        return font.withHorizontalScale (scale);

    // Height and squeeze share the reduction: at height 22 and scale 0.5 the height becomes 13.75,
    // and 0.625 * 0.8 gives the 0.5 needed.
    return font.withHeight (nominalHeight * scale / minimumScale).withHorizontalScale (minimumScale);
}

void Lcd::paint (juce::Graphics& g)
{
    static constexpr juce::uint32 backlight = 0xff4f9330;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (juce::Colour (0xff1d1a17));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    // Clamped so that a display smaller than its frame gives no negative sizes.
    const auto iw = juce::jmax (0.0f, w - 4.0f);
    const auto ih = juce::jmax (0.0f, h - 4.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (backlight).brighter (0.15f), 2.0f,
                                                       juce::Colour (backlight).darker (0.3f), ih + 2.0f));
    g.fillRoundedRectangle (2.0f, 2.0f, iw, ih, 4.0f);

    g.setColour (juce::Colour (0xffecffd8));

    // Long chord names ("C#m(maj7)/G#") are set narrower or smaller, never cut.
    const auto textWidth = textWidthFor (w);

    if (line2.isEmpty())
    {
        g.setFont (fittedFont (line1, singleLineHeight, textWidth));
        g.drawText (line1, juce::Rectangle<float> (2.0f, 2.0f, iw, ih), juce::Justification::centred, false);
        return;
    }

    // The main line sits on the upper 58 %, the second line hangs from 60 %.
    g.setFont (fittedFont (line1, mainLineHeight, textWidth));
    g.drawText (line1, juce::Rectangle<float> (2.0f, 2.0f, iw, juce::jmax (0.0f, ih - 0.42f * ih)), juce::Justification::centredBottom, false);

    // At a height of 60, ih is 56: the main line's box ends near 34.5 and this one starts at 35.6,
    // so they do not overlap.
    const auto secondTop = 0.6f * ih + 2.0f;
    g.setFont (fittedFont (line2, 12.0f, textWidth));
    g.drawText (line2, juce::Rectangle<float> (2.0f, secondTop, iw, juce::jmax (0.0f, (ih + 2.0f) - secondTop)), juce::Justification::centredTop);
}

} // namespace QVT
