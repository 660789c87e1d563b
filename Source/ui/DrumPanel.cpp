/*
 * Edits a rhythm's drum sections, kit, swing and drum tuning. Clicks and knobs write to the
 * processor's override store, mostly by copying a section out, changing its rows and storing it
 * back. They then forget the refresh key, so the next refresh brings the buttons and knobs in line
 * with the store. The panel itself holds only the selection (section, bar, drum) and whether it is
 * in tune mode, which swaps the section controls for tuning knobs.
 */
#include "ui/DrumPanel.h"

#include "processor/PanelFace.h"
#include "sound/DrumKitNames.h"
#include "style/StyleLibrary.h"

namespace QVT
{

namespace
{
    static constexpr char rest = '.';

    // What a click on a pad writes next: ghost, hit, accent, then off again.
    char nextStep (char step)
    {
        switch (step)
        {
            case '.': return 'g';
            case 'g': return 'x';
            case 'x': return 'X';
            // Covers the accent and also any character outside the cycle, so an unexpected step
            // turns into a rest.
            default:  return rest;
        }
    }

    /** A row cut or filled with rests to a length. */
    std::string fitted (std::string row, size_t length)
    {
        // For length 16, a 4-step row gains 12 rests, a 32-step row loses its second bar, and an
        // empty row becomes 16 rests.
        row.resize (length, rest);
        return row;
    }

    void setRotary (juce::Slider& knob, double minimum, double maximum, double interval)
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (minimum, maximum, interval);
    }
}

DrumPanel::DrumPanel (PanelFace& p)
    : CustomPanel (p, "DRUMS  CUSTOM")
{
    addButtonRow (sectionButtons, "section", { "VAR 1", "VAR 2", "VAR 3", "VAR 4", "FILL A", "FILL B" }, [this] (int i) { selectSection (i); });

    juce::StringArray kitNames;
    for (const auto* name : drumKitNames)
        kitNames.add (juce::String (name).toUpperCase());
    // A button's index is the kit's position in drumKitNames and goes to the store unchanged.
    addButtonRow (kitButtons, "kit", kitNames, [this] (int k)
    {
        processor.getOverrideStore().setKit (k);
        forgetRefreshKey();
    });

    addButtonRow (barButtons, "bar", { "BAR 1", "BAR 2" }, [this] (int i)
    {
        selectedBar = i;
        forgetRefreshKey();
    });
    // Hidden until refresh finds a section with two bars.
    for (auto& button : barButtons)
        button->setVisible (false);

    addButton (twoBarsButton, "twoBars", [this] { toggleTwoBars(); });
    addButton (clearButton, "clear", [this] { clearDrum(); });
    addButton (resetButton, "reset", [this] { reset(); });
    addButton (tuneButton, "tune", [this] { toggleTuneMode(); });

    setRotary (swingKnob, 0.5, 0.75, 0.01);
    swingKnob.setComponentID ("swing");
    // The knob words its value as the footer shows it, so accessibility clients read the same percentage.
    swingKnob.textFromValueFunction = [] (double value) { return juce::String (juce::roundToInt (value * 100.0)) + "%"; };
    // refresh sets this knob without notification, so the store is written when the user turns it,
    // not when the panel loads a value.
    swingKnob.onValueChange = [this]
    {
        processor.getOverrideStore().setSwing ((float) swingKnob.getValue());
        repaint();
    };
    swingKnob.setPopupDisplayEnabled (true, false, this);
    addAndMakeVisible (swingKnob);

    for (int i = 0; i < numDrumInstruments; ++i)
    {
        auto& knob = tuneKnobs[(size_t) i];
        setRotary (knob, -12.0, 12.0, 1.0);
        knob.setComponentID ("tuning" + juce::String (i));
        // A double-click, or a click with Alt held, takes the drum back to its own pitch.
        knob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        knob.setPopupDisplayEnabled (true, false, this);
        // The value is stored before the pad command is posted. The captured knob is a member of
        // the panel, as is the callback's owner, so the reference stays valid.
        knob.onValueChange = [this, i, &knob]
        {
            processor.getOverrideStore().setTune (i, (float) knob.getValue());
            processor.postCommand (Command::DrumPad, i);
            selectedDrum = i;
            repaint();
        };
        // Added without being shown; toggleTuneMode makes the knobs visible.
        addChildComponent (knob);
    }
}

