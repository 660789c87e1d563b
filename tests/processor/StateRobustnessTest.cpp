/*
 * Feeds damaged, foreign, odd and very large states to a processor and checks what is left of
 * them. LoadedSong keeps the bytes of a small song, so a refused load is proved by saving again
 * and comparing. The other tests mostly start from a fresh processor, load a document in which a
 * few values are unusual, and read the store, the parameters or the next save. Together they draw
 * the line between what is refused whole, such as broken bytes or excessive nesting, and what is
 * skipped or clamped value by value while the rest loads.
 */
#include "processor/StateDocument.h"
#include "support/ProcessorHarness.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using QVT::QuorviToneProcessor;
using namespace QVT::Testing;

/** A processor holding a small edited song, so that a load that should
    change nothing has something to lose. */
class LoadedSong : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Neither the default of 112 nor the 60 that many refused documents carry, so both a reset
        // and a half-finished load would show.
        h.setParameter ("tempo", 150.0f);
        h.processor.getOverrideStore().setSwing (0.6f);
        QVT::ChordLooper::Content loop;
        // A chord change in bar 0 at step 0 with root 2 and chord type 1. One event is enough, as
        // a loop without events would leave the looper empty.
        loop.events.push_back ({ 0, 0, 0, 0, 2, 1, -1 });
        h.engine().getLooper().installLoop (loop);
        // Saved last, once the parameter, the edit and the loop are all in place; anything set
        // afterwards would look like a change made by the load.
        before = save (h.processor);
        // The cut rows below take 8 bytes as the header and also subtract 3 from the size. Both
        // need a save that is longer than its header.
        ASSERT_GT (before.getSize(), 8u);
    }

    // Comparing saved bytes covers parameters, edits and loop in one go, and works because saving
    // an unchanged state gives the same bytes again.
    void expectUnchanged() { EXPECT_EQ (save (h.processor), before); }

    ProcessorHarness h;
    juce::MemoryBlock before;
};

/** A gtest case name from a row's description. */
std::string caseName (const char* description)
{
    // GoogleTest accepts only letters, digits and underscores in these names and needs them to be
    // unique. "cut in the middle" becomes "cutinthemiddle", so two descriptions may not differ in
    // spaces or punctuation alone.
    return juce::String (description).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
}

