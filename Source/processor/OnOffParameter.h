#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace QVT
{

/** A switch that a host sees as a boolean parameter, and that holds only
    off or on: a raw value a host sets (0.74, say) is read back as the 1 it
    means at once, as a saved state restores it. The framework's own boolean
    parameter keeps the raw value until the next restore. */
class OnOffParameter : public juce::RangedAudioParameter
{
public:
    OnOffParameter (const juce::ParameterID& parameterId, const juce::String& parameterName, bool defaultOn)
        : juce::RangedAudioParameter (parameterId, parameterName), defaultValue (defaultOn ? 1.0f : 0.0f), value (defaultValue)
    {
    }

    bool isOn() const noexcept { return value.load (std::memory_order_relaxed) >= 0.5f; }

    float getValue() const override { return value.load (std::memory_order_relaxed); }
    void setValue (float newValue) override { value.store (newValue >= 0.5f ? 1.0f : 0.0f, std::memory_order_relaxed); }
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    juce::String getText (float v, int) const override { return v >= 0.5f ? "On" : "Off"; }

    float getValueForText (const juce::String& text) const override
    {
        const auto t = text.trim().toLowerCase();
        if (t == "on" || t == "yes" || t == "true")
            return 1.0f;
        if (t == "off" || t == "no" || t == "false")
            return 0.0f;
        return t.getIntValue() != 0 ? 1.0f : 0.0f;
    }

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    const float defaultValue;
    std::atomic<float> value;
};

} // namespace QVT
