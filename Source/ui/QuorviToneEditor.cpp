/*
 * Builds the instrument's panel, connects its controls to the processor and places them in one
 * fixed coordinate space that a transform scales as a whole. User actions leave by two main
 * routes: settings go through setParameter or a slider attachment, while transport, looper and
 * variation presses are posted as commands. The selector tabs and the four custom editors share
 * one area, and showPanel decides which of them is visible. Construction order matters: the
 * controls must exist before setSize triggers the layout, and have their actions before the MIDI
 * learn layer wraps them.
 */
#include "ui/QuorviToneEditor.h"

#include "processor/PanelFace.h"
#include "sound/BuiltInTones.h"
#include "style/StyleLibrary.h"
#include "ui/PanelTexts.h"

namespace QVT
{

namespace
{
    static constexpr juce::uint32 darkBody = 0xff3f3a35;
    static constexpr juce::uint32 redBody = 0xff8a3d48;
    static constexpr juce::uint32 blueBody = 0xff4a56a8;
    static constexpr juce::uint32 greyBody = 0xff57504a;


    // The four knobs draw their readings below themselves, all inside this strip.
    const juce::Rectangle<int> knobValueArea { 620, 392, 470, 90 };
    // Covers the transpose and tune knobs with room round them, since the editor itself repaints
    // this strip when either value changes.
    const juce::Rectangle<int> headerKnobArea { 596, 14, 104, 76 };

    // A pause of two seconds would mean 30 beats a minute, below the lowest tempo of 40 that
    // tapTempo sets, so a longer one starts a new series.
    static constexpr double tapSeriesGapMs = 2000.0;

    const juce::Identifier panelScaleProperty ("panelScale");
    static constexpr int tapsCounted = 5;

    // Names come in library order, because a tab's position is used as the rhythm parameter's
    // value and as the index for rhythmAt.
    juce::StringArray rhythmNames()
    {
        juce::StringArray names;
        for (const auto& rhythm : StyleLibrary::rhythms())
            names.add (juce::String (rhythm.name));
        return names;
    }

    juce::String rhythmColours()
    {
        juce::String colours;
        for (const auto& rhythm : StyleLibrary::rhythms())
            colours << juce::String::charToString ((juce::juce_wchar) rhythm.colour);
        return colours;
    }

    juce::StringArray patternNames (const std::vector<PartPattern>& patterns)
    {
        juce::StringArray names;
        for (const auto& part : patterns)
            names.add (juce::String (part.name));
        return names;
    }

    juce::StringArray soloToneNames()
    {
        juce::StringArray names;
        for (int i = 0; i < numSoloTones; ++i)
            names.add (juce::String (builtInToneAt (i).name));
        return names;
    }

    void setRotary (juce::Slider& knob)
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }
}