struct Bytes
{
    const char* name;
    // Receives the fixture's valid save, so that a row can damage real bytes. Rows that build
    // their own document ignore it, and HugeDocuments passes an empty block.
    std::function<juce::MemoryBlock (const juce::MemoryBlock& valid)> make;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class RejectedBytes : public LoadedSong, public ::testing::WithParamInterface<Bytes>
{
};

TEST_P (RejectedBytes, LeaveTheWholeStateAsItWas)
{
    SCOPED_TRACE (GetParam().name);
    load (h.processor, GetParam().make (before));
    expectUnchanged();
}

juce::MemoryBlock cutTo (const juce::MemoryBlock& valid, size_t size)
{
    // The block copies the bytes, so the result does not depend on the original. A size beyond the
    // end gives the whole block.
    return { valid.getData(), std::min (size, valid.getSize()) };
}

// The first rows cut a real save short; the next have a wrong root, wrapper or character encoding.
// Most whole documents set the tempo to 60, so reading even one element before refusing would be
// noticed. The nesting rows go 20000 or 100000 levels deep, where a reader that calls itself for
// each level could run out of stack. In the last row each a element really stays open: the quoted
// "/>" and the commented "</a>" are there to mislead a depth count that ignores quotes and
// comments.
INSTANTIATE_TEST_SUITE_P (
    SavedState, RejectedBytes,
    ::testing::Values (
        Bytes { "nothing", [] (const auto&) { return juce::MemoryBlock(); } },
        Bytes { "the header alone", [] (const auto& v) { return cutTo (v, 8); } },
        Bytes { "cut inside the first element", [] (const auto& v) { return cutTo (v, 30); } },
        Bytes { "cut in the middle", [] (const auto& v) { return cutTo (v, v.getSize() / 2); } },
        Bytes { "cut before the last tag ends", [] (const auto& v) { return cutTo (v, v.getSize() - 3); } },
        Bytes { "another root tag", [] (const auto&) { return wrapDocument ("<OtherSynth><PARAM id=\"tempo\" value=\"60\"/><Custom/></OtherSynth>"); } },
        Bytes { "bare XML without the wrapper", [] (const auto&) { juce::MemoryBlock b; b.append ("<QuorviTone/>", 13); return b; } },
        Bytes { "a wrong magic number", [] (const auto& v) { auto b = v; static_cast<char*> (b.getData())[0] ^= 1; return b; } },
        Bytes { "a character cut off at the end of the text",
                [] (const auto&) { static constexpr char text[] = "<QuorviTone><PARAM id=\"tempo\" value=\"60\"/><a x=\"\xf0\x9f"; return wrapBytes (text, sizeof (text) - 1); } },
        Bytes { "a lead byte announcing more than follows it",
                [] (const auto&) { static constexpr char text[] = "<QuorviTone><PARAM id=\"tempo\" value=\"60\"/><Custom><Tone name=\"\xff\"/></Custom></QuorviTone>"; return wrapBytes (text, sizeof (text) - 1); } },
        Bytes { "a processing instruction followed by text inside the root",
                [] (const auto&) { return wrapDocument ("<QuorviTone><PARAM id=\"tempo\" value=\"60\"/><?x y?>text</QuorviTone>"); } },
        Bytes { "a processing instruction behind a stray quote in a tag",
                [] (const auto&) { return wrapDocument ("<QuorviTone><PARAM \"id=\"tempo\" value=\"60\"/><?x y?>text\"</QuorviTone>"); } },
        Bytes { "a declaration inside a quoted value of a malformed tag (found by the fuzzer)", [] (const auto&) {
                    // The adjacent literals join into one text. The quote opened after PA+RAM id=
                    // is still open when the second "<?xml" comes, so that declaration lies inside
                    // a value. Tidying the text would move the quotes and test something else.
                    static constexpr char text[] = "<?xml version=\"1.0\" encoding=\"U\\F-8\"?> <QuorviTo"
                        "nd><PA+RAM id=\"\x01""<?xml version=\"1.0\" encoding=\"UT"
                        "F-8\"?> \x1d""<QuorviTone><PARAM id=\"autoFauti75.0\"/><"
                        "PARAM id=\"harmony\" value=\"0.0\"/><PARAM id=\"loopA"
                        "rr\"oFill\" value=\"0.0\"/><PARAM id=\"b ass\"val";
                    // The size of the array counts the terminating zero, so one is taken off to
                    // pass the text alone.
                    return wrapBytes (text, sizeof (text) - 1); } },
        Bytes { "a document type with entities", [] (const auto&) {
                    // The entity refers to itself twice, so expanding it would double the
                    // references with each round and never finish.
                    return wrapDocument ("<!DOCTYPE QuorviTone [<!ENTITY a \"&a;&a;\">]><QuorviTone><PARAM id=\"tempo\" value=\"60\"/>&a;</QuorviTone>"); } },
        Bytes { "deep nesting behind a stray quote in a tag",
                [] (const auto&) { return wrapDocument ("<QuorviTone><a \">" + juce::String::repeatedString ("<a>", 100000) + "</QuorviTone>"); } },
        Bytes { "elements nested far deeper than any song",
                [] (const auto&) { return wrapDocument ("<QuorviTone>" + juce::String::repeatedString ("<a>", 100000) + "</QuorviTone>"); } },
        Bytes { "deep nesting hidden behind comments and quoted ends",
                [] (const auto&) { return wrapDocument ("<QuorviTone>" + juce::String::repeatedString ("<a x='/>'><!--</a>-->", 20000) + "</QuorviTone>"); } }),
    [] (const auto& row) { return caseName (row.param.name); });

TEST_F (LoadedSong, ADocumentNestedFourDeepStillLoads)
{
    // QuorviTone, Custom, Rhythm and Section are the four levels a song uses, so the limit on
    // nesting must let them through. The tags in the comment are text and may not count towards
    // the depth.
    loadDocument (h.processor, "<QuorviTone><Custom><Rhythm index=\"2\"><Section which=\"1\" s0=\"x\"/></Rhythm></Custom><!-- <a><a><a> --></QuorviTone>");
    EXPECT_TRUE (h.processor.getOverrideStore().content().rhythms.at (2).edited[1]);
}

//==============================================================================
struct NumberText
{
    // Put into the attributes as it stands, spaces included, and also used as the first item of a
    // tune list.
    const char* text;
    bool isKept; // false: the field keeps its previous value
};

class ToneFloatTexts : public ::testing::TestWithParam<NumberText>
{
};

TEST_P (ToneFloatTexts, ThatAreNotFiniteFloatsKeepTheFieldsPreviousValue)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.text);
    const juce::String t (row.text);

    QuorviToneProcessor p;
    // The first element sets the previous values; the second is the one under test.
    loadDocument (p, "<QuorviTone><Custom>"
                     "<Rhythm index=\"1\" swing=\"0.55\"/><Rhythm index=\"1\" swing=\"" + t + "\" tune=\"" + t + ",1.5\"/>"
                     "<Tone part=\"solo\" key=\"3\" cutoff=\"800\" release=\"0.5\" gain=\"0.25\"/>"
                     "<Tone part=\"solo\" key=\"3\" cutoff=\"" + t + "\" release=\"" + t + "\"/>"
                     "</Custom></QuorviTone>");

    const auto& content = p.getOverrideStore().content();
    // Both Tone elements name key 3, so the second is laid over the first. A field it cannot read
    // therefore still shows what the first element set.
    const auto& tone = content.soloTones.at (3);
    // The framework's own reader overflows on a long exponent: not for the expectation either.
    const auto value = row.isKept ? (float) std::strtod (row.text, nullptr) : 0.0f;
    // Cutoff and release get the same text but start from different values, 800 and 0.5, so a
    // fallback to some shared constant would fail at least one of them.
    EXPECT_EQ (tone.cutoff, row.isKept ? value : 800.0f);
    EXPECT_EQ (tone.release, row.isKept ? value : 0.5f);
    EXPECT_EQ (tone.gain, 0.25f) << "an absent attribute keeps its value";

    const auto& rhythm = content.rhythms.at (1);
    EXPECT_EQ (rhythm.swing, row.isKept ? value : 0.55f) << "swing is stored as it is and clamped where it plays";
    // The list is the tested text followed by ",1.5". For the first item being finite is all that
    // is asked; the second must still land at position 1, even when the first is unreadable or
    // empty.
    EXPECT_TRUE (std::isfinite (rhythm.tune[0]));
    EXPECT_EQ (rhythm.tune[1], 1.5f);
}

