/*
 * Lays out the drum editor at fixed pixel positions and draws it from the override store. Each
 * paint takes the selected section once and hands it to the plates and the pads, so both show the
 * same rows. The space below the plates belongs to the pads or, in tune mode, to the knobs and
 * their readouts. Plates, pads and readouts share columnX, so a column stands for a drum in one
 * place and for a step in another.
 */
#include "ui/DrumPanel.h"

#include "processor/PanelFace.h"
#include "ui/PanelLook.h"

// Where the drum editor's controls sit and how its plates and pads are drawn.

namespace QVT
{

namespace
{
    const char* const drumNames[numDrumInstruments] = { "KICK", "SNARE", "RIM", "CLAP", "C.HAT", "P.HAT", "O.HAT", "LO TOM",
                                                         "MID TOM", "HI TOM", "CRASH", "RIDE", "COWBELL", "CLAVE", "SHAKER", "CONGA" };

    // Columns are 64 px apart: column 0 starts at 12 and column 15 at 972. Plates are 60 px wide
    // and pads 58, which leaves a gap between neighbours.
    int columnX (int index) { return 64 * index + 12; }

    // Beats alternate light, red, blue, red, so that the bar reads at a glance.
    juce::Colour beatColour (int step)
    {
        // Integer division groups the steps in fours: step 9 gives 2, the blue beat, while steps 4
        // to 7 and 12 to 15 fall to the default red.
        switch ((step / 4) % 4)
        {
            case 0:  return juce::Colour (0xfff0ebdd);
            case 2:  return juce::Colour (0xff5d69bf);
            default: return juce::Colour (0xffbd6773);
        }
    }

    // Darkens by multiplying each colour channel and keeps the alpha. The factor must stay within
    // 0 to 1, since a product above 255 does not fit an 8-bit channel.
    juce::Colour scaled (juce::Colour c, float factor)
    {
        return juce::Colour ((juce::uint8) ((float) c.getRed() * factor), (juce::uint8) ((float) c.getGreen() * factor),
                             (juce::uint8) ((float) c.getBlue() * factor), c.getAlpha());
    }