QuorviToneEditor::QuorviToneEditor (PanelFace& p)
    : juce::AudioProcessorEditor (p.getAudioProcessor()),
      processorRef (p),
      speakerButton ("SPKR", {}, darkBody),
      tempoDownButton ("-", {}, darkBody),
      tempoUpButton ("+", {}, darkBody),
      tapButton ("TAP", {}, darkBody),
      startStopButton ("START", "STOP", redBody),
      syncButton ("SYNC", "START", darkBody),
      introEndingButton ("INTRO", "ENDING", darkBody),
      fillButton ("FILL", {}, darkBody),
      breakButton ("BREAK", {}, darkBody),
      memoryButton ("MEMORY", {}, darkBody),
      autoFillButton ("AUTO", "FILL", darkBody),
      splitSetButton ("SPLIT", "SET", darkBody),
      loopRecButton ("REC", {}, redBody),
      loopPlayButton ("PLAY", {}, darkBody),
      loopClearButton ("CLEAR", {}, darkBody),
      loopArrButton ("VAR/FILL", "ON", darkBody),
      echoButton ("ECHO", "OFF", darkBody),
      echoSyncButton ("SYNC", "TEMPO", darkBody),
      drumPanel (p),
      bassPanel (p, LinePanel::bassPart),
      chordPanel (p, LinePanel::chordPart),
      tonePanel (p),
      keyboard (p.getKeyboardState()),
      millisecondClock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    // Children inherit this look through the editor. The object is a member, so the destructor has
    // to unhook it before it goes.
    setLookAndFeel (&look);

    const std::tuple<juce::Slider*, ParamIndex, const char*> levels[] = {
        { &drumsLevel, ParamIndex::drums, "drumsLevel" }, { &bassLevel, ParamIndex::bass, "bassLevel" },
        { &chordsLevel, ParamIndex::chords, "chordsLevel" }, { &soloLevel, ParamIndex::solo, "soloLevel" },
        { &volumeSlider, ParamIndex::volume, "volume" }
    };
    for (const auto& [slider, index, id] : levels)
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setComponentID (id);
        addAndMakeVisible (*slider);
        attachments.push_back (attach (index, *slider));
    }

    const std::tuple<juce::Slider*, ParamIndex, const char*> knobs[] = {
        { &reverbKnob, ParamIndex::reverb, "reverb" }, { &transposeKnob, ParamIndex::transpose, "transpose" },
        { &tuneKnob, ParamIndex::masterTune, "masterTune" }
    };
    for (const auto& [knob, index, id] : knobs)
    {
        setRotary (*knob);
        knob->setComponentID (id);
        addAndMakeVisible (*knob);
        attachments.push_back (attach (index, *knob));
    }
    for (auto* knob : { &transposeKnob, &tuneKnob })
        knob->onValueChange = [this] { repaint (headerKnobArea); };

    buildHeader();
    buildTabs();
    buildButtons();

    // The order must match customPanel, whose indexes also number the custom buttons.
    const char* const panelIds[] = { "drumPanel", "bassPanel", "chordPanel", "tonePanel" };
    for (int i = 0; i < 4; ++i)
    {
        customPanel (i)->setComponentID (panelIds[i]);
        addChildComponent (*customPanel (i));
        customPanel (i)->onClose = [this] { showPanel (-1); };
    }
    // The part is set before the switch, so the refresh in showPanel already loads the tone of the
    // right part.
    bassPanel.onEditTone = [this] { tonePanel.setPart (TonePanel::bassPart); showPanel (3); };
    chordPanel.onEditTone = [this] { tonePanel.setPart (TonePanel::chordPart); showPanel (3); };

    buildEchoKnobs();
    buildSetups();
    keyboard.setComponentID ("keyboard");
    keyboard.chordReader = [this] (std::span<const int> notes, int mode) { return processorRef.readChord (notes, mode); };
    seenBlocks = p.getDisplayState().blocksRendered.load();
    addAndMakeVisible (keyboard);
    computerKeyFocus.keepControlsUnfocusable();

    scaleButton.setComponentID ("scale");
    // This button joins after the focus rule above has run, so it has to refuse keyboard focus by
    // itself.
    scaleButton.setWantsKeyboardFocus (false);
    scaleButton.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (scaleButton);
    scaleButton.onClick = [this] { showScaleMenu(); };

    addTooltips();

    // Calls resized, which indexes the tab, button and set-up arrays, so everything above must be
    // built by now.
    setSize (panelWidth, panelHeight);
    setResizable (false, false);

    const auto& state = processorRef.getParameterTree().state;
    if (state.hasProperty (panelScaleProperty))
        setPanelScale ((float) (double) state.getProperty (panelScaleProperty));

    // Comes last because it wraps the onClick of the buttons present now; an action assigned later
    // would replace the wrapper, and a right click would press that button.
    midiLearn = std::make_unique<MidiLearn> (*this, p);
    startTimer (refreshIntervalMs);
}