// The largest float is about 3.4e38, so 3e38 is kept and 4e38 is refused. Too small is not an
// error: 1e-40 is still a float, and -1e-9999999999 becomes zero. Spaces around a number are
// allowed, but letters after it, as in "12px", make the whole text unreadable.
INSTANTIATE_TEST_SUITE_P (SavedState, ToneFloatTexts,
                          ::testing::Values (NumberText { "nan", false }, NumberText { "-NaN", false }, NumberText { "inf", false },
                                             NumberText { "-inf", false }, NumberText { "1e999", false }, NumberText { "4e38", false },
                                             NumberText { "3e38", true }, NumberText { "-7.25", true }, NumberText { "1e-40", true },
                                             NumberText { "0.3", true }, NumberText { " 0.25 ", true }, NumberText { "1e9999999999", false },
                                             NumberText { "-1e-9999999999", true }, NumberText { "abc", false }, NumberText { "12px", false },
                                             NumberText { "", false }, NumberText { "--1", false }));

TEST (SavedState, AParameterValueThatIsNotANumberLeavesTheParameterAtItsDefault)
{
    QuorviToneProcessor p;
    // The unreadable volume and tempo come before the reverb, so the test also shows that a bad
    // value does not stop the parameters after it from loading.
    loadDocument (p, "<QuorviTone><PARAM id=\"volume\" value=\"nan\"/><PARAM id=\"tempo\" value=\"inf\"/>"
                     "<PARAM id=\"reverb\" value=\"0.5\"/><PARAM id=\"split\" value=\"1e30\"/>"
                     "<PARAM id=\"drums\" value=\"1e9999999999\"/><PARAM id=\"bass\" value=\"loud\"/></QuorviTone>");

    EXPECT_EQ (p.getFloatParam (QVT::ParamIndex::volume), 0.8f);
    EXPECT_EQ (p.getFloatParam (QVT::ParamIndex::tempo), 112.0f);
    EXPECT_EQ (p.getFloatParam (QVT::ParamIndex::reverb), 0.5f);
    // 1e30 fits in a float and so counts as a number. It is pulled to the top of the range, 84,
    // while infinity is not taken at all.
    EXPECT_EQ (p.getFloatParam (QVT::ParamIndex::split), 84.0f) << "a huge finite value is clamped by the parameter";
    EXPECT_EQ (p.getFloatParam (QVT::ParamIndex::drums), 0.75f) << "an exponent beyond any float";
    EXPECT_EQ (p.getFloatParam (QVT::ParamIndex::bass), 0.75f) << "words are not a number";
}

