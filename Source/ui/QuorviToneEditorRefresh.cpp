/*
 * Polls the processor and the parameters from one timer callback and pushes the values into lamps,
 * displays and the keyboard. timerCallback works out a shared blink phase and hands it to the
 * refresh methods that have something to blink. The flow is mostly one way, but a learned split
 * note is written back to its parameter here, and the echo time knob is moved between two
 * parameters. Since the pass repeats constantly, whole-editor repaints are kept behind checks for
 * a real change.
 */
#include "ui/QuorviToneEditor.h"

#include "processor/PanelFace.h"
#include "ui/PanelTexts.h"

#include <algorithm>
#include <cmath>

// The refresh tick: what the panel shows of the processor, 30 times a second.

namespace QVT
{

namespace
{
    static constexpr juce::uint32 green = 0xff62ff6e;
    static constexpr juce::uint32 amber = 0xffffb73b;
    static constexpr juce::uint32 red = 0xffff4d3b;

    // At 30 ticks a second one phase lasts about 0.27 s, so a full blink takes 16 ticks, a little
    // over half a second.
    static constexpr int blinkTicks = 8;  // lit for 8 ticks, dark for 8

    // Repaints only when a blinking lamp has to change phase. A lamp that isn't blinking keeps its
    // old phase, which is brought up to date on the first call after blinking starts.
    void updateBlink (PanelButton& button, bool phase)
    {
        if (button.isLedBlinking() && button.blinkPhase != phase)
        {
            button.blinkPhase = phase;
            button.repaint();
        }
    }
}

void QuorviToneEditor::timerCallback()
{
    ++tickCount;
    // Integer division turns the count into alternating runs: tick 7 gives 0 and is lit, tick 8
    // gives 1 and is dark, tick 16 gives 2 and is lit again. Taking it once per tick keeps the
    // blinking lamps in step.
    const auto blinkPhase = (tickCount / blinkTicks) % 2 == 0;

    const std::pair<juce::OwnedArray<TabButton>*, ParamIndex> groups[] = {
        { &rhythmTabs, ParamIndex::rhythm }, { &bassTabs, ParamIndex::bassPattern },
        { &chordTabs, ParamIndex::chordPattern }, { &toneTabs, ParamIndex::soloTone }
    };
    for (const auto& [group, id] : groups)
    {
        // The parameter's value is the index of the selected tab. The toggle is set without
        // notification so that showing a value isn't taken for a click on the tab.
        const auto selected = (int) parameterValue (id);
        for (int i = 0; i < group->size(); ++i)
            (*group)[i]->setToggleState (i == selected, juce::dontSendNotification);
    }

    // Without a panel for openPanel the pointer is null and there is nothing to refresh.
    if (auto* shown = customPanel (openPanel))
        shown->refresh();

    refreshCustomLamps();
    refreshTransportLamps (blinkPhase);
    refreshOptionLamps (blinkPhase);
    refreshLooper (blinkPhase);
    refreshDisplays();
    refreshKeyboard();
    refreshSetups (blinkPhase);
}

void QuorviToneEditor::refreshSetups (bool blinkPhase)
{
    // STORE blinks while it waits for a slot; a slot lights when it is the
    // one last stored or recalled, blinks while it waits for the bar line,
    // and is dim while it holds nothing.
    setupStoreButton.setOn (isStoreArmed && blinkPhase);
    const auto inForce = processorRef.getSetupInForce();
    const auto waiting = processorRef.getSetupWaiting();
    for (int i = 0; i < setupButtons.size(); ++i)
    {
        setupButtons[i]->setDimmed (! processorRef.hasSetup (i));
        // A negative waiting index means that no set-up is queued. With set-up 1 in force and 3
        // waiting, button 3 blinks and button 1 goes dark; once waiting is negative, the one in
        // force is lit steadily.
        setupButtons[i]->setOn (i == waiting ? blinkPhase : (waiting < 0 && i == inForce));
    }
}

void QuorviToneEditor::refreshCustomLamps()
{
    const auto& store = processorRef.getOverrideStore();

    // One edit is enough to light the drums lamp: a custom tuning or any of the six sections.
    auto drumsEdited = store.hasCustomTuning();
    for (int section = 0; section < 6; ++section)
        drumsEdited = drumsEdited || store.isSectionEdited (section);

    // A part counts as edited when it has a custom tone or when at least one of its four variation
    // lines was changed.
    const auto partEdited = [&store] (int part)
    {
        auto edited = store.hasCustomTone (part);
        for (int variation = 0; variation < 4; ++variation)
            edited = edited || store.isLineEdited (part, variation);
        return edited;
    };

    // The order is fixed as drums, bass, chords, solo, and addTooltips relies on the same order.
    // Parts 0 and 1 of the store therefore belong to buttons 1 and 2.
    customButtons[0]->setOn (drumsEdited);
    customButtons[1]->setOn (partEdited (0));
    customButtons[2]->setOn (partEdited (1));
    customButtons[3]->setOn (store.hasCustomTone (OverrideStore::soloTone));

    // The clamp makes sure that an out-of-range value still matches one of the indices 0 to 2.
    const auto harmony = juce::jlimit (0, 2, (int) parameterValue (ParamIndex::harmony));
    for (int i = 0; i < harmonyButtons.size(); ++i)
        harmonyButtons[i]->setOn (i == harmony);
    levelMatchButton.setOn (parameterValue (ParamIndex::levelMatch) > 0.5f);
}

void QuorviToneEditor::refreshTransportLamps (bool blinkPhase)
{
    const auto& d = processorRef.getDisplayState();
    // Each value is loaded once, so every lamp rule below works with the same copy even if the
    // processor changes it meanwhile. The loads are separate, so the values needn't all stem from
    // the same moment.
    const auto playing = d.playing.load();
    const auto introArmed = d.introArmed.load();
    const auto syncArmed = d.syncArmed.load();
    const auto fillPending = d.fillPending.load();
    const auto endingPending = d.endingPending.load();
    const auto section = d.section.load();
    const auto variation = d.variation.load();
    const auto nextVariation = d.nextVariation.load();

    startStopButton.setLed (playing, false, green);
    startStopButton.setActive (playing);
    syncButton.setLed (syncArmed, true, amber);
    syncButton.setActive (syncArmed);

    const auto endingPlays = playing && section == Section::Ending;
    // One lamp serves both intro and ending. It is steady for an armed intro or while either
    // section plays, and blinks while an ending is still pending.
    introEndingButton.setLed (introArmed || endingPending || endingPlays || (playing && section == Section::Intro), endingPending, red);
    introEndingButton.setActive (introArmed || endingPlays);

    for (int i = 0; i < variationButtons.size(); ++i)
    {
        // While a fill leads on, the target blinks and the variation still playing goes dark.
        const auto pending = playing && nextVariation == i;
        const auto current = variation == i && (! playing || nextVariation < 0);
        variationButtons[i]->setLed (current || pending, pending, red);
        variationButtons[i]->setActive (variation == i);
    }

    fillButton.setLed ((playing && section == Section::Fill) || fillPending, fillPending, amber);
    breakButton.setLed (playing && section == Section::Break, false, amber);

    // This has to follow the setLed calls, because updateBlink asks the button whether its lamp is
    // blinking.
    for (auto* button : { &startStopButton, &syncButton, &introEndingButton, &fillButton, &breakButton })
        updateBlink (*button, blinkPhase);
    for (auto* button : variationButtons)
        updateBlink (*button, blinkPhase);
}

void QuorviToneEditor::refreshOptionLamps (bool blinkPhase)
{
    const auto chordMode = (int) parameterValue (ParamIndex::chordMode);
    for (int i = 0; i < chordModeButtons.size(); ++i)
    {
        chordModeButtons[i]->setLed (chordMode == i, false, red);
        chordModeButtons[i]->setActive (chordMode == i);
    }

    const auto memory = parameterValue (ParamIndex::memory) > 0.5f;
    memoryButton.setLed (memory, false, red);
    memoryButton.setActive (memory);

    const auto autoFill = (int) parameterValue (ParamIndex::autoFill);
    autoFillButton.setSubLabel (PanelTexts::autoFillLabel (autoFill));
    autoFillButton.setLed (autoFill > 0, false, amber);

    const auto speaker = parameterValue (ParamIndex::speaker) > 0.5f;
    speakerButton.setLed (speaker, false, green);
    speakerButton.setActive (speaker);

    if (processorRef.isSplitLearnArmed())
        splitSetButton.setLed (true, true, amber);
    else
        splitSetButton.setLed (false, false, red);

    // A negative result means that no key was learned; note 0 is a valid split. The note goes into
    // the parameter, which the keyboard's split is then read from below.
    if (const auto learned = processorRef.takeLearnedSplitNote(); learned >= 0)
    {
        setParameter (ParamIndex::split, (float) learned);
        repaint();
    }

    updateBlink (splitSetButton, blinkPhase);

    const auto split = (int) parameterValue (ParamIndex::split);
    keyboard.setSplitNote (split);

    const auto echo = parameterValue (ParamIndex::echo) > 0.5f;
    echoButton.setLed (echo, false, amber);
    echoButton.setActive (echo);
    echoButton.setSubLabel (echo ? "ON" : "OFF");

    const auto echoSync = parameterValue (ParamIndex::echoSync) > 0.5f;
    echoSyncButton.setLed (echoSync, false, amber);
    echoSyncButton.setActive (echoSync);

    // The knob is rebound only when the sync setting differs from what it shows, not on every
    // tick.
    if ((int) echoSync != echoTimeShowsSync)
    {
        // The one knob shows the division while synced and the time otherwise.
        echoTimeShowsSync = (int) echoSync;
        // The old attachment must go first. Otherwise the new one would be built while the old
        // still listened to the knob, and the new range and value could be written into the wrong
        // echo parameter.
        echoTimeAttachment.reset();
        echoTimeAttachment = attach (echoSync ? ParamIndex::echoDiv : ParamIndex::echoTime, echoTimeKnob);
        repaint();
    }
}

void QuorviToneEditor::refreshLooper (bool blinkPhase)
{
    const auto& d = processorRef.getDisplayState();
    const auto looperState = d.looperState.load();

    // While a loop plays, the keyboard is put in mode 0, as if chords were off. The parameter
    // itself is left alone, so the chosen mode returns when looping ends.
    keyboard.setChordMode (looperState == LooperState::Looping ? 0 : (int) parameterValue (ParamIndex::chordMode));

    // Armed blinks and recording is steady, but only recording makes the button active.
    loopRecButton.setLed (looperState == LooperState::Armed || looperState == LooperState::Recording, looperState == LooperState::Armed, red);
    loopRecButton.setActive (looperState == LooperState::Recording);
    loopPlayButton.setLed (looperState == LooperState::Looping, false, green);
    loopPlayButton.setActive (looperState == LooperState::Looping);

    const auto loopLength = (int) parameterValue (ParamIndex::loopLength);
    for (int i = 0; i < loopBarsButtons.size(); ++i)
    {
        loopBarsButtons[i]->setLed (loopLength == i, false, red);
        loopBarsButtons[i]->setActive (loopLength == i);
    }

    const auto loopArr = parameterValue (ParamIndex::loopArr) > 0.5f;
    loopArrButton.setLed (loopArr, false, amber);
    loopArrButton.setSubLabel (loopArr ? "ON" : "OFF");
    updateBlink (loopRecButton, blinkPhase);

    // A chart playing shows where it is, unless the looper is busy itself.
    const auto chartBar = d.chartBar.load();
    const auto looperBusy = looperState == LooperState::Recording || looperState == LooperState::Looping;
    const auto [stateLine, barLine] = chartBar > 0 && ! looperBusy
                                          ? PanelTexts::chartLines (chartBar, d.chartBars.load(), d.nextChordRoot.load(), d.nextChordType.load(), d.nextChordBass.load())
                                          : PanelTexts::looperLines (looperState, d.looperBar.load(), d.looperLength.load());
    looperLcd.setText (stateLine, barLine);
}

void QuorviToneEditor::refreshDisplays()
{
    computerKeyFocus.reclaimFocus();

    tempoLcd.setText (juce::String (juce::roundToInt (parameterValue (ParamIndex::tempo))), {});

    // Must run before noAudio is read below, so that the display switches in the same tick in
    // which the silence is noticed.
    refreshAudioWatch();

    const auto& d = processorRef.getDisplayState();
    if (noAudio)
    {
        // Without rendered blocks the display state goes stale, so the chord is worked out here
        // from the held keys.
        chordLcd.setText (chordFromKeys(), "NO AUDIO");
        return;
    }

    chordLcd.setText (PanelTexts::chordName (d.chordRoot.load(), d.chordType.load(), d.chordBass.load()),
                      PanelTexts::sectionLine (d.playing.load(), d.syncArmed.load(), d.introArmed.load(), d.section.load(),
                                               d.variation.load(), d.nextVariation.load(), d.beat.load()));
}

void QuorviToneEditor::refreshAudioWatch()
{
    // No device, a device that failed, or a host that stopped calling: the
    // lamps and the chord display would simply stay dark, so say why.
    const auto blocks = processorRef.getDisplayState().blocksRendered.load();
    // Only a difference matters, not its size or direction, so the check also survives a counter
    // that wraps round.
    if (blocks != seenBlocks)
    {
        seenBlocks = blocks;
        ticksWithoutBlocks = 0;
    }
    else if (ticksWithoutBlocks < noAudioTicks)
    {
        ++ticksWithoutBlocks;
    }

    const auto silent = ticksWithoutBlocks >= noAudioTicks;
    // Past this point the state has just flipped, in either direction. Held keys and chord are
    // forgotten both ways, so the next silent spell starts by treating every held key as new.
    if (silent == noAudio)
        return;

    noAudio = silent;
    keysHeld.clear();
    keysChord = {};
    repaint (keyboardStrip().strip.expanded (0, 2));
}

// Keeps a chord between ticks in keysChord and reads it again only when a key is added. Releasing
// keys one by one thus doesn't rename it: after 48, 52, 55, letting go of 52 keeps the chord,
// while adding 53 reads 48, 53, 55.
juce::String QuorviToneEditor::chordFromKeys()
{
    const auto mode = juce::jlimit (0, 3, (int) parameterValue (ParamIndex::chordMode));
    const auto split = (int) parameterValue (ParamIndex::split);

    std::vector<int> held;
    auto& keys = processorRef.getKeyboardState();
    // Collects the notes below the split in ascending order; with a split of 60 those are 0 to 59.
    // Mode 0 collects nothing. The mask 0xffff covers all 16 MIDI channels.
    for (int note = 0; mode > 0 && note < split && note < 128; ++note)
        if (keys.isNoteOnForChannels (0xffff, note))
            held.push_back (note);

    const auto newKey = std::any_of (held.begin(), held.end(),
                                     [this] (int note) { return std::find (keysHeld.begin(), keysHeld.end(), note) == keysHeld.end(); });
    if (newKey)
        if (const auto chord = processorRef.readChord (held, mode); ! chord.isNone())
            keysChord = chord;

    // With memory on, the chord outlives the last released key; turning chord mode off clears it
    // regardless.
    if (mode == 0 || (held.empty() && parameterValue (ParamIndex::memory) <= 0.5f))
        keysChord = {};

    // Done last, since the move empties held and the test above still needs it.
    keysHeld = std::move (held);
    // Named as it would sound, as the display names the band's chord.
    const auto sounding = keysChord.transposedBy ((int) std::lround (parameterValue (ParamIndex::transpose)));
    return PanelTexts::chordName (sounding.root, sounding.type, sounding.bass);
}

void QuorviToneEditor::refreshKeyboard()
{
    const auto split = (int) parameterValue (ParamIndex::split);
    // -1 lies outside the chord modes, so starting or ending a loop counts as a change even when
    // the mode is 0.
    const auto markerState = processorRef.getDisplayState().looperState.load() == LooperState::Looping ? -1 : (int) parameterValue (ParamIndex::chordMode);

    // Compares with what was last painted, so the whole editor is redrawn only when the split or
    // the marker state moves.
    if (split != paintedSplit || markerState != paintedMarkerState)
    {
        paintedSplit = split;
        paintedMarkerState = markerState;
        repaint();
    }
}

} // namespace QVT
