#pragma once

#include "EditorProbe.h"
#include "PanelTestSupport.h"

#include <string>
#include <vector>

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
    SmallButton& chorus() { return Testing::childWithId<SmallButton> (panel, "chorus"); }
    SmallButton& ensemble() { return Testing::childWithId<SmallButton> (panel, "ensemble"); }
    SmallButton& reset() { return Testing::childWithId<SmallButton> (panel, "reset"); }
    SmallButton& tab (int part) { return Testing::childWithId<SmallButton> (panel, "part" + juce::String (part)); }
    /** The tone's name as the title line shows it. */
    juce::String title() const { return panel.getDescription(); }
};

/** Clicks on the line editor's grid and reaches its buttons. What the editor
    has selected is read from its lamps, so it is what the last refresh showed. */
struct LinePanelProbe
{
    LinePanel& panel;
    const OverrideStore& store;
    int part;

    /** A click in the middle of the cell of a symbol's row at a step of the shown bar. */
    void clickCell (char symbol, int step);
    /** The line of the lit variation, filled up with rests to whole bars as the grid shows it. */
    std::string line();
    int selectedBar();
    juce::Point<int> cellCentre (char symbol, int step) const;
    SmallButton& variation (int i) { return Testing::childWithId<SmallButton> (panel, "variation" + juce::String (i)); }
    std::vector<SmallButton*> voicings() { return Testing::childrenWithIds<SmallButton> (panel, "voicing"); }
    SmallButton& bar (int i) { return Testing::childWithId<SmallButton> (panel, "bar" + juce::String (i)); }
    SmallButton& twoBars() { return Testing::childWithId<SmallButton> (panel, "twoBars"); }
    SmallButton& clear() { return Testing::childWithId<SmallButton> (panel, "clear"); }
    SmallButton& reset() { return Testing::childWithId<SmallButton> (panel, "reset"); }
    SmallButton& tone() { return Testing::childWithId<SmallButton> (panel, "tone"); }
};

/** Clicks on the drum editor's plates and pads and reaches its controls. */
struct DrumPanelProbe
{
    DrumPanel& panel;

    void clickPlate (int drum);
    void clickPad (int step);
    /** The lit bar, as the last refresh showed it. */
    int selectedBar();
    /** The swing as the footer words it. */
    juce::String swingText() { return swingKnob().getTextFromValue (swingKnob().getValue()); }
    SmallButton& section (int i) { return Testing::childWithId<SmallButton> (panel, "section" + juce::String (i)); }
    SmallButton& kit (int i) { return Testing::childWithId<SmallButton> (panel, "kit" + juce::String (i)); }
    SmallButton& bar (int i) { return Testing::childWithId<SmallButton> (panel, "bar" + juce::String (i)); }
    SmallButton& twoBars() { return Testing::childWithId<SmallButton> (panel, "twoBars"); }
    SmallButton& clear() { return Testing::childWithId<SmallButton> (panel, "clear"); }
    SmallButton& reset() { return Testing::childWithId<SmallButton> (panel, "reset"); }
    SmallButton& tune() { return Testing::childWithId<SmallButton> (panel, "tune"); }
    juce::Slider& swingKnob() { return Testing::childWithId<juce::Slider> (panel, "swing"); }
    juce::Slider& tuneKnob (int drum) { return Testing::childWithId<juce::Slider> (panel, "tuning" + juce::String (drum)); }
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
        LinePanelProbe bass { probe->linePanel (LinePanel::bassPart), store(), LinePanel::bassPart };
        LinePanelProbe chords { probe->linePanel (LinePanel::chordPart), store(), LinePanel::chordPart };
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
