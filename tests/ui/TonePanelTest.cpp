/*
 * Checks that the tone editor's knobs, buttons and titles agree with the tones held in the store.
 * Each test starts with the tone panel open on the solo part, moves controls through the probes,
 * and compares what the panel shows with what the store returns. The first edit turns a part's
 * built-in tone into a custom one, and reset removes it again. Titles and lit buttons are read
 * after an editor tick, while stored values can be read at once.
 */
#include "CustomPanelProbes.h"

#include "sound/BuiltInTones.h"
#include "style/StyleLibrary.h"

#include <functional>

namespace QVT::Testing
{

namespace
{
    struct ToneEditor : public CustomPanelFixture
    {
        // 3 is the number of the tone panel, the same one the last test expects to see opened.
        ToneEditor() { open (3); }
    };

    TEST_F (ToneEditor, OpensOnTheSoloToneAndTurnsItCustomAtTheFirstMove)
    {
        // Tabs carry the store's part numbers: 0 is the bass, 1 the part edited in the chords
        // panel and 2 the solo.
        EXPECT_TRUE (tone.tab (2).isOn());
        EXPECT_FALSE (tone.tab (0).isOn());
        EXPECT_FALSE (tone.tab (1).isOn());
        EXPECT_EQ (tone.title(), "Toy Piano");
        EXPECT_FALSE (tone.reset().isOn());

        // A copy taken before the edit, so it still holds the original values for both comparisons
        // below.
        const auto builtIn = builtInToneAt (0);
        tone.move ("FILTER", "CUTOFF", 2000.0);
        probe->tick();
        EXPECT_EQ (tone.title(), "Toy Piano  (EDITED)");
        EXPECT_TRUE (tone.reset().isOn());

        // The whole tone became custom, with just the one field changed.
        auto expected = builtIn;
        expected.cutoff = 2000.0f;
        // Compares the complete tone, so an edit that loses or disturbs another field fails here.
        EXPECT_EQ (store().getTone (2), expected);

        click (tone.reset());
        probe->tick();
        EXPECT_FALSE (store().hasCustomTone (2));
        EXPECT_EQ (tone.title(), "Toy Piano");
        EXPECT_FALSE (tone.reset().isOn());
        // Reset must also bring the knob back; dropping the custom tone from the store alone would
        // leave it showing 2000.
        EXPECT_FLOAT_EQ ((float) tone.slider ("FILTER", "CUTOFF").getValue(), builtIn.cutoff);
    }

    // One knob move with the text it should show and the value it should store. The two can
    // disagree with the knob position, so each has its own expectation.
    struct ReadingCase
    {
        const char* group;
        const char* label;
        double moved;
        const char* reading;
        // Picks the field to check; whole-number fields are converted to float so that one
        // comparison serves them all.
        std::function<float (const ToneDef&)> stored;
        float expectedStored;
    };

    class ToneReadings : public ToneEditor, public ::testing::WithParamInterface<ReadingCase> {};

    TEST_P (ToneReadings, ShowTheValueAndStoreWhatTheSynthUses)
    {
        const auto& row = GetParam();
        SCOPED_TRACE (juce::String (row.group) + " " + row.label + " " + juce::String (row.moved));

        // No tick follows: both the reading and the store must be up to date as soon as the move
        // returns.
        tone.move (row.group, row.label, row.moved);
        EXPECT_EQ (tone.reading (row.group, row.label), juce::String (row.reading));
        EXPECT_FLOAT_EQ (row.stored (store().getTone (2)), row.expectedStored);
    }