void QuorviToneEditor::setPanelScale (float scale)
{
    // The finite test has to come first, as a NaN passes through jlimit unchanged. NaN and
    // infinity both become 1.
    panelScale = juce::jlimit (minimumScale, maximumScale, std::isfinite (scale) ? scale : 1.0f);
    scaleButton.setLabel ("SIZE " + juce::String (juce::roundToInt (panelScale * 100.0f)) + "%");

    auto& state = processorRef.getParameterTree().state;
    // Writing only a real difference leaves the state untouched when the stored size is merely
    // loaded again; a missing property counts as 1.0.
    if (! juce::approximatelyEqual ((double) state.getProperty (panelScaleProperty, 1.0), (double) panelScale))
        state.setProperty (panelScaleProperty, (double) panelScale, nullptr);

    // Everything is drawn in the panel's own 1100 x 700 coordinates; the
    // transform scales the whole of it, text and lines included.
    juce::AudioProcessorEditor::setScaleFactor (hostScale * panelScale);
}

// The host may call this at any time, for example when the window moves to another display. Its
// factor is kept apart and multiplied in: 2.0 from the host with a panel scale of 1.25 draws at
// 2.5.
void QuorviToneEditor::setScaleFactor (float newScale)
{
    hostScale = newScale;
    juce::AudioProcessorEditor::setScaleFactor (hostScale * panelScale);
}

void QuorviToneEditor::showScaleMenu()
{
    juce::PopupMenu menu;
    // The percentage doubles as the item ID, so the callback can divide it by 100: 125 gives 1.25.
    // No entry may be 0, the result of a dismissed menu.
    for (const auto percent : { 75, 100, 125, 150, 175, 200 })
        menu.addItem (percent, juce::String (percent) + " %", true, juce::roundToInt (panelScale * 100.0f) == percent);

    // The menu is asynchronous and can outlast the window, so the callback checks a pointer that
    // turns null.
    juce::Component::SafePointer<QuorviToneEditor> editor (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&scaleButton),
                        [editor] (int chosen)
                        {
                            if (editor != nullptr && chosen > 0)
                                editor->setPanelScale ((float) chosen / 100.0f);
                        });
}

QuorviToneEditor::~QuorviToneEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void QuorviToneEditor::buildHeader()
{
    const std::pair<juce::Component*, const char*> controls[] = {
        { &speakerButton, "speaker" }, { &tempoDownButton, "tempoDown" }, { &tempoUpButton, "tempoUp" },
        { &tapButton, "tap" }, { &tempoLcd, "tempoLcd" }, { &chordLcd, "chordLcd" }
    };
    for (const auto& [control, id] : controls)
    {
        control->setComponentID (id);
        addAndMakeVisible (*control);
    }

    for (auto* button : { &tempoDownButton, &tempoUpButton, &tapButton })
    {
        // hasLed is a plain field that triggers nothing by itself, hence the repaint.
        button->hasLed = false;
        button->repaint();
    }

    speakerButton.onClick = [this] { toggleParameter (ParamIndex::speaker); };
    // Stepping past either end of the range leaves the tempo at its limit, because the conversion
    // in setParameter clips the value.
    tempoDownButton.onClick = [this] { setParameter (ParamIndex::tempo, parameterValue (ParamIndex::tempo) - 1.0f); };
    tempoUpButton.onClick = [this] { setParameter (ParamIndex::tempo, parameterValue (ParamIndex::tempo) + 1.0f); };
    tapButton.onClick = [this] { tapTempo(); };
}

void QuorviToneEditor::buildTabs()
{
    addTabGroup (rhythmTabs, "rhythmTab", rhythmNames(), rhythmColours(), ParamIndex::rhythm, true);
    addTabGroup (bassTabs, "bassTab", patternNames (StyleLibrary::bassPatterns()), "iirrbbbb", ParamIndex::bassPattern, false);
    addTabGroup (chordTabs, "chordTab", patternNames (StyleLibrary::chordPatterns()), "iirrbbbb", ParamIndex::chordPattern, false);
    addTabGroup (toneTabs, "toneTab", soloToneNames(), "iiirrrbbiirrbbbb", ParamIndex::soloTone, false);
}

