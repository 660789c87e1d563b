/*
 * Builds an edited song in one processor, turns it into bytes with save, loads those bytes into a
 * second processor and compares parameters, edits and finished loop. makeEditedSong fills the
 * processor, fortyEventLoop supplies its loop, and the expectSame helpers do the comparing. The
 * later tests mostly load short hand-written documents instead and check how rows, indices, loop
 * fields and names are padded, cut, clamped or dropped. Loaded edits are in the store at once but
 * reach the engine's content with the next processed block, so the tests that look there call
 * process first.
 */
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using QVT::ChordLooper;
using QVT::LooperState;
using QVT::QuorviToneProcessor;
using namespace QVT::Testing;

static constexpr int waltz = 14; // the one 12-step rhythm

/** A looper event list with every type in use. As the looper records them,
    chord changes carry no argument and the other events carry the chord of
    their moment; the file keeps only what replaying uses, so those chords
    come back as none. */
ChordLooper::Content fortyEventLoop (bool isLooping, bool withRecordedChords = false)
{
    // With withRecordedChords true this is the loop as it gets installed, with false the loop as
    // it should come back from a file. The two results may differ in nothing but the dropped
    // chords, since the round trip installs the one and compares against the other.
    ChordLooper::Content loop;
    loop.isLooping = isLooping;
    loop.lengthBars = 12;
    loop.startVariation = 2;
    loop.arrangement = false;
    // Forty events at four to a bar fill bars 0 to 9, inside the 12 bars of the loop. The steps do
    // not rise within each bar: bar 1 gets 4, 9, 14 and 3. A load that sorted the events would
    // therefore fail the comparison.
    for (int i = 0; i < 40; ++i)
    {
        const auto type = i % 4;
        // For i = 6 this gives bar 1, step 30 % 16 = 14, type 2, argument 0, root 6, chord type 6
        // and bass 10. The argument is nonzero for type 1 alone, and two events in three have -1,
        // no separate bass.
        QVT::LoopEvent e { i / 4, (i * 5) % 16, type, type == 1 ? i % 4 : 0, i % 12, i % 19, i % 3 == 0 ? (i + 4) % 12 : -1 };
        // Root -1, chord type 0 and bass -1 are what the reader fills in for an event without
        // chord attributes, as the first row of LoopClamps shows too.
        if (type != QVT::LoopEvent::chordChange && ! withRecordedChords)
            std::tie (e.root, e.chordType, e.bass) = std::tuple (-1, 0, -1);
        loop.events.push_back (e);
    }
    return loop;
}

ChordLooper::Content loopOf (QVT::Testing::InspectableProcessor& p)
{
    ChordLooper::Content loop;
    p.getEngine().getLooper().copyFinishedLoop (loop);
    return loop;
}

void expectSameLoop (const ChordLooper::Content& actual, const ChordLooper::Content& expected)
{
    EXPECT_EQ (actual.isLooping, expected.isLooping);
    EXPECT_EQ (actual.lengthBars, expected.lengthBars);
    EXPECT_EQ (actual.startVariation, expected.startVariation);
    EXPECT_EQ (actual.arrangement, expected.arrangement);
    // The loop below indexes both lists, so unequal sizes have to end the comparison here. The
    // assertion leaves this helper only; the calling test carries on.
    ASSERT_EQ (actual.events.size(), expected.events.size());
    for (size_t i = 0; i < expected.events.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& a = actual.events[i];
        const auto& e = expected.events[i];
        // Events are compared field by field through tuples, so a field added to LoopEvent goes
        // unchecked until it is named on both sides here.
        EXPECT_EQ (std::tie (a.bar, a.step, a.type, a.arg, a.root, a.chordType, a.bass),
                   std::tie (e.bar, e.step, e.type, e.arg, e.root, e.chordType, e.bass));
    }
}