    // Several rows pin a conversion. A level of 0.2 is 20 log10 (0.2) = -13.98, shown as -14.0 dB;
    // a rate of 2750 reads CLEAN and is stored as 0 rather than as a rate; a wave of 4.6 is
    // rounded to 5, the FM wave; and a cutoff of 999 is shown in full while 4000 becomes 4.0k.
    INSTANTIATE_TEST_SUITE_P (Controls, ToneReadings, ::testing::Values (
        ReadingCase { "OUTPUT", "RATE", 2750.0, "CLEAN", [] (const ToneDef& patch) { return patch.romRate; }, 0.0f },
        ReadingCase { "OUTPUT", "RATE", 12000.0, "12.0k", [] (const ToneDef& patch) { return patch.romRate; }, 12000.0f },
        ReadingCase { "OUTPUT", "LEVEL", 1.0, "0.0 dB", [] (const ToneDef& patch) { return patch.gain; }, 1.0f },
        ReadingCase { "OUTPUT", "LEVEL", 0.2, "-14.0 dB", [] (const ToneDef& patch) { return patch.gain; }, 0.2f },
        ReadingCase { "OUTPUT", "BITS", 16.0, "CLEAN", [] (const ToneDef& patch) { return (float) patch.bits; }, 16.0f },
        ReadingCase { "OUTPUT", "BITS", 8.0, "8 BIT", [] (const ToneDef& patch) { return (float) patch.bits; }, 8.0f },
        ReadingCase { "OUTPUT", "GLIDE", 0.08, "80 ms", [] (const ToneDef& patch) { return patch.glide; }, 0.08f },
        ReadingCase { "FILTER", "CUTOFF", 999.0, "999", [] (const ToneDef& patch) { return patch.cutoff; }, 999.0f },
        ReadingCase { "FILTER", "CUTOFF", 4000.0, "4.0k", [] (const ToneDef& patch) { return patch.cutoff; }, 4000.0f },
        ReadingCase { "FILTER", "ENV", 1.0, "+1.0 oct", [] (const ToneDef& patch) { return patch.filterEnv; }, 1.0f },
        ReadingCase { "FILTER", "DECAY", 1.5, "1.50 s", [] (const ToneDef& patch) { return patch.filterDecay; }, 1.5f },
        ReadingCase { "FILTER", "RESO", 0.35, "35%", [] (const ToneDef& patch) { return patch.resonance; }, 0.35f },
        ReadingCase { "OSC", "WAVE", 4.6, "FM", [] (const ToneDef& patch) { return (float) patch.wave; }, 5.0f },
        ReadingCase { "OSC", "OCTAVE", 1.0, "+1", [] (const ToneDef& patch) { return (float) patch.octave; }, 1.0f },
        ReadingCase { "OSC", "OCTAVE", -2.0, "-2", [] (const ToneDef& patch) { return (float) patch.octave; }, -2.0f },
        ReadingCase { "OSC", "DETUNE", 7.5, "7.5 c", [] (const ToneDef& patch) { return patch.detune; }, 7.5f },
        ReadingCase { "FM", "RATIO", 2.0, "x2.0", [] (const ToneDef& patch) { return patch.fmRatio; }, 2.0f },
        ReadingCase { "FM", "INDEX", 1.25, "1.25", [] (const ToneDef& patch) { return patch.fmIndex; }, 1.25f },
        ReadingCase { "VIBRATO", "RATE", 5.5, "5.5 Hz", [] (const ToneDef& patch) { return patch.vibRate; }, 5.5f },
        ReadingCase { "VIBRATO", "DEPTH", 0.25, "0.25 st", [] (const ToneDef& patch) { return patch.vibDepth; }, 0.25f },
        ReadingCase { "ENVELOPE", "A", 0.08, "80 ms", [] (const ToneDef& patch) { return patch.attack; }, 0.08f },
        ReadingCase { "ENVELOPE", "S", 0.4, "40%", [] (const ToneDef& patch) { return patch.sustain; }, 0.4f },
        ReadingCase { "ORGAN", "2 2/3'", 0.6, "60%", [] (const ToneDef& patch) { return patch.bar223; }, 0.6f }));

    // The drawbars do something only on the organ wave, and show only there.
    TEST_F (ToneEditor, DrawbarsShowOnlyForTheOrganWave)
    {
        // Wave 4 is the organ; 1 and 5 stand for the others, so the drawbars are seen hidden,
        // shown and hidden again. The envelope knob shows that only their group disappears.
        tone.move ("OSC", "WAVE", 1.0);
        EXPECT_FALSE (tone.slider ("ORGAN", "16'").isVisible());
        EXPECT_TRUE (tone.slider ("ENVELOPE", "A").isVisible());

        tone.move ("OSC", "WAVE", 4.0);
        EXPECT_TRUE (tone.slider ("ORGAN", "16'").isVisible());
        EXPECT_TRUE (tone.slider ("ORGAN", "2 2/3'").isVisible());

        tone.move ("OSC", "WAVE", 5.0);
        probe->tick();
        EXPECT_FALSE (tone.slider ("ORGAN", "8'").isVisible());
    }

