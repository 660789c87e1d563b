#pragma once

#include "records/ToneDef.h"
#include "records/DrumGrid.h"
#include "records/LinePattern.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace QVT
{

/** One custom drum section as the drum editor writes it. */
struct SectionText
{
    int32_t bars = 0; // 1..4 once written
    std::array<std::string, numDrumInstruments> rows; // kit order; empty row = silent

    bool operator== (const SectionText&) const = default;
};

/** The user's version of a rhythm's drums. */
struct RhythmOverride
{
    static constexpr int numSections = 6; // Var 1..4, Fill A, Fill B

    std::array<SectionText, numSections> sections;
    std::array<bool, numSections> edited {};  // only edited sections replace the built-in ones
    int32_t kit = -1;                         // -1: the rhythm's own kit
    float swing = -1.0f;                      // negative: the rhythm's own swing
    std::array<float, numDrumInstruments> tune {}; // semitones, -12..12

    bool operator== (const RhythmOverride&) const = default;
};

/** The user's version of a bass or chord part. */
struct PartOverride
{
    static constexpr int numLines = 4;

    std::array<LinePattern, numLines> lines;
    std::array<bool, numLines> edited {};
    int32_t voicing = -1; // chord parts only; -1: the pattern's own voicing

    bool operator== (const PartOverride&) const = default;
};

/** The user's custom content for this song. Ordered maps, because the saved
    state writes entries in ascending key order. */
struct Overrides
{
    std::map<int32_t, RhythmOverride> rhythms; // by rhythm index
    std::map<int32_t, PartOverride> bassParts; // by line key
    std::map<int32_t, PartOverride> chordParts;
    std::map<int32_t, ToneDef> bassTones;      // by tone key
    std::map<int32_t, ToneDef> chordTones;
    std::map<int32_t, ToneDef> soloTones;

    bool operator== (const Overrides&) const = default;
};

} // namespace QVT
