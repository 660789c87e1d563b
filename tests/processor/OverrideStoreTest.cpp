/*
 * Checks how a user's edits are layered over the built-in rhythms, lines and tones. The store gets
 * the current parameters through a callback, so selecting another rhythm or pattern between calls
 * moves both reads and writes to another entry; a second callback counts publications. Where there
 * is no edit, reads fall back to the built-in value. The last test runs the store inside a
 * processor, where an edit reaches the engine with the next block as a new copy of the content.
 */
#include "processor/OverrideStore.h"
#include "sound/BuiltInTones.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using QVT::OverrideStore;
using QVT::SectionText;

// A rhythm whose metre differs from that of rhythms 0 and 1, so a line typed for those does not
// apply to it.
static constexpr int waltz = 14;

/** A store driven by parameter values the test sets directly. */
class Store : public ::testing::Test
{
protected:
    // Declared before the store, as is the counter: members are built in this order, so both exist
    // by the time a callback can run.
    QVT::ParamSnapshot params;
    int publications = 0;
    // Writing to params is how a test selects a rhythm or pattern; the store sees it on its next
    // call without being told.
    OverrideStore store { [this] { return params; }, [this] { ++publications; } };

    // Fills one row for one bar and leaves the other rows as a new SectionText has them.
    static SectionText customSection()
    {
        SectionText text;
        text.bars = 1;
        text.rows[0] = "x.x.x.x.x.x.x.x.";
        return text;
    }
};

// Values out of range are stored at the nearest limit instead of being refused: swing from 0.5 to
// 0.75, tuning from -12 to 12, kits from 0 to 5, and a voicing of 9 becomes 3.
TEST_F (Store, ClampsWhatItStores)
{
    store.setSwing (0.9f);
    EXPECT_FLOAT_EQ (store.getSwing(), 0.75f);
    store.setSwing (0.1f);
    EXPECT_FLOAT_EQ (store.getSwing(), 0.5f);

    store.setTune (3, -20.0f);
    EXPECT_FLOAT_EQ (store.getTune (3), -12.0f);
    // The drum index is clamped as well as the value: drum 99 lands on 15 and -4 on 0, so the
    // tuning written for -4 is read back from drum 0.
    store.setTune (99, 30.0f);
    EXPECT_FLOAT_EQ (store.getTune (15), 12.0f);
    store.setTune (-4, 2.0f);
    EXPECT_FLOAT_EQ (store.getTune (0), 2.0f);
    EXPECT_FLOAT_EQ (store.getTune (-1), 2.0f) << "a drum below 0 reads drum 0";

    store.setKit (-5);
    EXPECT_EQ (store.getKit(), 0);
    store.setKit (40);
    EXPECT_EQ (store.getKit(), 5);

    params.chordPattern = 2;
    store.setVoicing (9);
    EXPECT_EQ (store.getVoicing(), 3);
}

TEST_F (Store, ReadsFallBackToTheRhythmUntilChanged)
{
    params.rhythm = 3; // Swing: kit 5, swing 0.67
    EXPECT_EQ (store.getKit(), 5);
    EXPECT_FLOAT_EQ (store.getSwing(), 0.67f);
    EXPECT_FLOAT_EQ (store.getTune (4), 0.0f);
    EXPECT_FALSE (store.hasCustomTuning());

    // Rhythm 3 now has an edit, yet its swing still comes from the rhythm: the fallback works
    // value by value.
    store.setKit (2);
    EXPECT_EQ (store.getKit(), 2);
    EXPECT_FLOAT_EQ (store.getSwing(), 0.67f) << "a kit change leaves the swing alone";

    params.rhythm = 4;
    EXPECT_EQ (store.getKit(), 3) << "other rhythms keep their own kit";
}

TEST_F (Store, TuningCountsOnlyWhenItDiffersFromZero)
{
    // An amount this close to zero does not count as custom tuning although it was set, so the
    // test is on the size of the value and not on whether something was stored.
    store.setTune (2, 0.00005f);
    EXPECT_FALSE (store.hasCustomTuning());
    store.setTune (2, -0.5f);
    EXPECT_TRUE (store.hasCustomTuning());

    store.resetTuning();
    EXPECT_FALSE (store.hasCustomTuning());
    EXPECT_FLOAT_EQ (store.getTune (2), 0.0f);
}

