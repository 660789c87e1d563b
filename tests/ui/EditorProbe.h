#pragma once

#include "PanelTestSupport.h"

#include "processor/QuorviToneProcessor.h"
#include "ui/QuorviToneEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace QVT
{

/** The instrument as the panel sees it, passing everything on and keeping a
    list of the commands the panel posts, so a test can tell which button
    asked for what. */
struct RecordingFace : PanelFace
{
    explicit RecordingFace (QuorviToneProcessor& p) : processor (p) {}

    juce::AudioProcessor& getAudioProcessor() noexcept override { return processor; }
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept override { return processor.getParameterTree(); }
    float getParameterValue (ParamIndex index) const noexcept override { return processor.getParameterValue (index); }
    ParamSnapshot getParamSnapshot() const noexcept override { return processor.getParamSnapshot(); }
    void postCommand (Command code, int32_t arg) override
    {
        posted.emplace_back (code, arg);
        processor.postCommand (code, arg);
    }
    const DisplayState& getDisplayState() const noexcept override { return processor.getDisplayState(); }
    OverrideStore& getOverrideStore() noexcept override { return processor.getOverrideStore(); }
    juce::MidiKeyboardState& getKeyboardState() noexcept override { return processor.getKeyboardState(); }
    void toggleSplitLearn() noexcept override { processor.toggleSplitLearn(); }
    bool isSplitLearnArmed() const noexcept override { return processor.isSplitLearnArmed(); }
    int takeLearnedSplitNote() noexcept override { return processor.takeLearnedSplitNote(); }
    bool canLearnMidi (const juce::String& id) const override { return processor.canLearnMidi (id); }
    void learnMidi (const juce::String& id) override { learning.add ("learn " + id); processor.learnMidi (id); }
    void stopMidiLearn() override { learning.add ("stop"); processor.stopMidiLearn(); }
    juce::String getMidiLearnControl() const override { return processor.getMidiLearnControl(); }
    void forgetMidi (const juce::String& id) override { learning.add ("forget " + id); processor.forgetMidi (id); }
    std::optional<MidiSource> getMidiBinding (const juce::String& id) const override { return processor.getMidiBinding (id); }
    Chord readChord (std::span<const int> notes, int mode) const noexcept override { return processor.readChord (notes, mode); }
    void storeSetup (int slot) override { setups.add ("store " + juce::String (slot)); processor.storeSetup (slot); }
    void recallSetup (int slot) override { setups.add ("recall " + juce::String (slot)); processor.recallSetup (slot); }
    bool hasSetup (int slot) const noexcept override { return processor.hasSetup (slot); }
    int getSetupInForce() const noexcept override { return processor.getSetupInForce(); }
    int getSetupWaiting() const noexcept override { return processor.getSetupWaiting(); }
    std::optional<std::string> openChart (const std::string& text) override { return processor.openChart (text); }
    void closeChart() override { processor.closeChart(); }
    bool hasChart() const override { return processor.hasChart(); }
    std::optional<std::string> getLoopAsChart() override { return processor.getLoopAsChart(); }
    std::optional<std::string> loadChartIntoLooper (const std::string& text) override { return processor.loadChartIntoLooper (text); }

    QuorviToneProcessor& processor;
    std::vector<std::pair<Command, int>> posted;
    juce::StringArray learning; // what the panel asked of MIDI learn, in order
    juce::StringArray setups;   // what the panel asked of the set-ups, in order
};

/** Reaches the panel's controls by their component IDs, the way a click or
    a key would, and runs the refresh tick by hand so that tests decide when
    time passes. */
struct EditorProbe
{
    explicit EditorProbe (QuorviToneEditor& e) : editor (e) {}

    void tick (int times = 1)
    {
        juce::Timer& refresh = editor;
        for (int i = 0; i < times; ++i)
            refresh.timerCallback();
    }

    static void click (juce::Button& button)
    {
        ASSERT_TRUE (button.onClick != nullptr);
        button.onClick();
    }

    QuorviToneEditor& editor;

    template <typename Control>
    Control& control (const juce::String& id) { return Testing::childWithId<Control> (editor, id); }

    template <typename Control>
    Control& control (const juce::String& prefix, int index) { return control<Control> (prefix + juce::String (index)); }

    /** A group of selector keys, in order; a group without any fails the test. */
    juce::Array<TabButton*> tabs (const juce::String& prefix)
    {
        juce::Array<TabButton*> group;
        for (auto* tab : Testing::childrenWithIds<TabButton> (editor, prefix))
            group.add (tab);
        EXPECT_FALSE (group.isEmpty()) << "no " << prefix << "0";
        return group;
    }

    PanelButton& speaker() { return control<PanelButton> ("speaker"); }
    PanelButton& tempoDown() { return control<PanelButton> ("tempoDown"); }
    PanelButton& tempoUp() { return control<PanelButton> ("tempoUp"); }
    PanelButton& tap() { return control<PanelButton> ("tap"); }
    Lcd& tempoLcd() { return control<Lcd> ("tempoLcd"); }
    Lcd& chordLcd() { return control<Lcd> ("chordLcd"); }
    Lcd& looperLcd() { return control<Lcd> ("looperLcd"); }
    juce::Array<TabButton*> rhythmTabs() { return tabs ("rhythmTab"); }
    juce::Array<TabButton*> bassTabs() { return tabs ("bassTab"); }
    juce::Array<TabButton*> chordTabs() { return tabs ("chordTab"); }
    juce::Array<TabButton*> toneTabs() { return tabs ("toneTab"); }
    PanelButton& startStop() { return control<PanelButton> ("startStop"); }
    PanelButton& sync() { return control<PanelButton> ("sync"); }
    PanelButton& introEnding() { return control<PanelButton> ("introEnding"); }
    PanelButton& variation (int i) { return control<PanelButton> ("variation", i); }
    PanelButton& fill() { return control<PanelButton> ("fill"); }
    PanelButton& breakButton() { return control<PanelButton> ("break"); }
    PanelButton& chordMode (int i) { return control<PanelButton> ("chordMode", i); }
    PanelButton& memory() { return control<PanelButton> ("memory"); }
    PanelButton& autoFill() { return control<PanelButton> ("autoFill"); }
    PanelButton& splitSet() { return control<PanelButton> ("splitSet"); }
    PanelButton& loopRec() { return control<PanelButton> ("loopRec"); }
    PanelButton& loopPlay() { return control<PanelButton> ("loopPlay"); }
    PanelButton& loopClear() { return control<PanelButton> ("loopClear"); }
    PanelButton& loopArr() { return control<PanelButton> ("loopArr"); }
    PanelButton& loopBars (int i) { return control<PanelButton> ("loopBars", i); }
    PanelButton& echo() { return control<PanelButton> ("echo"); }
    PanelButton& echoSync() { return control<PanelButton> ("echoSync"); }
    juce::Slider& echoTimeKnob() { return control<juce::Slider> ("echoTime"); }
    juce::Slider& echoRepeatsKnob() { return control<juce::Slider> ("echoRepeats"); }
    SmallButton& custom (int i) { return control<SmallButton> ("custom", i); }
    SmallButton& harmony (int i) { return control<SmallButton> ("harmony", i); }
    SmallButton& levelMatch() { return control<SmallButton> ("levelMatch"); }
    /** Custom editor 0 drums, 1 bass, 2 chords, 3 tone. */
    juce::Component& panel (int i)
    {
        const char* const ids[] = { "drumPanel", "bassPanel", "chordPanel", "tonePanel" };
        return control<CustomPanel> (ids[i]);
    }
    DrumPanel& drumPanel() { return control<DrumPanel> ("drumPanel"); }
    LinePanel& linePanel (int part) { return control<LinePanel> (part == LinePanel::bassPart ? "bassPanel" : "chordPanel"); }
    TonePanel& tonePanel() { return control<TonePanel> ("tonePanel"); }
    /** The custom editor on show, -1 for none; two at once fail the test. */
    int openPanel()
    {
        int shown = -1;
        for (int i = 0; i < 4; ++i)
        {
            if (panel (i).isVisible())
            {
                EXPECT_EQ (shown, -1) << "editors " << shown << " and " << i << " shown together";
                shown = i;
            }
        }
        return shown;
    }
    SplitKeyboard& keyboard() { return control<SplitKeyboard> ("keyboard"); }
};

namespace Testing
{
    /** A processor with its panel open, a clock the test turns by hand, and
        write access to what the audio thread would publish. */
    struct EditorFixture : public ::testing::Test
    {
        EditorFixture()
        {
            processor.setRateAndBufferSizeDetails (48000.0, 512);
            processor.prepareToPlay (48000.0, 512);
            editor = std::make_unique<QuorviToneEditor> (face);
            editor->setMillisecondClock ([this] { return nowMs; });
            editor->setVisible (true);
            probe = std::make_unique<EditorProbe> (*editor);
        }

        ~EditorFixture() override { editor.reset(); }

        DisplayState& display() { return const_cast<DisplayState&> (processor.getDisplayState()); }

        float param (const char* id) const { return processor.parameters.getRawParameterValue (id)->load(); }

        void setParam (const char* id, float plainValue)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        /** Runs one audio block with a note-on at its start, as a MIDI keyboard would play it. */
        void playNote (int note);

        /** Runs one audio block with this message at its start, then lets
            the message thread take what MIDI control set or learned. */
        void playMessage (const juce::MidiMessage& message);

        /** The commands the panel has posted since the last call, in order, as {code, arg} pairs. */
        std::vector<std::pair<Command, int>> drainCommands() { return std::exchange (face.posted, {}); }

        double nowMs = 100000.0;
        QuorviToneProcessor processor;
        RecordingFace face { processor };
        std::unique_ptr<QuorviToneEditor> editor;
        std::unique_ptr<EditorProbe> probe;
    };
}

} // namespace QVT