TEST (SavedState, IntegersBeyondTheirTypeSaturateInsteadOfWrapping)
{
    QuorviToneProcessor p;
    // Kit -1 is the lowest value kept and means the rhythm's own kit. The Tone names no part and
    // is read as a solo tone. Its octave is 2 to the power of 64 plus 1, which would wrap to a
    // harmless-looking 1; saturated and then clamped, it ends at 2.
    loadDocument (p, "<QuorviTone><Custom>"
                     "<Rhythm index=\"0\" kit=\"99999999999999999999\"/><Rhythm index=\"1\" kit=\"-99999999999999999999\"/>"
                     "<Tone key=\"4294967297\" bits=\"-2147483648\" octave=\"18446744073709551617\"/>"
                     "</Custom></QuorviTone>");

    const auto& content = p.getOverrideStore().content();
    EXPECT_EQ (content.rhythms.at (0).kit, QVT::numDrumKits - 1);
    EXPECT_EQ (content.rhythms.at (1).kit, -1);
    // 4294967297 is 2 to the power of 32 plus 1. The key saturates at the largest int and is not
    // clamped further, so it stays apart from the real key 1. The assertion protects the at()
    // calls below.
    ASSERT_EQ (content.soloTones.count (2147483647), 1u) << "not key 1, as wrapping would give";
    EXPECT_EQ (content.soloTones.at (2147483647).bits, 2);
    EXPECT_EQ (content.soloTones.at (2147483647).octave, 2);
}

