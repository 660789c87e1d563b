/*
 * Sets parameters from text and applies the settings at the head of a chord chart. A value is
 * tried as a number first, then as a label of the parameter itself, then as a name from the style
 * library or the tones; whichever reading succeeds yields a plain value, which is checked against
 * the range and passed to the host. Failures come back as message text, and an empty optional
 * means success. applyChartHeader runs each setting through this same path, and chartSettingFor
 * reads back the values then in force.
 */
#include "processor/ParameterText.h"

#include "style/MessageText.h"
#include "processor/ParameterLayout.h"
#include "sound/BuiltInTones.h"
#include "style/StyleLibrary.h"

#include <cmath>
#include <cstdlib>

namespace QVT
{

namespace
{
    bool sameText (std::string_view a, const juce::String& b)
    {
        // The view need not end in a null character, so it is copied into a std::string before
        // JUCE reads it.
        return juce::String (std::string (a)).equalsIgnoreCase (b);
    }

    /** A finite number and nothing else: "nan" and "inf" are words here,
        and a value beyond every float is no value of any parameter. */
    std::optional<float> readNumber (const std::string& text)
    {
        char* end = nullptr;
        const auto value = std::strtod (text.c_str(), &end);
        // strtod stops at the first character it cannot use, so the end pointer must have reached
        // the end of the text: "1/4" stops at the slash and is left for the label search. An empty
        // text needs its own test, as there the end pointer equals the start. The check for
        // finiteness follows the cast, since 1e39 fits a double but not a float.
        if (text.empty() || end != text.c_str() + text.size() || ! std::isfinite ((float) value))
            return std::nullopt;
        return (float) value;
    }

    std::string quotedValue (std::string_view text)
    {
        return "\"" + shortenedForMessage (text) + "\"";
    }

    /** Names the panel shows for the index parameters. */
    std::optional<float> readName (std::string_view identifier, std::string_view text)
    {
        // Gives the position of the first name that matches, which is the parameter's plain value,
        // or nothing when none does.
        const auto find = [text] (int count, auto nameOf) -> std::optional<float>
        {
            for (int i = 0; i < count; ++i)
                if (sameText (text, nameOf (i)))
                    return (float) i;
            return std::nullopt;
        };

        if (identifier == "rhythm")
            return find (StyleLibrary::numRhythms, [] (int i) { return juce::String (StyleLibrary::rhythms()[(size_t) i].name); });
        if (identifier == "bassPattern")
            return find (StyleLibrary::numPatterns, [] (int i) { return juce::String (StyleLibrary::bassPatterns()[(size_t) i].name); });
        if (identifier == "chordPattern")
            return find (StyleLibrary::numPatterns, [] (int i) { return juce::String (StyleLibrary::chordPatterns()[(size_t) i].name); });
        if (identifier == "soloTone")
            return find (16, [] (int i) { return juce::String (builtInToneAt (i).name); });
        return std::nullopt;
    }

    std::optional<float> readLabel (juce::RangedAudioParameter& parameter, std::string_view text)
    {
        // For a choice the plain value is the entry number, so "Fingered" gives 2. A parameter of
        // another type makes the cast null and skips the loop.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
            for (int i = 0; i < choice->choices.size(); ++i)
                if (sameText (text, choice->choices[i]))
                    return (float) i;

        if (parameter.isBoolean())
        {
            for (const auto* on : { "on", "true", "yes" })
                if (sameText (text, on))
                    return 1.0f;
            for (const auto* off : { "off", "false", "no" })
                if (sameText (text, off))
                    return 0.0f;
        }
        return std::nullopt;
    }

    /** The names an index parameter also takes, for a message; empty for the others. */
    std::string namesOf (std::string_view identifier)
    {
        std::string names;
        const auto add = [&names] (const juce::String& name) { names += (names.empty() ? "" : ", ") + name.toStdString(); };
        if (identifier == "rhythm")
            for (const auto& rhythm : StyleLibrary::rhythms())
                add (juce::String (std::string (rhythm.name)));
        else if (identifier == "bassPattern")
            for (const auto& part : StyleLibrary::bassPatterns())
                add (juce::String (std::string (part.name)));
        else if (identifier == "chordPattern")
            for (const auto& part : StyleLibrary::chordPatterns())
                add (juce::String (std::string (part.name)));
        else if (identifier == "soloTone")
            for (int i = 0; i < 16; ++i)
                add (juce::String (builtInToneAt (i).name));
        return names;
    }

