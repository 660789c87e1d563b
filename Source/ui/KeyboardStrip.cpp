/*
 * Chooses the caption texts above the keys and works out where each one goes. layOut places the
 * hand captions around the marker first, then fits one hint into the room left on either side. It
 * measures with font(), so the boxes hold only for text drawn in that same font. A caption that
 * does not fit keeps an empty rectangle.
 */
#include "ui/KeyboardStrip.h"

#include "ui/PanelLook.h"

namespace QVT
{

juce::Font KeyboardStrip::font()
{
    return panelFont (captionHeight);
}

juce::String KeyboardStrip::commandKeyName()
{
   #if JUCE_MAC
    return "CMD";
   #else
    return "CTRL";
   #endif
}

// layOut takes the first text that fits, so a new line must be put in by its length.
juce::StringArray KeyboardStrip::mouseChordHints()
{
    const auto commandKey = commandKeyName();

    return { "MOUSE CHORDS: CLICK MAJ  SHIFT MIN  RIGHT-CLICK OR ALT 7  SHIFT+RIGHT M7  " + commandKey + " MAJ7     KEYS: Z-M CHORDS  Q-P SOLO",
             "MOUSE CHORDS: CLICK MAJ  SHIFT MIN  RIGHT-CLICK OR ALT 7  SHIFT+RIGHT M7  " + commandKey + " MAJ7",
             "CLICK MAJ  SHIFT MIN  RIGHT 7  SHIFT+RIGHT M7  " + commandKey + " MAJ7",
             "RIGHT-CLICK 7  SHIFT MIN" };
}

// Only the standalone texts point to the audio settings; in a host, the host runs the audio.
juce::StringArray KeyboardStrip::noAudioHints (bool standalone)
{
    if (standalone)
        return { "NO AUDIO: THE AUDIO DEVICE IS NOT RUNNING. CHOOSE ONE UNDER OPTIONS > AUDIO/MIDI SETTINGS",
                 "NO AUDIO: CHOOSE A DEVICE UNDER OPTIONS > AUDIO/MIDI SETTINGS",
                 "NO AUDIO: SEE AUDIO/MIDI SETTINGS",
                 "NO AUDIO" };

    return { "NO AUDIO: THE HOST IS NOT RUNNING THE INSTRUMENT'S AUDIO",
             "NO AUDIO FROM THE HOST",
             "NO AUDIO" };
}

KeyboardStrip KeyboardStrip::layOut (juce::Rectangle<int> stripArea, int markerX, const juce::StringArray& hints)
{
    KeyboardStrip layout;
    layout.strip = stripArea;

    const auto f = font();
    // Rounded up with a pixel to spare: a width of 61.2 becomes 63.
    const auto widthOf = [&f] (const juce::String& text) { return (int) std::ceil (f.getStringWidthFloat (text)) + 1; };

    // Without a marker both sides span the whole strip, so a hint that fits goes to the right end.
    auto leftEnd = stripArea.getRight();
    auto rightStart = stripArea.getX();

    if (markerX >= 0)
    {
        const auto soloWidth = widthOf ("SOLO HAND");
        const juce::Rectangle<int> solo (markerX + markerClearance, stripArea.getY(), soloWidth, stripArea.getHeight());

        for (const auto* text : { "CHORD HAND", "CHORD" })
        {
            const auto chordWidth = widthOf (text);
            const juce::Rectangle<int> chord (markerX - markerClearance - chordWidth, stripArea.getY(), chordWidth, stripArea.getHeight());
            if (stripArea.contains (chord))
            {
                layout.chordHand = chord;
                layout.chordHandText = text;
                break;
            }
        }

        if (stripArea.contains (solo))
            layout.soloHand = solo;

        // With the marker at 100 and a 60 px chord caption, the caption starts at 28 and the left
        // side ends at 12. Without a caption the side ends at 72.
        leftEnd = (layout.chordHand.isEmpty() ? markerX - markerClearance : layout.chordHand.getX()) - gap;
        rightStart = (layout.soloHand.isEmpty() ? markerX + markerClearance : layout.soloHand.getRight()) + gap;
    }

    // The hint keeps to the right end while it has room there, else takes the left.
    const juce::Rectangle<int> right (rightStart, stripArea.getY(), juce::jmax (0, stripArea.getRight() - rightStart), stripArea.getHeight());
    const juce::Rectangle<int> left (stripArea.getX(), stripArea.getY(), juce::jmax (0, leftEnd - stripArea.getX()), stripArea.getHeight());

    // Both sides are tried before a shorter text: with 200 px right and 500 left, a 450 px hint
    // goes left even if a 180 px one would fit right.
    for (const auto& text : hints)
    {
        const auto width = widthOf (text);
        if (width <= right.getWidth())
        {
            layout.hint = right.withLeft (right.getRight() - width);
            layout.hintText = text;
            layout.hintJustification = juce::Justification::centredRight;
            return layout;
        }
        if (width <= left.getWidth())
        {
            layout.hint = left.withWidth (width);
            layout.hintText = text;
            layout.hintJustification = juce::Justification::centredLeft;
            return layout;
        }
    }

    return layout;
}

} // namespace QVT