TEST_F (LoadedSong, AfterASongThatNamesOneParameterEveryParameterIsSavedWithItsValue)
{
    loadDocument (h.processor, "<QuorviTone><PARAM id=\"volume\" value=\"0.5\"/></QuorviTone>");
    // The fixture had set 150. A song describes the whole state, so a missing parameter does not
    // keep the value of the song before it.
    EXPECT_EQ (h.processor.getFloatParam (QVT::ParamIndex::tempo), 112.0f) << "a parameter the song leaves out takes its default";

    const auto saved = save (h.processor);
    const auto xml = QuorviToneProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    int parameters = 0;
    // Counting the elements and checking each for a value shows that the parameters missing from
    // the loaded document are written out again, and that none is written twice in place of
    // another.
    for (const auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
    {
        ++parameters;
        EXPECT_TRUE (parameter->hasAttribute ("value")) << parameter->getStringAttribute ("id");
    }
    EXPECT_EQ (parameters, h.processor.getParameters().size());
}

TEST (SavedState, WhatIsForeignToTheParameterTreeIsNotCarriedIntoTheNextSave)
{
    QuorviToneProcessor p;
    // Foreign matter is placed at each level: an attribute on the root, an attribute, a child and
    // text inside a PARAM, and an unknown element next to it. The tempo among them must still be
    // read.
    loadDocument (p, "<QuorviTone origin=\"elsewhere\"><PARAM id=\"tempo\" value=\"90\" colour=\"red\"><Note/>text</PARAM>"
                     "<Window width=\"900\"/></QuorviTone>");
    EXPECT_EQ (p.getFloatParam (QVT::ParamIndex::tempo), 90.0f);

    const auto saved = save (p);
    const auto xml = QuorviToneProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 1) << "the format version alone";
    EXPECT_EQ (xml->getIntAttribute ("version"), QVT::StateDocument::formatVersion);
    EXPECT_EQ (xml->getChildByName ("Window"), nullptr);
    for (const auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
    {
        // The two are the id and the value. The colour attribute would make three, and the Note
        // child is caught by the next line.
        EXPECT_EQ (parameter->getNumAttributes(), 2) << parameter->toString();
        EXPECT_EQ (parameter->getNumChildElements(), 0);
    }
}

//==============================================================================
/** Sizes far beyond any real song. They must load (or be refused) without a
    crash and in reasonable time; the suite's time limit catches a hang. */
class HugeDocuments : public ::testing::TestWithParam<Bytes>
{
};

TEST_P (HugeDocuments, LoadAndStillRender)
{
    SCOPED_TRACE (GetParam().name);
    ProcessorHarness h;
    // No row here starts from a real save, so make gets an empty block.
    load (h.processor, GetParam().make ({}));
    // The result is not looked at; writing a state this large merely has to finish.
    save (h.processor);
    // Loaded edits are taken up with the next block, so a few blocks are rendered to have them
    // played and not just stored.
    for (int i = 0; i < 4; ++i)
        h.process();

    // Checks both channels of what the buffer holds after the last block. The assertion stops at
    // the first bad sample instead of reporting each one.
    for (int i = 0; i < h.buffer.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (h.buffer.getSample (0, i)) && std::isfinite (h.buffer.getSample (1, i)));
}

juce::MemoryBlock repeatedInside (const char* element, int times, const char* parent = "Custom")
{
    // Repeats one identical element, so rows using it test sheer number; documents whose elements
    // must differ are built with numbered.
    return wrapDocument (juce::String ("<QuorviTone><") + parent + ">" + juce::String::repeatedString (element, times) + "</" + parent + "></QuorviTone>");
}

/** Joins the texts of a numbered element, in linear time. */
juce::String numbered (int count, const std::function<std::string (int)>& text)
{
    // A std::string knows its length, so appending thousands of pieces does not search for the end
    // each time. The text becomes a juce::String once, when complete.
    std::string joined;
    for (int i = 0; i < count; ++i)
        joined += text (i);
    return juce::String (joined);
}

INSTANTIATE_TEST_SUITE_P (
    SavedState, HugeDocuments,
    ::testing::Values (
        Bytes { "50000 rhythms", [] (const auto&) { return repeatedInside ("<Rhythm index=\"3\" kit=\"1\"/>", 50000); } },
        Bytes { "10000 rhythms with sections", [] (const auto&) { return repeatedInside ("<Rhythm index=\"3\" tune=\"1,2\"><Section which=\"0\" s0=\"x\"/></Rhythm>", 10000); } },
        Bytes { "5000 distinct tones", [] (const auto&) {
                    // Keys 0 to 4999 all differ, so each tone adds an entry of its own, while the
                    // rhythm rows above hit index 3 again and again.
                    const auto tones = numbered (5000, [] (int i) { return "<Tone part=\"bass\" key=\"" + std::to_string (i) + "\" cutoff=\"" + std::to_string (i) + "\"/>"; });
                    return wrapDocument ("<QuorviTone><Custom>" + tones + "</Custom></QuorviTone>"); } },
        Bytes { "20000 Custom and Loop elements", [] (const auto&) { return repeatedInside ("<Custom/><Loop><E/></Loop>", 20000, "QuorviTone"); } },
        Bytes { "20000 text pieces between parameters", [] (const auto&) { return repeatedInside ("<PARAM id=\"volume\" value=\"0.1\"/>text", 20000, "QuorviTone"); } },
        Bytes { "a line of a million steps", [] (const auto&) {
                    return wrapDocument ("<QuorviTone><Custom><Part part=\"bass\" key=\"200\" var0=\"" + juce::String::repeatedString ("R", 1000000) + "\"/></Custom></QuorviTone>"); } },
        Bytes { "a tune list of 100000 items", [] (const auto&) {
                    // Each item overflows a float and the list is far longer than the sixteen
                    // tunes of a rhythm, so both the number check and the end of the array are put
                    // to the test.
                    return wrapDocument ("<QuorviTone><Custom><Rhythm index=\"0\" tune=\"" + juce::String::repeatedString ("1e999,", 100000) + "\"/></Custom></QuorviTone>"); } }),
    [] (const auto& row) { return caseName (row.param.name); });

/** Every state written before the format had a version is version 1; a
    state from a newer program is read as far as this one understands it,
    never refused whole. */
TEST (SavedState, AnyVersionLoadsWhatThisProgramUnderstands)
{
    // No version, version 1 and a higher version must give the same result. The unknown
    // colourScheme, Lighting and Future stand on the root, inside Custom and beside it, and may
    // not stop the reading of what surrounds them.
    for (const auto* root : { "<QuorviTone>", "<QuorviTone version=\"1\">", "<QuorviTone version=\"7\" colourScheme=\"dark\">" })
    {
        SCOPED_TRACE (root);
        QuorviToneProcessor p;
        loadDocument (p, juce::String (root) + "<PARAM id=\"tempo\" value=\"90\"/><Custom><Rhythm index=\"2\" swing=\"0.6\"/>"
                                               "<Lighting mood=\"blue\"/></Custom><Future/></QuorviTone>");
        EXPECT_EQ (p.getFloatParam (QVT::ParamIndex::tempo), 90.0f);
        EXPECT_FLOAT_EQ (p.getOverrideStore().content().rhythms.at (2).swing, 0.6f);
    }
}

} // namespace

