#pragma once

#include "processor/PanelFace.h"
#include "ui/ComputerKeyFocus.h"
#include "ui/DrumPanel.h"
#include "ui/KeyboardStrip.h"
#include "ui/Lcd.h"
#include "ui/LinePanel.h"
#include "ui/ChartMenu.h"
#include "ui/MidiLearn.h"
#include "ui/PanelButton.h"
#include "ui/PanelLook.h"
#include "ui/SmallButton.h"
#include "ui/SplitKeyboard.h"
#include "ui/TabButton.h"
#include "ui/TonePanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace QVT
{

class PanelFace;

/** The instrument's front panel: a fixed 1100 x 700 window that drives the
    parameters and the engine's commands and polls the processor 30 times a
    second for its lamps and displays. It holds no musical state, so it can
    be closed and reopened at any time.

    Every control carries a component ID, so that accessibility tools and UI
    automation (the tests among them) find it without knowing the layout: a
    short camelCase name ("startStop", "tempoLcd"), and for a member of a row
    the row's name with the zero-based place in the row appended, which is
    the value it chooses where it chooses one ("variation0", "rhythmTab5",
    "loopBars3"). The header's small knobs are "transpose" and "masterTune".
    The set-ups are "setupStore" and "setup0" to "setup7" (captioned
    "SET-UP 1" to "SET-UP 8"). The custom editors are "drumPanel", "bassPanel",
    "chordPanel" and "tonePanel"; the chord charts' menu button is "chart";
    the custom editors' controls are named within them
    ("reset", "bar1", "section4"), so an ID is unique among its siblings,
    which is where the framework looks for one.

    The refresh tick is public through juce::Timer, so that whoever holds the
    panel can run it by hand instead of waiting for the clock. */
class QuorviToneEditor : public juce::AudioProcessorEditor,
                         public juce::Timer
{
public:
    static constexpr int panelWidth = 1100;
    static constexpr int panelHeight = 700;
    static constexpr int refreshIntervalMs = 33;

    explicit QuorviToneEditor (PanelFace& processor);
    ~QuorviToneEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Sets a parameter by identifier from its plain value, inside a change gesture. */
    void setParameter (ParamIndex index, float plainValue);

    static constexpr float minimumScale = 0.75f;
    static constexpr float maximumScale = 2.0f;

    /** The panel's size as a factor of 1100 x 700, kept with the song so
        that the next window opens at it; clamped to 75 % .. 200 %. */
    void setPanelScale (float scale);
    float getPanelScale() const noexcept { return panelScale; }

    /** A host's own scaling (its display's), which the panel's multiplies. */
    void setScaleFactor (float newScale) override;

    /** Opens custom editor 0 drums, 1 bass, 2 chords, 3 tone in the selector area; -1 closes it. */
    void showPanel (int index);

    /** Refresh ticks without a new audio block after which the panel says
        that no audio runs: about a second. */
    static constexpr int noAudioTicks = 30;

    /** Whether the panel shows that no audio runs. */
    bool isShowingNoAudio() const noexcept { return noAudio; }

    /** Where the captions above the keys go, for the split and state shown now. */
    KeyboardStrip keyboardStrip() const;

    /** Replaces the millisecond clock that dates the tempo taps (tests). */
    void setMillisecondClock (std::function<double()> clock) { millisecondClock = std::move (clock); }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void timerCallback() override;

    void buildHeader();
    void buildTabs();
    void buildButtons();
    void buildEchoKnobs();
    void buildSetups();
    void pressSetup (int slot);
    void addTooltips();
    void showScaleMenu();

    void addTabGroup (juce::OwnedArray<TabButton>& group, const juce::String& idPrefix, const juce::StringArray& names,
                      const juce::String& colours, ParamIndex parameter, bool setsTempo);
    void toggleParameter (ParamIndex index);
    float parameterValue (ParamIndex index) const;
    std::unique_ptr<SliderAttachment> attach (ParamIndex index, juce::Slider& slider);
    void tapTempo();

    void refreshCustomLamps();
    void refreshTransportLamps (bool blinkPhase);
    void refreshOptionLamps (bool blinkPhase);
    void refreshLooper (bool blinkPhase);
    void refreshDisplays();
    void refreshSetups (bool blinkPhase);
    void refreshKeyboard();
    void refreshAudioWatch();
    juce::String chordFromKeys();
    CustomPanel* customPanel (int index);
    int markerNote() const;
    int playingDrumSection() const;

    PanelFace& processorRef;

    PanelLook look;

    juce::Slider drumsLevel, bassLevel, chordsLevel, soloLevel, volumeSlider;
    juce::Slider reverbKnob;
    juce::Slider transposeKnob, tuneKnob; // in the header, beside the speaker switch
    std::vector<std::unique_ptr<SliderAttachment>> attachments;

    PanelButton speakerButton, tempoDownButton, tempoUpButton, tapButton;
    Lcd tempoLcd, chordLcd;

    juce::OwnedArray<TabButton> rhythmTabs, bassTabs, chordTabs, toneTabs;

    PanelButton startStopButton, syncButton, introEndingButton;
    juce::OwnedArray<PanelButton> variationButtons;
    PanelButton fillButton, breakButton;
    juce::OwnedArray<PanelButton> chordModeButtons;
    PanelButton memoryButton, autoFillButton, splitSetButton;
    PanelButton loopRecButton, loopPlayButton, loopClearButton, loopArrButton;
    juce::OwnedArray<PanelButton> loopBarsButtons;
    Lcd looperLcd;
    PanelButton echoButton, echoSyncButton;

    juce::Slider echoTimeKnob, echoRepeatsKnob, echoLevelKnob;
    std::unique_ptr<SliderAttachment> echoTimeAttachment;
    std::vector<std::unique_ptr<SliderAttachment>> echoAttachments;
    int echoTimeShowsSync = -1;  // the echoSync state echoTimeAttachment was made for

    juce::OwnedArray<SmallButton> customButtons;
    juce::OwnedArray<SmallButton> harmonyButtons;
    SmallButton levelMatchButton { "LEVEL MATCH" };

    // Set-ups: STORE arms, the next slot pressed keeps the panel's state.
    SmallButton setupStoreButton { "STORE" };
    juce::OwnedArray<SmallButton> setupButtons;
    bool isStoreArmed = false;

    DrumPanel drumPanel;
    LinePanel bassPanel, chordPanel;
    TonePanel tonePanel;
    int openPanel = -1;

    SplitKeyboard keyboard;
    ComputerKeyFocus computerKeyFocus { *this, keyboard };

    SmallButton scaleButton { "SIZE 100%" };
    SmallButton chartButton { "CHART" };           // in the looper's frame: songs and takes as chord charts
    ChartMenu chartMenu { processorRef };
    float panelScale = 1.0f;
    float hostScale = 1.0f;
    juce::TooltipWindow tooltipWindow { this, 700 };

    juce::Array<double> tapTimes;  // milliseconds
    int tickCount = 0;

    // What the panel was last painted for: the marker moves with either.
    int paintedSplit = -1;
    int paintedMarkerState = -1;

    std::function<double()> millisecondClock;

    // Whether blocks arrive: the count last seen and the ticks it has stood still.
    uint32_t seenBlocks = 0;
    int ticksWithoutBlocks = 0;
    bool noAudio = false;

    // While no audio runs, the chord display reads the keys itself, as the
    // engine would: a new key held makes it read, releasing keeps the chord.
    std::vector<int> keysHeld;
    Chord keysChord;
    std::unique_ptr<MidiLearn> midiLearn; // last: it wraps the actions set above and goes first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorviToneEditor)
};

} // namespace QVT
