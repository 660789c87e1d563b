#include "CustomPanelProbes.h"

namespace QVT
{

namespace
{
    // The line grid as the editor lays it out.
    static constexpr float gridX = 92.0f, gridY = 32.0f, gridWidth = 948.0f, gridHeight = 144.0f;
}

int TonePanelProbe::indexOf (const juce::String& group, const juce::String& label)
{
    for (int i = 0; i < numToneControls; ++i)
        if (group == toneControls()[(size_t) i].group && label == toneControls()[(size_t) i].label)
            return i;

    ADD_FAILURE() << "no control " << group << " " << label;
    return 0;
}

juce::Slider& TonePanelProbe::slider (const juce::String& group, const juce::String& label)
{
    return panel.sliders[(size_t) indexOf (group, label)];
}

void TonePanelProbe::move (const juce::String& group, const juce::String& label, double value)
{
    slider (group, label).setValue (value, juce::sendNotificationSync);
}

juce::String TonePanelProbe::reading (const juce::String& group, const juce::String& label)
{
    return toneReadingText (toneControls()[(size_t) indexOf (group, label)].reading, (float) slider (group, label).getValue());
}

juce::Point<int> LinePanelProbe::cellCentre (char symbol, int step) const
{
    const auto row = panel.symbols.indexOfChar ((juce::juce_wchar) symbol);
    EXPECT_GE (row, 0) << "no row for " << symbol;
    const auto rowHeight = gridHeight / (float) panel.symbols.length();
    const auto columnWidth = gridWidth / (float) panel.processor.getOverrideStore().stepsPerBar();
    return { (int) (gridX + ((float) step + 0.5f) * columnWidth), (int) (gridY + ((float) row + 0.5f) * rowHeight) };
}

void LinePanelProbe::clickCell (char symbol, int step)
{
    panel.mouseDown (Testing::mouseEventAt (panel, cellCentre (symbol, step).toFloat()));
}

void DrumPanelProbe::clickPlate (int drum)
{
    panel.mouseDown (Testing::mouseEventAt (panel, { (float) (64 * drum + 42), 45.0f }));
}

void DrumPanelProbe::clickPad (int step)
{
    panel.mouseDown (Testing::mouseEventAt (panel, { (float) (64 * step + 41), 95.0f }));
}

namespace Testing
{
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 colour, int tolerance)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += isNear (pixelAt (image, x, y), colour, tolerance) ? 1 : 0;
        return count;
    }
}

} // namespace QVT
