/*
 * Describes each control of the tone editor as a row of data, moves values between a control and
 * its tone field, and turns values into display text. The helper functions build the rows, and
 * each sets exactly one of the two field pointers, which get and set then use to choose between a
 * float and a whole number. TonePanel walks the table by index to build, load, lay out and label
 * its sliders, so the order of the rows matters as much as their content.
 */
#include "ui/ToneControls.h"

#include <cmath>

namespace QVT
{

namespace
{
    using R = ToneReading;

    // The rate reducer only sounds like a cheap chip above 3 kHz; below that
    // it would be mush, so the bottom of the travel switches it off.
    static constexpr float rateReducerFloorHz = 3000.0f;
    // A floor for the display: the logarithm of 0 is minus infinity, so silence reads as -100.0
    // dB.
    static constexpr float quietestDecibels = -100.0f;

    constexpr ToneControl knob (const char* group, const char* label, float ToneDef::* field, double lo, double hi,
                                double step, double mid, ToneReading reading, float offBelow = 0.0f)
    {
        return { group, label, field, nullptr, lo, hi, step, mid, false, reading, offBelow };
    }

    // Whole-number fields move in steps of 1 over a linear travel and have no switch-off
    // threshold, since set ignores offBelow for them.
    constexpr ToneControl wholeKnob (const char* group, const char* label, int32_t ToneDef::* field, double lo, double hi,
                                     ToneReading reading)
    {
        return { group, label, nullptr, field, lo, hi, 1.0, 0.0, false, reading, 0.0f };
    }

    constexpr ToneControl fader (const char* group, const char* label, float ToneDef::* field, double lo, double hi,
                                 double step, double mid, ToneReading reading)
    {
        return { group, label, field, nullptr, lo, hi, step, mid, true, reading, 0.0f };
    }

    // Rows of one group must stay adjacent, because the panel starts a new box whenever the group
    // changes. The row count must equal numToneControls: extra rows do not compile, but missing
    // ones would leave zeroed entries with both field pointers null, which get would then
    // dereference. A midpoint bends the travel towards the low end: CUTOFF shows 1000 halfway,
    // where a linear travel from 50 to 12000 would show 6025.
    const std::array<ToneControl, numToneControls> controls {
        wholeKnob ("OSC", "WAVE", &ToneDef::wave, 0, 5, R::waveName),
        knob ("OSC", "WIDTH", &ToneDef::pulseWidth, 0.05, 0.95, 0.01, 0, R::percent),
        knob ("OSC", "DETUNE", &ToneDef::detune, 0, 30, 0.5, 0, R::cents),
        knob ("OSC", "4' LAYER", &ToneDef::octaveUp, 0, 1, 0.01, 0, R::percent),
        knob ("OSC", "NOISE", &ToneDef::noise, 0, 0.3, 0.005, 0, R::percent),
        wholeKnob ("OSC", "OCTAVE", &ToneDef::octave, -2, 2, R::signedInteger),
        knob ("FM", "RATIO", &ToneDef::fmRatio, 0.5, 8, 0.5, 0, R::ratio),
        knob ("FM", "INDEX", &ToneDef::fmIndex, 0, 5, 0.05, 0, R::twoDecimals),
        knob ("FM", "DECAY", &ToneDef::fmDecay, 0.01, 2, 0.001, 0.2, R::time),
        knob ("FILTER", "CUTOFF", &ToneDef::cutoff, 50, 12000, 1, 1000, R::frequency),
        knob ("FILTER", "RESO", &ToneDef::resonance, 0, 0.9, 0.01, 0, R::percent),
        knob ("FILTER", "ENV", &ToneDef::filterEnv, 0, 4, 0.05, 0, R::octaves),
        knob ("FILTER", "DECAY", &ToneDef::filterDecay, 0.01, 2, 0.001, 0.2, R::time),
        knob ("FILTER", "KEY", &ToneDef::keyTrack, 0, 1, 0.01, 0, R::percent),
        knob ("OUTPUT", "GLIDE", &ToneDef::glide, 0, 0.5, 0.001, 0.08, R::time),
        wholeKnob ("OUTPUT", "BITS", &ToneDef::bits, 4, 16, R::bits),
        knob ("OUTPUT", "RATE", &ToneDef::romRate, 0, 32000, 250, 12000, R::rate, rateReducerFloorHz),
        knob ("OUTPUT", "LEVEL", &ToneDef::gain, 0.2, 2, 0.01, 0.8, R::decibels),
        fader ("ENVELOPE", "A", &ToneDef::attack, 0.001, 2, 0.001, 0.08, R::time),
        fader ("ENVELOPE", "D", &ToneDef::decay, 0.01, 3, 0.001, 0.4, R::time),
        fader ("ENVELOPE", "S", &ToneDef::sustain, 0, 1, 0.01, 0, R::percent),
        fader ("ENVELOPE", "R", &ToneDef::release, 0.01, 3, 0.001, 0.3, R::time),
        fader ("ORGAN", "16'", &ToneDef::bar16, 0, 1, 0.01, 0, R::percent),
        fader ("ORGAN", "8'", &ToneDef::bar8, 0, 1, 0.01, 0, R::percent),
        fader ("ORGAN", "4'", &ToneDef::bar4, 0, 1, 0.01, 0, R::percent),
        fader ("ORGAN", "2 2/3'", &ToneDef::bar223, 0, 1, 0.01, 0, R::percent),
        knob ("VIBRATO", "DELAY", &ToneDef::vibDelay, 0, 1.5, 0.01, 0, R::time),
        knob ("VIBRATO", "RATE", &ToneDef::vibRate, 1, 9, 0.1, 0, R::hertz),
        knob ("VIBRATO", "DEPTH", &ToneDef::vibDepth, 0, 0.6, 0.01, 0, R::semitones),
    };