void expectSameContent (const QVT::Overrides& actual, const QVT::Overrides& expected)
{
    // One expectation for each kind of edit instead of a single comparison of the whole, so that a
    // failure says which kind was lost. The comparison is exact, floats included.
    EXPECT_TRUE (actual.rhythms == expected.rhythms) << "rhythms";
    EXPECT_TRUE (actual.bassParts == expected.bassParts) << "bass parts";
    EXPECT_TRUE (actual.chordParts == expected.chordParts) << "chord parts";
    EXPECT_TRUE (actual.bassTones == expected.bassTones) << "bass tones";
    EXPECT_TRUE (actual.chordTones == expected.chordTones) << "chord tones";
    EXPECT_TRUE (actual.soloTones == expected.soloTones) << "solo tones";
}

/** Every parameter moved away from its default, the user's edits of each
    kind, and a finished loop: the song a save must keep whole. */
void makeEditedSong (QVT::Testing::InspectableProcessor& p, bool isLooping)
{
    int n = 0;
    for (auto* parameter : p.getParameters())
    {
        // Odd fractions, so that no value lands on its default or on a neighbour's,
        // each moved onto a value the parameter can take.
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        // Converting to the real value and back snaps the fraction to a step of the parameter's
        // range. Without it, a switch set to 0.447 could not be compared exactly with what a load
        // gives back.
        const auto legal = [&ranged] (float x) { return ranged.convertTo0to1 (ranged.convertFrom0to1 (x)); };
        const auto fraction = std::fmod (0.31f + 0.137f * (float) n++, 1.0f);
        // If the fraction snaps onto the default, its mirror image is used. A switch that is on by
        // default and draws 0.721 would land on 1 again, so it gets 0.279, which snaps to 0.
        const auto target = legal (fraction) != legal (ranged.getDefaultValue()) ? legal (fraction) : legal (1.0f - fraction);
        ranged.setValueNotifyingHost (target);
    }

    // The store is asked for the bar length after the parameters have been moved, because the
    // rhythm among them decides it. Asked earlier, it would answer for the default rhythm and the
    // rows could have the wrong length.
    auto& store = p.getOverrideStore();
    // Rows as long as two bars of whichever rhythm the parameters chose.
    const auto steps = (size_t) (2 * store.stepsPerBar());
    QVT::SectionText section;
    section.bars = 2;
    // The text has 32 characters, two bars of 16 steps; for the waltz it is cut to 24. A row of
    // exactly the section's length is neither padded nor cut on loading, so the stores can be
    // compared as they are.
    section.rows[0] = std::string ("x...x...x...x...x.x.x.x.x.x.x.x.").substr (0, steps);
    section.rows[7] = std::string ("..o...o...o...o...o...o...o...o.").substr (0, steps);
    store.setSection (1, section);
    store.setKit (2);
    store.setSwing (0.61f);
    // The file writes tunes with two decimals. These two values need no more than that, so they
    // come back exactly. Numbers 3 and 15, the last of the sixteen, also show that positions in
    // the list are kept.
    store.setTune (3, -2.5f);
    store.setTune (15, 11.75f);
    store.setLine (QVT::OverrideStore::chordTone, 2, "R.5. 3... R+.. ....");
    store.setVoicing (1);

    auto tone = store.getTone (QVT::OverrideStore::soloTone);
    // Ampersand, quotes and angle brackets have a meaning in XML, so the name survives only if it
    // is escaped on writing and unescaped on reading.
    tone.name = "Glass & \"Reed\" <1>";
    tone.wave = QVT::ToneDef::fm;
    // 3/7 has no finite decimal form. It comes back equal only if enough digits are written to
    // identify the float, and the same goes for 0.1 below.
    tone.fmRatio = 3.0f / 7.0f;
    tone.cutoff = 1234.567f;
    // A value this small would turn into 0 if the tone's numbers were written with a few fixed
    // decimals.
    tone.attack = 1.0e-7f;
    tone.vibDepth = 0.1f;
    tone.ensemble = true;
    tone.bits = 5;
    tone.octave = -1;
    store.setTone (QVT::OverrideStore::soloTone, tone);

    // Installed with the recorded chords, while the tests expect the loop without them: this is
    // how the round trip shows that a save leaves them out.
    p.getEngine().getLooper().installLoop (fortyEventLoop (isLooping, true));
}

// The parameter is whether the loop was playing when saved, which decides between Looping and
// Ready after the load.
class RoundTrip : public ::testing::TestWithParam<bool>
{
};

