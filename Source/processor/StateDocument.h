#pragma once

#include "engine/ChordLooper.h"
#include "processor/MidiBinding.h"
#include "processor/SetupStore.h"
#include "records/Overrides.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QVT
{

/** The saved song as an XML document: the parameter tree, then "Custom" with
    the user's edits, then "Loop" with a finished chord loop.

    Writing is exact, so that a save followed by a load gives back the same
    song. Reading trusts nothing: every number is clamped or defaulted, a
    non-finite float leaves its field alone, and text that would lead the
    framework's parser astray (broken characters, markup this program never
    writes, nesting far deeper than any song) is refused before it is parsed, so a damaged or
    hostile file can only ever give a playable state. Message thread only. */
class StateDocument
{
public:
    /** Everything a load replaces. */
    struct Loaded
    {
        juce::ValueTree parameters; // the document's parameter elements
        Overrides custom;
        ChordLooper::Content loop;  // no events: the looper becomes Empty
        std::vector<MidiBinding> midiBindings; // none in a state without "MidiLearn"
        SetupStore::Slots setups;              // all empty in a state without "Setups"
        std::string chart;          // the chord chart's text; empty in a state without "Chart"
    };

    /** Appends "Custom", and "Loop" when there is a finished loop, to the
        parameter tree's own element. */
    static void appendContent (juce::XmlElement& root, const Overrides& custom, const ChordLooper::Content* finishedLoop);

    /** Appends "MidiLearn", one "Binding" for each control taught a message;
        nothing when there is none. */
    static void appendMidiBindings (juce::XmlElement& root, const std::vector<MidiBinding>& bindings);

    /** Appends "Setups", one "Setup" for each stored slot with the plain
        value of each parameter it keeps; nothing when none is stored. */
    static void appendSetups (juce::XmlElement& root, const SetupStore::Slots& setups);
    /** Appends "Chart", the text of the chord chart the song plays; nothing
        when it plays none. */
    static void appendChart (juce::XmlElement& root, const std::string& chartText);

    /** Reads the bytes of a saved state. Nothing when they are not a wrapped
        document whose root has the given tag. */
    static std::optional<Loaded> read (const void* data, int sizeInBytes, const juce::Identifier& rootTag);

    /** The version of the document this program writes, on the root as
        "version". A document without one is version 1, as every state
        written before the attribute. */
    static constexpr int formatVersion = 1;

    /** Deeper nesting than this is refused: the framework's parser and value
        trees recurse once per level, and no saved state goes beyond four. */
    static constexpr int maxNestingDepth = 64;
};

} // namespace QVT
