#pragma once

#include "engine/AccompanimentEngine.h"
#include "engine/ChartPlayer.h"
#include "engine/HandOff.h"
#include "processor/BandMidiOut.h"
#include "processor/ContentPublisher.h"
#include "processor/HostPositionReader.h"
#include "processor/MidiControl.h"
#include "records/DisplayState.h"
#include "records/EngineCommand.h"
#include "processor/OverrideStore.h"
#include "processor/PanelFace.h"
#include "records/Overrides.h"
#include "records/ParamSnapshot.h"
#include "processor/ParameterLayout.h"
#include "processor/SetupStore.h"
#include "processor/SnappedValueReporter.h"
#include "sound/DrumKit.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <chrono>
#include <vector>

namespace QVT
{

/** The plug-in boundary: turns the host's blocks, MIDI, parameters and the
    panel's commands into calls on the accompaniment engine, and publishes
    what the panel shows. */
class QuorviToneProcessor : public juce::AudioProcessor,
                            public PanelFace,
                            private juce::AudioProcessorValueTreeState::Listener,
                            private MidiControl::Host
{
public:
    static constexpr int commandQueueSize = 64;

    QuorviToneProcessor();
    ~QuorviToneProcessor() override;

    const juce::String getName() const override { return "Quorvi-Tone"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 2.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // The rhythms are the programs, named as the panel names them: a host's
    // program menu chooses a rhythm as the panel's rhythm buttons do, and the
    // current program is the rhythm chosen, by the panel or by parameter.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    /** A host may call either from a thread of its own: an LV2 host does
        (a session's autosave, a preset chosen), while the framework runs the
        panel on a message thread apart. They then take that thread's lock,
        waiting for it at most hostCallPatience. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    static constexpr std::chrono::milliseconds hostCallPatience { 500 };

    /** Loads a saved state as setStateInformation does; false, with nothing
        changed, when the bytes are not a state of this instrument or are
        refused as damaged. */
    bool loadState (const void* data, int sizeInBytes);

    // Message thread: the panel's channels to the audio thread.
    juce::AudioProcessor& getAudioProcessor() noexcept override { return *this; }
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept override { return parameters; }
    float getParameterValue (ParamIndex index) const noexcept override { return getFloatParam (index); }
    void postCommand (Command code, int32_t arg) override;
    void publishContent();
    OverrideStore& getOverrideStore() noexcept override { return overrides; }
    const OverrideStore& getOverrideStore() const noexcept { return overrides; }
    const DisplayState& getDisplayState() const noexcept override { return displayState; }
    juce::MidiKeyboardState& getKeyboardState() noexcept override { return keyboardState; }
    void toggleSplitLearn() noexcept override;
    bool isSplitLearnArmed() const noexcept override { return learnSplitArmed.load(); }
    int takeLearnedSplitNote() noexcept override { return learnedSplitNote.exchange (-1); }
    Chord readChord (std::span<const int> heldNotes, int chordMode) const noexcept override;
    ParamSnapshot getParamSnapshot() const noexcept override;

    // MIDI learn, for the panel: controls by component ID.
    bool canLearnMidi (const juce::String& controlId) const override;
    void learnMidi (const juce::String& controlId) override { midiControl.learn (controlId); }
    void stopMidiLearn() override { midiControl.stopLearning(); }
    juce::String getMidiLearnControl() const override { return midiControl.getLearningControl(); }
    void forgetMidi (const juce::String& controlId) override { midiControl.forget (controlId); }
    std::optional<MidiSource> getMidiBinding (const juce::String& controlId) const override { return midiControl.getBinding (controlId); }

    // Set-ups, for the panel (message thread).
    void storeSetup (int slot) override;
    void recallSetup (int slot) override;
    bool hasSetup (int slot) const noexcept override { return setups.isStored (slot); }
    int getSetupInForce() const noexcept override { return setupInForce.load(); }
    int getSetupWaiting() const noexcept override { return setupWaiting.load(); }

    /** Message thread: what MIDI set goes to the parameters as edits, and a
        learned message becomes its binding, now rather than at the next tick
        of the timer that does it in a host or the application. */
    void handOverMidiControl() { midiControl.handOver(); }
    float getFloatParam (ParamIndex index) const noexcept;
    int getIntParam (ParamIndex index) const noexcept;

    /** Message thread: opens a chord chart (the renderer's format) as the
        song to play from START. Its header sets the parameters it names and
        the chord mode to "Fingered on bass". A chart that cannot be read or
        played is refused with what went wrong, and nothing changes. */
    std::optional<std::string> openChart (const std::string& text) override;
    /** Message thread: the song plays no chart any more. */
    void closeChart() override;
    bool hasChart() const override { return ! chartText.empty(); }
    /** Message thread: the text of the chart open, empty for none. */
    const std::string& getChartText() const noexcept { return chartText; }

    /** Message thread: the looper's finished take as a chart in the rhythm
        now chosen, headed by that rhythm and tempo; nothing when there is no
        finished take. */
    std::optional<std::string> getLoopAsChart() override;
    /** Message thread: a chart's chords and marks become the looper's take,
        read in the rhythm now chosen (the header is passed over). A chart
        the looper cannot hold is refused with what went wrong, and the take
        stays as it was. */
    std::optional<std::string> loadChartIntoLooper (const std::string& text) override;

    /** Whether a note-on is a chord key rather than a solo note. */
    static bool isChordKey (const ParamSnapshot& params, bool looperIsLooping, int note) noexcept;

    /** What the band plays, note by note, for the message thread or an
        offline tool to read; one reader at a time. */
    PerformanceLog::Reader& getPerformanceLog() noexcept { return performanceLog.reader(); }

    /** For an offline render: each block also leaves the four parts apart in
        the tap, the one that calls processBlock reading them after it. Set
        before prepareToPlay; none (the default) costs nothing. */
    void setStemTap (StemTap* tap) noexcept { engine.setStemTap (tap); }

    /** MIDI out lost to crowded blocks since construction (audio thread's count). */
    uint64_t getMidiOutDroppedCount() const noexcept { return midiOut.getDroppedCount(); }

protected:
    /** For a derived class that looks inside (the tests do); hosts and the
        panel never reach the engine. */
    AccompanimentEngine& getEngine() noexcept { return engine; }

private:
    void applyMidiEvent (const uint8_t* data, int numBytes);
    void applyNoteOn (int note, int velocity);
    void playKey (int note, int velocity);
    void applyNoteOff (int note);
    void publishDisplayState (const ParamSnapshot& snapshot);
    void takeContent (bool evenIfSeen) noexcept;
    void runPanelCommand (Command code, int32_t arg);
    void saveState (juce::MemoryBlock& destData);
    void applyChartEvent (const ChartEvent& event);
    void endChart();
    void installChart (const std::string& text, const ChordChart& chart);
    void renderKitInUse();
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    bool gatherNotes (const juce::MidiBuffer& midi, int numSamples);
    void renderWithMidi (const juce::MidiBuffer& midi, bool notesAreGathered, float* left, float* right, int numSamples);
    void setAsAnEdit (ParamIndex index, float plainValue);
    void reportEveryValueToAnLv2Host() noexcept;
    std::array<float, numParameters> readRawParameters() const noexcept;
    /** The parameters with the values MIDI holds over them, a set-up's
        values over those when one is given, at the host's tempo. */
    ParamSnapshot snapshotWithMidiValues (const SetupStore::Values* setup = nullptr) noexcept;
    void takeSetupRequest (int32_t request) noexcept;
    void holdSetupTakenAtBar() noexcept;
    void renderSetupKits();

    // MidiControl::Host
    void runCommand (Command code, int32_t arg) override { runPanelCommand (code, arg); }
    void takeParameters() override;
    bool isRhythmPlaying() override { return engine.getTransport().isPlaying(); }
    void pressSplitSet() override { toggleSplitLearn(); }
    void recallSetupAtItsTime (int slot) override;
    void setParameterAsAnEdit (ParamIndex index, float plainValue) override { setAsAnEdit (index, plainValue); }

    void fadeInternalSound (juce::AudioBuffer<float>& buffer, bool isOn) noexcept;

    DisplayState displayState;                   // written by the audio thread, read by the editor
    std::atomic<int32_t> learnedSplitNote { -1 }; // written by the audio thread, taken by the editor
    std::atomic<bool> learnSplitArmed { false };  // set by the editor, cleared by the audio thread

public:
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;

private:
    SnappedValueReporter snappedValues { *this, (int) ParamIndex::rhythm }; // message thread, after the parameters
    OverrideStore overrides;                       // message thread only
    ContentPublisher content;
    uint64_t engineContentSequence = 0;           // audio thread: the copy the engine was last given
    PerformanceLog performanceLog;                 // written by the audio thread, read by one reader
    AccompanimentEngine engine;                    // audio thread
    HostPositionReader hostPosition;               // audio thread
    HandOff<ChartSong> chartSongs;                 // published by the message thread, taken by the audio thread
    ChartPlayer chartPlayer;                       // audio thread
    std::string chartText;                         // message thread: the chart open, for the saved state
    KitRenderThread kitRenderer;                   // renders the kits the audio thread asks for
    BandMidiOut midiOut;                           // audio thread; all notes off may be asked from any thread
    float internalSoundGain = 1.0f;                // audio thread
    float internalSoundStep = 1.0f;                // audio thread: gain change per sample
    bool isLoadingState = false;                   // message thread

    // The notes of one block: the host's, copied so that the panel's keys
    // light up for them, and those of the on-screen and computer keys. Sized
    // once; the keys' events never go into the host's buffer, which could
    // grow on the audio thread. Half the room is kept for the keys.
    static constexpr size_t keyboardMidiBytes = 16384;
    juce::MidiBuffer blockNotes;                   // audio thread

    juce::AbstractFifo commandFifo { commandQueueSize };
    std::array<EngineCommand, commandQueueSize> commandSlots {};

    // Set-ups. The panel's request goes to the audio thread, which decides
    // whether it waits for the bar line.
    static constexpr int32_t noSetupRequest = -1;
    static constexpr int32_t cancelSetupRequest = 0x100;  // a new song: a waiting set-up is dropped
    static constexpr int32_t appliedBySetupRequest = 0x200; // the message thread has set the values already
    SetupStore setups;                              // stored by the message thread, read by both
    std::atomic<int32_t> setupRequest { noSetupRequest }; // set by the message thread, taken by the audio thread
    std::atomic<int32_t> setupInForce { -1 };       // written by both threads, read by the panel
    std::atomic<int32_t> setupWaiting { -1 };       // written by the audio thread, read by the panel
    SetupStore::Values waitingSetup {};             // audio thread: the values for the bar line
    int32_t waitingSetupSlot = -1;                  // audio thread

    std::array<const std::atomic<float>*, numParameters> rawParameters {};
    double hostTempo = 0.0;                        // audio thread: the host's pace in this block, 0 for none
    MidiControl midiControl { *this, *this, rawParameters };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorviToneProcessor)
};

} // namespace QVT