TEST_P (RoundTrip, ASaveLoadedIntoAFreshProcessorReproducesTheWholeSong)
{
    const auto isLooping = GetParam();
    ProcessorHarness original;
    makeEditedSong (original.processor, isLooping);
    const auto saved = save (original.processor);

    ProcessorHarness copy;
    load (copy.processor, saved);

    const auto& params = original.processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (params[i]->getName (40));
        // Parameters are matched by position, as both processors list them in the same order. The
        // values are compared exactly, which the snapping in makeEditedSong makes possible.
        EXPECT_EQ (copy.processor.getParameters()[i]->getValue(), params[i]->getValue());
    }

    expectSameContent (copy.processor.getOverrideStore().content(), original.processor.getOverrideStore().content());
    expectSameLoop (loopOf (copy.processor), fortyEventLoop (isLooping));

    auto& looper = copy.engine().getLooper();
    EXPECT_EQ (looper.getState(), isLooping ? LooperState::Looping : LooperState::Ready);
    EXPECT_EQ (looper.getLoopBar(), -1) << "the loaded loop waits for the next start";

    // Equal bytes need a fixed order of elements and attributes and number texts that do not drift
    // from one save to the next. Elsewhere a whole state is compared by its bytes on the strength
    // of this.
    EXPECT_EQ (save (copy.processor), saved) << "saving the loaded song again gives the same bytes";

    // The comparison above looked at the store. One block has to be processed before the engine's
    // own content can be checked, and the assertion guards the dereference that follows it.
    copy.process();
    ASSERT_NE (copy.engine().getContent(), nullptr) << "the audio thread plays the loaded edits from the next block";
    expectSameContent (*copy.engine().getContent(), original.processor.getOverrideStore().content());
}

INSTANTIATE_TEST_SUITE_P (SavedState, RoundTrip, ::testing::Values (false, true),
                          [] (const auto& row) { return row.param ? "Looping" : "Ready"; });

TEST (SavedState, AnUneditedSongHasAnEmptyCustomElementAndNoLoop)
{
    QVT::Testing::InspectableProcessor p;
    // Two saves are made, one for the address and one for the size. Both temporaries live until
    // the end of the statement, and the size fits because nothing changes the processor in
    // between.
    const auto xml = QuorviToneProcessor::getXmlFromBinary (save (p).getData(), (int) save (p).getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("QuorviTone"));

    const auto* custom = xml->getChildByName ("Custom");
    ASSERT_NE (custom, nullptr);
    EXPECT_EQ (custom->getNumChildElements(), 0);
    EXPECT_EQ (xml->getChildByName ("Loop"), nullptr);
    // One element for each parameter and one for Custom. The count also rules out an empty Setups
    // element, which a song without set-ups does not write.
    EXPECT_EQ (xml->getNumChildElements(), p.getParameters().size() + 1);
}