void QuorviToneEditor::addTabGroup (juce::OwnedArray<TabButton>& group, const juce::String& idPrefix, const juce::StringArray& names,
                                    const juce::String& colours, ParamIndex parameter, bool setsTempo)
{
    // The first half forms the upper row: of eight names 0 to 3 go on top and 4 to 7 below.
    // resized splits the group in the same way, so the two have to agree.
    const auto half = names.size() / 2;

    for (int i = 0; i < names.size(); ++i)
    {
        // A name without a colour letter falls back to i rather than reading past the string.
        const auto letter = i < colours.length() ? (char) colours[i] : 'i';
        auto* tab = group.add (std::make_unique<TabButton> (names[i].toUpperCase(), letter, i < half));
        tab->setComponentID (idPrefix + juce::String (i));
        addAndMakeVisible (*tab);

        tab->onClick = [this, parameter, setsTempo, i]
        {
            setParameter (parameter, (float) i);

            // A rhythm chosen while stopped starts at its own pace; while playing, the pace stays.
            if (setsTempo && ! processorRef.getDisplayState().playing.load())
                setParameter (ParamIndex::tempo, (float) StyleLibrary::rhythmAt (i).tempo);
        };
    }
}

void QuorviToneEditor::buildButtons()
{
    // These IDs are also the keys under which MIDI bindings are asked for and learned, so changing
    // one separates the control from its binding.
    const std::pair<juce::Component*, const char*> controls[] = {
        { &startStopButton, "startStop" }, { &syncButton, "sync" }, { &introEndingButton, "introEnding" },
        { &fillButton, "fill" }, { &breakButton, "break" }, { &memoryButton, "memory" }, { &autoFillButton, "autoFill" },
        { &splitSetButton, "splitSet" }, { &loopRecButton, "loopRec" }, { &loopPlayButton, "loopPlay" },
        { &loopClearButton, "loopClear" }, { &loopArrButton, "loopArr" }, { &looperLcd, "looperLcd" },
        { &echoButton, "echo" }, { &echoSyncButton, "echoSync" }
    };
    for (const auto& [control, id] : controls)
        control->setComponentID (id);

    for (auto* button : { &startStopButton, &syncButton, &introEndingButton })
        addAndMakeVisible (*button);

    startStopButton.onClick = [this] { processorRef.postCommand (Command::StartStop, 0); };
    syncButton.onClick = [this] { processorRef.postCommand (Command::SyncStart, 0); };
    introEndingButton.onClick = [this] { processorRef.postCommand (Command::IntroEnding, 0); };

    for (int i = 0; i < 4; ++i)
    {
        auto* button = variationButtons.add (std::make_unique<PanelButton> ("VAR", juce::String (i + 1), blueBody));
        button->setComponentID ("variation" + juce::String (i));
        addAndMakeVisible (*button);
        button->onClick = [this, i] { processorRef.postCommand (Command::Variation, i); };
    }

    addAndMakeVisible (fillButton);
    addAndMakeVisible (breakButton);
    fillButton.onClick = [this] { processorRef.postCommand (Command::Fill, 0); };
    breakButton.onClick = [this] { processorRef.postCommand (Command::Break, 0); };

    const char* const modeNames[] = { "OFF", "EASY", "FINGER", "F.BASS" };
    for (int i = 0; i < 4; ++i)
    {
        auto* button = chordModeButtons.add (std::make_unique<PanelButton> (modeNames[i], juce::String(), greyBody));
        button->setComponentID ("chordMode" + juce::String (i));
        addAndMakeVisible (*button);
        // The position in modeNames is the parameter value, so the names must stay in the order of
        // its choices.
        button->onClick = [this, i] { setParameter (ParamIndex::chordMode, (float) i); };
    }

    for (auto* button : { &memoryButton, &autoFillButton, &splitSetButton, &loopRecButton, &loopPlayButton, &loopClearButton, &loopArrButton })
        addAndMakeVisible (*button);

    memoryButton.onClick = [this] { toggleParameter (ParamIndex::memory); };
    // Steps through the four choices and wraps: 0, 1, 2, 3, then (3 + 1) % 4 = 0, which
    // autoFillLabel writes as OFF.
    autoFillButton.onClick = [this] { setParameter (ParamIndex::autoFill, (float) (((int) parameterValue (ParamIndex::autoFill) + 1) % 4)); };
    splitSetButton.onClick = [this] { processorRef.toggleSplitLearn(); };
    loopRecButton.onClick = [this] { processorRef.postCommand (Command::LooperRec, 0); };
    loopPlayButton.onClick = [this] { processorRef.postCommand (Command::LooperPlay, 0); };
    loopClearButton.onClick = [this] { processorRef.postCommand (Command::LooperClear, 0); };
    loopArrButton.onClick = [this] { toggleParameter (ParamIndex::loopArr); };

    const char* const barNames[] = { "8", "16", "32", "64" };
    for (int i = 0; i < 4; ++i)
    {
        auto* button = loopBarsButtons.add (std::make_unique<PanelButton> (barNames[i], "BARS", greyBody));
        button->setComponentID ("loopBars" + juce::String (i));
        addAndMakeVisible (*button);
        // Sends the choice, not the bar count: the 32 BARS button sets 2.
        button->onClick = [this, i] { setParameter (ParamIndex::loopLength, (float) i); };
    }

    addAndMakeVisible (looperLcd);

    chartButton.setComponentID ("chart");
    addAndMakeVisible (chartButton);
    chartButton.onClick = [this] { chartMenu.show (chartButton); };
    addAndMakeVisible (echoButton);
    addAndMakeVisible (echoSyncButton);
    echoButton.onClick = [this] { toggleParameter (ParamIndex::echo); };
    echoSyncButton.onClick = [this] { toggleParameter (ParamIndex::echoSync); };

    for (int i = 0; i < 4; ++i)
    {
        auto* button = customButtons.add (std::make_unique<SmallButton> ("CUSTOM"));
        button->setComponentID ("custom" + juce::String (i));
        addAndMakeVisible (*button);
        // The first three open the drum, bass and chord editors. The tone editor serves three
        // parts, and a visit from the bass or chord editor may have left it on another, so the
        // fourth button sets the solo part first.
        if (i < 3)
            button->onClick = [this, i] { showPanel (i); };
        else
            button->onClick = [this] { tonePanel.setPart (TonePanel::soloPart); showPanel (3); };
    }

    const char* const harmonyNames[] = { "OFF", "2 NOTES", "3 NOTES" };
    for (int i = 0; i < 3; ++i)
    {
        auto* button = harmonyButtons.add (std::make_unique<SmallButton> (harmonyNames[i]));
        button->setComponentID ("harmony" + juce::String (i));
        addAndMakeVisible (*button);
        button->onClick = [this, i] { setParameter (ParamIndex::harmony, (float) i); };
    }

    levelMatchButton.setComponentID ("levelMatch");
    addAndMakeVisible (levelMatchButton);
    levelMatchButton.onClick = [this] { toggleParameter (ParamIndex::levelMatch); };
}