// The user's own choice of section: the bar returns to the first, since the new section may have
// only one, and a playing band is asked to follow.
void DrumPanel::selectSection (int section)
{
    selectedSection = section;
    selectedBar = 0;
    playAlong (section);
    forgetRefreshKey();
}

juce::String DrumPanel::subject() const
{
    return juce::String (StyleLibrary::rhythmAt (processor.getParamSnapshot().rhythm).name).toUpperCase();
}

// Changes the selection without sending the band a command, unlike selectSection. An index of 9
// becomes 5, and naming the section already selected keeps the chosen bar.
void DrumPanel::showSection (int section)
{
    section = juce::jlimit (0, 5, section);
    if (section == selectedSection)
        return;

    selectedSection = section;
    selectedBar = 0;
    forgetRefreshKey();
}

// With 16 steps, going to two bars turns each written row into 32 steps with bar 2 a copy of bar
// 1. Going back cuts it to 16, so whatever was written in bar 2 is lost.
void DrumPanel::toggleTwoBars()
{
    auto& store = processor.getOverrideStore();
    const auto steps = (size_t) store.stepsPerBar();
    auto section = store.getSection (selectedSection);
    const auto doubling = section.bars < 2;

    for (auto& row : section.rows)
    {
        // An empty row stays empty instead of becoming a row of rests.
        if (row.empty())
            continue;

        // A row shorter than a bar is filled up first, so that bar 2 starts on its downbeat.
        const auto firstBar = fitted (row, steps);
        row = doubling ? firstBar + firstBar : firstBar;
    }

    section.bars = doubling ? 2 : 1;
    // Bar 2 no longer exists, so the selection must not stay on it.
    if (! doubling)
        selectedBar = 0;

    store.setSection (selectedSection, section);
    forgetRefreshKey();
}

void DrumPanel::clearDrum()
{
    auto& store = processor.getOverrideStore();
    auto section = store.getSection (selectedSection);
    // Empties the selected drum's row across both bars; the section keeps its bar count and its
    // other drums.
    section.rows[(size_t) selectedDrum].clear();
    store.setSection (selectedSection, section);
    forgetRefreshKey();
}

void DrumPanel::reset()
{
    auto& store = processor.getOverrideStore();

    if (tuneMode)
    {
        store.resetTuning();
        // Set silently, because a notification would run each knob's handler, writing the tuning
        // back to the store and posting a pad command for every drum.
        for (auto& knob : tuneKnobs)
            knob.setValue (0.0, juce::dontSendNotification);
    }
    else
    {
        store.resetSection (selectedSection);
    }

    forgetRefreshKey();
}

void DrumPanel::toggleTuneMode()
{
    tuneMode = ! tuneMode;

    const auto& store = processor.getOverrideStore();
    for (int i = 0; i < numDrumInstruments; ++i)
    {
        // Loaded before the knobs appear, and silently for the same reason as in reset.
        tuneKnobs[(size_t) i].setValue (store.getTune (i), juce::dontSendNotification);
        tuneKnobs[(size_t) i].setVisible (tuneMode);
    }

    for (auto& button : sectionButtons)
        button->setVisible (! tuneMode);
    twoBarsButton.setVisible (! tuneMode);
    clearButton.setVisible (! tuneMode);

    forgetRefreshKey();
    // Called at once instead of waiting for the next tick. It also sets the bar buttons, whose
    // visibility depends on both the mode and the bar count.
    refresh();
}

// Expects a step within one bar, 0 to steps - 1, as mouseDown passes it.
void DrumPanel::cycleStep (int step)
{
    auto& store = processor.getOverrideStore();
    const auto steps = store.stepsPerBar();
    auto section = store.getSection (selectedSection);
    // A bar count of 0 is treated as 1, and the selected bar is held within the section, so the
    // cell index below stays inside the row.
    const auto bars = juce::jmax (1, section.bars);
    const auto bar = juce::jmin (selectedBar, bars - 1);

    // The first click copies the whole section, every drum of it, into the song.
    auto& row = section.rows[(size_t) selectedDrum];
    // Brings the row to its full length before it is indexed. With 16 steps and two bars it has 32
    // cells, and step 3 of bar 2 is cell 3 + 16 = 19.
    row = fitted (row, (size_t) (steps * bars));
    auto& cell = row[(size_t) (step + steps * bar)];
    cell = nextStep (cell);
    section.bars = bars;

    store.setSection (selectedSection, section);
    forgetRefreshKey();
    repaint();
}