TEST (SavedState, WritesTheSetupsLastWithEveryValueTheyKeepAndNoHostSwitch)
{
    ProcessorHarness h;
    h.setParameter ("tempo", 150.0f);
    h.setParameter ("followHost", 0.0f);
    h.processor.storeSetup (4);

    const auto bytes = save (h.processor);
    const auto xml = QuorviToneProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    // Taken by position, not by name, because the test is about Setups being the last child of the
    // root.
    const auto* setups = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_TRUE (setups != nullptr && setups->hasTagName ("Setups"));
    ASSERT_EQ (setups->getNumChildElements(), 1);
    const auto* setup = setups->getChildByName ("Setup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("slot"), "4");
    EXPECT_EQ (setup->getStringAttribute ("tempo"), "150");
    // The rhythm was never touched here, yet it is written: a set-up keeps default values too, so
    // recalling it can bring them back.
    EXPECT_EQ (setup->getStringAttribute ("rhythm"), "0");
    for (const auto* hostSwitch : { "followHost", "controlChannel", "internalSound", "levelMatch" })
        EXPECT_FALSE (setup->hasAttribute (hostSwitch)) << hostSwitch;
    // One attribute for the slot, and one for each parameter except the four host switches listed
    // above. A new host switch needs both that list and the 4 changed; any other new parameter is
    // counted by numParameters.
    EXPECT_EQ (setup->getNumAttributes(), 1 + QVT::numParameters - 4);
}

TEST (SavedState, WritesTheEditsInTheirDocumentedForm)
{
    ProcessorHarness h;
    makeEditedSong (h.processor, true);
    const auto saved = save (h.processor);
    const auto xml = QuorviToneProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

    const auto* rhythm = xml->getChildByName ("Custom")->getChildByName ("Rhythm");
    ASSERT_NE (rhythm, nullptr);
    EXPECT_EQ (rhythm->getStringAttribute ("tune"), "0.00,0.00,0.00,-2.50,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,11.75");
    const auto* section = rhythm->getChildByName ("Section");
    ASSERT_NE (section, nullptr);
    EXPECT_EQ (section->getIntAttribute ("which"), 1);
    EXPECT_FALSE (section->hasAttribute ("s1")) << "empty rows are left out";
    // Two bars of the chosen rhythm: 32 characters at 16 steps to the bar, 24 for the waltz.
    EXPECT_EQ (section->getStringAttribute ("s7").length(), 2 * h.processor.getOverrideStore().stepsPerBar());

    const auto* loop = xml->getChildByName ("Loop");
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->getNumChildElements(), 40);
    // Event types follow i % 4, so child 0 is a chord change and child 2 is of type 2. The first
    // is written with its chord and no argument, the second the other way round, which is why
    // recorded chords do not come back on such events.
    const auto* chordEvent = loop->getChildElement (0);
    const auto* fillEvent = loop->getChildElement (2);
    EXPECT_TRUE (chordEvent->hasAttribute ("root") && ! chordEvent->hasAttribute ("arg"));
    EXPECT_TRUE (fillEvent->hasAttribute ("arg") && ! fillEvent->hasAttribute ("root"));
}

//==============================================================================
struct SectionRow
{
    const char* name;
    int rhythm;
    // Kept as text and put into the attribute unchanged, so a row can ask for 0 or 12 bars,
    // outside the accepted 1 to 4.
    const char* bars;
    int rowLength;
    int expectedBars;
    // The expected bars times the steps of the rhythm: 4 x 16 = 64, or 2 x 12 = 24 for the waltz.
    int expectedLength;
};

class SectionRows : public ::testing::TestWithParam<SectionRow>
{
};

TEST_P (SectionRows, ArePaddedWithRestsOrCutToTheSectionLength)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.name);
    const auto text = juce::String::repeatedString ("x", row.rowLength);

    QVT::Testing::InspectableProcessor p;
    loadDocument (p, "<QuorviTone><Custom><Rhythm index=\"" + juce::String (row.rhythm) + "\"><Section which=\"0\" bars=\"" + row.bars
                         + "\" s0=\"" + text + "\" s4=\"\"/></Rhythm></Custom></QuorviTone>");

    const auto& rhythms = p.getOverrideStore().content().rhythms;
    // Has to hold before the lookups below, because at() throws for a missing key.
    ASSERT_EQ (rhythms.count (row.rhythm), 1u);
    const auto& section = rhythms.at (row.rhythm).sections[0];
    EXPECT_TRUE (rhythms.at (row.rhythm).edited[0]);
    EXPECT_EQ (section.bars, row.expectedBars);
    // Appending a full section of rests and then cutting serves short and long rows alike: 10
    // steps plus 16 rests cut to 16 leave six rests, and 40 steps plus 16 rests cut to 16 leave
    // steps alone.
    EXPECT_EQ (section.rows[0], (text + juce::String::repeatedString (".", row.expectedLength)).substring (0, row.expectedLength).toStdString());
    // An empty row stays empty instead of being filled with rests, so it keeps its meaning of a
    // row left out.
    EXPECT_TRUE (section.rows[4].empty());
}

INSTANTIATE_TEST_SUITE_P (SavedState, SectionRows,
                          ::testing::Values (SectionRow { "10 steps padded with six rests", 0, "1", 10, 1, 16 },
                                             SectionRow { "40 steps cut to one bar", 0, "1", 40, 1, 16 },
                                             SectionRow { "exact length kept", 0, "3", 48, 3, 48 },
                                             SectionRow { "no bars reads as one", 0, "0", 20, 1, 16 },
                                             SectionRow { "more than four bars read as four", 0, "12", 5, 4, 64 },
                                             SectionRow { "waltz bars have twelve steps", waltz, "2", 30, 2, 24 }));