    TEST_F (ToneEditor, SkewedKnobsPutTheirMidValueAtMidTravel)
    {
        // Each value is what the knob should give at half its travel. The margin is one per cent
        // of it, so 10 for a cutoff of 1000 and 0.0008 for an attack of 0.08.
        const std::tuple<const char*, const char*, double> skewed[] = {
            { "FILTER", "CUTOFF", 1000.0 }, { "OUTPUT", "RATE", 12000.0 }, { "OUTPUT", "LEVEL", 0.8 }, { "ENVELOPE", "A", 0.08 }
        };
        for (const auto& [group, label, mid] : skewed)
        {
            SCOPED_TRACE (label);
            EXPECT_NEAR (tone.slider (group, label).proportionOfLengthToValue (0.5), mid, mid * 0.01);
        }
    }

    TEST_F (ToneEditor, ChorusAndEnsembleExcludeEachOther)
    {
        click (tone.ensemble());
        probe->tick();
        // Stops the test if the ensemble never came on, since the chorus would then have nothing
        // to switch off.
        ASSERT_TRUE (tone.ensemble().isOn());

        click (tone.chorus());
        probe->tick();
        EXPECT_TRUE (tone.chorus().isOn());
        EXPECT_FALSE (tone.ensemble().isOn());
        EXPECT_TRUE (store().getTone (2).chorus);
        EXPECT_FALSE (store().getTone (2).ensemble);

        // Switching the chorus off must leave both off: the ensemble it displaced does not come
        // back.
        click (tone.chorus());
        probe->tick();
        EXPECT_FALSE (tone.chorus().isOn());
        EXPECT_FALSE (tone.ensemble().isOn());
    }

    TEST_F (ToneEditor, BassTabEditsTheBassPatternsToneAndLeavesTheSoloToneAlone)
    {
        static constexpr int pattern = 3;
        // Bass tones belong to patterns, so the pattern is chosen before the tab is opened and
        // decides which tone is shown and edited.
        setParam ("bassPattern", (float) pattern);
        click (tone.tab (0));
        probe->tick();

        EXPECT_TRUE (tone.tab (0).isOn());
        EXPECT_FALSE (tone.tab (2).isOn());
        EXPECT_EQ (tone.title(), juce::String (StyleLibrary::bassPatterns()[pattern].tone));

        tone.move ("OUTPUT", "LEVEL", 0.5);
        // The edit is filed under the pattern's number, and asking for part 0 finds it because
        // that pattern is still selected.
        EXPECT_EQ (store().content().bassTones.count (pattern), 1u);
        EXPECT_FLOAT_EQ (store().getTone (0).gain, 0.5f);
        // The solo part is checked twice, through the query and in the stored content, so an entry
        // left behind by mistake would show.
        EXPECT_FALSE (store().hasCustomTone (2));
        EXPECT_TRUE (store().content().soloTones.empty());
    }

    TEST_F (ToneEditor, ALineEditorsToneButtonOpensItOnThatPart)
    {
        // The fixture has already opened the tone panel, so the test must leave it first;
        // otherwise finding panel 3 open would prove nothing.
        probe->editor.showPanel (2);
        click (chords.tone());
        probe->tick();
        EXPECT_EQ (probe->openPanel(), 3);
        // The panel opens on the solo tab by default, so tab 1 shows that the button passed its
        // own part along.
        EXPECT_TRUE (tone.tab (1).isOn());
        // The plain built-in name, without the edited mark, shows that opening the panel this way
        // changes no tone.
        EXPECT_EQ (tone.title(), juce::String (store().getBuiltinTone (1).name));
    }
}

} // namespace QVT::Testing