    char stepAt (const std::string& row, size_t index)
    {
        // A row that ends before the index reads as silent, so a short or empty row needs no
        // padding.
        return index < row.size() ? row[index] : '.';
    }
}

void DrumPanel::resized()
{
    for (size_t i = 0; i < sectionButtons.size(); ++i)
        sectionButtons[i]->setBounds (160 + 58 * (int) i, 6, 54, 20);
    twoBarsButton.setBounds (530, 6, 60, 20);
    barButtons[0]->setBounds (596, 6, 50, 20);
    barButtons[1]->setBounds (650, 6, 50, 20);
    tuneButton.setBounds (776, 6, 64, 20);
    clearButton.setBounds (850, 6, 56, 20);
    resetButton.setBounds (912, 6, 56, 20);
    closeButton.setBounds (982, 6, 58, 20);

    // A knob's centre, 64 * i + 41, is also the centre of the 58 px readout under it, so the two
    // must move together.
    for (int i = 0; i < numDrumInstruments; ++i)
        tuneKnobs[(size_t) i].setBounds (64 * i + 23, 62, 36, 36);
    // Six kit buttons end at 558; a seventh would reach 644 and cover the swing knob at 590.
    for (size_t i = 0; i < kitButtons.size(); ++i)
        kitButtons[i]->setBounds (86 * (int) i + 48, 146, 80, 22);
    swingKnob.setBounds (590, 130, 44, 44);
}

void DrumPanel::paint (juce::Graphics& g)
{
    CustomPanel::paint (g);

    const auto section = processor.getOverrideStore().getSection (selectedSection);
    paintPlates (g, section);
    if (tuneMode)
        paintTunings (g);
    else
        paintPads (g, section);
    paintFooter (g);
}

void DrumPanel::paintPlates (juce::Graphics& g, const SectionText& section)
{
    for (int i = 0; i < numDrumInstruments; ++i)
    {
        const auto x = columnX (i);
        const auto selected = i == selectedDrum;
        g.setColour (juce::Colour (selected ? amber : 0xff3a3531));
        g.fillRoundedRectangle ((float) x, 34.0f, 60.0f, 22.0f, 3.0f);
        g.setColour (juce::Colour (selected ? darkText : 0xffd8cebf));
        g.setFont (panelFont (9.0f));
        g.drawFittedText (drumNames[i], { x, 36, 60, 20 }, juce::Justification::centred, 1, 0.7f);

        // A dot marks the drums that play in this section.
        const auto& row = section.rows[(size_t) i];
        // The search covers the whole row, so a drum that plays only in bar 2 has its dot while
        // bar 1 is shown. An empty row gives npos and no dot.
        if (row.find_first_not_of ('.') != std::string::npos)
        {
            g.setColour (juce::Colour (selected ? 0xff8a3d1a : lampRed));
            g.fillEllipse ((float) x + 51.0f, 37.0f, 5.0f, 5.0f);
        }
    }
}

void DrumPanel::paintTunings (juce::Graphics& g)
{
    const auto& store = processor.getOverrideStore();
    for (int i = 0; i < numDrumInstruments; ++i)
    {
        // The rounded value decides the colour as well as the text, so a tuning of 0.3 reads 0 and
        // stays grey.
        const auto t = juce::roundToInt (store.getTune (i));
        drawText (g, tuneText (t), { columnX (i), 100, 58, 14 }, t == 0 ? hintGrey : amber, panelFont (10.0f), juce::Justification::centred);
    }
}

void DrumPanel::paintPads (juce::Graphics& g, const SectionText& section)
{
    const auto steps = processor.getOverrideStore().stepsPerBar();
    const auto& row = section.rows[(size_t) selectedDrum];
    int playingStep = -1;
    const auto showsPlayPosition = isShowingPlayPosition (section, playingStep);

    for (int j = 0; j < steps; ++j)
    {
        const auto x = (float) columnX (j);
        // Bars lie end to end in the row: with 16 steps per bar, step 3 of the second bar
        // (selectedBar 1) is character 19.
        const auto ch = stepAt (row, (size_t) (steps * selectedBar + j));
        const auto hit = ch != '.';
        const auto y = hit ? 72.0f : 70.0f;

        // The shadow stays put while a struck pad sinks into it.
        g.setColour (juce::Colours::black);
        // Both cases give a top of 72: 72 - 1 + 1 for a hit, 70 - 1 + 3 otherwise.
        g.fillRoundedRectangle (x - 1.0f, y - 1.0f + (hit ? 1.0f : 3.0f), 60.0f, 52.0f, 4.0f);

        auto face = beatColour (j);
        if (hit)
            face = face.darker (0.3f);
        g.setGradientFill (juce::ColourGradient::vertical (face, y, scaled (face, 0.8f), y + 50.0f));
        g.fillRoundedRectangle (x, y, 58.0f, 50.0f, 4.0f);

        const auto glows = ch == 'X' || ch == 'x';
        // A '?' lights the lamp red like a plain hit but gets no glow. A character other than
        // these four and '.' sinks the pad yet leaves its lamp dark.
        const auto lamp = juce::Colour (ch == 'X' ? amber : (ch == 'x' || ch == '?') ? lampRed : ch == 'g' ? 0xffb2382d : 0xff4a1d18);
        if (glows)
        {
            g.setColour (lamp.withAlpha ((juce::uint8) 0x73));
            g.fillEllipse (x + 22.0f, y + 3.0f, 14.0f, 14.0f);
        }
        g.setColour (lamp);
        g.fillEllipse (x + 25.0f, y + 6.0f, 8.0f, 8.0f);

        const auto caption = ch == 'X' ? "ACC" : ch == 'g' ? "GHOST" : "";
        const auto captionColour = juce::Colour (darkText).withAlpha ((juce::uint8) ((j % 4) == 0 ? 0xff : 0x99));
        drawText (g, caption, { (int) x, (int) y + 22, 58, 28 }, captionColour.getARGB(), panelFont (9.0f), juce::Justification::centred);

        // The ring reaches x + 61 and the next pad's shadow starts at x + 63, so the next pass of
        // the loop does not paint over it.
        if (showsPlayPosition && j == playingStep)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
            g.drawRoundedRectangle (x - 2.0f, y - 2.0f, 62.0f, 54.0f, 5.0f, 2.0f);
        }
    }
}

juce::String DrumPanel::tuneText (int semitones)
{
    return semitones > 0 ? "+" + juce::String (semitones) : juce::String (semitones);
}

void DrumPanel::paintFooter (juce::Graphics& g)
{
    drawText (g, "KIT", { 12, 146, 34, 22 }, lightCaption, panelFont (10.0f), juce::Justification::centredLeft);
    drawText (g, "SWING", { 640, 136, 60, 14 }, lightCaption, panelFont (10.0f), juce::Justification::centredLeft);
    // Asking the slider for its text keeps this readout in the knob's own format.
    drawText (g, swingKnob.getTextFromValue (swingKnob.getValue()), { 640, 152, 60, 14 }, amber,
              panelFont (10.0f), juce::Justification::centredLeft);

    g.setColour (juce::Colour (hintGrey));
    g.setFont (panelFont (10.5f, juce::Font::plain));
    g.drawFittedText (tuneMode ? "Turn a knob to tune that drum, in semitones. Double-click: back to 0. Click a name to hear it."
                               : "Pick a drum, then click steps: ghost, hit, accent, off.",
                      { 720, 136, 320, 30 }, juce::Justification::centredLeft, 2);
}

} // namespace QVT
