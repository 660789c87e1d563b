#pragma once

#include "ui/CustomPanel.h"
#include "ui/ToneControls.h"

#include <array>
#include <memory>

namespace QVT
{

/** The tone editor: every field of the tone that the bass, the chords or the
    solo voice uses now, as knobs and faders in labelled groups. The first
    move turns the whole tone into a custom one under the part's current tone
    key, heard from the next block and kept with the song. */
class TonePanel : public CustomPanel
{
public:
    static constexpr int bassPart = 0;
    static constexpr int chordPart = 1;
    static constexpr int soloPart = 2;

    explicit TonePanel (PanelFace& processor);

    /** Chooses the part whose tone is edited (0 bass, 1 chords, 2 solo) and reloads. */
    void setPart (int part);
    int getPart() const noexcept { return selectedPart; }

    void refresh() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void edit (const ToneControl& control, double value);
    void toggleEffect (bool ToneDef::* field, bool ToneDef::* excluded);
    juce::Rectangle<int> controlArea (int index) const;
    void showDrawbarsFor (const ToneDef& tone);
    bool isShown (int index) const;

    int selectedPart = soloPart;
    SmallButton chorusButton { "CHORUS" }, ensembleButton { "ENSEMBLE" }, resetButton { "RESET" };
    std::array<SmallButton, 3> tabs { SmallButton ("BASS"), SmallButton ("CHORDS"), SmallButton ("SOLO") };
    std::array<juce::Slider, numToneControls> sliders;
    bool isUpdating = false;  // true while the panel itself moves the sliders

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TonePanel)
};

} // namespace QVT
