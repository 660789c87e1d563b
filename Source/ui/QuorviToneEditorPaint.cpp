/*
 * Draws the static surface of the panel, the parts that lie under the child components: plates,
 * frames, captions, knob readings and the strip above the keys. paint() works from back to front
 * and takes most caption positions from the controls' current bounds, so the controls have to be
 * laid out first. Readings come straight from the parameters at paint time, which means a changed
 * value shows only after a repaint. keyboardStrip() works out the text above the keys and
 * markerNote() the key the split marker points at; paint() draws what they return. Nothing here
 * changes a parameter or the processor's state.
 */
#include "ui/QuorviToneEditor.h"

#include "processor/PanelFace.h"
#include "ui/PanelTexts.h"

// The panel's own drawing: the plates, frames and captions behind the controls.

namespace QVT
{

namespace
{
    // Light captions go on the dark plates, dark ones on the body's lighter gradient.
    static constexpr juce::uint32 lightCaption = 0xffe7ddce;
    static constexpr juce::uint32 darkCaption = 0xff28231f;
}

// Order matters, since each fill covers what was drawn before it: body first, then plates, then
// the text on them. The coordinates are those of the unscaled 1100 x 700 panel.
void QuorviToneEditor::paint (juce::Graphics& g)
{
    // Uses whatever colour and font the context holds, so both must be set before each call.
    const auto drawCaption = [&g] (const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
    { g.drawText (text, area, justification); };

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff968b80), 0.0f, juce::Colour (0xff83786e), (float) panelHeight));
    g.fillAll();

    g.setColour (juce::Colour (0xff655d55));
    g.fillRoundedRectangle (12.0f, 10.0f, 1076.0f, 84.0f, 10.0f);
    g.setColour (juce::Colour (0x40000000));
    g.drawRoundedRectangle (12.0f, 10.0f, 1076.0f, 84.0f, 10.0f, 1.5f);

    g.setColour (juce::Colour (0xffdbcfba));
    g.setFont (panelFont (34.0f, juce::Font::bold | juce::Font::italic));
    drawCaption ("QUORVI-TONE", { 30, 20, 240, 42 }, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xffcfc3ae));
    g.setFont (panelFont (9.0f));
    drawCaption ("QUORVI SOFTWARE  AUTO-ACCOMPANIMENT", { 32, 62, 240, 14 }, juce::Justification::centredLeft);

    g.setColour (juce::Colour (lightCaption));
    g.setFont (panelFont (10.0f));
    const std::pair<const juce::Component*, const char*> headerCaptions[] = {
        { &drumsLevel, "DRUMS" }, { &bassLevel, "BASS" }, { &chordsLevel, "CHORDS" },
        { &soloLevel, "SOLO" }, { &tempoLcd, "TEMPO" }, { &chordLcd, "CHORD" }
    };
    for (const auto& [control, caption] : headerCaptions)
    {
        // The caption is 14 high and starts 16 above the control, leaving a gap of 2; the extra 10
        // on either side lets a caption be wider than its control.
        const auto b = control->getBounds();
        drawCaption (caption, { b.getX() - 10, b.getY() - 16, b.getWidth() + 20, 14 }, juce::Justification::centred);
    }

    // The header's two small knobs: light captions on the dark plate, the
    // readings on windows like the echo knobs'.
    const auto semitones = juce::roundToInt (parameterValue (ParamIndex::transpose));
    // A raised transpose gets an explicit plus sign: 3 reads "+3", 0 reads "0" and -2 reads "-2",
    // whose sign comes with the number. The tuning keeps one decimal.
    const std::tuple<const juce::Slider*, const char*, juce::String> headerKnobs[] = {
        { &transposeKnob, "TRANSPOSE", semitones > 0 ? "+" + juce::String (semitones) : juce::String (semitones) },
        { &tuneKnob, "TUNE", juce::String (parameterValue (ParamIndex::masterTune), 1) }
    };
    for (const auto& [knob, caption, value] : headerKnobs)
    {
        const auto b = knob->getBounds();
        g.setColour (juce::Colour (lightCaption));
        g.setFont (panelFont (9.0f));
        drawCaption (caption, { b.getX() - 14, b.getY() - 14, b.getWidth() + 28, 12 }, juce::Justification::centred);
        const juce::Rectangle<int> window (b.getX() - 7, b.getBottom() + 3, b.getWidth() + 14, 13);
        g.setColour (juce::Colour (0xff1e1b19));
        g.fillRoundedRectangle (window.toFloat(), 3.0f);
        g.setColour (juce::Colour (0xffffb73b));
        g.setFont (panelFont (10.5f));
        // One line only; a long reading is squeezed to no less than 80 % of its width.
        g.drawFittedText (value, window.reduced (2, 0), juce::Justification::centred, 1, 0.8f);
    }

    const std::pair<const juce::OwnedArray<TabButton>*, const char*> groups[] = {
        { &rhythmTabs, "RHYTHM" }, { &bassTabs, "BASS" }, { &chordTabs, "CHORDS" }, { &toneTabs, "SOLO TONE" }
    };
    for (const auto& [group, caption] : groups)
    {
        // An empty group has no first or last tab to measure, so it gets neither plate nor
        // caption.
        if (group->isEmpty())
            continue;

        // Only the first and last tabs are measured, so the others must lie within the rectangle
        // those two span.
        const auto extent = group->getFirst()->getBounds().getUnion (group->getLast()->getBounds());
        const auto x = (float) extent.getX();
        const auto w = (float) extent.getWidth();

        g.setColour (juce::Colour (0xff1e1b19));
        g.fillRoundedRectangle (x - 10.0f, 104.0f, w + 20.0f, 182.0f, 8.0f);
        g.setColour (juce::Colour (0x2effffff));
        // The plate ends at 104 + 182 = 286, so this faint line runs just under its bottom edge as
        // a highlight.
        g.drawLine (x - 4.0f, 287.0f, x + w + 4.0f, 287.0f, 1.0f);
        g.setColour (juce::Colour (lightCaption));
        g.setFont (panelFont (11.0f));
        drawCaption (caption, { extent.getX(), 104, extent.getWidth() + 10, 22 }, juce::Justification::centredLeft);
    }

    g.setColour (juce::Colour (lightCaption));
    g.setFont (panelFont (9.5f));
    const auto harmonyAt = harmonyButtons.getFirst()->getPosition();
    drawCaption ("HARMONY", { harmonyAt.x - 52, harmonyAt.y, 48, 18 }, juce::Justification::centredRight);

    // These frames are fixed numbers, unlike the captions that follow their controls: moving a
    // control does not move its frame. Both rows run from 22 to 1078, with gaps of 10 between
    // frames.
    const std::pair<juce::Rectangle<int>, const char*> frames[] = {
        { { 22, 298, 572, 86 }, "ARRANGEMENT" }, { { 604, 298, 220, 86 }, "CHORD MODE" }, { { 834, 298, 168, 86 }, "OPTIONS" },
        { { 22, 392, 600, 86 }, "CHORD LOOPER" }, { { 632, 392, 338, 86 }, "SOLO ECHO" }, { { 980, 392, 98, 86 }, "REVERB" },
        { { 1012, 298, 66, 86 }, "VOLUME" }
    };
    // Kept in a variable because the same font both measures the captions and draws them.
    const auto plateFont = panelFont (11.0f);
    g.setFont (plateFont);
    for (const auto& [frame, caption] : frames)
    {
        g.setColour (juce::Colour (0xff5f564e));
        g.drawRoundedRectangle (frame.toFloat(), 9.0f, 2.0f);

        // The caption sits on a plate that interrupts the frame's bottom edge.
        const auto pw = (float) plateFont.getStringWidth (caption) + 16.0f;
        // Centred on the frame's bottom edge: for ARRANGEMENT that edge is 298 + 86 = 384, so the
        // plate covers 377 to 391 and stops just short of the next row at 392.
        const juce::Rectangle<float> plate ((float) (frame.getX() + frame.getWidth() / 2) - pw / 2.0f,
                                            (float) (frame.getBottom() - 7), pw, 14.0f);
        g.setColour (juce::Colour (0xff8c8176));
        g.fillRect (plate);
        g.setColour (juce::Colour (darkCaption));
        g.drawText (caption, plate, juce::Justification::centred);
    }

    // The switch is read as a float, hence the threshold halfway between off and on.
    const auto synced = parameterValue (ParamIndex::echoSync) > 0.5f;
    const std::tuple<const juce::Slider*, const char*, juce::String> knobs[] = {
        { &echoTimeKnob, "TIME", PanelTexts::echoTimeText (synced, parameterValue (ParamIndex::echoDiv), parameterValue (ParamIndex::echoTime)) },
        { &echoRepeatsKnob, "REPEATS", PanelTexts::percentText (parameterValue (ParamIndex::echoRepeats), 0.9f) },
        { &echoLevelKnob, "LEVEL", PanelTexts::percentText (parameterValue (ParamIndex::echoLevel)) },
        { &reverbKnob, "AMOUNT", PanelTexts::percentText (parameterValue (ParamIndex::reverb)) }
    };
    for (const auto& [knob, caption, value] : knobs)
    {
        const auto b = knob->getBounds();
        g.setColour (juce::Colour (darkCaption));
        g.setFont (panelFont (9.5f));
        drawCaption (caption, { b.getX() - 16, b.getY() - 14, b.getWidth() + 32, 12 }, juce::Justification::centred);
        // The reading on a small dark window of its own, lit like the displays' text.
        const juce::Rectangle<int> window (b.getX() - 8, b.getBottom() + 2, b.getWidth() + 16, 13);
        g.setColour (juce::Colour (0xff1e1b19));
        g.fillRoundedRectangle (window.toFloat(), 3.0f);
        g.setColour (juce::Colour (0xffffb73b));
        g.setFont (panelFont (10.5f));
        g.drawFittedText (value, window.reduced (2, 0), juce::Justification::centred, 1, 0.8f);
    }


    g.setColour (juce::Colour (darkCaption));
    g.setFont (panelFont (10.0f));
    drawCaption ("SET-UP", { 32, setupStoreButton.getY(), 50, setupStoreButton.getHeight() }, juce::Justification::centredLeft);

    const auto kb = keyboard.getBounds();
    g.setColour (juce::Colour (0xff141210));
    // Reaches 16 above the keys, to hold the caption strip, and 6 beyond them on the other three
    // sides.
    g.fillRoundedRectangle ((float) kb.getX() - 6.0f, (float) kb.getY() - 16.0f, (float) kb.getWidth() + 12.0f, (float) kb.getHeight() + 22.0f, 8.0f);

    const auto strip = keyboardStrip();
    // The same condition as in keyboardStrip(); the two must stay alike, or the hand captions
    // would be laid out for a marker that isn't drawn.
    const auto markerShown = parameterValue (ParamIndex::chordMode) > 0.5f
                          && processorRef.getDisplayState().looperState.load() != LooperState::Looping;

    g.setFont (KeyboardStrip::font());
    if (markerShown)
    {
        const auto ky = (float) kb.getY();
        // The key position is relative to the keyboard, so the keyboard's own left edge is added.
        // The triangle's tip then points at the left edge of the split key, 3 above the keys.
        const auto sx = (float) kb.getX() + keyboard.getKeyStartPosition (markerNote());
        juce::Path marker;
        marker.addTriangle (sx - 7.0f, ky - 13.0f, sx + 7.0f, ky - 13.0f, sx, ky - 3.0f);
        g.setColour (juce::Colour (0xffff5a3a));
        g.fillPath (marker);

        g.setColour (juce::Colour (0xffbdb3a4));
        // An empty rectangle means that this caption is left out.
        if (! strip.chordHand.isEmpty())
            drawCaption (strip.chordHandText, strip.chordHand, juce::Justification::centredRight);
        if (! strip.soloHand.isEmpty())
            drawCaption ("SOLO HAND", strip.soloHand, juce::Justification::centredLeft);
    }

    if (strip.hintText.isNotEmpty())
    {
        // Amber, like the readings, while no audio runs; otherwise the muted tone of the hand
        // captions.
        g.setColour (juce::Colour (noAudio ? 0xffffb73b : 0xffbdb3a4));
        drawCaption (strip.hintText, strip.hint, strip.hintJustification);
    }
}

