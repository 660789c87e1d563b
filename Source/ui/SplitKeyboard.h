#pragma once

#include "records/Chord.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <span>

namespace QVT
{

/** The on-screen keyboard, C3 to C7: tints the chord hand's zone below the
    split, prints the computer-key letters and turns a mouse click in the
    chord zone into a whole chord chosen by the modifier keys. Everything it
    plays goes into the shared keyboard state on channel 1. */
class SplitKeyboard : public juce::MidiKeyboardComponent,
                      public juce::SettableTooltipClient
{
public:
    static constexpr int lowestNote = 48;
    static constexpr int highestNote = 96;
    static constexpr int numWhiteKeys = 29;
    static constexpr int midiChannel = 1;
    static constexpr float mouseChordVelocity = 0.8f;

    explicit SplitKeyboard (juce::MidiKeyboardState& stateToUse);
    ~SplitKeyboard() override;

    /** The computer keys, in note order from 48: "zsxdcvgbhnjm" then "q2w3er5t6y7ui9o0p". */
    static const char* computerKeys() noexcept;

    /** The letter printed on a key, empty outside 48..76. */
    static juce::String keyLetter (int note);

    /** Lowest note of the solo zone; repaints on change. */
    void setSplitNote (int note);
    int getSplitNote() const noexcept { return splitNote; }

    /** 0 Off (no chord zone), 1 Easy, 2 Fingered, 3 Fingered on bass; repaints on change. */
    void setChordMode (int mode);
    int getChordMode() const noexcept { return chordMode; }

    bool isInChordZone (int note) const noexcept { return chordMode > 0 && note < splitNote; }

    /** How the instrument reads held keys as a chord (held notes, chord mode),
        so that a mouse chord is voiced as one it reads back as meant. Without
        it every voicing is taken on trust. */
    std::function<Chord (std::span<const int>, int)> chordReader;
    const juce::Array<int>& getMouseChordNotes() const noexcept { return mouseChordNotes; }

    // The framework's hooks for clicks on a key: true lets it play the single key itself.
    bool mouseDownOnKey (int note, const juce::MouseEvent& e) override;
    bool mouseDraggedToKey (int note, const juce::MouseEvent& e) override;
    void mouseUpOnKey (int note, const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

protected:
    void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

private:
    static constexpr int fingeredOnBass = 3;

    void startMouseChord (int root, juce::ModifierKeys mods);
    juce::Array<int> voiceMouseChord (int root, int kind) const;
    void stopMouseChord();

    juce::MidiKeyboardState& keyboardState;
    int splitNote = 60;
    int chordMode = 2;
    int mouseChordRoot = -1;
    juce::Array<int> mouseChordNotes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplitKeyboard)
};

} // namespace QVT
