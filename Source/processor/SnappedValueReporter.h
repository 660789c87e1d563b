#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace QVT
{

/** Tells a plug-in host the value a parameter really took when the host set
    one between its steps: 0.74 on a switch is on, 0.41 on a menu is one of
    its entries. The plug-in wrapper keeps whatever number the host sent and
    shows it back, while a saved state restores the value the instrument
    kept; reporting the snapped value makes the two agree.

    The report cannot go out while the host is setting the value (the
    wrapper ignores a change made inside its own call), nor from the audio
    thread, where hosts deliver automation: a change is only marked there,
    and a message-thread timer reports it. */
class SnappedValueReporter : private juce::AudioProcessorParameter::Listener,
                             private juce::Timer
{
public:
    /** Listens to every parameter of the processor; call once they exist. */
    explicit SnappedValueReporter (juce::AudioProcessor& processor);
    ~SnappedValueReporter() override;

    /** Message thread: starts reporting; a plug-in does, an offline user needs not. */
    void start();

    /** Message thread: reports the marked parameters now. */
    void reportPending();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override; // any thread
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override { reportPending(); }

    static constexpr int reportIntervalMs = 40;

    const juce::Array<juce::AudioProcessorParameter*> parameters;
    std::unique_ptr<std::atomic<bool>[]> pending; // set by any thread, cleared by the message thread
    std::atomic<bool> anyPending { false };
};

} // namespace QVT