TEST_F (Store, ResetSectionKeepsTheTextButPlaysTheBuiltInSection)
{
    params.rhythm = 2;
    // A copy taken before the edit, to compare with after the reset. The check on its bars makes
    // sure that it is not an empty section.
    const auto builtIn = store.getSection (1);
    ASSERT_GT (builtIn.bars, 0);

    store.setSection (1, customSection());
    EXPECT_TRUE (store.isSectionEdited (1));
    EXPECT_EQ (store.getSection (1), customSection());
    EXPECT_FALSE (store.isSectionEdited (0));

    // The reset turns the edit off but leaves its text in the content, where it is read back under
    // rhythm 2. If the entry were gone, at() would throw.
    store.resetSection (1);
    EXPECT_FALSE (store.isSectionEdited (1));
    EXPECT_EQ (store.getSection (1), builtIn);
    EXPECT_EQ (store.content().rhythms.at (2).sections[1], customSection());

    params.rhythm = 5;
    EXPECT_FALSE (store.isSectionEdited (1)) << "edits belong to one rhythm";
}

TEST_F (Store, SectionIndicesClampAndFillsComeFromTheRhythm)
{
    // Index 4 is fill A and 5 is fill B. An index of 9 clamps to 5, and -2 to 0, the first
    // variation.
    const auto& rhythm = QVT::StyleLibrary::rhythmAt (0);
    EXPECT_EQ (store.getSection (4).rows, rhythm.fillA.lanes);
    EXPECT_EQ (store.getSection (5).rows, rhythm.fillB.lanes);
    EXPECT_EQ (store.getSection (9).rows, rhythm.fillB.lanes);
    EXPECT_EQ (store.getSection (-2).rows, rhythm.variations[0].lanes);
}

TEST_F (Store, RhythmBeyondTheLastReadsAndWritesTheLast)
{
    // Index 40 is taken as 15 for writing as well as reading. The checks on the map's size and key
    // show that no entry was made under 40.
    params.rhythm = 40;
    store.setSwing (0.6f);
    store.setSection (0, customSection());

    params.rhythm = 15;
    EXPECT_FLOAT_EQ (store.getSwing(), 0.6f);
    EXPECT_TRUE (store.isSectionEdited (0));
    ASSERT_EQ (store.content().rhythms.size(), 1u);
    EXPECT_EQ (store.content().rhythms.begin()->first, 15);
}

TEST_F (Store, CustomLinesAreKeptPerMetreAndPerRhythm)
{
    params.rhythm = 0;
    params.bassPattern = 3;
    // The first argument picks the part, 0 for bass and 1 for chords. Bass pattern 3 is not tied
    // to a rhythm, so its edit is filed by pattern and metre: rhythm 1 sees it, the waltz does
    // not.
    const auto builtIn = store.getLine (0, 1);
    store.setLine (0, 1, "R-R- o.o. R... ....");
    EXPECT_EQ (store.getLine (0, 1).steps, "R-R- o.o. R... ....") << "stored as typed";
    EXPECT_TRUE (store.isLineEdited (0, 1));

    params.rhythm = waltz;
    EXPECT_FALSE (store.isLineEdited (0, 1));
    EXPECT_NE (store.getLine (0, 1).steps, "R-R- o.o. R... ....");

    params.rhythm = 1; // another 16-step rhythm with the same pattern sees the same line
    EXPECT_TRUE (store.isLineEdited (0, 1));

    params.rhythm = 0;
    store.resetLine (0, 1);
    EXPECT_EQ (store.getLine (0, 1), builtIn);

    // A rhythm's own part (pattern 0) is its own: rhythm 3's edit is not rhythm 4's.
    params.chordPattern = 0;
    params.rhythm = 3;
    store.setLine (1, 2, "x--- ---- ---- ----");
    params.rhythm = 4;
    EXPECT_FALSE (store.isLineEdited (1, 2));
    params.rhythm = 3;
    EXPECT_TRUE (store.isLineEdited (1, 2));
    EXPECT_FALSE (store.isLineEdited (0, 2)) << "chord edits leave the bass alone";
}

