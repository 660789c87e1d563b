#include "ui/SplitKeyboard.h"

#include "ui/PanelLook.h"

#include <array>
#include <cstring>

namespace QVT
{

namespace
{
    static constexpr int computerKeyOctave = 4;  // offset 0 plays 12 x 4 = note 48
    static constexpr juce::uint32 letterOnWhite = 0xff6a655e;
    static constexpr juce::uint32 letterOnBlack = 0xffb0aaa2;
    static constexpr juce::uint32 letterOnHeldChordKey = 0xff221a0c;
    static constexpr juce::uint32 letterOnHeldSoloKey = 0xfff4f0e8;

    enum ChordKind
    {
        major = 0,
        minor,
        seventh,
        minorSeventh,
        majorSeventh
    };

    constexpr std::array<std::array<int, 4>, 5> kindIntervals { {
        { 0, 4, 7, -1 },
        { 0, 3, 7, -1 },
        { 0, 4, 7, 10 },
        { 0, 3, 7, 10 },
        { 0, 4, 7, 11 },
    } };

    // The chord type each kind is read back as.
    constexpr std::array<int, 5> kindTypes { 0, 1, 2, 4, 3 };

    ChordKind chordKindFor (juce::ModifierKeys mods)
    {
        // Many window managers take Alt with a click for moving the window;
        // the right button means the same and works everywhere.
        const auto seventhAsked = mods.isAltDown() || mods.isRightButtonDown();

        if (mods.isCommandDown())
            return majorSeventh;
        if (mods.isShiftDown() && seventhAsked)
            return minorSeventh;
        if (seventhAsked)
            return seventh;
        if (mods.isShiftDown())
            return minor;
        return major;
    }
}

SplitKeyboard::SplitKeyboard (juce::MidiKeyboardState& stateToUse)
    : juce::MidiKeyboardComponent (stateToUse, juce::MidiKeyboardComponent::horizontalKeyboard),
      keyboardState (stateToUse)
{
    setAvailableRange (lowestNote, highestNote);
    setOctaveForMiddleC (4);
    setMidiChannel (midiChannel);

    clearKeyMappings();
    setKeyPressBaseOctave (computerKeyOctave);
    const auto* keys = computerKeys();
    for (int offset = 0; keys[offset] != 0; ++offset)
        setKeyPressForNote (juce::KeyPress (keys[offset], juce::ModifierKeys(), 0), offset);
}

SplitKeyboard::~SplitKeyboard()
{
    // Notes still held by the mouse or the computer keys would otherwise hang
    // on in the shared state after the window closes.
    stopMouseChord();
    clearKeyMappings();
}

const char* SplitKeyboard::computerKeys() noexcept
{
    return "zsxdcvgbhnjmq2w3er5t6y7ui9o0p";
}

juce::String SplitKeyboard::keyLetter (int note)
{
    const auto offset = note - lowestNote;
    if (offset < 0 || offset >= (int) std::strlen (computerKeys()))
        return {};
    return juce::String::charToString ((juce::juce_wchar) computerKeys()[offset]).toUpperCase();
}

void SplitKeyboard::setSplitNote (int note)
{
    if (note == splitNote)
        return;
    splitNote = note;
    repaint();
}

void SplitKeyboard::setChordMode (int mode)
{
    if (mode == chordMode)
        return;
    chordMode = mode;
    repaint();
}

void SplitKeyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                   juce::Colour lineColour, juce::Colour textColour)
{
    const auto chordZone = isInChordZone (note);
    auto c = juce::Colour (chordZone ? 0xfff6ead0 : 0xffffffff);
    if (isDown)
        c = juce::Colour (chordZone ? 0xfff2c36b : 0xffa9c1f5);
    else if (isOver)
        c = c.darker (0.05f);

    g.setGradientFill (juce::ColourGradient::vertical (c, area.getY(), c.darker (0.12f), area.getBottom()));
    g.fillRect (area);

    g.setColour (lineColour);
    g.fillRect (area.getX(), area.getY(), 1.0f, area.getHeight());

    if (note % 12 == 0)
    {
        g.setColour (textColour);
        g.setFont (panelFont (10.0f, juce::Font::plain));
        g.drawText (getWhiteNoteText (note),
                    juce::Rectangle<float> (area.getX() + 4.0f, area.getY(), juce::jmax (0.0f, area.getWidth() - 4.0f),
                                            juce::jmax (0.0f, area.getHeight() - 6.0f)),
                    juce::Justification::bottomLeft);
    }

    if (const auto letter = keyLetter (note); letter.isNotEmpty())
    {
        g.setColour (juce::Colour (letterOnWhite));
        g.setFont (panelFont (10.0f));
        g.drawText (letter, area.withHeight (juce::jmax (0.0f, area.getHeight() - 24.0f)), juce::Justification::centredBottom);
    }
}