void QuorviToneEditor::buildEchoKnobs()
{
    const std::pair<juce::Slider*, const char*> knobs[] = { { &echoTimeKnob, "echoTime" }, { &echoRepeatsKnob, "echoRepeats" },
                                                            { &echoLevelKnob, "echoLevel" } };
    for (const auto& [knob, id] : knobs)
    {
        setRotary (*knob);
        knob->setComponentID (id);
        addAndMakeVisible (*knob);
    }

    echoAttachments.push_back (attach (ParamIndex::echoRepeats, echoRepeatsKnob));
    echoAttachments.push_back (attach (ParamIndex::echoLevel, echoLevelKnob));

    // One strip holds the readings of all four knobs, so a change of one repaints them together.
    // Reverb is included though it was attached in the constructor.
    for (auto* knob : { &echoTimeKnob, &echoRepeatsKnob, &echoLevelKnob, &reverbKnob })
        knob->onValueChange = [this] { repaint (knobValueArea); };
}

void QuorviToneEditor::buildSetups()
{
    setupStoreButton.setComponentID ("setupStore");
    addAndMakeVisible (setupStoreButton);
    // Arms or disarms only; nothing is stored until a set-up button is pressed.
    setupStoreButton.onClick = [this] { isStoreArmed = ! isStoreArmed; };

    for (int i = 0; i < PanelFace::numSetups; ++i)
    {
        auto* button = setupButtons.add (std::make_unique<SmallButton> ("SET-UP " + juce::String (i + 1)));
        button->setComponentID ("setup" + juce::String (i));
        button->setDimmed (true);
        addAndMakeVisible (*button);
        button->onClick = [this, i] { pressSetup (i); };
    }
}

