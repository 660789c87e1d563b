/*
 * Turns state numbers into the short texts the panel shows: chord names, the rhythm and looper
 * lines, and knob readings. The functions hold no state, and table indexes are clamped or wrapped
 * first, so an out-of-range number still gives a text. chordName leans on bassName for the part
 * after the slash, and chartLines on chordName for the chord to come.
 */
#include "ui/PanelTexts.h"

#include "records/Chord.h"
#include "style/ChordType.h"

#include <array>
#include <cstdlib>

namespace QVT::PanelTexts
{

namespace
{
    // Indexed by the LooperState value, so the order here must follow the enum from Empty to
    // Ready.
    constexpr std::array<const char*, 5> looperStateNames { "EMPTY", "ARMED", "REC", "LOOP", "READY" };
    // Spelled out on the panel: a bare dot after "1/8" reads as a typo.
    constexpr std::array<const char*, 7> echoDivisionNames { "1/16", "1/8 TRI", "1/8", "1/8 DOT", "1/4", "1/4 DOT", "1/2" };
}

juce::String bassName (int root, int type, int bass)
{
    static constexpr const char* letters = "CDEFGAB";
    static constexpr int naturals[] = { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr int augmented = 8;
    static constexpr int halfDiminished = 5, diminished = 6, diminishedSeventh = 7;

    // The double modulo also brings a negative number into 0 to 11: -1 becomes 11.
    root = ((root % 12) + 12) % 12;
    bass = ((bass % 12) + 12) % 12;
    type = juce::jlimit (0, chordTypeCount - 1, type);

    const juce::String rootName (noteName (root).data(), noteName (root).size());
    const auto rootLetter = juce::String (letters).indexOfChar (rootName[0]);

    // The bass is named as the degree it is above the root, so a sharp key
    // keeps sharps: the major seventh of E is D#, the minor third of G is Bb.
    const auto interval = (bass - root + 12) % 12;
    const auto isDiminished = type == halfDiminished || type == diminished || type == diminishedSeventh;
    int steps = 0;
    // Steps counts letters up from the root, which fixes the letter name before any accidental is
    // chosen.
    switch (interval)
    {
        case 1: case 2:   steps = 1; break;
        case 3: case 4:   steps = 2; break;
        case 5:           steps = 3; break;
        case 6:           steps = isDiminished ? 4 : 3; break;  // a flat fifth, else a sharp eleventh
        case 7:           steps = 4; break;
        // Eight semitones above C is G# in an augmented chord, as a raised fifth, and Ab in
        // others, as a lowered sixth.
        case 8:           steps = type == augmented ? 4 : 5; break;
        case 9:           steps = 5; break;
        case 10: case 11: steps = 6; break;
        default:          steps = 0; break;
    }

    const auto letter = (rootLetter + steps) % 7;
    // The distance from the letter's white key to the bass, folded to -5 to 6. Bb under G minor is
    // letter B at 11: 10 - 11 + 12 = 11, folded to -1, a flat.
    auto accidental = (bass - naturals[letter] + 12) % 12;
    if (accidental > 6)
        accidental -= 12;

    const juce::String name = juce::String::charToString ((juce::juce_wchar) letters[letter])
                              + (accidental > 0 ? "#" : (accidental < 0 ? "b" : ""));
    // For a root written C#, the major third comes out as E#, which is rejected here and named F
    // from the table below.
    const auto awkward = name == "Cb" || name == "Fb" || name == "E#" || name == "B#";
    if (std::abs (accidental) <= 1 && ! awkward)
        return name;

    // A double accidental or a white key written as a black one: the plain
    // name, in the root's own family of accidentals.
    static constexpr const char* sharps[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    static constexpr const char* flats[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    if (rootName.containsChar ('#'))
        return sharps[bass];
    if (rootName.containsChar ('b'))
        return flats[bass];
    return juce::String (noteName (bass).data(), noteName (bass).size());
}

juce::String chordName (int root, int type, int bass)
{
    if (root < 0)
        return "---";

    // A negative root has already returned, so a plain modulo is enough here.
    root %= 12;
    type = juce::jlimit (0, chordTypeCount - 1, type);
    const auto suffix = chordSuffix (type);
    auto text = juce::String (noteName (root).data(), noteName (root).size()) + juce::String (suffix.data(), suffix.size());

    // A negative bass means none, and a bass equal to the root needs no slash.
    if (bass >= 0 && bass % 12 != root)
        text << "/" << bassName (root, type, bass % 12);

    return text;
}

juce::String sectionLine (bool playing, bool syncArmed, bool introArmed, Section section, int variation,
                          int nextVariation, int beat)
{
    // While stopped, an armed sync start hides an armed intro.
    if (! playing)
        return syncArmed ? "SYNC" : (introArmed ? "INTRO" : "STOP");

    juce::String text;
    switch (section)
    {
        case Section::Intro:  text = "INTRO"; break;
        case Section::Fill:   text = "FILL " + juce::String (nextVariation + 1); break;
        case Section::Break:  text = "BREAK"; break;
        case Section::Ending: text = "ENDING"; break;
        case Section::Main:
        default:              text = "VAR " + juce::String (variation + 1); break;
    }

    return text + " " + juce::String (beat + 1);
}

std::pair<juce::String, juce::String> chartLines (int bar, int bars, int nextRoot, int nextType, int nextBass)
{
    return { "BAR " + juce::String (bar) + "/" + juce::String (bars), "> " + (nextRoot < 0 ? juce::String ("END") : chordName (nextRoot, nextType, nextBass)) };
}

std::pair<juce::String, juce::String> looperLines (LooperState looperState, int looperBar, int looperLength)
{
    const auto state = juce::jlimit ((int) LooperState::Empty, (int) LooperState::Ready, (int) looperState);
    const juce::String name (looperStateNames[(size_t) state]);

    // Bars count from 0 inside and from 1 on the display: bar 4 of 16 reads 5/16.
    if (looperState == LooperState::Recording || looperState == LooperState::Looping)
        return { name, juce::String (looperBar + 1) + "/" + juce::String (looperLength) };

    return { name, juce::String (looperLength) + " BARS" };
}

juce::String autoFillLabel (int choice)
{
    switch (choice)
    {
        case 0:  return "OFF";
        case 1:  return "4 BARS";
        case 2:  return "8 BARS";
        default: return "16 BARS";
    }
}

juce::String echoTimeText (bool synced, float divisionChoice, float timeMs)
{
    // The choice is truncated to an index and clamped: 2.0 reads 1/8, and 9 would read 1/2.
    if (synced)
        return echoDivisionNames[(size_t) juce::jlimit (0, (int) echoDivisionNames.size() - 1, (int) divisionChoice)];

    return juce::String (juce::roundToInt (timeMs)) + " ms";
}

juce::String percentText (float value, float fullScale)
{
    return juce::String (juce::roundToInt (value / fullScale * 100.0f)) + "%";
}

} // namespace QVT::PanelTexts
