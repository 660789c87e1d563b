/*
 * Fits a key's caption into a narrow band and paints the key as a shadow, a gradient face and a
 * lamp. Painting takes the band from getCaptionArea, passes its width to layoutCaption and draws
 * the lines that come back, then lays the key's parts over one another from back to front. No
 * layout is kept between paints, so a new size or toggle state needs only a repaint.
 */
#include "ui/TabButton.h"

#include "ui/PanelLook.h"

namespace QVT
{

TabButton::TabButton (const juce::String& captionText, char letter, bool isTop)
    : juce::Button (captionText), caption (captionText), colourLetter (letter), topRow (isTop)
{
}

// The remedies run from mild to harsh: squeeze one line, break it at a space, squeeze the broken
// lines, and last shrink the font.
TabButton::CaptionLayout TabButton::layoutCaption (const juce::String& text, float width)
{
    CaptionLayout layout;
    layout.font = panelFont (captionHeight);

    const auto widest = [&layout] (const juce::StringArray& lines)
    {
        auto w = 0.0f;
        for (const auto& line : lines)
            w = juce::jmax (w, layout.font.getStringWidthFloat (line));
        return w;
    };

    const auto upper = text.toUpperCase().trim();
    juce::StringArray best { upper };
    auto bestWidth = widest (best);

    // A slight squeeze reads better than a break; past that, the split whose
    // longer line is shortest.
    static constexpr float squeezeBeforeBreaking = 0.88f;
    // For a width of 50, a caption 56 wide comes to 49.3 at this squeeze and stays on one line;
    // one 60 wide comes to 52.8, so its spaces are tried as breaks.
    if (bestWidth * squeezeBeforeBreaking > width)
    {
        // The text is trimmed, so index 0 is never a space and the loop ends on the -1 that means
        // no further space.
        for (int i = upper.indexOfChar (' '); i > 0; i = upper.indexOfChar (i + 1, ' '))
        {
            const juce::StringArray split { upper.substring (0, i).trim(), upper.substring (i + 1).trim() };
            if (const auto w = widest (split); w < bestWidth)
            {
                best = split;
                bestWidth = w;
            }
        }
    }

    layout.lines = best;
    // An empty caption measures 0 and must not become the divisor; it keeps a scale of 1.
    if (bestWidth > width && bestWidth > 0.0f)
        layout.scale = width / bestWidth;

    if (layout.scale < minimumCaptionScale)
    {
        // Text 100 wide in a width of 36 needs a scale of 0.36: the height halves to 4.25 and the
        // squeeze stops at 0.72, which together give 0.36 again.
        layout.font = layout.font.withHeight (captionHeight * layout.scale / minimumCaptionScale);
        layout.scale = minimumCaptionScale;
    }

    return layout;
}

juce::Rectangle<int> TabButton::getCaptionArea() const noexcept
{
    // At a height of 60 a top-row caption takes 0 to 20 and its key starts at 22; a bottom-row key
    // ends at 38 and its caption starts at 40. The 22 in paintButton is this band plus a gap of 2,
    // so change them together.
    return { captionInset, topRow ? 0 : getHeight() - captionBandHeight, juce::jmax (0, getWidth() - 2 * captionInset), captionBandHeight };
}

void TabButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto y = topRow ? 22.0f : 0.0f;
    auto kh = (float) juce::jmax (0, h - 22);
    const auto kw = (float) juce::jmax (0, w - 4);

    // The caption hugs the key: at the bottom of its band for the top row, at the top for the bottom row.
    const auto band = getCaptionArea().toFloat();
    const auto layout = layoutCaption (caption, band.getWidth() - 1.0f);  // a hair to spare against rounding
    const auto font = layout.font.withHorizontalScale (layout.scale);
    const auto lineHeight = font.getHeight();
    auto lineY = topRow ? band.getBottom() - lineHeight * (float) layout.lines.size() : band.getY();

    // The cast picks the 0 to 255 overload of withAlpha; a plain int would be ambiguous with the
    // one that takes a float.
    g.setColour (juce::Colour (0xffe7ddce).withAlpha ((juce::uint8) 0xe6));
    g.setFont (font);
    for (const auto& line : layout.lines)
    {
        g.drawText (line, juce::Rectangle<float> (band.getX(), lineY, band.getWidth(), lineHeight), juce::Justification::centred, false);
        lineY += lineHeight;
    }

    const auto selected = getToggleState();
    if (selected || down)
    {
        // Only the upper edge sinks: the height shrinks by the same 3 pixels, so the lower edge
        // stays put.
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

    // Centres the lamp, 6 wide, on a face that starts at x = 2: a face 60 wide gives 29, hence a
    // centre at 32. The glow is 12 wide and starts 3 further out to share that centre.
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