void QuorviToneEditor::pressSetup (int slot)
{
    // exchange reads the flag and clears it in one step, so arming covers exactly one press: the
    // first stores, the next recalls again.
    if (std::exchange (isStoreArmed, false))
        processorRef.storeSetup (slot);
    else
        processorRef.recallSetup (slot);
}

void QuorviToneEditor::resized()
{
    juce::Slider* const levels[] = { &drumsLevel, &bassLevel, &chordsLevel, &soloLevel };
    for (int i = 0; i < 4; ++i)
        levels[i]->setBounds (270 + 84 * i, 46, 80, 30);
    transposeKnob.setBounds (610, 36, 30, 30);
    tuneKnob.setBounds (656, 36, 30, 30);

    // The chord display is wide enough for a slash chord and sits as far
    // inside the header's edge as the title does on the other side.
    speakerButton.setBounds (700, 26, 50, 58);
    tempoLcd.setBounds (784, 38, 74, 44);
    tempoUpButton.setBounds (862, 37, 28, 24);
    tempoDownButton.setBounds (862, 61, 28, 24);
    tapButton.setBounds (894, 38, 40, 46);
    chordLcd.setBounds (946, 38, 130, 44);

    const std::pair<juce::OwnedArray<TabButton>*, int> groups[] = { { &rhythmTabs, 34 }, { &bassTabs, 378 }, { &chordTabs, 570 }, { &toneTabs, 762 } };
    for (const auto& [group, left] : groups)
    {
        // The floor of 1 keeps the modulo below from dividing by zero when a group has a single
        // tab.
        const auto half = juce::jmax (1, group->size() / 2);
        // In a group of eight starting at x 378, tab 5 has half 4, so it lands in column 1 of the
        // lower row, at x 378 + 38 = 416 and y 202.
        for (int d = 0; d < group->size(); ++d)
            (*group)[d]->setBounds (left + 38 * (d % half), d / half == 0 ? 126 : 202, 36, 76);
    }

    const int customX[] = { 282, 474, 666, 1010 };
    for (int i = 0; i < 4; ++i)
        customButtons[i]->setBounds (customX[i], 108, 58, 18);

    harmonyButtons[0]->setBounds (892, 108, 28, 18);
    harmonyButtons[1]->setBounds (922, 108, 38, 18);
    harmonyButtons[2]->setBounds (962, 108, 38, 18);
    levelMatchButton.setBounds (204, 108, 74, 18);

    // All four editors get the same rectangle, which also spans the tabs and the small buttons
    // above them; showPanel therefore hides those while an editor is open.
    for (int i = 0; i < 4; ++i)
        customPanel (i)->setBounds (24, 104, 1052, 182);

    startStopButton.setBounds (32, 308, 62, 60);
    syncButton.setBounds (100, 308, 52, 60);
    introEndingButton.setBounds (156, 308, 52, 60);
    for (int i = 0; i < 4; ++i)
        variationButtons[i]->setBounds (212 + 56 * i, 308, 52, 60);
    fillButton.setBounds (436, 308, 52, 60);
    breakButton.setBounds (492, 308, 52, 60);
    for (int i = 0; i < 4; ++i)
        chordModeButtons[i]->setBounds (612 + 52 * i, 308, 50, 60);
    memoryButton.setBounds (842, 308, 52, 60);
    autoFillButton.setBounds (896, 308, 52, 60);
    splitSetButton.setBounds (948, 308, 50, 60);

    loopRecButton.setBounds (32, 402, 52, 60);
    loopPlayButton.setBounds (88, 402, 52, 60);
    loopClearButton.setBounds (144, 402, 52, 60);
    for (int i = 0; i < 4; ++i)
        loopBarsButtons[i]->setBounds (210 + 46 * i, 402, 44, 60);
    loopArrButton.setBounds (402, 402, 64, 60);
    looperLcd.setBounds (480, 414, 130, 44);
    chartButton.setBounds (548, 395, 62, 16);

    echoButton.setBounds (642, 402, 52, 60);
    echoSyncButton.setBounds (698, 402, 52, 60);
    echoTimeKnob.setBounds (772, 414, 42, 42);
    echoRepeatsKnob.setBounds (838, 414, 42, 42);
    echoLevelKnob.setBounds (904, 414, 42, 42);
    reverbKnob.setBounds (1007, 414, 42, 42);
    volumeSlider.setBounds (1018, 326, 54, 30);
    scaleButton.setBounds (212, 60, 56, 16);

    // The set-ups sit in a row of their own above the keys.
    setupStoreButton.setBounds (86, 490, 56, 20);
    for (int i = 0; i < setupButtons.size(); ++i)
        setupButtons[i]->setBounds (150 + 66 * i, 490, 62, 20);

    keyboard.setBounds (24, 532, 1052, 154);

    // 29 white keys from C3 to C7 fill the width exactly.
    const auto keyWidth = (float) keyboard.getWidth() / (float) SplitKeyboard::numWhiteKeys;
    // 1052 / 29 is about 36.28 pixels a key. The width is set only when it differs, so a repeated
    // layout does not disturb the keyboard.
    if (! juce::approximatelyEqual (keyWidth, keyboard.getKeyWidth()))
        keyboard.setKeyWidth (keyWidth);
}

