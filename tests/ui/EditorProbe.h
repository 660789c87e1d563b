#pragma once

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

    QuorviToneProcessor& processor;
    std::vector<std::pair<Command, int>> posted;
};

/** Reaches the panel's controls the way a click or a key would, and runs the
    refresh tick by hand so that tests decide when time passes. */
struct EditorProbe
{
    explicit EditorProbe (QuorviToneEditor& e) : editor (e) {}

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            editor.timerCallback();
    }

    static void click (juce::Button& button)
    {
        ASSERT_TRUE (button.onClick != nullptr);
        button.onClick();
    }

    QuorviToneEditor& editor;

    PanelButton& speaker() { return editor.speakerButton; }
    PanelButton& tempoDown() { return editor.tempoDownButton; }
    PanelButton& tempoUp() { return editor.tempoUpButton; }
    PanelButton& tap() { return editor.tapButton; }
    Lcd& tempoLcd() { return editor.tempoLcd; }
    Lcd& chordLcd() { return editor.chordLcd; }
    Lcd& looperLcd() { return editor.looperLcd; }
    juce::OwnedArray<TabButton>& rhythmTabs() { return editor.rhythmTabs; }
    juce::OwnedArray<TabButton>& bassTabs() { return editor.bassTabs; }
    juce::OwnedArray<TabButton>& chordTabs() { return editor.chordTabs; }
    juce::OwnedArray<TabButton>& toneTabs() { return editor.toneTabs; }
    PanelButton& startStop() { return editor.startStopButton; }
    PanelButton& sync() { return editor.syncButton; }
    PanelButton& introEnding() { return editor.introEndingButton; }
    PanelButton& variation (int i) { return *editor.variationButtons[i]; }
    PanelButton& fill() { return editor.fillButton; }
    PanelButton& breakButton() { return editor.breakButton; }
    PanelButton& chordMode (int i) { return *editor.chordModeButtons[i]; }
    PanelButton& memory() { return editor.memoryButton; }
    PanelButton& autoFill() { return editor.autoFillButton; }
    PanelButton& splitSet() { return editor.splitSetButton; }
    PanelButton& loopRec() { return editor.loopRecButton; }
    PanelButton& loopPlay() { return editor.loopPlayButton; }
    PanelButton& loopClear() { return editor.loopClearButton; }
    PanelButton& loopArr() { return editor.loopArrButton; }
    PanelButton& loopBars (int i) { return *editor.loopBarsButtons[i]; }
    PanelButton& echo() { return editor.echoButton; }
    PanelButton& echoSync() { return editor.echoSyncButton; }
    juce::Slider& echoTimeKnob() { return editor.echoTimeKnob; }
    juce::Slider& echoRepeatsKnob() { return editor.echoRepeatsKnob; }
    SmallButton& custom (int i) { return *editor.customButtons[i]; }
    SmallButton& harmony (int i) { return *editor.harmonyButtons[i]; }
    juce::Component& panel (int i)
    {
        juce::Component* const panels[] = { &editor.drumPanel, &editor.bassPanel, &editor.chordPanel, &editor.tonePanel };
        return *panels[i];
    }
    DrumPanel& drumPanel() { return editor.drumPanel; }
    LinePanel& linePanel (int part) { return part == 0 ? editor.bassPanel : editor.chordPanel; }
    TonePanel& tonePanel() { return editor.tonePanel; }
    int openPanel() const { return editor.openPanel; }
    SplitKeyboard& keyboard() { return editor.keyboard; }
    juce::Array<double>& tapTimes() { return editor.tapTimes; }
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
