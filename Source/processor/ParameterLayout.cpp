/*
 * Declares the host's parameters and turns their raw values into the plain snapshot that the rest
 * of the program reads. The ID table, the layout and the snapshot are tied together by ParamIndex:
 * its order is that of the table, of the layout and of the raw array. Choice parameters travel as
 * entry numbers and become bars or beats only in makeParamSnapshot, through tables that must keep
 * the order of the labels in createParameterLayout.
 */
#include "processor/ParameterLayout.h"
#include "processor/OnOffParameter.h"

#include <cmath>

namespace QVT
{

// The order must be that of ParamIndex, since paramId looks names up by position: two swapped
// strings would swap two parameters everywhere. A string too few still compiles and leaves a null
// pointer at the end. Saved states find parameters by these strings, so renaming one loses its
// stored value.
const std::array<const char*, numParameters> parameterIds {
    "rhythm", "bassPattern", "chordPattern", "soloTone", "chordMode", "split", "memory",
    "autoFill", "loopLength", "loopArr", "tempo", "drums", "bass", "chords", "solo", "volume",
    "reverb", "speaker", "echo", "echoSync", "echoTime", "echoDiv", "echoRepeats", "echoLevel",
    "harmony", "levelMatch", "controlChannel", "followHost", "internalSound",
    "transpose", "masterTune"
};

namespace
{
    // The version hint JUCE keeps with each parameter ID, which its Audio Unit wrapper uses to
    // order the parameters.
    static constexpr int parameterVersion = 1;

    juce::ParameterID idOf (ParamIndex index)
    {
        return { paramId (index), parameterVersion };
    }

    // Shared by the layout and the snapshot, so that the range a host sees and the final clamp
    // cannot drift apart.
    static constexpr float minMasterTuneHz = 415.0f;
    static constexpr float maxMasterTuneHz = 466.0f;

    // One entry for each label of the choice, in the same order: "8 bars" is choice 2 for the auto
    // fill but choice 0 for the looper. "Off" becomes 0 bars.
    static constexpr std::array<int32_t, 4> autoFillBarsByChoice { 0, 4, 8, 16 };
    static constexpr std::array<int32_t, 4> loopLengthBarsByChoice { 8, 16, 32, 64 };
    // In quarter-note beats: a triplet eighth is 1/3 and a dotted eighth 0.75. At 120 bpm, where a
    // beat lasts 500 ms, the default choice 3 gives 375 ms.
    static constexpr std::array<float, 7> echoDivisionBeatsByChoice { 0.25f, 1.0f / 3.0f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f };

    int32_t roundedInt (float raw) noexcept
    {
        // Rounds rather than cuts off, because a value that went through the host's 0 to 1 scale
        // can come back as 2.9999 and still has to mean 3. Halves go away from zero.
        return (int32_t) std::lround (raw);
    }

