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

void Lcd::paint (juce::Graphics& g)
{
    static constexpr juce::uint32 backlight = 0xff4f9330;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (juce::Colour (0xff1d1a17));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    const auto iw = juce::jmax (0.0f, w - 4.0f);
    const auto ih = juce::jmax (0.0f, h - 4.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (backlight).brighter (0.15f), 2.0f,
                                                       juce::Colour (backlight).darker (0.3f), ih + 2.0f));
    g.fillRoundedRectangle (2.0f, 2.0f, iw, ih, 4.0f);

    g.setColour (juce::Colour (0xffecffd8));

    if (line2.isEmpty())
    {
        g.setFont (panelMonospacedFont (30.0f));
        g.drawText (line1, juce::Rectangle<float> (2.0f, 2.0f, iw, ih), juce::Justification::centred);
        return;
    }

    // The main line sits on the upper 58 %, the second line hangs from 60 %.
    g.setFont (panelMonospacedFont (22.0f));
    g.drawText (line1, juce::Rectangle<float> (2.0f, 2.0f, iw, juce::jmax (0.0f, ih - 0.42f * ih)), juce::Justification::centredBottom);

    const auto secondTop = 0.6f * ih + 2.0f;
    g.setFont (panelMonospacedFont (12.0f));
    g.drawText (line2, juce::Rectangle<float> (2.0f, secondTop, iw, juce::jmax (0.0f, (ih + 2.0f) - secondTop)), juce::Justification::centredTop);
}

} // namespace QVT