void QuorviToneEditor::setParameter (ParamIndex index, float plainValue)
{
    if (auto* parameter = processorRef.getParameterTree().getParameter (paramId (index)))
    {
        // The begin and end calls let the host record the change as one complete edit, and they
        // must come in pairs.
        parameter->beginChangeGesture();
        // The host works in 0 to 1, so the plain value is converted; values outside the range are
        // clipped on the way.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

std::unique_ptr<QuorviToneEditor::SliderAttachment> QuorviToneEditor::attach (ParamIndex index, juce::Slider& slider)
{
    auto attachment = std::make_unique<SliderAttachment> (processorRef.getParameterTree(), paramId (index), slider);

    // A double-click returns the control to its parameter's default; while
    // it is dragged, a bubble shows the value as the parameter writes it.
    if (auto* parameter = processorRef.getParameterTree().getParameter (paramId (index)))
        slider.setDoubleClickReturnValue (true, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()));
    slider.setPopupDisplayEnabled (true, false, this);

    return attachment;
}

float QuorviToneEditor::parameterValue (ParamIndex index) const
{
    return processorRef.getParameterValue (index);
}

// Reads the plain value with 0.5 as the border, so a switch held as 0 or 1 flips to the other.
void QuorviToneEditor::toggleParameter (ParamIndex index)
{
    setParameter (index, parameterValue (index) > 0.5f ? 0.0f : 1.0f);
}

void QuorviToneEditor::tapTempo()
{
    const auto now = millisecondClock();

    // After a long pause the old taps would stretch the average, so the series starts again with
    // this tap.
    if (! tapTimes.isEmpty() && now - tapTimes.getLast() > tapSeriesGapMs)
        tapTimes.clear();

    tapTimes.add (now);
    while (tapTimes.size() > tapsCounted)
        tapTimes.remove (0);

    if (tapTimes.size() < 2)
        return;

    // The average gap is the whole span over the number of gaps: five taps spanning 2000 ms give
    // 2000 / 4 = 500 ms, which is 120 beats a minute.
    const auto intervalMs = (tapTimes.getLast() - tapTimes.getFirst()) / (double) (tapTimes.size() - 1);

    // Two taps within the same millisecond carry no tempo.
    if (intervalMs <= 0.0)
        return;

    // Taps 200 ms apart would be 300 and are held at 240; taps 1800 ms apart would be 33 and are
    // raised to 40.
    const auto bpm = juce::jlimit (40, 240, juce::roundToInt (60000.0 / intervalMs));
    setParameter (ParamIndex::tempo, (float) bpm);
}

// Opens one custom editor in place of the selectors, or with a negative index closes them all and
// brings the selectors back. The tone editor gets no variation here, since its callers choose its
// part beforehand.
void QuorviToneEditor::showPanel (int index)
{
    openPanel = index;

    for (int i = 0; i < 4; ++i)
        customPanel (i)->setVisible (i == index);

    // An editor opens on what the band plays (stopped, on the variation
    // chosen), so the first edit is heard at once.
    const auto& d = processorRef.getDisplayState();
    const auto variation = juce::jlimit (0, 3, (int) d.variation.load());
    if (index == 0)
        drumPanel.showSection (playingDrumSection());
    else if (index == 1)
        bassPanel.showVariation (variation);
    else if (index == 2)
        chordPanel.showVariation (variation);

    // Runs after the section or variation is chosen, so the editor loads the right line; for -1
    // the pointer is null and nothing is refreshed.
    if (auto* shown = customPanel (index))
        shown->refresh();

    const auto selectorsShown = index < 0;
    for (auto* group : { &rhythmTabs, &bassTabs, &chordTabs, &toneTabs })
        for (auto* tab : *group)
            tab->setVisible (selectorsShown);
    for (auto* button : customButtons)
        button->setVisible (selectorsShown);
    for (auto* button : harmonyButtons)
        button->setVisible (selectorsShown);
    levelMatchButton.setVisible (selectorsShown);
}

// Gives the drum editor's section number: 0 to 3 for the variations, 4 and 5 for the two fills.
// Outside a running fill, so also during an intro, a break or an ending, it answers with the
// variation.
int QuorviToneEditor::playingDrumSection() const
{
    static constexpr int fillA = 4, fillB = 5;
    static constexpr int firstFillBVariation = 2;

    const auto& d = processorRef.getDisplayState();
    const auto variation = juce::jlimit (0, 3, (int) d.variation.load());
    if (! d.playing.load() || d.section.load() != Section::Fill)
        return variation;

    // A fill into the upper two variations is Fill B, where the rhythm has one.
    const auto& rhythm = StyleLibrary::rhythmAt ((int) parameterValue (ParamIndex::rhythm));
    // A negative nextVariation means none is due, so the fill is taken to lead back to the present
    // variation.
    const auto target = d.nextVariation.load() >= 0 ? d.nextVariation.load() : variation;
    // Heading for variation 2 or 3 gives fill B if the rhythm has at least one bar of it,
    // otherwise fill A; heading for 0 or 1 gives fill A.
    return target >= firstFillBVariation && rhythm.fillB.bars >= 1 ? fillB : fillA;
}

// Maps an index to an editor. Anything outside 0 to 3, such as the -1 of a closed panel, gives
// null, which callers must check unless their index is known to be valid.
CustomPanel* QuorviToneEditor::customPanel (int index)
{
    CustomPanel* const panels[] = { &drumPanel, &bassPanel, &chordPanel, &tonePanel };
    return index >= 0 && index < 4 ? panels[index] : nullptr;
}

} // namespace QVT
