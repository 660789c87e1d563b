/*
 * Clicks the controls of the main panel and checks where each action ends up: in a parameter or in
 * the queue of engine commands. The two routes are kept apart, since a command button must queue
 * exactly one entry and a parameter button must queue none. Labels, lamps and knob ranges are read
 * after a tick, because the panel follows the parameters rather than the click. Several tests rely
 * on the fixture starting at a tempo of 112.
 */
#include "EditorProbe.h"
#include "PanelTestSupport.h"

#include "records/EngineCommand.h"
#include "style/StyleLibrary.h"
#include "ui/PanelTexts.h"

namespace QVT::Testing
{

namespace
{
    struct PanelControls : public EditorFixture {};

    // The parameter tells whether the band is playing when the tab is clicked.
    class RhythmTabs : public EditorFixture, public ::testing::WithParamInterface<bool> {};

    TEST_P (RhythmTabs, SetTheRhythmAndWhileStoppedItsTempo)
    {
        const auto playing = GetParam();
        SCOPED_TRACE (playing ? "playing" : "stopped");
        display().playing = playing;
        const auto& rhythm = StyleLibrary::rhythmAt (5);
        // If this rhythm's own tempo were 112, the playing and stopped cases would expect the same
        // number and could not be told apart.
        ASSERT_NE (rhythm.tempo, 112);

        probe->click (*probe->rhythmTabs()[5]);

        EXPECT_EQ (param ("rhythm"), 5.0f);
        // While playing, the tempo stays at 112 and only the rhythm changes; while stopped, the
        // rhythm brings its own tempo.
        EXPECT_EQ (param ("tempo"), playing ? 112.0f : (float) rhythm.tempo);
    }

    INSTANTIATE_TEST_SUITE_P (Transport, RhythmTabs, ::testing::Bool());

    TEST_F (PanelControls, OtherTabGroupsSetOnlyTheirOwnParameter)
    {
        probe->click (*probe->bassTabs()[6]);
        probe->click (*probe->chordTabs()[3]);
        probe->click (*probe->toneTabs()[15]);
        EXPECT_EQ (param ("bassPattern"), 6.0f);
        EXPECT_EQ (param ("chordPattern"), 3.0f);
        EXPECT_EQ (param ("soloTone"), 15.0f);
        // Unlike a rhythm tab clicked while stopped, these three groups leave the tempo alone.
        EXPECT_EQ (param ("tempo"), 112.0f);

        // Tabs follow the parameters, whoever set them.
        setParam ("rhythm", 3.0f);
        probe->tick();
        // Checks the whole group, so a tab left lit from before fails as well as a missing one.
        for (int i = 0; i < probe->rhythmTabs().size(); ++i)
            EXPECT_EQ (probe->rhythmTabs()[i]->getToggleState(), i == 3) << i;
        EXPECT_TRUE (probe->bassTabs()[6]->getToggleState());
        EXPECT_TRUE (probe->bassTabs()[6]->isTopRow() == false && probe->bassTabs()[3]->isTopRow());
    }

    TEST_F (PanelControls, TempoStepsStopAtTheEndsOfTheRange)
    {
        // One click moves the tempo by 1. The later clicks start exactly on 40 and 240 and must
        // change nothing.
        probe->click (probe->tempoUp());
        EXPECT_EQ (param ("tempo"), 113.0f);

        setParam ("tempo", 40.0f);
        probe->click (probe->tempoDown());
        EXPECT_EQ (param ("tempo"), 40.0f);

        setParam ("tempo", 240.0f);
        probe->click (probe->tempoUp());
        EXPECT_EQ (param ("tempo"), 240.0f);
    }

    struct TapCase
    {
        const char* name;
        // Times count from the start of the case, not from the tap before: { 0, 500, 1000 } means
        // two gaps of 500 ms.
        std::vector<double> tapsMs;
        float expectedTempo;
    };

    class TapTempo : public EditorFixture, public ::testing::WithParamInterface<TapCase> {};

    TEST_P (TapTempo, AveragesTheRecentSeries)
    {
        const auto& c = GetParam();
        SCOPED_TRACE (c.name);
        const auto start = nowMs;
        for (const auto tap : c.tapsMs)
        {
            // The clock is moved before the click, so the tap is timed at the simulated moment and
            // the test needs no real waiting.
            nowMs = start + tap;
            probe->click (probe->tap());
        }
        EXPECT_EQ (param ("tempo"), c.expectedTempo);
    }

