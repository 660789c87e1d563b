/*
 * Drives a processor block by block with MIDI messages placed at chosen samples, then compares the
 * engine's status, its parameters and its event log with what each message should have caused. A
 * small player fixture carries the processor, the running sample position and the log through the
 * blocks of a test. The cases run from the fixed controller map, through sample timing, to values
 * and learned bindings, which reach the processor's public side only after a block has taken the
 * message and the hand-over has been called. The last tests save and reload bindings as part of
 * the song's state.
 */
#include "engine/PerformanceLog.h"
#include "processor/MidiControl.h"
#include "style/StyleLibrary.h"
#include "support/ProcessorHarness.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using QVT::MidiSource;
using QVT::PerformanceEvent;
using QVT::Section;
using QVT::Testing::ProcessorHarness;

juce::MidiMessage cc (int channel, int controller, int value) { return juce::MidiMessage::controllerEvent (channel, controller, value); }
juce::MidiMessage program (int channel, int number) { return juce::MidiMessage::programChange (channel, number); }
// The cast picks JUCE's overload with a 0 to 127 velocity; a plain int would be ambiguous between
// that one and the float one.
juce::MidiMessage noteOn (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }

// Searches by bar length rather than by a fixed index, so reordering the library does not break
// the caller. Gives -1 when no rhythm has 12 steps, which the caller must rule out before using it
// as a program number.
int waltzIndex()
{
    for (int i = 0; i < QVT::StyleLibrary::numRhythms; ++i)
        if (QVT::StyleLibrary::rhythmAt (i).stepsPerBar == 12)
            return i;
    return -1;
}

/** A prepared processor played block by block, with what the band logged. */
struct Player
{
    // Set before the first block, so every test starts from the same chord mode; the test that
    // needs notes to be held as chord keys sets another one itself.
    Player() { h.setParameter ("chordMode", 0.0f); }

    /** One block with these messages at their samples. */
    void play (std::initializer_list<std::pair<int, juce::MidiMessage>> messages = {})
    {
        // The same vector goes in every time, and tests look in it for events of earlier blocks
        // after playing later ones.
        h.processLogged (messages, events);
        // Moved on only after the block, so between calls this is the absolute sample at which the
        // next block will begin: 512 after one block of 512.
        blockStart += h.buffer.getNumSamples();
    }

    // The command is only posted, and the block played after it lets the engine act on it. On
    // return one whole block has therefore passed, and a message sent next at 100 falls at 612 in
    // a log of 512-sample blocks.
    void start() { h.processor.postCommand (QVT::Command::StartStop, 0); play(); }

    // Earliest logged event of a type, or null if there is none. The pointer leads into the
    // vector, so it must not be kept across another block, which may make the vector grow and
    // move.
    const PerformanceEvent* first (PerformanceEvent::Type type) const
    {
        for (const auto& e : events)
            if (e.type == type)
                return &e;
        return nullptr;
    }

    QVT::EngineStatus status() { return h.engine().getStatus(); }
    // Reads the parameter as the host sees it, while the engine's own params show what is being
    // played. The two may differ until the hand-over, and the tests rely on reading them apart.
    float param (QVT::ParamIndex index) { return h.processor.getFloatParam (index); }

    ProcessorHarness h;
    int64_t blockStart = 0;
    std::vector<PerformanceEvent> events;
};

//==============================================================================
/** One message of the default map, or one that must not act, and what the
    instrument is to be doing afterwards. */