namespace
{
//==============================================================================
struct SetupText
{
    const char* name;
    // Inserted next to the PARAM elements as it stands, so a row can also put a Setup where it
    // does not belong.
    const char* setups; // the "Setups" element of a document
    int storedSlot;     // -1: no slot holds anything
    // Rows that store nothing have 0 here; the test returns before reading it.
    float recalledTempo; // what recalling the stored slot sets, over a tempo of 100
};

// GoogleTest finds this overload by the type's namespace and prints the row's name in failures
// instead of the raw bytes of the struct.
void PrintTo (const SetupText& c, std::ostream* os) { *os << c.name; }

class SetupTexts : public ::testing::TestWithParam<SetupText>
{
};

TEST_P (SetupTexts, AreStoredOnlyWithAReadableValueInItsRange)
{
    const auto& c = GetParam();
    ProcessorHarness h;
    // Tempo 100 and rhythm 3 are the state the set-up is recalled over. The rhythm is named in no
    // stored row, so it shows whether a recall touches more than it should.
    loadDocument (h.processor, juce::String ("<QuorviTone><PARAM id=\"tempo\" value=\"100\"/><PARAM id=\"rhythm\" value=\"3\"/>") + c.setups + "</QuorviTone>");

    // All slots are checked, not just the expected one, so a set-up that lands in a neighbouring
    // slot fails as well.
    for (int slot = 0; slot < QVT::SetupStore::numSlots; ++slot)
        EXPECT_EQ (h.processor.hasSetup (slot), slot == c.storedSlot) << "slot " << slot;
    if (c.storedSlot < 0)
        return;

    // The values are read straight after the call, without processing a block: with the band
    // stopped, a recall does not wait for a bar line.
    h.processor.recallSetup (c.storedSlot);
    EXPECT_EQ (h.processor.getFloatParam (QVT::ParamIndex::tempo), c.recalledTempo);
    EXPECT_EQ (h.processor.getFloatParam (QVT::ParamIndex::rhythm), 3.0f) << "what the set-up does not name stays";
}

// Slot 7 is the last one, so 8 and -1 lie just outside. A tempo of 9999 is clamped to 240 and
// still stored. A Setup left with no usable value, because its texts are no numbers or name host
// switches alone, leaves the slot empty, so that hasSetup does not offer a recall that would
// change nothing.
INSTANTIATE_TEST_SUITE_P (SavedState, SetupTexts, ::testing::Values (
    SetupText { "a tempo alone", "<Setups><Setup slot=\"2\" tempo=\"150\"/></Setups>", 2, 150.0f },
    SetupText { "a tempo beyond its range", "<Setups><Setup slot=\"7\" tempo=\"9999\"/></Setups>", 7, 240.0f },
    SetupText { "slot 8, past the last", "<Setups><Setup slot=\"8\" tempo=\"150\"/></Setups>", -1, 0.0f },
    SetupText { "slot -1", "<Setups><Setup slot=\"-1\" tempo=\"150\"/></Setups>", -1, 0.0f },
    SetupText { "no slot", "<Setups><Setup tempo=\"150\"/></Setups>", -1, 0.0f },
    SetupText { "values that are not numbers", "<Setups><Setup slot=\"1\" tempo=\"nan\" rhythm=\"abc\" drums=\"1e999\"/></Setups>", -1, 0.0f },
    SetupText { "host switches only", "<Setups><Setup slot=\"1\" followHost=\"0\" internalSound=\"0\" levelMatch=\"1\" controlChannel=\"3\"/></Setups>", -1, 0.0f },
    SetupText { "a Setup outside Setups", "<Setup slot=\"2\" tempo=\"150\"/>", -1, 0.0f }),
    [] (const auto& row) { return caseName (row.param.name); });
}
