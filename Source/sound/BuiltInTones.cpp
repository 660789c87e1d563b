/*
 * Holds the factory patches as one constant table and gives access to it by position or by name.
 * The table is built once, by the first call that needs it, and afterwards is only read, so every
 * caller shares the same entries. Lookup by name yields a position, and lookup by position yields
 * the patch itself; both go through the same accessor, so neither depends on an earlier set-up
 * call. Position is a tone's identity here: solo voices fill 0 to 15 and accompaniment tones 16 to
 * 28.
 */
#include "sound/BuiltInTones.h"

#include <algorithm>
#include <cstddef>

namespace QVT
{

namespace
{
    // One block per tone: the name and oscillator model, then only the fields
    // that differ from a fresh ToneDef, in declaration order.
    // clang-format off
    std::vector<ToneDef> makeBuiltInTones()
    {
        // The order of the entries sets their indices; the numbers beside them are only comments,
        // so a tone inserted in the middle shifts each one after it. Fields left out take the
        // defaults of ToneDef: E.Piano names no fmRatio and runs at 1.0, Disco Strings names no
        // sustain and holds at 0.7, and the organs keep bar8 at 1.0. The language demands the
        // fields in declaration order, and a swapped pair does not compile. Nothing here clamps a
        // value, so a new entry must itself keep to the ranges noted in ToneDef, such as bits
        // 2..16 and octave -2..2.
        return {
            // The solo voices, in the order the solo tone selector offers them.
            { // 0
              .name = "Toy Piano", .wave = ToneDef::fm,
              .fmRatio = 4.0f, .fmIndex = 2.2f, .fmDecay = 0.12f, .attack = 0.002f, .decay = 0.7f,
              .sustain = 0.0f, .release = 0.3f, .cutoff = 9000.0f, .romRate = 22050.0f, .bits = 10,
              .gain = 1.4f
            },
            { // 1
              .name = "E.Piano", .wave = ToneDef::fm,
              .fmIndex = 1.6f, .fmDecay = 0.35f, .attack = 0.002f, .decay = 1.6f, .sustain = 0.0f,
              .release = 0.35f, .cutoff = 6000.0f, .bits = 12, .gain = 1.6f, .chorus = true
            },
            { // 2
              .name = "Reed Organ", .wave = ToneDef::organ,
              .bar16 = 0.6f, .bar4 = 0.5f, .bar223 = 0.3f, .attack = 0.02f, .sustain = 1.0f,
              .release = 0.08f, .cutoff = 5000.0f, .vibRate = 6.2f, .vibDepth = 0.06f, .vibDelay = 0.0f,
              .romRate = 20000.0f, .bits = 10, .gain = 1.15f
            },
            { // 3
              .name = "Clarinet", .wave = ToneDef::pulse,
              .noise = 0.03f, .attack = 0.03f, .sustain = 0.9f, .release = 0.1f, .cutoff = 1700.0f,
              .keyTrack = 0.8f, .vibDepth = 0.1f, .vibDelay = 0.4f, .gain = 0.64f
            },
            { // 4
              .name = "Brassy", .wave = ToneDef::saw,
              .attack = 0.04f, .sustain = 0.8f, .release = 0.12f, .cutoff = 900.0f, .filterEnv = 2.2f,
              .filterDecay = 0.25f, .resonance = 0.25f, .vibDepth = 0.08f, .vibDelay = 0.5f,
              .gain = 1.2f
            },
            { // 5
              .name = "Harmonica", .wave = ToneDef::pulse,
              .pulseWidth = 0.25f, .detune = 6.0f, .noise = 0.05f, .attack = 0.03f, .sustain = 0.85f,
              .release = 0.1f, .cutoff = 2600.0f, .vibRate = 5.0f, .vibDepth = 0.25f, .vibDelay = 0.25f,
              .romRate = 16000.0f, .bits = 8, .gain = 0.88f
            },
            { // 6
              .name = "Square Lead", .wave = ToneDef::pulse,
              .sustain = 0.9f, .release = 0.08f, .cutoff = 5000.0f, .vibDepth = 0.15f,
              .vibDelay = 0.35f, .gain = 0.6f
            },
            { // 7
              .name = "Saw Lead", .wave = ToneDef::saw,
              .sustain = 0.9f, .release = 0.08f, .cutoff = 3500.0f, .resonance = 0.35f,
              .vibDepth = 0.12f, .vibDelay = 0.35f
            },
            { // 8
              .name = "Vibes", .wave = ToneDef::fm,
              .fmRatio = 4.0f, .fmIndex = 0.8f, .fmDecay = 0.2f, .attack = 0.002f, .decay = 1.8f,
              .sustain = 0.0f, .release = 0.6f, .cutoff = 7000.0f, .gain = 1.3f, .chorus = true
            },
            { // 9
              .name = "Music Box", .wave = ToneDef::fm,
              .fmRatio = 5.4f, .fmIndex = 1.5f, .fmDecay = 0.08f, .attack = 0.001f, .decay = 0.9f,
              .sustain = 0.0f, .release = 0.5f, .cutoff = 10000.0f, .romRate = 22050.0f, .bits = 9,
              .octave = 1, .gain = 1.3f
            },
            { // 10
              .name = "Accordion", .wave = ToneDef::pulse,
              .pulseWidth = 0.35f, .detune = 10.0f, .attack = 0.03f, .sustain = 1.0f, .release = 0.08f,
              .cutoff = 3200.0f, .romRate = 18000.0f, .bits = 10, .gain = 0.7f
            },
            { // 11
              .name = "Sax", .wave = ToneDef::pulse,
              .pulseWidth = 0.4f, .noise = 0.06f, .attack = 0.03f, .sustain = 0.85f, .release = 0.1f,
              .cutoff = 1500.0f, .filterEnv = 1.2f, .filterDecay = 0.3f, .vibDepth = 0.15f,
              .vibDelay = 0.5f, .gain = 0.67f
            },
            { // 12
              .name = "String Machine", .wave = ToneDef::saw,
              .attack = 0.18f, .decay = 0.5f, .sustain = 1.0f, .release = 1.1f, .cutoff = 2300.0f,
              .keyTrack = 0.45f, .resonance = 0.05f, .gain = 0.75f, .ensemble = true, .octaveUp = 0.75f
            },
            { // 13
              .name = "Whistle", .wave = ToneDef::sine,
              .noise = 0.04f, .attack = 0.05f, .sustain = 1.0f, .release = 0.1f, .cutoff = 8000.0f,
              .vibDepth = 0.2f, .vibDelay = 0.2f, .octave = 1, .gain = 0.72f
            },
            { // 14
              .name = "Sync Lead", .wave = ToneDef::fm,
              .fmRatio = 2.0f, .fmIndex = 3.0f, .fmDecay = 2.0f, .sustain = 0.9f, .release = 0.1f,
              .cutoff = 6000.0f, .vibDepth = 0.12f, .vibDelay = 0.4f, .gain = 0.86f
            },
            { // 15
              .name = "Space", .wave = ToneDef::triangle,
              .detune = 7.0f, .attack = 0.1f, .sustain = 1.0f, .release = 0.5f, .cutoff = 6000.0f,
              .vibRate = 4.0f, .vibDepth = 0.3f, .vibDelay = 0.0f, .gain = 1.5f, .chorus = true
            },

            // Accompaniment tones, named by the bass and chord patterns.
            { // 16
              .name = "Rubber Bass", .wave = ToneDef::fm,
              .fmIndex = 1.4f, .fmDecay = 0.12f, .attack = 0.003f, .decay = 0.5f, .sustain = 0.4f,
              .release = 0.06f, .cutoff = 1600.0f, .romRate = 16000.0f, .bits = 10, .gain = 1.3f
            },
            { // 17
              .name = "Pick Bass", .wave = ToneDef::saw,
              .attack = 0.003f, .decay = 0.45f, .sustain = 0.5f, .release = 0.05f, .cutoff = 700.0f,
              .filterEnv = 1.6f, .filterDecay = 0.12f, .gain = 1.2f
            },
            { // 18
              .name = "Synth Bass", .wave = ToneDef::pulse,
              .pulseWidth = 0.3f, .attack = 0.002f, .sustain = 0.6f, .release = 0.04f, .cutoff = 500.0f,
              .filterEnv = 2.5f, .filterDecay = 0.15f, .resonance = 0.4f, .gain = 1.2f
            },
            { // 19
              .name = "Organ Bass", .wave = ToneDef::organ,
              .bar16 = 1.0f, .sustain = 1.0f, .release = 0.05f, .cutoff = 1500.0f, .gain = 0.9f
            },
            { // 20
              .name = "Cheap Piano", .wave = ToneDef::fm,
              .fmIndex = 2.2f, .fmDecay = 0.25f, .attack = 0.002f, .decay = 1.2f, .sustain = 0.0f,
              .release = 0.25f, .cutoff = 5000.0f, .romRate = 20000.0f, .bits = 10
            },
            { // 21
              .name = "Organ Comp", .wave = ToneDef::organ,
              .bar16 = 0.4f, .bar4 = 0.6f, .bar223 = 0.2f, .sustain = 1.0f, .release = 0.05f,
              .cutoff = 4500.0f, .romRate = 18000.0f, .bits = 9, .gain = 0.6f
            },
            { // 22
              .name = "Strum Guitar", .wave = ToneDef::pulse,
              .pulseWidth = 0.3f, .attack = 0.002f, .decay = 0.7f, .sustain = 0.0f, .release = 0.2f,
              .cutoff = 700.0f, .filterEnv = 3.0f, .filterDecay = 0.08f, .gain = 0.9f
            },
            { // 23
              .name = "Pad Strings", .wave = ToneDef::saw,
              .detune = 14.0f, .attack = 0.25f, .sustain = 1.0f, .release = 0.5f, .cutoff = 2600.0f,
              .keyTrack = 0.3f, .gain = 0.5f, .chorus = true
            },
            { // 24
              .name = "Brass Stabs", .wave = ToneDef::saw,
              .attack = 0.01f, .decay = 0.2f, .sustain = 0.6f, .release = 0.1f, .cutoff = 800.0f,
              .filterEnv = 2.5f, .filterDecay = 0.15f, .gain = 0.6f
            },
            { // 25
              .name = "Funk Clav", .wave = ToneDef::pulse,
              .pulseWidth = 0.15f, .attack = 0.001f, .decay = 0.25f, .sustain = 0.0f, .release = 0.05f,
              .cutoff = 1800.0f, .filterEnv = 2.0f, .filterDecay = 0.06f, .resonance = 0.3f,
              .gain = 0.8f
            },
            { // 26
              .name = "Disco Strings", .wave = ToneDef::saw,
              .detune = 12.0f, .attack = 0.02f, .decay = 0.4f, .release = 0.25f, .cutoff = 3500.0f,
              .gain = 0.55f, .chorus = true
            },
            { // 27
              .name = "Arp Bell", .wave = ToneDef::fm,
              .fmRatio = 3.0f, .fmIndex = 1.0f, .fmDecay = 0.2f, .attack = 0.001f, .decay = 0.5f,
              .sustain = 0.0f, .release = 0.3f, .cutoff = 8000.0f, .romRate = 22050.0f, .bits = 10
            },
            { // 28
              .name = "Accordion Comp", .wave = ToneDef::pulse,
              .pulseWidth = 0.35f, .detune = 10.0f, .attack = 0.02f, .sustain = 1.0f, .release = 0.06f,
              .cutoff = 2800.0f, .romRate = 18000.0f, .bits = 10, .gain = 0.6f
            },
        };
    }
    // clang-format on
}

// The whole table, in index order. The first call pays for building it, with an allocation for the
// vector, while later calls just hand back the reference.
const std::vector<ToneDef>& builtInTones()
{
    // Built on first use rather than at load time so that no other static
    // initialiser can see it half made; the language makes this thread-safe.
    static const std::vector<ToneDef> tones = makeBuiltInTones();
    // The vector is const and never grows, so references to its elements stay valid until the
    // program's statics are destroyed, and several threads can read it without a lock.
    return tones;
}

// Gives the index of the tone with exactly this name, or -1 when there is none. Case and spaces
// count, and part of a name is not enough: "Organ" finds nothing, while "Organ Bass" gives 19.
// Renaming a tone therefore breaks the link for whoever looks it up by the old name.
int findToneByName (std::string_view name) noexcept
{
    // Bound by reference, since a copy would duplicate the vector and its strings on each lookup.
    const auto& tones = builtInTones();

    // The scan runs from the front and stops at the first match, so if two entries shared a name
    // the later one could not be reached this way. "Accordion" stops at 10 and does not run on to
    // "Accordion Comp" at 28.
    for (size_t i = 0; i < tones.size(); ++i)
        if (tones[i].name == name)
            return static_cast<int> (i);

    // Test for this before using the result as an index: builtInToneAt would turn -1 into 0 and
    // quietly give Toy Piano.
    return -1;
}

// Gives a tone for any index at all, pulling one that is out of range to the nearest end instead
// of failing. The reference points into the shared table, so copy the tone before changing it.
const ToneDef& builtInToneAt (int index) noexcept
{
    // If nothing has asked for the table yet, it is built here.
    const auto& tones = builtInTones();
    // With 29 tones this is 28. The table must keep at least one entry: an empty one would make
    // this -1, and std::clamp requires its lower bound not to exceed its upper.
    const auto last = static_cast<int> (tones.size()) - 1;
    // An index of -5 gives entry 0, 12 gives entry 12 and 40 gives entry 28. Clamping comes before
    // the cast because a negative int turned into size_t would become a huge index.
    return tones[static_cast<size_t> (std::clamp (index, 0, last))];
}

} // namespace QVT
