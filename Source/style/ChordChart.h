#pragma once

#include "records/Chord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QVT
{

/** Where in the chart text something was written, both counted from 1. */
struct TextPosition
{
    int line = 0;
    int column = 0;
};

/** What went wrong and where, in words a user can act on. */
struct ChartError
{
    TextPosition position;
    std::string message;

    std::string describe() const;
};

/** The arrangement buttons a chart can press, by the bar they shape. */
enum class SectionMark
{
    intro,
    variation1,
    variation2,
    variation3,
    variation4,
    fill,
    breakBar,
    ending
};

/** One slot of a bar: the bar is split evenly into as many slots as it has
    tokens. A hold slot carries the previous chord or melody note on. */
struct ChordSlot
{
    bool isHold = false;
    Chord chord;
    std::string text;
    TextPosition position;
};

struct MelodySlot
{
    enum Kind { play, hold, rest };
    Kind kind = rest;
    int note = -1; // MIDI note number
    TextPosition position;
};

struct ChartBar
{
    std::vector<ChordSlot> chords;
    std::vector<MelodySlot> melody; // empty: no melody in this bar
    std::vector<SectionMark> marks;
    TextPosition position;          // the bar's opening '|'
    TextPosition melodyPosition;
};

/** A header line "identifier: value", applied as that parameter. */
struct ChartSetting
{
    std::string identifier;
    std::string value;
    TextPosition position;
};

struct ChordChart
{
    /** More bars than four hours hold even at the fastest tempo in 3/4. */
    static constexpr size_t maxBars = 20000;

    std::vector<ChartSetting> settings;
    std::vector<ChartBar> bars;
};

struct ChartParseResult
{
    ChordChart chart;
    std::optional<ChartError> error;
};

/** Reads the chart text format that the README describes. */
ChartParseResult parseChordChart (std::string_view text);

/** A chord name in the instrument's spelling ("F#m7", "Bbmaj7", "C/E").
    On failure gives the offset of the offending character and what was
    expected there. */
struct ChordNameResult
{
    std::optional<Chord> chord;
    int errorOffset = 0;
    std::string expected;
};

ChordNameResult parseChordName (std::string_view name);

/** A melody note: a note name with an octave, middle C being C4 (note 60). */
std::optional<int> parseMelodyNote (std::string_view name);

std::string_view sectionMarkName (SectionMark mark) noexcept;

} // namespace QVT