    juce::String decibelText (float gain)
    {
        // The test keeps zero and negative gains out of the logarithm, and the floor also catches
        // tiny positive ones. A gain of 0.2 gives -13.98, shown as "-14.0 dB".
        const auto db = gain > 0.0f ? juce::jmax (quietestDecibels, 20.0f * std::log10 (gain)) : quietestDecibels;

        // A gain a hair below unity must read "0.0 dB", not "-0.0 dB".
        return juce::String (std::round (db * 10.0f) / 10.0f + 0.0f, 1) + " dB";
    }

    juce::String kilo (float value)
    {
        return juce::String (value / 1000.0f, 1) + "k";
    }
}

float ToneControl::get (const ToneDef& tone) const
{
    // The result is the stored value, not the knob's last position: RATE left at 2750 reads back
    // as 0.
    return floatField != nullptr ? tone.*floatField : (float) (tone.*intField);
}

// Nothing is clamped to minimum and maximum here; the panel's sliders keep values in range before
// they arrive.
void ToneControl::set (ToneDef& tone, float value) const
{
    if (intField != nullptr)
        tone.*intField = juce::roundToInt (value);
    else
        tone.*floatField = value < offBelow ? 0.0f : value;
}

const std::array<ToneControl, numToneControls>& toneControls()
{
    return controls;
}

juce::String toneReadingText (ToneReading reading, float v)
{
    // The position is the value stored in the wave field. TonePanel's organWave is the index of
    // "ORGAN" here, so reordering the names means changing it too.
    static const char* const waveNames[] = { "PULSE", "SAW", "TRI", "SINE", "ORGAN", "FM" };

    switch (reading)
    {
        case R::none:          return {};
        case R::waveName:      return waveNames[juce::jlimit (0, 5, juce::roundToInt (v))];
        case R::percent:       return juce::String (juce::roundToInt (v * 100.0f)) + "%";
        case R::cents:         return juce::String (v, 1) + " c";
        // The sign is chosen after rounding, so 0.4 reads "0" and not "+0".
        case R::signedInteger: return (juce::roundToInt (v) > 0 ? "+" : "") + juce::String (juce::roundToInt (v));
        case R::ratio:         return "x" + juce::String (v, 1);
        case R::twoDecimals:   return juce::String (v, 2);
        // The unit changes at one second: 0.08 reads "80 ms" and 1.2 reads "1.20 s".
        case R::time:          return v < 1.0f ? juce::String (juce::roundToInt (v * 1000.0f)) + " ms" : juce::String (v, 2) + " s";
        case R::frequency:     return v >= 1000.0f ? kilo (v) : juce::String (juce::roundToInt (v));
        case R::octaves:       return "+" + juce::String (v, 1) + " oct";
        case R::bits:          return juce::roundToInt (v) >= 16 ? juce::String ("CLEAN") : juce::String (juce::roundToInt (v)) + " BIT";
        // Uses the same limit as the RATE row's offBelow, so the reading says CLEAN exactly where
        // set stores 0.
        case R::rate:          return v < rateReducerFloorHz ? juce::String ("CLEAN") : kilo (v);
        case R::decibels:      return decibelText (v);
        case R::hertz:         return juce::String (v, 1) + " Hz";
        case R::semitones:     return juce::String (v, 2) + " st";
    }

    // Reached only by a value outside the enumerators, each of which returns above.
    return {};
}

} // namespace QVT
