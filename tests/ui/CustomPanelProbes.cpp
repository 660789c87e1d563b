/*
 * Turns musical terms such as a control's label, a grid symbol and step or a drum number into
 * slider moves and mouse presses, and reads lamps and pixels back. Lamp readings go through
 * litIndex, and line() uses one to choose which variation to fetch from the store. Click positions
 * come from numbers held here, so a changed editor layout needs the same change here.
 */
#include "CustomPanelProbes.h"

namespace QVT
{

namespace
{
    // The line grid as the editor lays it out, and its rows top to bottom.
    static constexpr float gridX = 92.0f, gridY = 32.0f, gridWidth = 948.0f, gridHeight = 144.0f;
    // A symbol's place in the string is its row, and the string's length sets the row height: 144
    // / 12 = 12 pixels for bass, 144 / 9 = 16 for chords.
    const juce::String bassRows = "R35679oladu-";
    const juce::String chordRows = "xXsh1234-";

    /** Which button of a row is lit: -1 for none, and two lit at once fail the test. */
    int litIndex (juce::Component& panel, const juce::String& prefix)
    {
        int lit = -1;
        const auto row = Testing::childrenWithIds<SmallButton> (panel, prefix);
        EXPECT_FALSE (row.empty()) << "no " << prefix << "0";
        for (size_t i = 0; i < row.size(); ++i)
        {
            if (row[i]->isOn())
            {
                // Checked before lit is overwritten, so the message names both buttons; the later
                // one is returned.
                EXPECT_EQ (lit, -1) << prefix << lit << " and " << prefix << i << " lit together";
                lit = (int) i;
            }
        }
        return lit;
    }
}

int TonePanelProbe::indexOf (const juce::String& group, const juce::String& label)
{
    for (int i = 0; i < numToneControls; ++i)
        if (group == toneControls()[(size_t) i].group && label == toneControls()[(size_t) i].label)
            return i;

    ADD_FAILURE() << "no control " << group << " " << label;
    // Index 0 keeps callers inside toneControls() after the recorded failure.
    return 0;
}

juce::Slider& TonePanelProbe::slider (const juce::String& group, const juce::String& label)
{
    // Component IDs follow the order of toneControls().
    return Testing::childWithId<juce::Slider> (panel, "control" + juce::String (indexOf (group, label)));
}

void TonePanelProbe::move (const juce::String& group, const juce::String& label, double value)
{
    // A synchronous notification runs the slider's listeners before setValue returns.
    slider (group, label).setValue (value, juce::sendNotificationSync);
}

juce::String TonePanelProbe::reading (const juce::String& group, const juce::String& label)
{
    return toneReadingText (toneControls()[(size_t) indexOf (group, label)].reading, (float) slider (group, label).getValue());
}

std::string LinePanelProbe::line()
{
    const auto variation = litIndex (panel, "variation");
    EXPECT_GE (variation, 0) << "no variation lit";
    const auto steps = (size_t) store.stepsPerBar();
    // With no lamp lit, jmax turns -1 into variation 0 so the lookup can go on.
    auto text = store.getLine (part, juce::jmax (0, variation)).steps;
    // Rounds up to whole bars, at least one: at 16 steps per bar, 20 symbols become 32 and an
    // empty line becomes 16 rests.
    text.resize (juce::jmax ((size_t) 1, (text.size() + steps - 1) / steps) * steps, '.');
    return text;
}

int LinePanelProbe::selectedBar()
{
    return litIndex (panel, "bar");
}

juce::Point<int> LinePanelProbe::cellCentre (char symbol, int step) const
{
    const auto& rows = part == LinePanel::bassPart ? bassRows : chordRows;
    const auto row = rows.indexOfChar ((juce::juce_wchar) symbol);
    EXPECT_GE (row, 0) << "no row for " << symbol;
    const auto rowHeight = gridHeight / (float) rows.length();
    const auto columnWidth = gridWidth / (float) store.stepsPerBar();
    // The half steps aim at the cell's middle: bass '9' is row 5, so step 1 of 16 gives x = 92 +
    // 1.5 * 59.25, cut to 180, and y = 32 + 5.5 * 12 = 98.
    return { (int) (gridX + ((float) step + 0.5f) * columnWidth), (int) (gridY + ((float) row + 0.5f) * rowHeight) };
}

void LinePanelProbe::clickCell (char symbol, int step)
{
    panel.mouseDown (Testing::mouseEventAt (panel, cellCentre (symbol, step).toFloat()));
}

int DrumPanelProbe::selectedBar()
{
    return litIndex (panel, "bar");
}

void DrumPanelProbe::clickPlate (int drum)
{
    panel.mouseDown (Testing::mouseEventAt (panel, { (float) (64 * drum + 42), 45.0f }));
}

void DrumPanelProbe::clickPad (int step)
{
    // Pads sit 64 pixels apart whatever the metre, so step 3 is clicked at x = 233.
    panel.mouseDown (Testing::mouseEventAt (panel, { (float) (64 * step + 41), 95.0f }));
}

namespace Testing
{
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 colour, int tolerance)
    {
        int count = 0;
        // getBottom() and getRight() lie just outside the area, so an empty area counts 0.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += isNear (pixelAt (image, x, y), colour, tolerance) ? 1 : 0;
        return count;
    }
}

} // namespace QVT