    template <size_t N, typename T>
    T lookUpClamped (const std::array<T, N>& table, float raw) noexcept
    {
        // Rounds first and clamps afterwards, so the index always lies inside the table: with four
        // entries, 3.6 rounds to 4 and then reads entry 3.
        const auto index = std::clamp (roundedInt (raw), (int32_t) 0, (int32_t) N - 1);
        return table[(size_t) index];
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using juce::AudioParameterChoice;
    using juce::AudioParameterFloat;
    using juce::AudioParameterInt;
    using juce::NormalisableRange;
    using P = ParamIndex;

    const auto level = [] (P index, const char* name, float defaultValue)
    {
        return std::make_unique<AudioParameterFloat> (idOf (index), name, NormalisableRange<float> (0.0f, 1.0f), defaultValue);
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Hosts see the parameters in the order of these arguments, so it has to follow ParamIndex. In
    // a range the third number is the step and the fourth the skew. The echo time's skew of 0.5
    // gives the short times more of the travel: the middle of the control is 40 + 960 * 0.25 = 280
    // ms, not 520. The last argument is the default, which for a choice is an entry number.
    layout.add (std::make_unique<AudioParameterInt> (idOf (P::rhythm), "Rhythm", 0, 15, 0),
                std::make_unique<AudioParameterInt> (idOf (P::bassPattern), "Bass pattern", 0, 7, 0),
                std::make_unique<AudioParameterInt> (idOf (P::chordPattern), "Chord pattern", 0, 7, 0),
                std::make_unique<AudioParameterInt> (idOf (P::soloTone), "Solo tone", 0, 15, 0),
                std::make_unique<AudioParameterChoice> (idOf (P::chordMode), "Chord mode",
                                                        juce::StringArray { "Off", "Easy", "Fingered", "Fingered on bass" }, 2),
                std::make_unique<AudioParameterInt> (idOf (P::split), "Split", 36, 84, 60),
                std::make_unique<OnOffParameter> (idOf (P::memory), "Memory", true),
                std::make_unique<AudioParameterChoice> (idOf (P::autoFill), "Auto fill",
                                                        juce::StringArray { "Off", "4 bars", "8 bars", "16 bars" }, 0),
                std::make_unique<AudioParameterChoice> (idOf (P::loopLength), "Looper length",
                                                        juce::StringArray { "8 bars", "16 bars", "32 bars", "64 bars" }, 1),
                std::make_unique<OnOffParameter> (idOf (P::loopArr), "Looper records variations", true),
                std::make_unique<AudioParameterFloat> (idOf (P::tempo), "Tempo", NormalisableRange<float> (40.0f, 240.0f, 1.0f, 1.0f), 112.0f),
                level (P::drums, "Drums", 0.75f),
                level (P::bass, "Bass", 0.75f),
                level (P::chords, "Chords", 0.75f),
                level (P::solo, "Solo", 0.75f),
                level (P::volume, "Volume", 0.8f),
                level (P::reverb, "Reverb", 0.3f),
                std::make_unique<OnOffParameter> (idOf (P::speaker), "Speaker", true),
                std::make_unique<OnOffParameter> (idOf (P::echo), "Solo echo", false),
                std::make_unique<OnOffParameter> (idOf (P::echoSync), "Echo sync", true),
                std::make_unique<AudioParameterFloat> (idOf (P::echoTime), "Echo time", NormalisableRange<float> (40.0f, 1000.0f, 1.0f, 0.5f), 375.0f),
                std::make_unique<AudioParameterChoice> (idOf (P::echoDiv), "Echo division",
                                                        juce::StringArray { "1/16", "1/8T", "1/8", "1/8.", "1/4", "1/4.", "1/2" }, 3),
                std::make_unique<AudioParameterFloat> (idOf (P::echoRepeats), "Echo repeats", NormalisableRange<float> (0.0f, 0.9f), 0.35f),
                level (P::echoLevel, "Echo level", 0.35f),
                std::make_unique<AudioParameterChoice> (idOf (P::harmony), "Solo harmony",
                                                        juce::StringArray { "Off", "2 notes", "3 notes" }, 0),
                std::make_unique<OnOffParameter> (idOf (P::levelMatch), "Level match", false),
                // 0: the default MIDI map listens on every channel.
                std::make_unique<AudioParameterInt> (idOf (P::controlChannel), "Control channel", 0, 16, 0),
                std::make_unique<OnOffParameter> (idOf (P::followHost), "Follow host", true),
                std::make_unique<OnOffParameter> (idOf (P::internalSound), "Internal sound", true),
                std::make_unique<AudioParameterInt> (idOf (P::transpose), "Transpose", -12, 12, 0),
                // A tenth of a hertz is under half a cent at A4: finer than any ear tunes by.
                std::make_unique<AudioParameterFloat> (idOf (P::masterTune), "Master tune",
                                                       NormalisableRange<float> (minMasterTuneHz, maxMasterTuneHz, 0.1f, 1.0f), 440.0f));
    return layout;
}

ParamSnapshot makeParamSnapshot (const std::array<float, numParameters>& raw) noexcept
{
    // The three helpers read by ParamIndex, so the array must be filled in that order. They
    // capture by reference and serve only within this call.
    const auto at = [&raw] (ParamIndex index) { return raw[(size_t) index]; };
    const auto integer = [&] (ParamIndex index) { return roundedInt (at (index)); };
    // Switches hold exactly 0 or 1, so the threshold merely has to lie between the two.
    const auto isOn = [&] (ParamIndex index) { return at (index) > 0.5f; };
    using P = ParamIndex;

    ParamSnapshot s;
    // The index values are rounded but not clamped here, so code that reads a table with them has
    // to bound them itself, as OverrideStore does for the rhythm.
    s.rhythm = integer (P::rhythm);
    s.bassPattern = integer (P::bassPattern);
    s.chordPattern = integer (P::chordPattern);
    s.soloTone = integer (P::soloTone);
    s.chordMode = integer (P::chordMode);
    s.split = integer (P::split);
    s.memory = isOn (P::memory);
    // From here on this is a number of bars, no longer the entry number: choice 3 arrives as 16.
    s.autoFillBars = lookUpClamped (autoFillBarsByChoice, at (P::autoFill));
    s.loopLengthBars = lookUpClamped (loopLengthBarsByChoice, at (P::loopLength));
    s.loopArr = isOn (P::loopArr);
    s.tempo = (double) at (P::tempo);
    s.drums = at (P::drums);
    s.bass = at (P::bass);
    s.chords = at (P::chords);
    s.solo = at (P::solo);
    s.volume = at (P::volume);
    s.reverb = at (P::reverb);
    s.speaker = isOn (P::speaker);
    s.echo = isOn (P::echo);
    s.echoSync = isOn (P::echoSync);
    s.echoTimeMs = at (P::echoTime);
    s.echoDivBeats = lookUpClamped (echoDivisionBeatsByChoice, at (P::echoDiv));
    s.echoRepeats = at (P::echoRepeats);
    s.echoLevel = at (P::echoLevel);
    // The entry number is used as it is: 0 for off, 1 for two notes, 2 for three.
    s.harmony = std::clamp (integer (P::harmony), (int32_t) 0, (int32_t) 2);
    s.levelMatch = isOn (P::levelMatch);
    s.followHost = isOn (P::followHost);
    s.internalSound = isOn (P::internalSound);
    s.transpose = std::clamp (integer (P::transpose), (int32_t) -12, (int32_t) 12);
    // Clamped again although the parameter has the same limits, because this function takes any
    // array and cannot rely on where its values came from.
    s.masterTuneHz = std::clamp (at (P::masterTune), minMasterTuneHz, maxMasterTuneHz);
    return s;
}

} // namespace QVT