struct MapCase
{
    const char* name;
    // 0 listens to all channels; any other value here is the one channel that is obeyed.
    int controlChannel;
    bool playing;                // the rhythm runs when the message comes
    juce::MidiMessage message;
    // Runs once, after the block that held the message, so it sees the state at the end of that
    // block and not at the message's sample.
    std::function<void (Player&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing case would be printed as raw bytes instead of by name.
void PrintTo (const MapCase& c, std::ostream* os) { *os << c.name; }

class DefaultMap : public ::testing::TestWithParam<MapCase> {};

TEST_P (DefaultMap, CarriesOutTheMessageOnTheControlChannelOnly)
{
    const auto& c = GetParam();
    Player p;
    // Set before any block is played, so the channel filter is already in force when the message
    // arrives.
    p.h.setParameter ("controlChannel", (float) c.controlChannel);
    if (c.playing)
        p.start();

    // In the middle of a bar, so that a fill or a break starts at once.
    p.play ({ { 100, c.message } });
    c.check (p);
}

using P = QVT::ParamIndex;

// Also serves the stop case, where the rhythm was running before the message came.
void staysStopped (Player& p) { EXPECT_FALSE (p.status().playing); }
// Looks at each selection the ignored messages could have moved, so a program 9 or a bass value
// that slipped through would show as a number other than 0.
void keepsTheDefaults (Player& p)
{
    EXPECT_FALSE (p.status().playing);
    EXPECT_EQ (p.h.engine().getParams().rhythm, 0);
    EXPECT_EQ (p.h.engine().getParams().bassPattern, 0);
    EXPECT_EQ (p.h.engine().getParams().soloTone, 0);
}

// Buttons act from value 64 up: 64 starts the rhythm and 63 counts as a release. Variations are
// counted from zero, so the third one reads back as 2. Controllers 114 to 116 take their value as
// an index, and one past the end is dropped rather than clamped: bass value 8 leaves pattern 0,
// not 7. The same holds for program 16, one past the last rhythm.
INSTANTIATE_TEST_SUITE_P (Messages, DefaultMap, ::testing::Values (
    MapCase { "start on any channel by default", 0, false, cc (9, 102, 127), [] (Player& p) { EXPECT_TRUE (p.status().playing); } },
    MapCase { "start on the control channel", 3, false, cc (3, 102, 64), [] (Player& p) { EXPECT_TRUE (p.status().playing); } },
    MapCase { "start on another channel", 3, false, cc (4, 102, 127), staysStopped },
    MapCase { "a button's release", 0, false, cc (1, 102, 63), staysStopped },
    MapCase { "stop", 0, true, cc (1, 102, 127), staysStopped },
    MapCase { "sync start", 0, false, cc (1, 103, 127), [] (Player& p) { EXPECT_TRUE (p.status().syncArmed); } },
    MapCase { "intro", 0, false, cc (1, 104, 127), [] (Player& p) { EXPECT_TRUE (p.status().introArmed); } },
    MapCase { "ending", 0, true, cc (1, 104, 127), [] (Player& p) { EXPECT_TRUE (p.status().endingPending); } },
    MapCase { "var 3 while stopped", 0, false, cc (1, 107, 127), [] (Player& p) { EXPECT_EQ (p.status().variation, 2); } },
    MapCase { "var 4 while playing fills into it", 0, true, cc (1, 108, 127),
              [] (Player& p) { EXPECT_EQ (p.status().section, Section::Fill); EXPECT_EQ (p.status().nextVariation, 3); } },
    MapCase { "fill", 0, true, cc (1, 109, 127), [] (Player& p) { EXPECT_EQ (p.status().section, Section::Fill); } },
    MapCase { "break", 0, true, cc (1, 110, 127), [] (Player& p) { EXPECT_EQ (p.status().section, Section::Break); } },
    MapCase { "looper rec", 0, false, cc (1, 111, 127), [] (Player& p) { EXPECT_EQ (p.status().looperState, QVT::LooperState::Armed); } },
    MapCase { "looper clear after rec", 0, false, cc (1, 113, 127), [] (Player& p) { EXPECT_EQ (p.status().looperState, QVT::LooperState::Empty); } },
    MapCase { "bass pattern by value", 0, false, cc (1, 114, 5), [] (Player& p) { EXPECT_EQ (p.h.engine().getParams().bassPattern, 5); } },
    MapCase { "chord pattern by value", 0, true, cc (1, 115, 7), [] (Player& p) { EXPECT_EQ (p.h.engine().getParams().chordPattern, 7); } },
    MapCase { "solo tone by value", 0, false, cc (1, 116, 15), [] (Player& p) { EXPECT_EQ (p.h.engine().getParams().soloTone, 15); } },
    MapCase { "a value past the last entry", 0, false, cc (1, 114, 8), keepsTheDefaults },
    MapCase { "program change while stopped brings the rhythm's tempo", 0, false, program (1, 9),
              [] (Player& p) {
                  // Program numbers are used as they are in the message, counted from zero, so 9
                  // selects entry 9.
                  EXPECT_EQ (p.h.engine().getParams().rhythm, 9);
                  EXPECT_EQ (p.h.engine().getParams().tempo, QVT::StyleLibrary::rhythmAt (9).tempo);
              } },
    MapCase { "program change while playing keeps the tempo", 0, true, program (16, 4),
              [] (Player& p) {
                  EXPECT_EQ (p.h.engine().getParams().rhythm, 4);
                  // The tempo the song starts with, as nothing in this case sets another; only the
                  // rhythm may change under a running band.
                  EXPECT_EQ (p.h.engine().getParams().tempo, 112.0);
              } },
    MapCase { "program change on another channel", 2, false, program (1, 9), keepsTheDefaults },
    MapCase { "a program past the rhythms", 0, false, program (1, 16), keepsTheDefaults },
    MapCase { "bank select and modulation are not the map's", 0, false, cc (1, 0, 127), keepsTheDefaults },
    MapCase { "nor is a neighbour of the block", 0, false, cc (1, 101, 127), keepsTheDefaults }));

//==============================================================================
/** A message acts at its own sample inside the block: the engine has
    rendered exactly up to it. */
TEST (MidiControlTiming, AStartControllerStartsTheRhythmAtItsSampleAndItIsHeardAfterTheLatency)
{
    // The first kick's first stored samples round to zero; it is heard a few samples in.
    static constexpr int kickFirstSound = 5;

    // The first sample, one inside and the last sample of a 512-sample block, so that an error of
    // one at either edge shows.
    for (const int sample : { 0, 300, 511 })
    {
        SCOPED_TRACE (sample);
        Player p;
        // An empty block first, so that the log's absolute positions differ from positions inside
        // the block: a start at 300 has to be logged at 812.
        p.play();
        const auto blockStart = p.blockStart;
        std::vector<float> out;
        // Two blocks are needed because a start at 511 can only be heard in the block after it,
        // once latency has passed.
        for (int block = 0; block < 2; ++block)
        {
            if (block == 0)
                p.play ({ { sample, cc (1, 102, 127) } });
            else
                p.play();
            // Copied out after each block, since the next one reuses the buffer.
            out.insert (out.end(), p.h.buffer.getReadPointer (0), p.h.buffer.getReadPointer (0) + 512);
        }

        const auto* hit = p.first (PerformanceEvent::Type::drumHit);
        ASSERT_NE (hit, nullptr);
        // The log counts in engine time and leaves latency out; only the audio checked below is
        // late by it.
        EXPECT_EQ (hit->sample, blockStart + sample);

        size_t heard = 0;
        while (heard < out.size() && out[heard] == 0.0f)
            ++heard;
        // The collected audio begins with the block that held the message, so the index counts
        // from that block's start. If nothing sounded, the count ends at 1024 and the comparison
        // fails with that number.
        EXPECT_EQ (heard, (size_t) (sample + p.h.processor.getLatencySamples() + kickFirstSound));
    }
}

/** A rhythm chosen at one sample of a block and a start a few samples later
    in the same block: the rhythm that starts is the chosen one, at its
    tempo, from the start's sample. */
TEST (MidiControlTiming, AProgramChangeIsTakenAtItsSampleWithinTheBlock)
{
    const auto waltz = waltzIndex();
    // Stops the test here, as -1 would otherwise go out as a program number.
    ASSERT_GE (waltz, 0);

    Player p;
    // This is the player's first block, so the logged positions expected below equal these two
    // offsets.
    p.play ({ { 200, program (1, waltz) }, { 260, cc (1, 102, 127) } });

    const auto* bar = p.first (PerformanceEvent::Type::barLine);
    ASSERT_TRUE (bar != nullptr);

    // Before it, the default tempo from the start of the block.
    const PerformanceEvent* lastTempo = nullptr;
    // Keeps the last match, because the block's opening tempo is logged too. Finding it at 200
    // also shows that the start at 260 brought no further tempo change.
    for (const auto& e : p.events)
        if (e.type == PerformanceEvent::Type::tempo)
            lastTempo = &e;
    EXPECT_EQ (lastTempo->sample, 200);
    EXPECT_EQ (lastTempo->tempo, (float) QVT::StyleLibrary::rhythmAt (waltz).tempo);
    EXPECT_EQ (bar->sample, 260);
    EXPECT_EQ (bar->stepsPerBar, 12);
}

//==============================================================================
/** What MIDI sets stays in force block after block, reaches the parameter
    (what a host and the panel show) at the hand-over, and gives way to
    the next change anyone makes. */
TEST (MidiControlHandOver, AValueSetByMidiBecomesTheParametersAndGivesWayToTheNextEdit)
{
    Player p;
    p.play ({ { 10, cc (1, 116, 11) } });
    // An empty block, to show that the value outlives the one its message came in.
    p.play();
    EXPECT_EQ (p.h.engine().getParams().soloTone, 11);
    EXPECT_EQ (p.param (P::soloTone), 0.0f) << "not yet handed over";

    p.h.processor.handOverMidiControl();
    EXPECT_EQ (p.param (P::soloTone), 11.0f);

    p.h.setParameter ("soloTone", 2.0f);
    p.play();
    EXPECT_EQ (p.h.engine().getParams().soloTone, 2);
}

TEST (MidiControlHandOver, AnEditBeforeTheHandOverStillGivesWayToTheMidiValue)
{
    Player p;
    p.play ({ { 10, cc (1, 114, 6) } });
    // Edits the parameter while the 6 is still waiting to be handed over. The engine keeps playing
    // 6, and the hand-over then writes it over this 1.
    p.h.setParameter ("bassPattern", 1.0f);
    p.play();
    EXPECT_EQ (p.h.engine().getParams().bassPattern, 6) << "the later of the two, the message, holds";
    p.h.processor.handOverMidiControl();
    EXPECT_EQ (p.param (P::bassPattern), 6.0f);
}

//==============================================================================
/** Teaches a control through the processor's face, as the panel's menu does. */
void learn (Player& p, const char* controlId, const juce::MidiMessage& message)
{
    // From here to the hand-over the processor waits for a message. The order matters: the block
    // brings the message in, and only after the hand-over is the waiting expected to be over and
    // the binding in place.
    p.h.processor.learnMidi (controlId);
    EXPECT_EQ (p.h.processor.getMidiLearnControl(), juce::String (controlId));
    p.play ({ { 50, message } });
    p.h.processor.handOverMidiControl();
    EXPECT_TRUE (p.h.processor.getMidiLearnControl().isEmpty());
}

TEST (MidiLearn, TheLearnedMessageDoesNothingElseAndThenPressesItsControlBeforeTheDefaultMap)
{
    Player p;
    // Controller 102 is the default map's start and stop, so this binding has to win over an entry
    // that already exists.
    learn (p, "variation2", cc (1, 102, 127));
    EXPECT_FALSE (p.status().playing) << "the message that teaches is not also a start";
    ASSERT_TRUE (p.h.processor.getMidiBinding ("variation2").has_value());
    // The extra parentheses keep the macro from splitting the braced value at its commas. The
    // fields are kind, channel and number.
    EXPECT_EQ (*p.h.processor.getMidiBinding ("variation2"), (MidiSource { MidiSource::Kind::controller, 1, 102 }));

    p.play ({ { 10, cc (1, 102, 127) } });
    EXPECT_FALSE (p.status().playing);
    EXPECT_EQ (p.status().variation, 2);
}

TEST (MidiLearn, ANoteOrAProgramChangePressesItsControlAndNoLongerPlays)
{
    Player p;
    // In this mode an unbound low note is held as a chord key, which gives the bound note
    // something to be kept out of.
    p.h.setParameter ("chordMode", 2.0f);
    learn (p, "startStop", noteOn (10, 36));
    learn (p, "toneTab3", program (2, 40));

    // The note-off matters: if the release pressed the control as well, it would toggle the rhythm
    // off again and the next check would fail.
    p.play ({ { 10, noteOn (10, 36) }, { 20, program (2, 40) }, { 30, juce::MidiMessage::noteOff (10, 36) } });
    EXPECT_TRUE (p.status().playing);
    EXPECT_FALSE (p.h.engine().isChordKeyHeld (36));
    EXPECT_EQ (p.h.engine().getSoundingCount (36), 0);
    EXPECT_EQ (p.h.engine().getParams().soloTone, 3);
    EXPECT_EQ (p.h.engine().getParams().rhythm, 0) << "a bound program no longer chooses the rhythm";

    // The same note on another channel plays as before.
    p.play ({ { 10, noteOn (1, 36) } });
    // A binding matches on channel as well as number, so note 36 on channel 1 is not the learned
    // one.
    EXPECT_TRUE (p.h.engine().isChordKeyHeld (36));
}

TEST (MidiLearn, AKnobFollowsItsControllerOverTheParametersRange)
{
    Player p;
    learn (p, "echoLevel", cc (5, 21, 40));
    // Taught with value 0: teaching does not need the value of a pressed button.
    learn (p, "echoTime", cc (5, 22, 0));

    // The value is divided by 127, not 128, so a full turn reaches exactly 1.0 and 64 lands
    // slightly above the middle, at about 0.504.
    for (const auto& [value, level] : { std::pair { 127, 1.0f }, { 0, 0.0f }, { 64, 64.0f / 127.0f } })
    {
        p.play ({ { 10, cc (5, 21, value) } });
        EXPECT_FLOAT_EQ (p.h.engine().getParams().echoLevel, level) << value;
    }

    // Synced, the time knob turns the note value; free, the milliseconds.
    p.play ({ { 10, cc (5, 22, 127) } });
    EXPECT_FLOAT_EQ (p.h.engine().getParams().echoDivBeats, 2.0f);
    p.h.setParameter ("echoSync", 0.0f);
    // Sent again because turning sync off moves nothing by itself; the one binding now writes to
    // the other parameter.
    p.play ({ { 10, cc (5, 22, 127) } });
    EXPECT_FLOAT_EQ (p.h.engine().getParams().echoTimeMs, 1000.0f);
}

TEST (MidiLearn, AControlAnswersToOneMessageAndAMessageToOneControl)
{
    Player p;
    learn (p, "fill", cc (1, 20, 127));
    // Teaching a control again replaces its old source instead of adding a second one.
    learn (p, "fill", cc (1, 21, 127));
    EXPECT_EQ (p.h.processor.getMidiBinding ("fill")->number, 21);

    // Takes controller 21 away from the fill, which is left with no binding and does not go back
    // to controller 20.
    learn (p, "break", cc (1, 21, 127));
    EXPECT_FALSE (p.h.processor.getMidiBinding ("fill").has_value());
    EXPECT_EQ (p.h.processor.getMidiBinding ("break")->number, 21);

    p.h.processor.forgetMidi ("break");
    EXPECT_FALSE (p.h.processor.getMidiBinding ("break").has_value());
    // The band must be running, or a fill or break that did slip through would not show in the
    // section.
    p.start();
    p.play ({ { 100, cc (1, 21, 127) } });
    EXPECT_EQ (p.status().section, Section::Main) << "a forgotten controller does nothing";
}

TEST (MidiLearn, StoppingOrForgettingWhileWaitingLearnsNothing)
{
    Player p;
    // The plus turns each lambda into a plain function pointer. Without it the two would have
    // different types and could not share one list.
    for (const auto cancel : { +[] (QVT::QuorviToneProcessor& q) { q.stopMidiLearn(); },
                               +[] (QVT::QuorviToneProcessor& q) { q.forgetMidi ("startStop"); } })
    {
        p.h.processor.learnMidi ("startStop");
        cancel (p.h.processor);
        p.play ({ { 10, cc (1, 30, 127) } });
        // Called although nothing should be waiting, so that a binding wrongly learned in the
        // block would come to light here.
        p.h.processor.handOverMidiControl();
        EXPECT_FALSE (p.h.processor.getMidiBinding ("startStop").has_value());
    }
    EXPECT_FALSE (p.h.processor.canLearnMidi ("custom0")) << "opens an editor: nothing for MIDI";
    EXPECT_FALSE (p.h.processor.canLearnMidi ("nonsense"));
    EXPECT_TRUE (p.h.processor.canLearnMidi ("rhythmTab15"));
}

//==============================================================================
TEST (MidiLearn, BindingsGoWithTheSongAndAnOlderSongHasNone)
{
    Player p;
    // One binding of each kind, note, controller and program, so that each type name goes through
    // saving and loading.
    learn (p, "startStop", noteOn (10, 36));
    learn (p, "reverb", cc (3, 25, 0));
    learn (p, "rhythmTab7", program (16, 99));
    const auto saved = QVT::Testing::save (p.h.processor);

    const auto xml = QVT::QuorviToneProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    const auto* midiLearn = xml->getChildByName ("MidiLearn");
    ASSERT_NE (midiLearn, nullptr);
    EXPECT_EQ (midiLearn->getNumChildElements(), 3);
    // Matches the written text, so a change in attribute names or their order fails here even if
    // loading still works.
    EXPECT_NE (midiLearn->toString().indexOf ("<Binding control=\"reverb\" type=\"controller\" channel=\"3\" number=\"25\"/>"), -1)
        << midiLearn->toString();

    // A fresh processor, so whatever bindings it shows can only have come from the saved state.
    Player copy;
    QVT::Testing::load (copy.h.processor, saved);
    EXPECT_EQ (copy.h.processor.getMidiBinding ("startStop"), (MidiSource { MidiSource::Kind::note, 10, 36 }));
    EXPECT_EQ (copy.h.processor.getMidiBinding ("reverb"), (MidiSource { MidiSource::Kind::controller, 3, 25 }));
    EXPECT_EQ (copy.h.processor.getMidiBinding ("rhythmTab7"), (MidiSource { MidiSource::Kind::program, 16, 99 }));
    // Shows that the loaded binding acts on a message and is not merely listed.
    copy.play ({ { 10, noteOn (10, 36) } });
    EXPECT_TRUE (copy.status().playing);

    // A song saved before there were bindings: the song as it was, no binding.
    QVT::Testing::loadDocument (copy.h.processor, "<QuorviTone><PARAM id=\"tempo\" value=\"90\"/><Custom/></QuorviTone>");
    EXPECT_EQ (copy.h.processor.getFloatParam (P::tempo), 90.0f);
    // The processor still held three bindings before this load, so loading must clear the old ones
    // and not just add what it finds.
    EXPECT_TRUE (copy.h.processor.getMidiBinding ("startStop") == std::nullopt);
    const auto resaved = QVT::Testing::save (copy.h.processor);
    // With nothing bound the element is left out altogether, not written empty.
    EXPECT_EQ (QVT::QuorviToneProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize())->getChildByName ("MidiLearn"), nullptr);
}

TEST (MidiLearn, BindingsThatCannotBeReadAreLeftOut)
{
    QVT::QuorviToneProcessor p;
    // Only the fill row is well formed. Among the others are an unknown type, a channel of 0, a
    // program of 128, a channel that is no number and a missing number.
    QVT::Testing::loadDocument (p, "<QuorviTone><Custom/><MidiLearn>"
                                   "<Binding control=\"fill\" type=\"controller\" channel=\"2\" number=\"20\"/>"
                                   "<Binding control=\"custom0\" type=\"controller\" channel=\"2\" number=\"21\"/>"
                                   "<Binding control=\"break\" type=\"pitch\" channel=\"2\" number=\"22\"/>"
                                   "<Binding control=\"sync\" type=\"note\" channel=\"0\" number=\"23\"/>"
                                   "<Binding control=\"intro\" type=\"note\" channel=\"17\" number=\"24\"/>"
                                   "<Binding control=\"echo\" type=\"program\" channel=\"1\" number=\"128\"/>"
                                   "<Binding control=\"memory\" type=\"program\" channel=\"x\" number=\"1\"/>"
                                   "<Binding control=\"speaker\" type=\"controller\" channel=\"1\"/>"
                                   "</MidiLearn></QuorviTone>");
    // The good row has to survive its neighbours: a bad row is dropped by itself, without giving
    // up the rest of the list.
    EXPECT_EQ (p.getMidiBinding ("fill"), (MidiSource { MidiSource::Kind::controller, 2, 20 }));
    for (const auto* id : { "break", "sync", "introEnding", "echo", "memory", "speaker" })
        EXPECT_FALSE (p.getMidiBinding (id).has_value()) << id;
}

} // namespace
