#pragma once

#include "records/LooperState.h"
#include "records/Section.h"

#include <juce_core/juce_core.h>

#include <utility>

namespace QVT::PanelTexts
{

/** "C", "Dm7/F", ... for a root pitch class (-1 none: "---"), a chord type and a bass pitch class. */
juce::String chordName (int root, int type, int bass);

/** A slash chord's bass, spelled as its degree above the root: "D#" under E, "Bb" under G minor. */
juce::String bassName (int root, int type, int bass);

/** The chord display's second line: what the rhythm is doing and the beat counted from 1. */
juce::String sectionLine (bool playing, bool syncArmed, bool introArmed, Section section, int variation,
                          int nextVariation, int beat);

/** The looper display: the state name over the bar position or the loop length. */
std::pair<juce::String, juce::String> looperLines (LooperState looperState, int looperBar, int looperLength);

/** The looper's display while a chord chart plays: "BAR 5/24" over the chord
    to come ("> G7", "> END" after the last). */
std::pair<juce::String, juce::String> chartLines (int bar, int bars, int nextRoot, int nextType, int nextBass);

/** "OFF", "4 BARS", "8 BARS", "16 BARS" for the auto-fill choice. */
juce::String autoFillLabel (int choice);

/** The TIME knob's reading: the echo division synced, milliseconds otherwise. */
juce::String echoTimeText (bool synced, float divisionChoice, float timeMs);

/** A value as a rounded percentage of full scale: "100%". */
juce::String percentText (float value, float fullScale = 1.0f);

} // namespace QVT::PanelTexts