    // The tempo is 60000 divided by the average gap in ms. In { 0, 400, 2500 } the gap of 2100
    // starts a new series, so the 150 from the 400 ms gap stays; a tap at 3100 then adds a gap of
    // 600 and gives 100. With six taps the first is dropped, leaving four gaps of 500 for 120,
    // where all six would give 100. A gap of exactly 2000 gives 30, held at 40; a restarted series
    // would have left 112. A zero gap has no tempo and also leaves 112.
    INSTANTIATE_TEST_SUITE_P (Taps, TapTempo, ::testing::Values (
        TapCase { "one tap sets nothing", { 0 }, 112.0f },
        TapCase { "half a second apart", { 0, 500 }, 120.0f },
        TapCase { "steady series", { 0, 500, 1000, 1500 }, 120.0f },
        TapCase { "a pause over 2 s starts again and one tap changes nothing", { 0, 400, 2500 }, 150.0f },
        TapCase { "the new series counts alone", { 0, 400, 2500, 3100 }, 100.0f },
        TapCase { "only the last five taps count", { 0, 1000, 1500, 2000, 2500, 3000 }, 120.0f },
        TapCase { "exactly 2 s is still the same series", { 0, 2000 }, 40.0f },
        TapCase { "too fast is held at 240", { 0, 100 }, 240.0f },
        TapCase { "too slow is held at 40", { 0, 1900 }, 40.0f },
        TapCase { "two taps in one instant carry no tempo", { 0, 0 }, 112.0f }));

    TEST_F (PanelControls, AutoFillCyclesThroughItsLengths)
    {
        // The label is read at the top of the loop, so the panel must have been refreshed once
        // before the first pass.
        probe->tick();
        // There are four settings and five entries; the last one shows that the cycle wraps round
        // to OFF.
        const char* const expected[] = { "OFF", "4 BARS", "8 BARS", "16 BARS", "OFF" };
        for (int i = 0; i < 5; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (probe->autoFill().getSubLabel(), juce::String (expected[i]));
            // The lamp is dark at passes 0 and 4, the two OFF entries, and lit for the three
            // lengths.
            EXPECT_EQ (probe->autoFill().isLedOn(), i % 4 != 0);
            probe->click (probe->autoFill());
            probe->tick();
        }
    }

    struct ButtonCommandCase
    {
        const char* name;
        // The button is looked up through a function because the table is built before any editor
        // exists. The fixture passes in its own probe when the case runs.
        std::function<juce::Button& (EditorProbe&)> button;
        Command code;
        int arg;
    };

    class ButtonCommands : public EditorFixture, public ::testing::WithParamInterface<ButtonCommandCase> {};

    TEST_P (ButtonCommands, ClickQueuesItsCommand)
    {
        const auto& c = GetParam();
        SCOPED_TRACE (c.name);
        probe->click (c.button (*probe));
        // The complete queue is compared, so an extra or repeated command fails too.
        EXPECT_EQ (drainCommands(), (std::vector<std::pair<Command, int>> { { c.code, c.arg } }));
    }

    // Variations are counted from 0, so "var 4" carries 3. The lambdas state their return type
    // because a deduced one would drop the reference and try to copy the button.
    INSTANTIATE_TEST_SUITE_P (Transport, ButtonCommands, ::testing::Values (
        ButtonCommandCase { "start", [] (EditorProbe& p) -> juce::Button& { return p.startStop(); }, Command::StartStop, 0 },
        ButtonCommandCase { "sync", [] (EditorProbe& p) -> juce::Button& { return p.sync(); }, Command::SyncStart, 0 },
        ButtonCommandCase { "intro", [] (EditorProbe& p) -> juce::Button& { return p.introEnding(); }, Command::IntroEnding, 0 },
        ButtonCommandCase { "var 1", [] (EditorProbe& p) -> juce::Button& { return p.variation (0); }, Command::Variation, 0 },
        ButtonCommandCase { "var 4", [] (EditorProbe& p) -> juce::Button& { return p.variation (3); }, Command::Variation, 3 },
        ButtonCommandCase { "fill", [] (EditorProbe& p) -> juce::Button& { return p.fill(); }, Command::Fill, 0 },
        ButtonCommandCase { "break", [] (EditorProbe& p) -> juce::Button& { return p.breakButton(); }, Command::Break, 0 },
        ButtonCommandCase { "rec", [] (EditorProbe& p) -> juce::Button& { return p.loopRec(); }, Command::LooperRec, 0 },
        ButtonCommandCase { "play", [] (EditorProbe& p) -> juce::Button& { return p.loopPlay(); }, Command::LooperPlay, 0 },
        ButtonCommandCase { "clear", [] (EditorProbe& p) -> juce::Button& { return p.loopClear(); }, Command::LooperClear, 0 }));