int QuorviToneEditor::markerNote() const
{
    // A split beyond the drawn keys is held at the nearest end key, so the marker stays on the
    // keyboard.
    return juce::jlimit (SplitKeyboard::lowestNote, SplitKeyboard::highestNote, (int) parameterValue (ParamIndex::split));
}

KeyboardStrip QuorviToneEditor::keyboardStrip() const
{
    const auto kb = keyboard.getBounds();
    // Lies inside the dark backing that paint() fills: from 15 to 3 above the keys, and 2 wider at
    // either end.
    const juce::Rectangle<int> area (kb.getX() - 2, kb.getY() - 15, kb.getWidth() + 4, 12);
    const auto markerShown = parameterValue (ParamIndex::chordMode) > 0.5f
                          && processorRef.getDisplayState().looperState.load() != LooperState::Looping;
    // -1 stands for no marker.
    const auto markerX = markerShown ? (int) ((float) kb.getX() + keyboard.getKeyStartPosition (markerNote())) : -1;

    const auto wrapper = processorRef.getAudioProcessor().wrapperType;
    // An undefined wrapper, as when the processor is created directly, counts as standalone.
    const auto standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone || wrapper == juce::AudioProcessor::wrapperType_Undefined;

    // The notice that no audio runs takes precedence over the chord hints; with audio running and
    // no marker the list stays empty.
    juce::StringArray hints;
    if (noAudio)
        hints = KeyboardStrip::noAudioHints (standalone);
    else if (markerShown)
        hints = KeyboardStrip::mouseChordHints();

    return KeyboardStrip::layOut (area, markerX, hints);
}

} // namespace QVT