void DrumPanel::mouseDown (const juce::MouseEvent& event)
{
    const auto x = event.getPosition().x;
    const auto y = event.getPosition().y;

    for (int i = 0; i < numDrumInstruments; ++i)
    {
        // Pads repeat every 64 pixels and are 60 wide: drum 2 takes x from 140 to 199, and the 4
        // pixels after it belong to no pad.
        if (x >= 64 * i + 12 && x < 64 * i + 72 && y > 33 && y < 56)
        {
            selectedDrum = i;
            if (tuneMode)
                processor.postCommand (Command::DrumPad, i);
            repaint();
            return;
        }
    }

    // The step row spans y 70 to 119 and does not respond in tune mode.
    if (tuneMode || y < 70 || y > 119)
        return;

    const auto steps = processor.getOverrideStore().stepsPerBar();
    for (int j = 0; j < steps; ++j)
    {
        // Step 5 takes x from 332 to 389; a click in the 6-pixel gap changes nothing.
        if (x >= 64 * j + 12 && x < 64 * j + 70)
        {
            cycleStep (j);
            return;
        }
    }
}

void DrumPanel::refresh()
{
    const auto& store = processor.getOverrideStore();
    const auto section = store.getSection (selectedSection);
    const auto edited = store.isSectionEdited (selectedSection);
    const auto tuned = store.hasCustomTuning();

    // A change in any of these values rebuilds the controls. The separator keeps neighbouring
    // numbers apart, so 1 and 12 cannot read the same as 11 and 2.
    const juce::StringArray key { juce::String (store.currentRhythmIndex()), juce::String (selectedSection), juce::String (section.bars),
                                  juce::String (store.getKit()), juce::String (selectedBar), juce::String ((int) edited),
                                  juce::String ((int) tuneMode), juce::String ((int) tuned) };

    if (takeRefreshKey (key.joinIntoString ("/")))
    {
        // The key above still holds the old bar, so after this correction the next refresh sees a
        // new key and rebuilds once more.
        if (selectedBar >= section.bars)
            selectedBar = 0;

        lightOnly (sectionButtons, selectedSection);
        lightOnly (kitButtons, store.getKit());
        twoBarsButton.setOn (section.bars > 1);
        for (auto& button : barButtons)
            button->setVisible (section.bars >= 2 && ! tuneMode);
        lightOnly (barButtons, selectedBar);
        resetButton.setOn (tuneMode ? tuned : edited);
        tuneButton.setOn (tuneMode);

        for (int i = 0; i < numDrumInstruments; ++i)
            tuneKnobs[(size_t) i].setValue (store.getTune (i), juce::dontSendNotification);
        swingKnob.setValue (store.getSwing(), juce::dontSendNotification);
        // A double-click returns the swing to the rhythm's own.
        swingKnob.setDoubleClickReturnValue (true, (double) StyleLibrary::rhythmAt (processor.getParamSnapshot().rhythm).swing);
    }

    // Outside the key test, because step contents and the play position are not part of the key.
    repaint();
}

// True only if the band is playing the selected section and bar. playingStep is left untouched
// when the band is stopped or elsewhere, but is written even if only the bar differs, so use it
// only on true.
bool DrumPanel::isShowingPlayPosition (const SectionText& section, int& playingStep) const
{
    static constexpr int firstFill = 4;

    const auto& display = processor.getDisplayState();
    const auto playing = display.section.load();
    // A main section must match the selected variation, while a playing fill matches either fill
    // tab.
    const auto following = (playing == Section::Main && selectedSection < firstFill && display.variation.load() == selectedSection)
                        || (playing == Section::Fill && selectedSection >= firstFill);

    if (! display.playing.load() || ! following)
        return false;

    const auto steps = processor.getOverrideStore().stepsPerBar();
    // A count of 0 or 1 skips the remainder, which would otherwise divide by zero. In a two-bar
    // section, bar 5 maps to 1.
    const auto playingBar = section.bars <= 1 ? 0 : display.bar.load() % section.bars;
    // Takes the step before the displayed one. Adding the bar length first keeps the value from
    // going negative: with 16 steps, 0 gives 15 and 1 gives 0.
    playingStep = (display.step.load() - 1 + steps) % steps;
    return playingBar == selectedBar;
}

} // namespace QVT