    struct ButtonParameterCase
    {
        const char* name;
        std::function<juce::Button& (EditorProbe&)> button;
        const char* parameter;
        // Set before the click so that the click has something to change, whatever the parameter's
        // default is.
        float before;
        float after;
    };

    class ButtonParameters : public EditorFixture, public ::testing::WithParamInterface<ButtonParameterCase> {};

    TEST_P (ButtonParameters, ClickSetsItsParameter)
    {
        const auto& c = GetParam();
        SCOPED_TRACE (c.name);
        setParam (c.parameter, c.before);
        probe->click (c.button (*probe));
        EXPECT_EQ (param (c.parameter), c.after);
        // These settings reach the engine as parameters, so a queued command here would be a
        // second route for the same change.
        EXPECT_TRUE (drainCommands().empty());
    }

    // Some buttons flip a switch, as from 1 to 0, while others choose their own index: the 64 bars
    // button moves loopLength from 1 to 3. Level match is listed both ways to show that it
    // toggles.
    INSTANTIATE_TEST_SUITE_P (Options, ButtonParameters, ::testing::Values (
        ButtonParameterCase { "speaker off", [] (EditorProbe& p) -> juce::Button& { return p.speaker(); }, "speaker", 1.0f, 0.0f },
        ButtonParameterCase { "memory on", [] (EditorProbe& p) -> juce::Button& { return p.memory(); }, "memory", 0.0f, 1.0f },
        ButtonParameterCase { "records variations off", [] (EditorProbe& p) -> juce::Button& { return p.loopArr(); }, "loopArr", 1.0f, 0.0f },
        ButtonParameterCase { "echo on", [] (EditorProbe& p) -> juce::Button& { return p.echo(); }, "echo", 0.0f, 1.0f },
        ButtonParameterCase { "echo sync off", [] (EditorProbe& p) -> juce::Button& { return p.echoSync(); }, "echoSync", 1.0f, 0.0f },
        ButtonParameterCase { "easy", [] (EditorProbe& p) -> juce::Button& { return p.chordMode (1); }, "chordMode", 2.0f, 1.0f },
        ButtonParameterCase { "chord mode off", [] (EditorProbe& p) -> juce::Button& { return p.chordMode (0); }, "chordMode", 2.0f, 0.0f },
        ButtonParameterCase { "64 bars", [] (EditorProbe& p) -> juce::Button& { return p.loopBars (3); }, "loopLength", 1.0f, 3.0f },
        ButtonParameterCase { "3 notes", [] (EditorProbe& p) -> juce::Button& { return p.harmony (2); }, "harmony", 0.0f, 2.0f },
        ButtonParameterCase { "level match on", [] (EditorProbe& p) -> juce::Button& { return p.levelMatch(); }, "levelMatch", 0.0f, 1.0f },
        ButtonParameterCase { "level match off", [] (EditorProbe& p) -> juce::Button& { return p.levelMatch(); }, "levelMatch", 1.0f, 0.0f }));

    TEST_F (PanelControls, TimeKnobDrivesTheDivisionSyncedAndTheTimeUnsynced)
    {
        auto& counter = RepaintCounter::attachTo (*editor);
        probe->tick();
        // The first tick may repaint the whole panel more than once, so only a lower limit is set
        // here. The exact counts below follow a reset.
        EXPECT_GE (counter.whole, 1);
        EXPECT_EQ (probe->echoTimeKnob().getMaximum(), 6.0);

        probe->echoTimeKnob().setValue (5.0, juce::sendNotificationSync);
        // While synced the knob writes the division and leaves the time at 375.
        EXPECT_EQ (param ("echoDiv"), 5.0f);
        EXPECT_EQ (param ("echoTime"), 375.0f);

        probe->click (probe->echoSync());
        // Forgets the repaints of the click, so the count of one belongs to the tick that changes
        // the knob's range.
        counter.reset();
        probe->tick();
        EXPECT_EQ (counter.whole, 1);
        EXPECT_EQ (probe->echoTimeKnob().getMaximum(), 1000.0);
        // After the switch the knob shows the time that was kept while synced, not the division it
        // stood on.
        EXPECT_EQ (probe->echoTimeKnob().getValue(), 375.0);

        probe->echoTimeKnob().setValue (500.0, juce::sendNotificationSync);
        EXPECT_EQ (param ("echoTime"), 500.0f);
        EXPECT_EQ (param ("echoDiv"), 5.0f);

        // Knob readings repaint only their strip.
        counter.reset();
        probe->echoRepeatsKnob().setValue (0.5, juce::sendNotificationSync);
        EXPECT_EQ (counter.whole, 0);
        // The strip spans x 620 to 1090 and y 392 to 482. It must be among the repainted areas
        // while the count of whole repaints stays at zero.
        EXPECT_TRUE (counter.areas.contains (juce::Rectangle<int> (620, 392, 470, 90)));
    }