//==============================================================================
struct RhythmIndex
{
    // Goes into the tag as it stands, so that a row can also leave the index out altogether.
    const char* attributes;
    bool isKept;
};

class RhythmIndices : public ::testing::TestWithParam<RhythmIndex>
{
};

TEST_P (RhythmIndices, OutsideTheTableSkipTheRhythmWithItsSections)
{
    SCOPED_TRACE (GetParam().attributes);
    QVT::Testing::InspectableProcessor p;
    loadDocument (p, juce::String ("<QuorviTone><Custom><Rhythm ") + GetParam().attributes
                         + "><Section which=\"0\" bars=\"1\" s0=\"x\"/></Rhythm></Custom></QuorviTone>");

    const auto& rhythms = p.getOverrideStore().content().rhythms;
    ASSERT_EQ (rhythms.size(), GetParam().isKept ? 1u : 0u);
    if (GetParam().isKept)
    {
        EXPECT_EQ (rhythms.begin()->second.kit, -1) << "no kit attribute keeps the rhythm's own kit";
    }
}

// 0 and 15 are the outermost indices kept, -1 and 16 their neighbours outside. 4294967296 is 2 to
// the power of 32: cut to 32 bits it would become 0 and wrongly pass as the first rhythm.
INSTANTIATE_TEST_SUITE_P (SavedState, RhythmIndices,
                          ::testing::Values (RhythmIndex { "index=\"-1\"", false }, RhythmIndex { "index=\"999\"", false },
                                             RhythmIndex { "index=\"16\"", false }, RhythmIndex { "kit=\"2\"", false },
                                             RhythmIndex { "index=\"4294967296\"", false }, RhythmIndex { "index=\"0\"", true },
                                             RhythmIndex { "index=\"15\"", true }));

//==============================================================================
struct LoopClamp
{
    const char* loopAttributes;
    const char* eventAttributes;
    // The event list stays empty in the table; the test puts expectedEvent into it before
    // comparing.
    ChordLooper::Content expectedSettings;
    QVT::LoopEvent expectedEvent;
};

class LoopClamps : public ::testing::TestWithParam<LoopClamp>
{
};

TEST_P (LoopClamps, BringEveryFieldIntoItsRange)
{
    const auto& row = GetParam();
    SCOPED_TRACE (juce::String (row.loopAttributes) + " / " + row.eventAttributes);
    QVT::Testing::InspectableProcessor p;
    loadDocument (p, juce::String ("<QuorviTone><Loop ") + row.loopAttributes + "><E " + row.eventAttributes + "/></Loop></QuorviTone>");

    auto expected = row.expectedSettings;
    expected.events = { row.expectedEvent };
    expectSameLoop (loopOf (p), expected);
}

// Settings read: looping, length 1 to 256 (16 if absent), start variation 0 to 3, arrangement (on
// if absent). Events read: bar, step 0 to 15, type and argument 0 to 3, root -1 to 11, chord 0 to
// 18, bass -1 to 11. Numbers too big for an int saturate before they are clamped: root 2147483648
// ends at 11, where wrapping to a negative would give -1. Bars have no upper limit from the loop's
// length, so bar 300 stays in a loop of 16.
INSTANTIATE_TEST_SUITE_P (
    SavedState, LoopClamps,
    ::testing::Values (
        LoopClamp { "", "", { false, 16, 0, true, {} }, { 0, 0, 0, 0, -1, 0, -1 } },
        LoopClamp { "length=\"0\" play=\"7\"", "", { true, 1, 0, true, {} }, { 0, 0, 0, 0, -1, 0, -1 } },
        LoopClamp { "length=\"1000\" startVar=\"9\" arrangement=\"0\"", "", { false, 256, 3, false, {} }, { 0, 0, 0, 0, -1, 0, -1 } },
        LoopClamp { "startVar=\"-4\" arrangement=\"-2\"", "bar=\"-3\" step=\"16\" type=\"4\" arg=\"9\" root=\"12\" chord=\"19\" bass=\"12\"",
                    { false, 16, 0, true, {} }, { 0, 15, 3, 3, 11, 18, 11 } },
        LoopClamp { "", "step=\"-1\" type=\"-1\" arg=\"-1\" root=\"-9\" chord=\"-1\" bass=\"-2\"", { false, 16, 0, true, {} }, { 0, 0, 0, 0, -1, 0, -1 } },
        LoopClamp { "length=\"99999999999999999999\"", "bar=\"-2147483648\" root=\"2147483648\"", { false, 256, 0, true, {} }, { 0, 0, 0, 0, 11, 0, -1 } },
        LoopClamp { "", "bar=\"300\" type=\"1\" arg=\"2\" root=\"4\" chord=\"7\" bass=\"0\"", { false, 16, 0, true, {} }, { 300, 0, 1, 2, 4, 7, 0 } }));

