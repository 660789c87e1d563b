#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QVT
{

/** A patch of the part synthesiser. Copied by value everywhere: the tone
    table, the user's custom tones and each synth hold their own. */
struct ToneDef
{
    enum Wave : int32_t
    {
        pulse = 0,
        saw = 1,
        triangle = 2,
        sine = 3,
        organ = 4,
        fm = 5
    };

    /** The synths keep a buffer this long for the name, so that loading a
        tone on the audio thread never allocates; longer names are cut on
        the way in. */
    static constexpr size_t maxNameLength = 64;

    std::string name;
    int32_t wave = pulse;      // loaders clamp to 0..5
    float pulseWidth = 0.5f;   // fraction of a period
    float detune = 0.0f;       // cents; 0 means no second oscillator
    float bar16 = 0.0f;        // organ drawbars: sub-octave,
    float bar8 = 1.0f;         // fundamental,
    float bar4 = 0.0f;         // second harmonic,
    float bar223 = 0.0f;       // third harmonic
    float fmRatio = 1.0f;      // modulator frequency / carrier frequency
    float fmIndex = 0.0f;      // peak phase deviation in radians
    float fmDecay = 0.3f;      // seconds, time constant of the index envelope
    float noise = 0.0f;
    float attack = 0.005f;     // seconds, linear ramp
    float decay = 0.3f;        // seconds
    float sustain = 0.7f;      // 0..1
    float release = 0.15f;     // seconds
    float cutoff = 4000.0f;    // Hz at middle C with the filter envelope at rest
    float keyTrack = 0.5f;     // 1 follows the keyboard exactly
    float filterEnv = 0.0f;    // octaves
    float filterDecay = 0.2f;  // seconds
    float resonance = 0.2f;    // 0..0.95
    float vibRate = 5.5f;      // Hz
    float vibDepth = 0.0f;     // semitones, peak
    float vibDelay = 0.3f;     // seconds before the vibrato fades in
    float romRate = 0.0f;      // Hz of the sample-and-hold stage; 0 is off
    int32_t bits = 16;         // 16 is off; loaders clamp to 2..16
    int32_t octave = 0;        // loaders clamp to -2..2
    float gain = 1.0f;
    float glide = 0.0f;        // seconds; mono synths only
    bool chorus = false;
    bool ensemble = false;     // wins over chorus
    float octaveUp = 0.0f;     // level of the 4' layer

    bool operator== (const ToneDef&) const = default;
};

/** Cuts a tone name to ToneDef::maxNameLength bytes, never inside a UTF-8 character. */
inline void limitToneName (std::string& name)
{
    if (name.size() <= ToneDef::maxNameLength)
        return;

    auto end = ToneDef::maxNameLength;
    while (end > 0 && (static_cast<unsigned char> (name[end]) & 0xC0) == 0x80)
        --end;
    name.resize (end);
}

} // namespace QVT
