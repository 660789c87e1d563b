#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace QVT
{

/** Tells a plug-in host, from the message thread, what the plug-in wrappers
    do not pass on by themselves:

    - The value a parameter really took when the host set one between its
      steps: 0.74 on a switch is on, 0.41 on a menu is one of its entries.
      The wrapper keeps whatever number the host sent and shows it back,
      while a saved state restores the value the instrument kept; reporting
      the snapped value makes the two agree.
    - Every value, when asked: the LV2 wrapper tells its host a value only
      when one changes, so a host that has just created the plug-in, or
      restored its state over values that did not change, shows none.
    - A value the instrument itself set off the message thread (a program
      chosen by the host sets the rhythm and the tempo): there a wrapper
      passes the change on only inside the next block, which a host may
      not read back, and not as an edit.
    - The current program, when the parameter that chooses it changes.

    No report can go out while the host is setting a value (a wrapper
    ignores a change made inside its own call), nor from the audio thread,
    where hosts deliver automation and where telling the host takes locks:
    a report is only marked there, and a message-thread timer sends it. */
class SnappedValueReporter : private juce::AudioProcessorParameter::Listener,
                             private juce::Timer
{
public:
    /** Listens to every parameter of the processor; call once they exist.
        A change of the parameter at programParameterIndex (none if negative)
        moves the host's current program. */
    SnappedValueReporter (juce::AudioProcessor& processor, int programParameterIndex);
    ~SnappedValueReporter() override;

    /** Message thread: starts reporting; a plug-in does, an offline user needs not. */
    void start();

    /** Any thread, the audio thread too (it only sets atomic flags): every
        parameter's value goes to the host at the next report. */
    void reportEveryValue() noexcept;

    /** Any thread, atomic flags only: this parameter's value goes to the
        host at the next report. */
    void reportValue (int parameterIndex) noexcept;

    /** Message thread: sends the marked reports now. */
    void reportPending();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override; // any thread
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override { reportPending(); }

    static constexpr int reportIntervalMs = 40;

    juce::AudioProcessor& processor;
    const juce::Array<juce::AudioProcessorParameter*> parameters;
    const int programParameter;
    std::unique_ptr<std::atomic<bool>[]> pending; // set by any thread, cleared by the message thread
    std::atomic<bool> programPending { false };
    std::atomic<bool> anyPending { false };
};

} // namespace QVT
