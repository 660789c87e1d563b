/*
 * Draws a panel button by hand: a lamp on top when it has one, then a shadow, a shaded body and
 * one or two lines of text. The setters store state pushed in by the owner, and paintButton reads
 * it back; a setter repaints only when its value differs, so an owner may call it on every tick.
 */
#include "ui/PanelButton.h"

#include "ui/PanelLook.h"

namespace QVT
{

PanelButton::PanelButton (const juce::String& labelText, const juce::String& subLabelText, juce::uint32 body)
    : juce::Button (labelText), label (labelText), subLabel (subLabelText), bodyColour (body)
{
}

void PanelButton::setLed (bool on, bool blink, juce::uint32 colour)
{
    if (on == ledOn && blink == ledBlink && colour == ledColour)
        return;

    ledOn = on;
    ledBlink = blink;
    ledColour = colour;
    repaint();
}

void PanelButton::setActive (bool shouldLookPressed)
{
    if (shouldLookPressed == active)
        return;

    active = shouldLookPressed;
    repaint();
}

void PanelButton::setSubLabel (const juce::String& newText)
{
    if (newText == subLabel)
        return;

    subLabel = newText;
    repaint();
}

void PanelButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // A button of 52 by 60 with a lamp has a body 48 wide and 60 - 14 - 3 = 43 high, starting at y
    // 14.
    const auto lampBand = hasLed ? 14.0f : 0.0f;

    if (hasLed)
    {
        const auto lx = w * 0.5f - 4.0f;

        if (isLampLit())
        {
            // A translucent disc 3 pixels wider on each side makes the glow round the lit lamp.
            g.setColour (juce::Colour (ledColour).withAlpha ((juce::uint8) 0x73));
            g.fillEllipse (lx - 3.0f, -1.0f, 14.0f, 14.0f);
            g.setColour (juce::Colour (ledColour));
        }
        else
        {
            g.setColour (juce::Colour (unlitLampColour));
        }

        g.fillEllipse (lx, 2.0f, 8.0f, 8.0f);
    }

    // A latched button looks the same as one held down by the mouse.
    const auto pressed = down || active;
    const auto bw = juce::jmax (0.0f, w - 4.0f);
    const auto bh = juce::jmax (0.0f, h - lampBand - 3.0f);
    auto y = lampBand;
    if (pressed)
        y += 2.0f;

    // The shadow stays where the body rests, so a pressed body sinks into it.
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (1.0f, y - 1.0f + (pressed ? 1.0f : 3.0f), bw + 2.0f, bh + 2.0f, 6.0f);

    g.setGradientFill (faceGradient (juce::Colour (bodyColour).brighter (0.25f), juce::Colour (bodyColour).darker (0.3f),
                                     y, bh, pressed, 0.35f, highlighted, 0.1f));
    g.fillRoundedRectangle (2.0f, y, bw, bh, 6.0f);

    g.setColour (juce::Colour (0xffefe5d5));
    if (subLabel.isEmpty())
    {
        g.setFont (panelFont (10.0f));
        g.drawText (label, juce::Rectangle<float> (2.0f, y, bw, bh), juce::Justification::centred);
        return;
    }

    g.setFont (panelFont (9.5f));
    // The label takes the top 55 percent of the body and sits on its bottom edge, the second line
    // takes the rest and hangs from its top, so the two meet.
    g.drawText (label, juce::Rectangle<float> (2.0f, y, bw, juce::jmax (0.0f, bh - 0.45f * bh)), juce::Justification::centredBottom);

    const auto subTop = y + 0.55f * bh;
    g.setColour (juce::Colour (0xffcfc5b4));
    g.setFont (panelFont (8.0f));
    g.drawText (subLabel, juce::Rectangle<float> (2.0f, subTop, bw, (y + bh) - subTop), juce::Justification::centredTop);
}

} // namespace QVT
