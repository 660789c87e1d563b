/*
 * Marks parameters whose values the host should hear about and sends them later from a timer.
 * Listener calls and requests only set flags: one for each parameter, one for the program and a
 * summary flag that lets an idle tick return at once. The value is read when sent, so several
 * changes between two ticks go out as one report of the latest.
 */
#include "processor/SnappedValueReporter.h"

namespace QVT
{

namespace
{
    // The trip to the plain value and back lands on a step: on a menu of five entries 0.41 becomes
    // 1.64, then entry 2, then 0.5. A parameter without a range passes unchanged.
    float snapped (const juce::AudioProcessorParameter& parameter, float value)
    {
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
            return ranged->convertTo0to1 (ranged->convertFrom0to1 (value));
        return value;
    }
}

SnappedValueReporter::SnappedValueReporter (juce::AudioProcessor& processorToReport, int programParameterIndex)
    : processor (processorToReport),
      parameters (processorToReport.getParameters()),
      programParameter (programParameterIndex),
      pending (std::make_unique<std::atomic<bool>[]> (static_cast<size_t> (juce::jmax (0, parameters.size()))))
{
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

SnappedValueReporter::~SnappedValueReporter()
{
    // No tick may come during destruction, and the parameters must not keep a pointer to a dead
    // listener.
    stopTimer();
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

void SnappedValueReporter::start()
{
    startTimer (reportIntervalMs);
}

void SnappedValueReporter::reportEveryValue() noexcept
{
    for (int i = 0; i < parameters.size(); ++i)
        pending[(size_t) i].store (true, std::memory_order_relaxed);
    // Set after the marks, with release, so whoever takes this flag also sees them.
    anyPending.store (true, std::memory_order_release);
}

void SnappedValueReporter::reportValue (int parameterIndex) noexcept
{
    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
        return;
    pending[(size_t) parameterIndex].store (true, std::memory_order_relaxed);
    anyPending.store (true, std::memory_order_release);
}

void SnappedValueReporter::parameterValueChanged (int parameterIndex, float newValue)
{
    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
        return;

    // The program is marked on every change, even one that lies on a step.
    if (parameterIndex == programParameter)
    {
        programPending.store (true, std::memory_order_relaxed);
        anyPending.store (true, std::memory_order_release);
    }

    if (snapped (*parameters.getUnchecked (parameterIndex), newValue) != newValue)
        reportValue (parameterIndex);
}

void SnappedValueReporter::reportPending()
{
    // Cleared before the scan: a mark set behind the loop raises it again and goes out at the next
    // tick.
    if (! anyPending.exchange (false, std::memory_order_acquire))
        return;

    for (int i = 0; i < parameters.size(); ++i)
    {
        if (! pending[(size_t) i].exchange (false, std::memory_order_relaxed))
            continue;

        auto* parameter = parameters.getUnchecked (i);
        const auto value = parameter->getValue();
        const auto onStep = snapped (*parameter, value);

        // Telling every listener, the host's wrapper among them, the value a
        // parameter holds changes nothing in the instrument; only a value
        // between steps is set to the step it means first.
        if (onStep != value)
            parameter->setValueNotifyingHost (onStep);
        else
            parameter->sendValueChangedMessageToListeners (value);
    }

    // The host asks the processor which program is current.
    if (programPending.exchange (false, std::memory_order_relaxed))
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails {}.withProgramChanged (true));
}

} // namespace QVT
