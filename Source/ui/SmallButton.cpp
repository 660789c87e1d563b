/*
 * Holds a small button's lit, dimmed and caption state and paints from it. The setters return
 * early when nothing changes, so an owner may call them on every timer tick without causing
 * repaints.
 */
#include "ui/SmallButton.h"

#include "ui/PanelLook.h"

namespace QVT
{

// The text becomes both the component's name and the caption; setLabel later changes only the
// caption.
SmallButton::SmallButton (const juce::String& labelText)
    : juce::Button (labelText), label (labelText)
{
}

void SmallButton::setOn (bool shouldBeOn)
{
    if (shouldBeOn == on)
        return;

    on = shouldBeOn;
    repaint();
}

void SmallButton::setDimmed (bool shouldBeDimmed)
{
    if (shouldBeDimmed == dimmed)
        return;

    dimmed = shouldBeDimmed;
    repaint();
}

void SmallButton::setLabel (const juce::String& newLabel)
{
    if (newLabel == label)
        return;
    label = newLabel;
    repaint();
}

void SmallButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // One pixel is left over so that the half-pixel offset stays inside the bounds.
    const auto bodyW = (float) juce::jmax (0, w - 1);
    const auto bodyH = (float) juce::jmax (0, h - 1);

    auto body = juce::Colour (on ? litColour : 0xff3a3531);
    if (down)
        body = body.darker (0.3f);
    else if (highlighted)
        body = body.brighter (0.1f);

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.5f, 2.0f, bodyW, bodyH, 3.0f);
    g.setColour (body);
    g.fillRoundedRectangle (0.5f, 0.5f, bodyW, bodyH, 3.0f);

    // Dimming fades the caption only while the button is off; a lit button stays fully readable.
    g.setColour (juce::Colour (on ? 0xff221a0c : 0xffd8cebf).withMultipliedAlpha (dimmed && ! on ? 0.4f : 1.0f));
    g.setFont (panelFont (9.5f));
    g.drawFittedText (label, { 2, 0, juce::jmax (0, w - 4), juce::jmax (0, h) }, juce::Justification::centred, 1, 0.7f);
}

} // namespace QVT
