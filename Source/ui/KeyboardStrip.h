#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QVT
{

/** The strip of captions above the keys: the hand captions either side of
    the split marker and the hint line (or, when no audio runs, the warning),
    placed so that none overlaps another and all stay on the strip. At a high
    split the hint moves to the other side of the marker; where a side is
    too short, a shorter hint is used, or none. */
struct KeyboardStrip
{
    static constexpr float captionHeight = 9.5f;
    static constexpr int markerClearance = 12;  // from the marker's tip to a hand caption
    static constexpr int gap = 16;              // between a hand caption and the hint

    juce::Rectangle<int> strip;
    juce::Rectangle<int> chordHand;  // empty when it does not fit left of the marker
    juce::String chordHandText;      // "CHORD HAND", or "CHORD" where the zone shown is short
    juce::Rectangle<int> soloHand;   // empty when it does not fit right of the marker
    juce::Rectangle<int> hint;
    juce::String hintText;
    juce::Justification hintJustification = juce::Justification::centredRight;

    static juce::Font font();

    /** The key that makes a click a major seventh on this platform: "CTRL", or "CMD" on a Mac. */
    static juce::String commandKeyName();

    /** The hint lines from the longest to the shortest, naming this platform's keys. */
    static juce::StringArray mouseChordHints();

    /** The warning while no audio runs, from the longest to the shortest. */
    static juce::StringArray noAudioHints (bool standalone);

    /** The layout over a strip, the marker at markerX (none when negative),
        with the first of the hints that fits. */
    static KeyboardStrip layOut (juce::Rectangle<int> stripArea, int markerX, const juce::StringArray& hints);
};

} // namespace QVT
