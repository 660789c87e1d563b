#pragma once

#include "records/ToneDef.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace QVT
{

/** How a tone control's reading is written under its knob. */
enum class ToneReading
{
    none,          // no reading
    waveName,      // "PULSE", "SAW", ...
    percent,       // "35%"
    cents,         // "7.5 c"
    signedInteger, // "+1", "0", "-2"
    ratio,         // "x2.0"
    twoDecimals,   // "1.25"
    time,          // "80 ms", "1.20 s"
    frequency,     // "999", "4.0k"
    octaves,       // "+1.0 oct"
    bits,          // "8 BIT", "CLEAN"
    rate,          // "12.0k", "CLEAN"
    decibels,      // "-14.0 dB"
    hertz,         // "5.5 Hz"
    semitones      // "0.25 st"
};

/** One knob or fader of the tone editor: which field of the tone it moves,
    over what travel, and how its reading is written. */
struct ToneControl
{
    const char* group;
    const char* label;
    float ToneDef::* floatField;   // one of the two fields is set
    int32_t ToneDef::* intField;
    double minimum, maximum, interval;
    double midPoint;               // value at mid travel; 0 for a linear travel
    bool isFader;
    ToneReading reading;
    float offBelow;                // values below this store 0 (a stage that is off); 0 for none

    float get (const ToneDef& tone) const;
    void set (ToneDef& tone, float value) const;
};

static constexpr int numToneControls = 29;

/** The tone editor's controls in their order on the panel. */
const std::array<ToneControl, numToneControls>& toneControls();

/** A control's reading for a value, as shown under its knob. */
juce::String toneReadingText (ToneReading reading, float value);

} // namespace QVT
