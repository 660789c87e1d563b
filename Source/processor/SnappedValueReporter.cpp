#include "processor/SnappedValueReporter.h"

namespace QVT
{

namespace
{
    float snapped (const juce::AudioProcessorParameter& parameter, float value)
    {
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
            return ranged->convertTo0to1 (ranged->convertFrom0to1 (value));
        return value;
    }
}

SnappedValueReporter::SnappedValueReporter (juce::AudioProcessor& processor)
    : parameters (processor.getParameters()),
      pending (std::make_unique<std::atomic<bool>[]> (static_cast<size_t> (juce::jmax (0, parameters.size()))))
{
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

SnappedValueReporter::~SnappedValueReporter()
{
    stopTimer();
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

void SnappedValueReporter::start()
{
    startTimer (reportIntervalMs);
}

void SnappedValueReporter::parameterValueChanged (int parameterIndex, float newValue)
{
    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
        return;
    if (snapped (*parameters.getUnchecked (parameterIndex), newValue) == newValue)
        return;
    pending[(size_t) parameterIndex].store (true, std::memory_order_relaxed);
    anyPending.store (true, std::memory_order_release);
}

void SnappedValueReporter::reportPending()
{
    if (! anyPending.exchange (false, std::memory_order_acquire))
        return;
    for (int i = 0; i < parameters.size(); ++i)
    {
        if (! pending[(size_t) i].exchange (false, std::memory_order_relaxed))
            continue;
        // Setting the value it already holds changes nothing here and tells
        // every listener, the host's wrapper among them, what it is.
        auto* parameter = parameters.getUnchecked (i);
        parameter->setValueNotifyingHost (snapped (*parameter, parameter->getValue()));
    }
}

} // namespace QVT