    TEST (KnobReadings, NameTheDivisionOrTheTimeAndScaleRepeatsToFull)
    {
        EXPECT_EQ (PanelTexts::echoTimeText (true, 3.0f, 375.0f), "1/8 DOT");
        EXPECT_EQ (PanelTexts::echoTimeText (true, 1.0f, 375.0f), "1/8 TRI");
        // Division 9 lies beyond the knob's top of 6 and still gives a name.
        EXPECT_EQ (PanelTexts::echoTimeText (true, 9.0f, 375.0f), "1/2");
        EXPECT_EQ (PanelTexts::echoTimeText (false, 3.0f, 374.6f), "375 ms");
        EXPECT_EQ (PanelTexts::percentText (0.9f, 0.9f), "100%");
        // The second argument is the value that counts as full: 0.35 / 0.9 is 0.389, shown as 39%.
        // Without it, full is 1.
        EXPECT_EQ (PanelTexts::percentText (0.35f, 0.9f), "39%");
        EXPECT_EQ (PanelTexts::percentText (0.3f), "30%");
    }

    TEST_F (PanelControls, CustomEditorsOpenInPlaceOfTheSelectors)
    {
        probe->click (probe->custom (1));
        EXPECT_EQ (probe->openPanel(), 1);
        EXPECT_TRUE (probe->panel (1).isVisible());
        EXPECT_FALSE (probe->panel (0).isVisible());
        EXPECT_FALSE (probe->rhythmTabs()[0]->isVisible());
        EXPECT_FALSE (probe->toneTabs()[15]->isVisible());
        EXPECT_FALSE (probe->custom (0).isVisible());
        EXPECT_FALSE (probe->harmony (1).isVisible());

        // The tone panel's callback is called while panel 1 is open and closes that one. An open
        // panel of -1 means the selectors are showing again.
        probe->tonePanel().onClose();
        EXPECT_EQ (probe->openPanel(), -1);
        EXPECT_FALSE (probe->panel (1).isVisible());
        EXPECT_TRUE (probe->rhythmTabs()[0]->isVisible());
        EXPECT_TRUE (probe->harmony (1).isVisible());

        probe->click (probe->custom (3));
        EXPECT_EQ (probe->openPanel(), 3);
        EXPECT_EQ (probe->tonePanel().getPart(), 2);

        // The tone panel stays open and only its part changes, from 2 to 1.
        probe->linePanel (1).onEditTone();
        EXPECT_EQ (probe->openPanel(), 3);
        EXPECT_EQ (probe->tonePanel().getPart(), 1);
    }

    TEST_F (PanelControls, SplitSetLearnsTheNextPlayedKey)
    {
        probe->click (probe->splitSet());
        // The second click cancels the first, so learning is off again and the click below arms it
        // afresh.
        probe->click (probe->splitSet());
        EXPECT_FALSE (processor.isSplitLearnArmed());

        probe->click (probe->splitSet());
        probe->tick();
        EXPECT_TRUE (probe->splitSet().isLedBlinking());
        EXPECT_EQ (probe->splitSet().getLedColour(), 0xffffb73bu);

        playNote (67);
        probe->tick();
        // The learned key must reach both the parameter and the keyboard display, and learning
        // ends after that one key.
        EXPECT_EQ (param ("split"), 67.0f);
        EXPECT_EQ (probe->keyboard().getSplitNote(), 67);
        EXPECT_FALSE (probe->splitSet().isLedOn());
    }
}

} // namespace QVT::Testing
