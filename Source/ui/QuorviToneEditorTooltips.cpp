/*
 * Gives the panel's controls their hover texts in one pass. Single controls go through a table of
 * pointers and texts, while button groups are walked by index with a text array in the same order
 * as the buttons. The texts are set once and don't follow later changes of state, so those that
 * depend on the situation, such as stopped or playing, name both cases. The buttons and tabs must
 * exist and have their names before this runs.
 */
#include "ui/QuorviToneEditor.h"

// What each control says when the pointer rests on it.

namespace QVT
{

void QuorviToneEditor::addTooltips()
{
    // The shared base class lets buttons, knobs and sliders sit in one table. A new single control
    // needs only another row here.
    const std::pair<juce::SettableTooltipClient*, const char*> tips[] = {
        { &drumsLevel, "Level of the drums" }, { &bassLevel, "Level of the bass" },
        { &chordsLevel, "Level of the chord part" }, { &soloLevel, "Level of the solo voice" },
        { &speakerButton, "Speaker: the sound of a keyboard's own small speakers" },
        { &tempoDownButton, "Tempo one beat per minute slower" }, { &tempoUpButton, "Tempo one beat per minute faster" },
        { &tapButton, "Tap the tempo: four or five taps in time" },
        { &startStopButton, "Start or stop the rhythm" },
        { &syncButton, "Synchronised start: the first chord played starts the rhythm" },
        { &introEndingButton, "Stopped: start with an intro. Playing: end with an ending" },
        { &fillButton, "A one-bar fill back into the variation" }, { &breakButton, "A one-bar break" },
        { &memoryButton, "Memory: the chord stays after the keys are released" },
        { &autoFillButton, "Auto fill: a fill every 4, 8 or 16 bars" },
        { &splitSetButton, "Split set: the next key played becomes the split point" },
        { &loopRecButton, "Chord looper: record the chord changes for the loop's length" },
        { &loopPlayButton, "Pause or resume the finished loop" }, { &loopClearButton, "Empty the loop" },
        { &loopArrButton, "Whether variation, fill and break presses are recorded with the chords" },
        { &echoButton, "Echo on the solo voice" }, { &echoSyncButton, "Echo time as a note value of the tempo" },
        { &echoTimeKnob, "Echo time" }, { &echoRepeatsKnob, "How long the echo repeats" },
        { &echoLevelKnob, "Echo level" }, { &reverbKnob, "Reverb amount" }, { &volumeSlider, "Master volume" },
        { &transposeKnob, "Transpose: the chords and the solo voice sound this many semitones up or down (the drums stay)" },
        { &tuneKnob, "Master tune: the pitch of A4 for the bass, chords and solo voice" },
        { &levelMatchButton, "Level match: every rhythm's band at one loudness" },
        { &scaleButton, "The size of the window" },
        { &setupStoreButton, "Store a set-up: press, then the set-up button to keep the panel's settings in" },
        { &chartButton, "Chord charts: open one to play from START, or save and load the looper's take as one" },
    };
    for (const auto& [control, text] : tips)
        control->setTooltip (text);

    // The command key's name comes from KeyboardStrip, so the text fits the platform. It is
    // lower-cased except for its first character: a name like CTRL would read Ctrl.
    keyboard.setTooltip ("Below the split: click a chord (Shift minor, right-click or Alt seventh, Shift+right-click minor seventh, "
                         + KeyboardStrip::commandKeyName().toLowerCase().replaceSection (0, 1, KeyboardStrip::commandKeyName().substring (0, 1))
                         + " major seventh). Above: the solo voice. Computer keys Z-M and Q-P play too");

    // The loop runs over the buttons, not the texts, so there must be no more than four variation
    // buttons. The same holds for the other text arrays below: a button added to a group needs a
    // text as well.
    const char* const variationTips[] = { "Variation 1", "Variation 2", "Variation 3", "Variation 4" };
    for (int i = 0; i < variationButtons.size(); ++i)
        variationButtons[i]->setTooltip (juce::String (variationTips[i]) + " of the rhythm (playing: after a fill)");

    // Ordered by the value of the chordMode parameter, 0 to 3, the same index by which
    // refreshOptionLamps lights these buttons.
    const char* const modeTips[] = { "Chord mode off: every key plays the solo voice",
                                     "Easy chords: one key major, two minor, three seventh, four minor seventh",
                                     "Fingered chords: played as they are",
                                     "Fingered on bass: the lowest key is the bass of a slash chord" };
    for (int i = 0; i < chordModeButtons.size(); ++i)
        chordModeButtons[i]->setTooltip (modeTips[i]);

    // The number of bars is taken from the button's name, so the name has to be just that number.
    for (int i = 0; i < loopBarsButtons.size(); ++i)
        loopBarsButtons[i]->setTooltip ("A loop of " + loopBarsButtons[i]->getName() + " bars");

    const char* const customTips[] = { "Edit the rhythm's drums", "Edit the bass line", "Edit the chord line", "Edit the solo tone" };
    for (int i = 0; i < customButtons.size(); ++i)
        customButtons[i]->setTooltip (customTips[i]);

    // The index is the harmony value: 0 for none, 1 and 2 for the number of added chord tones.
    const char* const harmonyTips[] = { "No harmony", "Harmony: one chord tone under each melody note", "Harmony: two chord tones under each melody note" };
    for (int i = 0; i < harmonyButtons.size(); ++i)
        harmonyButtons[i]->setTooltip (harmonyTips[i]);

    // Set-ups are counted from 0 in the code but from 1 for the player, so index 0 reads "Set-up
    // 1".
    for (int i = 0; i < setupButtons.size(); ++i)
        setupButtons[i]->setTooltip ("Set-up " + juce::String (i + 1) + ": recall every setting kept in it (playing: at the next bar line)");

    // Tabs repeat their own name, so new ones need no text here.
    for (auto* group : { &rhythmTabs, &bassTabs, &chordTabs, &toneTabs })
        for (auto* tab : *group)
            tab->setTooltip (tab->getName());
}

} // namespace QVT
