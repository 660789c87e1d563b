#pragma once

#include "EditorProbe.h"
#include "PanelTestSupport.h"

#include <string>

namespace QVT
{

/** Reaches into the tone editor as a user would: sliders, buttons and what it shows. */
struct TonePanelProbe
{
    TonePanel& panel;

    static int indexOf (const juce::String& group, const juce::String& label);
    juce::Slider& slider (const juce::String& group, const juce::String& label);
    /** Moves a control as a drag would, with the panel reacting. */
    void move (const juce::String& group, const juce::String& label, double value);
    juce::String reading (const juce::String& group, const juce::String& label);
    SmallButton& chorus() { return panel.chorusButton; }
    SmallButton& ensemble() { return panel.ensembleButton; }
    SmallButton& reset() { return panel.resetButton; }
    SmallButton& tab (int part) { return panel.tabs[(size_t) part]; }
    juce::String title() const { return panel.getDescription(); }
};

/** Clicks on the line editor's grid and reaches its buttons. */
struct LinePanelProbe
{
    LinePanel& panel;

    /** A click in the middle of the cell of a symbol's row at a step of the shown bar. */
    void clickCell (char symbol, int step);
    std::string line() const { return panel.currentLine(); }
    int selectedBar() const { return panel.selectedBar; }
    juce::Point<int> cellCentre (char symbol, int step) const;
    SmallButton& variation (int i) { return *panel.variationButtons[(size_t) i]; }
    LinePanel::ButtonRow& voicings() { return panel.voicingButtons; }
    SmallButton& bar (int i) { return *panel.barButtons[(size_t) i]; }
    SmallButton& twoBars() { return panel.twoBarsButton; }
    SmallButton& clear() { return panel.clearButton; }
    SmallButton& reset() { return panel.resetButton; }
    SmallButton& tone() { return panel.toneButton; }
};

/** Clicks on the drum editor's plates and pads and reaches its controls. */
struct DrumPanelProbe
{
    DrumPanel& panel;

    void clickPlate (int drum);
    void clickPad (int step);
    int selectedBar() const { return panel.selectedBar; }
    juce::String swingText() { return swingKnob().getTextFromValue (swingKnob().getValue()); }
    SmallButton& section (int i) { return *panel.sectionButtons[(size_t) i]; }
    SmallButton& kit (int i) { return *panel.kitButtons[(size_t) i]; }
    SmallButton& bar (int i) { return *panel.barButtons[(size_t) i]; }
    SmallButton& twoBars() { return panel.twoBarsButton; }
    SmallButton& clear() { return panel.clearButton; }
    SmallButton& reset() { return panel.resetButton; }
    SmallButton& tune() { return panel.tuneButton; }
    juce::Slider& swingKnob() { return panel.swingKnob; }
    juce::Slider& tuneKnob (int drum) { return panel.tuneKnobs[(size_t) drum]; }
};

namespace Testing
{
    /** The panel with all four custom editors reachable; none is open yet. */
    struct CustomPanelFixture : public EditorFixture
    {
        OverrideStore& store() { return processor.getOverrideStore(); }

        /** Opens an editor with its CUSTOM button (0 drums, 1 bass, 2 chords, 3 solo tone). */
        void open (int index)
        {
            probe->click (probe->custom (index));
            probe->tick();
        }

        static void click (juce::Button& button) { EditorProbe::click (button); }

        /** Chooses a rhythm from outside the editor and lets one tick pass. */
        void selectRhythm (int rhythm)
        {
            setParam ("rhythm", (float) rhythm);
            probe->tick();
        }

        TonePanelProbe tone { probe->tonePanel() };
        LinePanelProbe bass { probe->linePanel (0) };
        LinePanelProbe chords { probe->linePanel (1) };
        DrumPanelProbe drums { probe->drumPanel() };
    };

    /** A rhythm and the steps of its bar: the editors show one column or pad per step. */
    struct MetreCase
    {
        int rhythm;
        int steps;
    };

    inline const auto bothMetres = ::testing::Values (MetreCase { 0, 16 }, MetreCase { 14, 12 });

    /** How many pixels of an area are within a few steps of a colour. */
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 colour, int tolerance = 8);
}

} // namespace QVT
