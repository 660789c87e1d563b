#pragma once

#include "processor/MidiBinding.h"
#include "processor/OverrideStore.h"
#include "processor/ParameterLayout.h"
#include "records/Chord.h"
#include "records/DisplayState.h"
#include "records/EngineCommand.h"
#include "records/ParamSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace QVT
{

/** All the panel may reach of the instrument: the parameters, the commands it
    posts, what the band shows, the user's custom content and the keyboard
    state of the on-screen and computer keys. Message thread only. The panel
    sees neither the engine nor the sound, so a change there never touches
    it, and a test can stand in for the instrument. */
class PanelFace
{
public:
    virtual ~PanelFace() = default;

    /** The processor the editor belongs to, for the framework's editor base. */
    virtual juce::AudioProcessor& getAudioProcessor() noexcept = 0;

    /** The parameter tree, for the framework's slider and button attachments. */
    virtual juce::AudioProcessorValueTreeState& getParameterTree() noexcept = 0;

    /** A parameter's plain value (the tempo in bpm, a menu's entry number). */
    virtual float getParameterValue (ParamIndex index) const noexcept = 0;
    virtual ParamSnapshot getParamSnapshot() const noexcept = 0;

    virtual void postCommand (Command code, int32_t arg) = 0;
    virtual const DisplayState& getDisplayState() const noexcept = 0;
    virtual OverrideStore& getOverrideStore() noexcept = 0;
    virtual juce::MidiKeyboardState& getKeyboardState() noexcept = 0;

    /** The next chord key played sets the split point. */
    virtual void toggleSplitLearn() noexcept = 0;
    virtual bool isSplitLearnArmed() const noexcept = 0;
    virtual int takeLearnedSplitNote() noexcept = 0;

    /** MIDI learn, with the controls named by their component IDs: the next
        controller, note or program change on any channel is bound to the
        control waiting, and then presses or turns it. */
    virtual bool canLearnMidi (const juce::String& controlId) const = 0;
    virtual void learnMidi (const juce::String& controlId) = 0;
    virtual void stopMidiLearn() = 0;
    /** The control waiting for its message; empty when none is. */
    virtual juce::String getMidiLearnControl() const = 0;
    virtual void forgetMidi (const juce::String& controlId) = 0;
    virtual std::optional<MidiSource> getMidiBinding (const juce::String& controlId) const = 0;
    static constexpr int numSetups = 8;

    /** Set-ups, 0 to 7: storing keeps the panel's whole state in the slot;
        recalling an empty slot does nothing, and one recalled while the
        rhythm plays comes in at the next bar line. */
    virtual void storeSetup (int slot) = 0;
    virtual void recallSetup (int slot) = 0;
    virtual bool hasSetup (int slot) const noexcept = 0;
    /** The set-up stored or recalled last, -1 for none. */
    virtual int getSetupInForce() const noexcept = 0;
    /** The set-up waiting for the bar line, -1 for none. */
    virtual int getSetupWaiting() const noexcept = 0;

    /** The chord the instrument would read from these keys in a chord mode,
        for the panel to show the keys' chord while no audio runs. */
    virtual Chord readChord (std::span<const int> heldNotes, int chordMode) const noexcept = 0;

    // Chord charts, each a text in the renderer's format. A refusal comes
    // back as what went wrong, and then nothing has changed.
    virtual std::optional<std::string> openChart (const std::string& text) = 0;
    virtual void closeChart() = 0;
    virtual bool hasChart() const = 0;
    /** The looper's finished take as a chart; nothing when there is none. */
    virtual std::optional<std::string> getLoopAsChart() = 0;
    virtual std::optional<std::string> loadChartIntoLooper (const std::string& text) = 0;
};

} // namespace QVT
