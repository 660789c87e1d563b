/*
 * Checks the built-in tone table against facts written out by hand: the order of the names, exact
 * field values of chosen tones, and which tones use chorus, ensemble or an octave shift. The tests
 * read the table that builtInTones() returns, then hold findToneByName() to exact text and
 * builtInToneAt() to clamping at both ends. Table indexes tie the tests together, so moving a tone
 * means changing the name list, the spot-check rows and the lookup rows in step. The last test
 * counts heap allocations and needs the table built before counting starts.
 */
#include "sound/BuiltInTones.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QVT
{
namespace
{
    // The order is what the solo tone selector and saved sessions rely on.
    const std::vector<std::string> expectedNames {
        "Toy Piano", "E.Piano", "Reed Organ", "Clarinet", "Brassy", "Harmonica", "Square Lead",
        "Saw Lead", "Vibes", "Music Box", "Accordion", "Sax", "String Machine", "Whistle",
        "Sync Lead", "Space",
        "Rubber Bass", "Pick Bass", "Synth Bass", "Organ Bass", "Cheap Piano", "Organ Comp",
        "Strum Guitar", "Pad Strings", "Brass Stabs", "Funk Clav", "Disco Strings", "Arp Bell",
        "Accordion Comp"
    };

    TEST (BuiltInTones, TheTableHoldsEveryToneInOrder)
    {
        const auto& tones = builtInTones();
        // Fatal on purpose: the loop indexes both lists by the same i, so a table longer than the
        // name list would read past its end.
        ASSERT_EQ (tones.size(), expectedNames.size());

        for (size_t i = 0; i < tones.size(); ++i)
            EXPECT_EQ (tones[i].name, expectedNames[i]) << "index " << i;

        // Pins the border between solo and accompaniment tones. Space is entry 15 and Rubber Bass
        // entry 16, so numSoloTones has to be 16; a solo tone added without raising the constant
        // fails here.
        EXPECT_EQ (tones[static_cast<size_t> (numSoloTones) - 1].name, "Space");
        EXPECT_EQ (tones[static_cast<size_t> (numSoloTones)].name, "Rubber Bass");
    }

    //==========================================================================
    // Exact values of a few whole tones, one of each oscillator model. Every
    // field is compared, so a default that was overwritten by mistake shows.

    void expectSameTone (const ToneDef& actual, const ToneDef& expected)
    {
        // Pairs a printable name with a pointer to member, so one loop can compare the float
        // fields and still say which one differs. A new float field in ToneDef belongs here too,
        // or its failure is reported without a name.
        static const std::pair<const char*, float ToneDef::*> floatFields[] {
            { "pulseWidth", &ToneDef::pulseWidth }, { "detune", &ToneDef::detune },
            { "bar16", &ToneDef::bar16 }, { "bar8", &ToneDef::bar8 }, { "bar4", &ToneDef::bar4 },
            { "bar223", &ToneDef::bar223 }, { "fmRatio", &ToneDef::fmRatio },
            { "fmIndex", &ToneDef::fmIndex }, { "fmDecay", &ToneDef::fmDecay },
            { "noise", &ToneDef::noise }, { "attack", &ToneDef::attack }, { "decay", &ToneDef::decay },
            { "sustain", &ToneDef::sustain }, { "release", &ToneDef::release },
            { "cutoff", &ToneDef::cutoff }, { "keyTrack", &ToneDef::keyTrack },
            { "filterEnv", &ToneDef::filterEnv }, { "filterDecay", &ToneDef::filterDecay },
            { "resonance", &ToneDef::resonance }, { "vibRate", &ToneDef::vibRate },
            { "vibDepth", &ToneDef::vibDepth }, { "vibDelay", &ToneDef::vibDelay },
            { "romRate", &ToneDef::romRate }, { "gain", &ToneDef::gain }, { "glide", &ToneDef::glide },
            { "octaveUp", &ToneDef::octaveUp },
        };

        // Non-fatal checks let one run list every field that is wrong in a tone, not just the
        // first.
        EXPECT_EQ (actual.name, expected.name);
        EXPECT_EQ (actual.wave, expected.wave) << "wave";
        EXPECT_EQ (actual.bits, expected.bits) << "bits";
        EXPECT_EQ (actual.octave, expected.octave) << "octave";
        EXPECT_EQ (actual.chorus, expected.chorus) << "chorus";
        EXPECT_EQ (actual.ensemble, expected.ensemble) << "ensemble";

        // Floats are compared exactly, without a tolerance, because the expected values are stored
        // constants and not results of a calculation. A literal here must therefore round to the
        // same float as the one in the table.
        for (const auto& [fieldName, field] : floatFields)
            EXPECT_EQ (actual.*field, expected.*field) << fieldName;

        EXPECT_TRUE (actual == expected) << "a field the list above misses differs";
    }

    TEST (BuiltInTones, SpotCheckedTonesMatchTheirPatchesExactly)
    {
        // Each row joins a table index with the tone expected there. The tones start from a
        // default ToneDef and set only what the patch states, so a changed default in ToneDef
        // shows up through the fields left alone.
        std::vector<std::pair<int, ToneDef>> rows;

        {
            ToneDef t;
            t.name = "Toy Piano";
            t.wave = ToneDef::fm;
            t.fmRatio = 4.0f; t.fmIndex = 2.2f; t.fmDecay = 0.12f;
            t.attack = 0.002f; t.decay = 0.7f; t.sustain = 0.0f; t.release = 0.3f;
            t.cutoff = 9000.0f; t.romRate = 22050.0f; t.bits = 10; t.gain = 1.4f;
            rows.emplace_back (0, t);
        }
        {
            ToneDef t;
            t.name = "Reed Organ";
            t.wave = ToneDef::organ;
            t.bar16 = 0.6f; t.bar4 = 0.5f; t.bar223 = 0.3f;
            t.attack = 0.02f; t.sustain = 1.0f; t.release = 0.08f; t.cutoff = 5000.0f;
            t.vibRate = 6.2f; t.vibDepth = 0.06f; t.vibDelay = 0.0f;
            t.romRate = 20000.0f; t.bits = 10; t.gain = 1.15f;
            rows.emplace_back (2, t);
        }
        {
            ToneDef t;
            t.name = "Harmonica";
            t.wave = ToneDef::pulse;
            t.pulseWidth = 0.25f; t.detune = 6.0f; t.noise = 0.05f;
            t.attack = 0.03f; t.sustain = 0.85f; t.release = 0.1f; t.cutoff = 2600.0f;
            t.vibRate = 5.0f; t.vibDepth = 0.25f; t.vibDelay = 0.25f;
            t.romRate = 16000.0f; t.bits = 8; t.gain = 0.88f;
            rows.emplace_back (5, t);
        }
        {
            ToneDef t;  // leaves gain at its default
            t.name = "Saw Lead";
            t.wave = ToneDef::saw;
            t.sustain = 0.9f; t.release = 0.08f; t.cutoff = 3500.0f; t.resonance = 0.35f;
            t.vibDepth = 0.12f; t.vibDelay = 0.35f;
            rows.emplace_back (7, t);
        }
        {
            ToneDef t;
            t.name = "Music Box";
            t.wave = ToneDef::fm;
            t.fmRatio = 5.4f; t.fmIndex = 1.5f; t.fmDecay = 0.08f;
            t.attack = 0.001f; t.decay = 0.9f; t.sustain = 0.0f; t.release = 0.5f;
            t.cutoff = 10000.0f; t.romRate = 22050.0f; t.bits = 9; t.octave = 1; t.gain = 1.3f;
            rows.emplace_back (9, t);
        }
        {
            // The one row with ensemble and octaveUp set; the exact octaveUp level of 0.75 is
            // checked here, while the routing test further down asks only whether it is above
            // zero.
            ToneDef t;
            t.name = "String Machine";
            t.wave = ToneDef::saw;
            t.attack = 0.18f; t.decay = 0.5f; t.sustain = 1.0f; t.release = 1.1f;
            t.cutoff = 2300.0f; t.keyTrack = 0.45f; t.resonance = 0.05f; t.gain = 0.75f;
            t.ensemble = true; t.octaveUp = 0.75f;
            rows.emplace_back (12, t);
        }
        {
            ToneDef t;
            t.name = "Whistle";
            t.wave = ToneDef::sine;
            t.noise = 0.04f; t.attack = 0.05f; t.sustain = 1.0f; t.release = 0.1f; t.cutoff = 8000.0f;
            t.vibDepth = 0.2f; t.vibDelay = 0.2f; t.octave = 1; t.gain = 0.72f;
            rows.emplace_back (13, t);
        }
        {
            ToneDef t;
            t.name = "Space";
            t.wave = ToneDef::triangle;
            t.detune = 7.0f; t.attack = 0.1f; t.sustain = 1.0f; t.release = 0.5f; t.cutoff = 6000.0f;
            t.vibRate = 4.0f; t.vibDepth = 0.3f; t.vibDelay = 0.0f; t.gain = 1.5f; t.chorus = true;
            rows.emplace_back (15, t);
        }
        {
            ToneDef t;
            t.name = "Organ Bass";
            t.wave = ToneDef::organ;
            t.bar16 = 1.0f; t.sustain = 1.0f; t.release = 0.05f; t.cutoff = 1500.0f; t.gain = 0.9f;
            rows.emplace_back (19, t);
        }
        {
            ToneDef t;
            t.name = "Funk Clav";
            t.wave = ToneDef::pulse;
            t.pulseWidth = 0.15f; t.attack = 0.001f; t.decay = 0.25f; t.sustain = 0.0f; t.release = 0.05f;
            t.cutoff = 1800.0f; t.filterEnv = 2.0f; t.filterDecay = 0.06f; t.resonance = 0.3f; t.gain = 0.8f;
            rows.emplace_back (25, t);
        }
        {
            ToneDef t;  // keeps the default sustain
            t.name = "Disco Strings";
            t.wave = ToneDef::saw;
            t.detune = 12.0f; t.attack = 0.02f; t.decay = 0.4f; t.release = 0.25f; t.cutoff = 3500.0f;
            t.gain = 0.55f; t.chorus = true;
            rows.emplace_back (26, t);
        }
        {
            ToneDef t;  // leaves gain at its default
            t.name = "Arp Bell";
            t.wave = ToneDef::fm;
            t.fmRatio = 3.0f; t.fmIndex = 1.0f; t.fmDecay = 0.2f;
            t.attack = 0.001f; t.decay = 0.5f; t.sustain = 0.0f; t.release = 0.3f;
            t.cutoff = 8000.0f; t.romRate = 22050.0f; t.bits = 10;
            rows.emplace_back (27, t);
        }

        const auto& tones = builtInTones();

        for (const auto& [index, expected] : rows)
        {
            SCOPED_TRACE ("index " + std::to_string (index) + " " + expected.name);
            // Stops before the subscript below when the table is too short. A fatal failure leaves
            // the whole test, so later rows are not compared either.
            ASSERT_LT (static_cast<size_t> (index), tones.size());
            expectSameTone (tones[static_cast<size_t> (index)], expected);
        }
    }

    //==========================================================================
    // Facts about the whole table that a listener notices at once.

    bool isOneOf (const std::string& name, std::initializer_list<std::string_view> names)
    {
        // Whole-string comparison, so a tone whose name merely begins with a listed one does not
        // count: "Accordion Comp" is not matched by "Accordion".
        return std::find (names.begin(), names.end(), name) != names.end();
    }

    TEST (BuiltInTones, OnlyMusicBoxAndWhistleSoundAnOctaveUp)
    {
        for (const auto& tone : builtInTones())
        {
            SCOPED_TRACE (tone.name);
            // Works in both directions: a listed tone must have octave 1 and an unlisted one
            // exactly 0, so a new tone with a shift has to be added to the list.
            EXPECT_EQ (tone.octave, isOneOf (tone.name, { "Music Box", "Whistle" }) ? 1 : 0);
        }
    }

    TEST (BuiltInTones, EffectRoutingAndTheFourFootLayer)
    {
        for (const auto& tone : builtInTones())
        {
            SCOPED_TRACE (tone.name);
            const bool isStringMachine = tone.name == "String Machine";

            // Comparing two bools catches a missing chorus on a listed tone as well as a stray
            // chorus on an unlisted one.
            EXPECT_EQ (tone.chorus, isOneOf (tone.name, { "E.Piano", "Vibes", "Space", "Pad Strings", "Disco Strings" }));
            EXPECT_EQ (tone.ensemble, isStringMachine);
            EXPECT_EQ (tone.octaveUp > 0.0f, isStringMachine);
            EXPECT_EQ (tone.glide, 0.0f) << "a built-in bass must not slide between notes";
        }
    }

    //==========================================================================
    // Patterns and saved content name tones; a near miss must not pick a
    // neighbour.

    TEST (BuiltInTones, FindByNameMatchesExactlyOrNotAtAll)
    {
        struct Row
        {
            std::string_view query;
            int expected;
        };

        // Two rows use views that a plain C string could not express. The "Sax" view has length 4
        // and includes the zero byte, so a search that stops at the terminator would wrongly find
        // Sax. The nine characters cut from "Pick Bass line" are followed by a space, not a
        // terminator, so a search that ignores the view's length would miss entry 17.
        const std::vector<Row> rows {
            { "Toy Piano", 0 },
            { "Space", 15 },
            { "Rubber Bass", 16 },
            { "Accordion", 10 },            // not "Accordion Comp", which it begins
            { "Accordion Comp", 28 },
            { "Accordion Com", -1 },
            { "toy piano", -1 },            // case matters
            { "TOY PIANO", -1 },
            { "E. Piano", -1 },
            { "Sax ", -1 },                 // length matters
            { " Sax", -1 },
            { std::string_view ("Sax\0", 4), -1 },
            { std::string_view ("Pick Bass line").substr (0, 9), 17 },  // a view into a longer text
            { "", -1 },
            { "Piano", -1 },
        };

        for (const auto& row : rows)
        {
            // The quotes make leading and trailing spaces visible in a failure message, as in the
            // two Sax rows.
            SCOPED_TRACE ("\"" + std::string (row.query) + "\"");
            EXPECT_EQ (findToneByName (row.query), row.expected);
        }
    }

    TEST (BuiltInTones, EveryToneIsFoundUnderItsOwnName)
    {
        // Also proves the names are unique: a second tone of the same name
        // could never be reached, because the search takes the first.
        const auto& tones = builtInTones();

        // If two entries shared a name, the later one would get the earlier one's index back and
        // fail here.
        for (size_t i = 0; i < tones.size(); ++i)
            EXPECT_EQ (findToneByName (tones[i].name), static_cast<int> (i)) << tones[i].name;
    }

    TEST (BuiltInTones, IndexOutsideTheTableIsClampedToItsEnds)
    {
        struct Row
        {
            int index;
            size_t readsAs;
        };

        const auto& tones = builtInTones();
        const auto last = tones.size() - 1;

        // With 29 tones the last valid index is 28, so 29 is the first one past the end. The
        // extremes guard the order of steps inside the clamp: a negative index converted to size_t
        // before being compared would become huge and land on the last tone instead of the first.
        for (const auto& row : std::vector<Row> { { INT_MIN, 0 }, { -1, 0 }, { 0, 0 }, { 15, 15 }, { 16, 16 },
                                                  { 28, last }, { 29, last }, { 1000, last }, { INT_MAX, last } })
        {
            SCOPED_TRACE ("index " + std::to_string (row.index));
            // Addresses are compared, not values, so the lookup must return a reference into the
            // table itself; an equal copy would fail.
            EXPECT_EQ (&builtInToneAt (row.index), &tones[row.readsAs]);
        }
    }

    // Tones are chosen on the audio thread when a pattern or the solo tone
    // changes; once the table exists, choosing must not touch the heap.
    TEST (BuiltInTones, LookupsDoNotAllocateOnceTheTableIsBuilt)
    {
        // The result is dropped; the call is here so that building the table, which may allocate,
        // happens before the counter exists.
        builtInTones();

        // Collects the results so that the lookups have a visible use and cannot be optimised away
        // as dead calls.
        int sink = 0;
        Testing::ScopedAllocationCounter allocations;

        // Covers hits and misses alike. The four results are 17, 28, -1 and -1, which add up to
        // 43.
        for (const auto name : { "Pick Bass", "Accordion Comp", "No Such Tone", "" })
            sink += findToneByName (name);

        // Runs from one below the table to two past its last index, so the clamped paths at both
        // ends are held to the no-allocation rule as well.
        for (int index = -1; index < 31; ++index)
            sink += builtInToneAt (index).bits;

        EXPECT_EQ (allocations.count(), 0u);
        EXPECT_NE (sink, 0);
    }
}
} // namespace QVT