TEST_F (Store, ResetToneReturnsTheBuiltInTone)
{
    params.soloTone = 7;
    // Index 2 is the solo's tone, which follows the soloTone parameter; 0 and 1 are the bass and
    // the chords.
    const auto builtIn = store.getTone (2);
    EXPECT_EQ (builtIn, QVT::builtInToneAt (7));

    // Starts from the built-in tone and changes two fields, so reading it back also shows that the
    // rest is kept.
    auto custom = builtIn;
    custom.name = "Mine";
    custom.cutoff = 321.0f;
    store.setTone (2, custom);
    EXPECT_TRUE (store.hasCustomTone (2));
    EXPECT_EQ (store.getTone (2), custom);

    params.soloTone = 8;
    EXPECT_FALSE (store.hasCustomTone (2)) << "custom tones belong to one solo tone";
    params.soloTone = 7;

    store.resetTone (2);
    EXPECT_FALSE (store.hasCustomTone (2));
    EXPECT_EQ (store.getTone (2), builtIn);
}

TEST_F (Store, BassAndChordTonesFollowTheSelectedPart)
{
    params.rhythm = 9; // Funk: "Synth Bass" and "Funk Clav"
    EXPECT_EQ (store.getBuiltinTone (0).name, "Synth Bass");
    EXPECT_EQ (store.getBuiltinTone (1).name, "Funk Clav");

    params.bassPattern = 1; // Root: "Pick Bass"
    EXPECT_EQ (store.getBuiltinTone (0).name, "Pick Bass");

    // This edit is filed under bass pattern 1 and not under rhythm 9, so it is still there in
    // rhythm 3 and out of sight once pattern 0 is selected.
    auto custom = store.getTone (0);
    custom.gain = 0.25f;
    store.setTone (0, custom);
    params.rhythm = 3;
    EXPECT_TRUE (store.hasCustomTone (0)) << "a pattern's tone is shared by every rhythm";
    params.bassPattern = 0;
    EXPECT_FALSE (store.hasCustomTone (0));
}

TEST_F (Store, EveryChangePublishesAndResetsWithoutAnEntryDoNot)
{
    // With nothing stored, these resets must neither publish nor leave an empty entry behind,
    // which the checks on the maps would catch.
    store.resetSection (0);
    store.resetLine (0, 0);
    store.resetLine (1, 0);
    store.resetTuning();
    EXPECT_EQ (publications, 0);
    EXPECT_TRUE (store.content().rhythms.empty());
    EXPECT_TRUE (store.content().bassParts.empty());

    // The order matters: apart from the last resetTone, each reset follows the setter it undoes,
    // so it has something to act on.
    const std::vector<std::function<void()>> changes {
        [&] { store.setSection (2, customSection()); },
        [&] { store.resetSection (2); },
        [&] { store.setKit (1); },
        [&] { store.setSwing (0.6f); },
        [&] { store.setTune (0, 1.0f); },
        [&] { store.resetTuning(); },
        [&] { store.setLine (1, 0, "x..."); },
        [&] { store.resetLine (1, 0); },
        [&] { store.setVoicing (2); },
        [&] { store.setTone (1, QVT::ToneDef {}); },
        [&] { store.resetTone (1); },
        [&] { store.resetTone (2); }, // even with nothing to remove
        [&] { store.replaceAll ({}); },
    };
    for (size_t i = 0; i < changes.size(); ++i)
    {
        // The count must be exactly one higher each time, so a change that publishes twice fails
        // just like one that stays silent.
        changes[i]();
        EXPECT_EQ (publications, (int) i + 1) << "change " << i;
    }
}

TEST (StoreInProcessor, EditsReachTheEngineAndOldCopiesStayAlive)
{
    QVT::Testing::ProcessorHarness harness;
    auto& store = harness.processor.getOverrideStore();

    store.setSwing (0.7f);
    harness.process();
    // Kept across the next edit on purpose: the store must publish a fresh copy and not write into
    // the one the engine holds, so tune 1 still reads 0 through this pointer.
    const auto* first = harness.engine().getContent();
    ASSERT_NE (first, nullptr);
    EXPECT_FLOAT_EQ (first->rhythms.at (0).swing, 0.7f);

    store.setTune (1, 3.0f);
    EXPECT_FLOAT_EQ (first->rhythms.at (0).tune[1], 0.0f) << "published copies never change";
    harness.process();
    // A new address proves a new copy only while the first is still alive, since freed memory
    // could be handed out again at the same place.
    const auto* second = harness.engine().getContent();
    EXPECT_NE (second, first);
    EXPECT_FLOAT_EQ (second->rhythms.at (0).tune[1], 3.0f);
}

} // namespace
