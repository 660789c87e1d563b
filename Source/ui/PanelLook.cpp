/*
 * Supplies the panel's fonts, its button shading and the drawing of its sliders and knobs. The
 * fonts come from typefaces embedded in the program, built once and shared by later requests.
 * PanelLook takes over the two slider drawing calls, where the position arrives ready from JUCE:
 * as a proportion for a knob, as a pixel coordinate for a fader.
 */
#include "ui/PanelLook.h"

#include <QuorviToneFonts.h>

namespace QVT
{

namespace
{
    juce::Typeface::Ptr embedded (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    // Each face is read from the program's own data once, on first use; a
    // font asked for by style alone would fall back to whatever the system
    // has, and a bold oblique is missing on many systems.
    const juce::Typeface::Ptr& face (int styleFlags)
    {
        static const juce::Typeface::Ptr bold = embedded (QuorviToneFonts::DejaVuSansCondensedBold_ttf, QuorviToneFonts::DejaVuSansCondensedBold_ttfSize);
        static const juce::Typeface::Ptr plain = embedded (QuorviToneFonts::DejaVuSansCondensed_ttf, QuorviToneFonts::DejaVuSansCondensed_ttfSize);
        static const juce::Typeface::Ptr boldOblique = embedded (QuorviToneFonts::DejaVuSansBoldOblique_ttf, QuorviToneFonts::DejaVuSansBoldOblique_ttfSize);

        // Italic is tested first and has one face, so italic without bold also comes out as bold
        // oblique.
        if ((styleFlags & juce::Font::italic) != 0)
            return boldOblique;
        return (styleFlags & juce::Font::bold) != 0 ? bold : plain;
    }

    // The static outlives the call, so a reference to it stays valid, and repeated calls share one
    // typeface.
    const juce::Typeface::Ptr& monospacedFace()
    {
        static const juce::Typeface::Ptr mono = embedded (QuorviToneFonts::DejaVuSansMonoBold_ttf, QuorviToneFonts::DejaVuSansMonoBold_ttfSize);
        return mono;
    }
}

juce::Font panelFont (float heightPixels, int styleFlags)
{
    return juce::Font (face (styleFlags)).withHeight (heightPixels);
}

juce::Font panelMonospacedFont (float heightPixels)
{
    return juce::Font (monospacedFace()).withHeight (heightPixels);
}

juce::ColourGradient faceGradient (juce::Colour top, juce::Colour bottom, float y, float height,
                                   bool pressed, float pressedDarkening, bool highlighted, float highlightLift)
{
    // Pressed wins over highlighted, since the mouse is normally over a button it holds down; only
    // the top colour reacts to hovering.
    if (pressed)
    {
        top = top.darker (pressedDarkening);
        bottom = bottom.darker (pressedDarkening);
    }
    else if (highlighted)
    {
        top = top.brighter (highlightLift);
    }

    // The colours are tied to y, so the shading moves with a body that sinks: from 14 to 57 at
    // rest and 16 to 59 when pressed, for a body 43 high.
    return juce::ColourGradient::vertical (top, y, bottom, y + height);
}

PanelLook::PanelLook()
{
    // A fully transparent outline removes the box line round a slider's text.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
}

void PanelLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                  float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    static constexpr juce::uint32 ringColour = 0xff1b1917;

    // The dome stops 3 pixels short of the edge for the ring: a 42 pixel knob has r 18, and the
    // ring fills out to 21.
    const auto r = (float) juce::jmin (width, height) * 0.5f - 3.0f;
    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;

    g.setColour (juce::Colour (ringColour));
    g.fillEllipse (cx - (r + 3.0f), cy - (r + 3.0f), 2.0f * (r + 3.0f), 2.0f * (r + 3.0f));

    // Lit from the upper left, so the highlight sits off-centre on the dome.
    juce::ColourGradient dome (juce::Colours::white, cx - 0.3f * r, cy - 0.4f * r,
                               juce::Colour (0xff3a3a3a), cx + r, cy + r, true);
    dome.addColour (0.3, juce::Colour (0xffd0d0d0));
    dome.addColour (0.7, juce::Colour (0xff7c7c7c));
    g.setGradientFill (dome);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    juce::Path pointer;
    // Built pointing straight up round the origin, from y -15 to -5.1 when r is 18. It must be
    // rotated before it is moved, or it would swing round the component's corner instead of the
    // knob's centre.
    pointer.addRoundedRectangle (-1.5f, 3.0f - r, 3.0f, 0.55f * r, 1.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (juce::Colour (ringColour));
    g.fillPath (pointer);
}

void PanelLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                  float, float, juce::Slider::SliderStyle style, juce::Slider&)
{
    const auto fx = (float) x;
    const auto fy = (float) y;
    const auto fw = (float) width;
    const auto fh = (float) height;

    if (style == juce::Slider::LinearVertical)
    {
        static constexpr float thumbHeight = 14.0f;

        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (fx + fw * 0.5f - 3.0f, fy, 6.0f, fh, 3.0f);

        // sliderPos is the centre of the thumb, so half of its 14 pixels comes off to get the top.
        const auto ty = sliderPos - 7.0f;
        g.setColour (juce::Colour (0x80000000));
        g.fillRoundedRectangle (fx, ty + 2.0f, fw, thumbHeight, 2.0f);

        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xfff4f4f4), ty, juce::Colour (0xff9a9a9a), ty + thumbHeight));
        g.fillRoundedRectangle (fx, ty, fw, thumbHeight, 2.0f);

        g.setColour (juce::Colour (0xff222222));
        g.fillRect (fx + 3.0f, ty + 6.0f, fw - 6.0f, 2.0f);
        return;
    }

    static constexpr float thumbWidth = 18.0f;
    const auto cy = fy + fh * 0.5f;

    g.setColour (juce::Colour (0xff1b1816));
    g.fillRoundedRectangle (fx, cy - 3.0f, fw, 6.0f, 3.0f);

    g.setColour (juce::Colour (0x26ffffff));
    g.drawLine (fx + 2.0f, cy + 4.0f, fx + fw - 2.0f, cy + 4.0f, 1.0f);

    const auto tx = sliderPos - 9.0f;
    g.setColour (juce::Colour (0x66000000));
    g.fillRoundedRectangle (tx, fy + 3.0f, thumbWidth, fh - 2.0f, 3.0f);

    // A brass cylinder: dull at both edges, brightest just left of centre.
    juce::ColourGradient brass (juce::Colour (0xffa99258), tx, 0.0f, juce::Colour (0xff8f7a48), tx + thumbWidth, 0.0f, false);
    brass.addColour (0.35, juce::Colour (0xfff6eabd));
    brass.addColour (0.65, juce::Colour (0xffead89a));
    g.setGradientFill (brass);
    g.fillRoundedRectangle (tx, fy + 1.0f, thumbWidth, fh - 2.0f, 3.0f);

    g.setColour (juce::Colour (0xff3a3020));
    // Two pixels starting 8 in leave 8 on either side, which puts the mark on the slider position.
    g.fillRect (tx + 8.0f, fy + 4.0f, 2.0f, fh - 8.0f);
}

} // namespace QVT