    std::string identifierList()
    {
        std::string list;
        for (const auto* id : parameterIds)
            list += (list.empty() ? "" : ", ") + std::string (id);
        return list;
    }
}

std::optional<std::string> setParameterFromText (juce::AudioProcessorValueTreeState& parameters,
                                                 std::string_view identifier, std::string_view value)
{
    const juce::String id (std::string { identifier });
    auto* parameter = parameters.getParameter (id);
    // Checked before anything else, because every later step uses the parameter.
    if (parameter == nullptr)
        return "unknown parameter " + quotedValue (std::string (identifier)) + ": expected one of " + identifierList();

    const std::string text (value);
    // The number comes first, so digits alone always mean the plain value. For the auto fill "8
    // bars" is entry 2, while "8" is entry 8 and fails the range check below.
    auto plain = readNumber (text);
    if (! plain)
        plain = readLabel (*parameter, text);
    if (! plain)
        plain = readName (identifier, text);
    if (! plain)
    {
        const auto names = namesOf (identifier);
        return "cannot read " + quotedValue (text) + " as a value of " + std::string (identifier)
               + (names.empty() ? std::string() : ": expected a number or one of " + names);
    }

    const auto& range = parameter->getNormalisableRange();
    // A value out of range is refused, not clamped, so a typing error gets a message. Written as a
    // negated "inside" test, it would turn away a NaN too.
    if (! (*plain >= range.start && *plain <= range.end))
        return std::string (identifier) + "=" + quotedValue (text) + " is outside its range " + juce::String (range.start).toStdString()
               + " to " + juce::String (range.end).toStdString();

    // The host works on a scale from 0 to 1: a tempo of 112 in the range 40 to 240 is sent as 72 /
    // 200 = 0.36.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (*plain));
    return std::nullopt;
}

float plainParameterValue (juce::AudioProcessorValueTreeState& parameters, std::string_view identifier)
{
    const auto* raw = parameters.getRawParameterValue (juce::String (std::string { identifier }));
    // An unknown identifier reads as 0, which looks the same as a real 0, so pass only identifiers
    // from parameterIds.
    return raw != nullptr ? raw->load() : 0.0f;
}

std::optional<ChartError> applyChartHeader (juce::AudioProcessorValueTreeState& parameters, const ChordChart& chart)
{
    // Reads the rhythm when called, not when defined, so it gives the tempo of the rhythm just
    // set.
    const auto rhythmTempo = [&parameters] {
        return std::to_string (StyleLibrary::rhythmAt ((int) std::lround (plainParameterValue (parameters, "rhythm"))).tempo);
    };

    for (const auto& setting : chart.settings)
    {
        // Stops at the first setting that fails and reports its position in the chart. Settings
        // applied before it stay in force.
        if (const auto problem = setParameterFromText (parameters, setting.identifier, setting.value))
            return ChartError { setting.position, *problem };
        // A new rhythm brings its own tempo, which serves when the chart names none.
        if (setting.identifier == "rhythm")
            setParameterFromText (parameters, "tempo", rhythmTempo());
    }
    // A second pass lets the chart's tempo win wherever it stands. With "tempo" before "rhythm",
    // the first pass sets it and then overwrites it with the rhythm's. The result needs no check,
    // as the same text was accepted above.
    for (const auto& setting : chart.settings)
        if (setting.identifier == "tempo")
            setParameterFromText (parameters, "tempo", setting.value);

    // Comes last, so it overrides any chord mode in the chart. The text must stay equal to the
    // label in createParameterLayout, because the result is not looked at.
    setParameterFromText (parameters, "chordMode", "Fingered on bass");
    return std::nullopt;
}

ChartPlanner::Setting chartSettingFor (juce::AudioProcessorValueTreeState& parameters, double sampleRate, int tailBars)
{
    // Takes the parameters as they are now, so a chart's header has to be applied first for its
    // tempo, rhythm and split to count.
    ChartPlanner::Setting setting;
    setting.sampleRate = sampleRate;
    setting.tempo = plainParameterValue (parameters, "tempo");
    setting.stepsPerBar = StyleLibrary::rhythmAt ((int) std::lround (plainParameterValue (parameters, "rhythm"))).stepsPerBar;
    setting.splitNote = (int) std::lround (plainParameterValue (parameters, "split"));
    setting.tailBars = tailBars;
    return setting;
}

} // namespace QVT
