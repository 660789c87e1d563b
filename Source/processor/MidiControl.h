#pragma once

#include "processor/ControlAction.h"
#include "processor/MidiBinding.h"
#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace QVT
{

/** MIDI that plays the panel: the default map on the control channel
    (program changes choose the rhythm, a block of controllers presses the
    arrangement and looper buttons and chooses the patterns and the solo
    tone) and the bindings the player taught the panel's controls, which
    win over the default map.

    The audio thread hands each message to handle() at its sample; what it
    presses happens there and then. A parameter it sets is taken by the
    engine at once, and held here over the parameter's own value until the
    message thread has made it an edit the host sees (handOver(), from a
    timer). Learning: the message thread names the control, the audio thread
    notes the next controller, note or program change, and the message
    thread stores the binding. The binding table is an array of atomics, one
    per message, so reading it needs neither a lock nor a copy. */
class MidiControl : private juce::Timer
{
public:
    /** What the audio thread needs of the instrument to carry a message out. */
    class Host
    {
    public:
        virtual ~Host() = default;
        // Audio thread.
        virtual void runCommand (Command code, int32_t arg) = 0;
        /** The engine takes the parameters now, with the values held here. */
        virtual void takeParameters() = 0;
        virtual bool isRhythmPlaying() = 0;
        /** As the SPLIT SET button: arms or disarms the split learning. */
        virtual void pressSplitSet() = 0;
        /** As a set-up button: recalls set-up 0..7 (at the next bar line while the rhythm plays). */
        virtual void recallSetupAtItsTime (int slot) = 0;
        // Message thread: the value goes to the parameter as an edit.
        virtual void setParameterAsAnEdit (ParamIndex index, float plainValue) = 0;
    };

    /** The default map's controllers: general-purpose numbers from the block
        that MIDI leaves undefined, clear of bank, modulation, volume, pan,
        expression, the pedals and the channel-mode messages. */
    struct DefaultController
    {
        int controller;
        const char* meaning;
        ControlAction action;
    };
    static const std::array<DefaultController, 15>& defaultControllers() noexcept;

    /** Controllers from here up are the channel-mode messages: never learned or mapped. */
    static constexpr int firstChannelModeController = 120;
    static constexpr int pressThreshold = 64;

    /** Program changes from here on recall set-ups 1 to 8; below it they choose a rhythm. */
    static constexpr int firstSetupProgram = 16;

    MidiControl (Host& host, juce::AudioProcessor& processor, const std::array<const std::atomic<float>*, numParameters>& rawValues);
    ~MidiControl() override;

    /** Message thread: hand over every intervalMs, for a wrapper's message loop. */
    void startHandingOver();

    // Audio thread.
    /** Carries out a message if it is the control's; false for one that
        plays as before (notes, the pedal, other channels). */
    bool handle (const uint8_t* data, int numBytes) noexcept;
    /** Puts the values MIDI set, and the parameters have yet to show, over
        the parameters' own. */
    void holdOver (std::array<float, numParameters>& rawValues) noexcept;
    /** Holds these plain values (NaN: none) as if MIDI had set them, for the
        message thread to hand over; the engine has them already. */
    void hold (const std::array<float, numParameters>& plainValues) noexcept;

    // Message thread.
    /** The values MIDI set become edits the host sees, and a learned message becomes a binding. */
    void handOver();
    /** The next controller, note or program change on any channel is bound to this control. */
    bool learn (const juce::String& controlId);
    void stopLearning() noexcept { learningTarget.store (-1); }
    /** The control waiting to learn; empty when none is. */
    juce::String getLearningControl() const;
    void forget (const juce::String& controlId);
    std::optional<MidiSource> getBinding (const juce::String& controlId) const;
    std::vector<MidiBinding> getBindings() const;
    /** Replaces every binding; ones naming no control MIDI can reach are left out. */
    void setBindings (const std::vector<MidiBinding>& bindings);

private:
    static constexpr int numSources = MidiSource::numKinds * MidiSource::numChannels * MidiSource::numNumbers;
    static constexpr int handOverIntervalMs = 20;
    static constexpr int32_t nothingLearned = -1;

    static int indexOf (const MidiSource& source) noexcept;
    static MidiSource sourceAt (int index) noexcept;

    void timerCallback() override { handOver(); }
    void bind (int target, int sourceIndex);
    void perform (const ControlAction& action, bool isPress, int value) noexcept;
    void setParameter (ParamIndex index, float plainValue) noexcept;
    float currentValue (ParamIndex index) const noexcept;
    bool isOnControlChannel (int channel) const noexcept;

    Host& host;
    const std::array<const std::atomic<float>*, numParameters>& raw;
    std::array<juce::RangedAudioParameter*, numParameters> parameters {};

    // Written by the message thread, read by the audio thread: target + 1, 0 for none.
    std::array<std::atomic<uint8_t>, numSources> boundTarget {};
    std::atomic<int32_t> learningTarget { -1 };           // set by the message thread, taken by the audio thread
    std::atomic<int32_t> learned { nothingLearned };      // target << 16 | source: set by the audio thread, taken by the message thread
    // Set by the audio thread, cleared by the message thread once the
    // parameter shows it (or by the audio thread when it does): NaN for none.
    std::array<std::atomic<float>, numParameters> heldValues;
};

} // namespace QVT