void SplitKeyboard::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                   juce::Colour)
{
    auto c = juce::Colour (0xff161616);
    if (isDown)
        c = juce::Colour (isInChordZone (note) ? 0xffb48a3a : 0xff4a63b0);
    else if (isOver)
        c = juce::Colour (0xff2b2b2b);

    // Rounded only at the bottom: the upper corners are pushed above the keyboard's edge.
    g.setGradientFill (juce::ColourGradient::vertical (c.brighter (0.25f), area.getY(), c, area.getBottom()));
    g.fillRoundedRectangle (area.getX(), area.getY() - 3.0f, area.getWidth(), area.getHeight() + 3.0f, 3.0f);

    if (const auto letter = keyLetter (note); letter.isNotEmpty())
    {
        // A held key's face is light (amber in the chord zone, blue above):
        // its letter turns dark or white to stay readable on it.
        const auto letterColour = ! isDown ? letterOnBlack : (isInChordZone (note) ? letterOnHeldChordKey : letterOnHeldSoloKey);
        g.setColour (juce::Colour (letterColour));
        g.setFont (panelFont (9.5f));
        g.drawText (letter, area.withHeight (juce::jmax (0.0f, area.getHeight() - 6.0f)), juce::Justification::centredBottom);
    }
}

bool SplitKeyboard::mouseDownOnKey (int note, const juce::MouseEvent& e)
{
    if (! isInChordZone (note))
        return true;

    startMouseChord (note, e.mods);
    return false;
}

bool SplitKeyboard::mouseDraggedToKey (int note, const juce::MouseEvent& e)
{
    if (mouseChordRoot < 0)
        return true;

    // Dragging on into the solo zone keeps the last chord.
    if (note != mouseChordRoot && note < splitNote)
        startMouseChord (note, e.mods);
    return false;
}

void SplitKeyboard::mouseUpOnKey (int, const juce::MouseEvent&)
{
    stopMouseChord();
}

void SplitKeyboard::mouseUp (const juce::MouseEvent& e)
{
    juce::MidiKeyboardComponent::mouseUp (e);

    // A button released off the keys never reaches mouseUpOnKey; the chord must still end.
    stopMouseChord();
}

void SplitKeyboard::startMouseChord (int root, juce::ModifierKeys mods)
{
    stopMouseChord();
    mouseChordRoot = root;

    const auto kind = chordKindFor (mods);
    juce::Array<int> notes;

    if (chordMode == 1)
    {
        // The key combinations Easy recognition reads as major, minor, seventh
        // and minor seventh: the root plus one, two or three keys below it.
        const auto keysBelow = (kind == minor || kind == seventh || kind == minorSeventh) ? (int) kind : 0;
        for (int k = 0; k <= keysBelow; ++k)
            notes.add (root - k);
    }
    else
    {
        notes = voiceMouseChord (root, kind);
    }

    for (const auto note : notes)
        if (note >= 0 && note <= 127)
            keyboardState.noteOn (midiChannel, note, mouseChordVelocity);

    mouseChordNotes = notes;
}

juce::Array<int> SplitKeyboard::voiceMouseChord (int root, int kind) const
{
    const auto& intervals = kindIntervals[(size_t) kind];

    juce::Array<int> rootPosition;
    for (const auto interval : intervals)
        if (interval >= 0)
            rootPosition.add (root + interval);

    if (rootPosition.getLast() < splitNote)
        return rootPosition;

    // The chord must not reach into the solo zone, and the key clicked stays
    // lit among the chord's keys. First choice: the chord an octave lower
    // with the clicked key kept as a doubled root, while that is still on
    // the keys shown.
    juce::Array<int> dropped;
    for (const auto note : rootPosition)
        dropped.add (note - 12);
    dropped.add (root);

    if (dropped.getFirst() >= lowestNote)
        return dropped;

    // Then the inversion on the keys just below the split, so nothing falls
    // off the keyboard's left end; it must read back as the chord meant (a
    // minor seventh with its third lowest reads as a sixth chord, so it goes
    // without its fifth), and in "Fingered on bass" the lowest key is the
    // bass, so there only a root-position chord will do.
    const auto readsAsMeant = [this, root, kind] (const juce::Array<int>& notes)
    {
        if (notes.getFirst() < lowestNote)
            return false;
        if (chordReader == nullptr)
            return true;

        const auto chord = chordReader (std::span<const int> (notes.begin(), (size_t) notes.size()), chordMode);
        return chord.root == root % 12 && chord.type == kindTypes[(size_t) kind]
            && (chordMode != fingeredOnBass || chord.bass == root % 12);
    };

    juce::Array<int> inversion;
    for (const auto note : rootPosition)
        inversion.add (note < splitNote ? note : note - 12);
    inversion.sort();

    if (readsAsMeant (inversion))
        return inversion;

    auto withoutFifth = inversion;
    withoutFifth.removeFirstMatchingValue (root + intervals[2] - 12);
    withoutFifth.removeFirstMatchingValue (root + intervals[2]);
    if (withoutFifth.size() >= 3 && readsAsMeant (withoutFifth))
        return withoutFifth;

    return dropped;
}

void SplitKeyboard::stopMouseChord()
{
    for (const auto note : mouseChordNotes)
        if (note >= 0 && note <= 127 && keyboardState.isNoteOn (midiChannel, note))
            keyboardState.noteOff (midiChannel, note, 0.0f);

    mouseChordNotes.clear();
    mouseChordRoot = -1;
}

} // namespace QVT
