#pragma once

#include "records/Overrides.h"
#include "ui/CustomPanel.h"

#include <array>

namespace QVT
{

/** The drum editor of the current rhythm: a name plate per instrument and a
    pad per step of the selected instrument in the selected bar, each click
    stepping a pad through ghost, hit, accent and off. It also picks the kit
    and the swing, and in tune mode sets each drum's pitch while sounding it. */
class DrumPanel : public CustomPanel
{
public:
    explicit DrumPanel (PanelFace& processor);

    void refresh() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    juce::String subject() const override;

    /** Shows a section (0..3 the variations, 4 and 5 the fills) without
        asking the band to play it: what the window opens the editor on. */
    void showSection (int section);
    int getSelectedSection() const noexcept { return selectedSection; }

private:
    void selectSection (int section);
    void toggleTwoBars();
    void clearDrum();
    void reset();
    void toggleTuneMode();
    void cycleStep (int step);
    bool isShowingPlayPosition (const SectionText& section, int& playingStep) const;
    static juce::String tuneText (int semitones);

    void paintPlates (juce::Graphics& g, const SectionText& section);
    void paintTunings (juce::Graphics& g);
    void paintPads (juce::Graphics& g, const SectionText& section);
    void paintFooter (juce::Graphics& g);

    int selectedSection = 0;  // 0..3 Var 1..4, 4 Fill A, 5 Fill B
    int selectedDrum = 0;     // kit order
    int selectedBar = 0;
    bool tuneMode = false;

    ButtonRow sectionButtons;
    ButtonRow kitButtons;
    ButtonRow barButtons;  // shown for sections of two bars or more
    SmallButton twoBarsButton { "2 BARS" }, clearButton { "CLEAR" }, resetButton { "RESET" }, tuneButton { "TUNE" };
    juce::Slider swingKnob;
    std::array<juce::Slider, numDrumInstruments> tuneKnobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumPanel)
};

} // namespace QVT