TEST (SavedState, ALoopOfFiveThousandEventsKeepsTheFirst4096)
{
    std::string events;
    // Each event's bar is its own index. That the last one kept has bar 4095 therefore shows that
    // the front of the list was kept and the end dropped.
    for (int i = 0; i < 5000; ++i)
        events += "<E bar=\"" + std::to_string (i) + "\"/>";

    QVT::Testing::InspectableProcessor p;
    loadDocument (p, "<QuorviTone><Loop play=\"1\">" + juce::String (events) + "</Loop></QuorviTone>");

    const auto loop = loopOf (p);
    ASSERT_EQ (loop.events.size(), 4096u);
    EXPECT_EQ (loop.events.back().bar, 4095);
    EXPECT_EQ (p.getEngine().getLooper().getState(), LooperState::Looping);
}

TEST (SavedState, ADocumentWithoutALoopEmptiesTheLooper)
{
    QVT::Testing::InspectableProcessor p;
    // A loop is installed before each of the two loads; otherwise an Empty looper afterwards would
    // prove nothing.
    p.getEngine().getLooper().installLoop (fortyEventLoop (true));
    loadDocument (p, "<QuorviTone><Loop play=\"1\" length=\"4\"/></QuorviTone>");
    EXPECT_EQ (p.getEngine().getLooper().getState(), LooperState::Empty) << "a loop without events";

    p.getEngine().getLooper().installLoop (fortyEventLoop (false));
    loadDocument (p, "<QuorviTone/>");
    EXPECT_EQ (p.getEngine().getLooper().getState(), LooperState::Empty);
}

} // namespace

namespace
{
TEST (SavedState, LongToneNamesAreCutOnACharacterSoLoadingTheToneNeverAllocates)
{
    // 70 characters of two bytes each: far past the synth's name buffer.
    juce::String longName;
    for (int i = 0; i < 70; ++i)
        longName += juce::String::charToString ((juce::juce_wchar) 0x00e9);

    QVT::Testing::ProcessorHarness harness;
    QVT::Testing::loadDocument (harness.processor,
                                "<QuorviTone><Custom><Tone part=\"solo\" key=\"3\" name=\"" + longName + "\" wave=\"3\"/></Custom></QuorviTone>");

    const auto& stored = harness.processor.getOverrideStore().content().soloTones.at (3).name;
    // The 70 characters take 140 bytes. Equality holds because maxNameLength is even: with an odd
    // limit, a cut between two-byte characters would leave one byte less.
    EXPECT_EQ (stored.size(), QVT::ToneDef::maxNameLength);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (stored.data(), (int) stored.size())) << "no character is split";

    // The song still saves and loads: a split character would make it unreadable.
    QVT::Testing::ProcessorHarness other;
    QVT::Testing::load (other.processor, QVT::Testing::save (harness.processor));
    EXPECT_EQ (other.processor.getOverrideStore().content().soloTones.at (3).name, stored);

    harness.process(); // the content is published
    // The tone is chosen after the block that published the content, and the counter starts after
    // that, so the counted block is the one in which the solo synth takes over the tone and copies
    // its name.
    harness.setParameter ("soloTone", 3.0f);
    QVT::Testing::ScopedAllocationCounter allocations;
    harness.process();
    EXPECT_EQ (allocations.count(), 0u) << "the solo synth took the tone with its name";
    EXPECT_EQ (harness.engine().getSoloSynth().getTone().name, stored);
}
} // namespace
