#include "engine/PerformanceMidiMap.h"
#include "processor/MidiOutputHandover.h"
#include "records/EngineCommand.h"
#include "support/ProcessorHarness.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace
{
using QVT::Command;
using QVT::PerformanceEvent;
using QVT::PerformanceMidiMap;
using QVT::Testing::ProcessorHarness;

static constexpr double rate = 48000.0;

/** A note-on or note-off as a host receives it, at its sample since the start. */
struct Sent
{
    int64_t sample;
    int channel;
    int note;
    int velocity;
    bool isOn;

    auto key() const { return std::tie (sample, channel, note, velocity, isOn); }
    bool operator== (const Sent& other) const { return key() == other.key(); }
};

void PrintTo (const Sent& s, std::ostream* os)
{
    *os << (s.isOn ? "on " : "off ") << "ch " << s.channel << " note " << s.note << " vel " << s.velocity << " at " << s.sample;
}

/** The processor driven as a host drives it, one MIDI buffer passed every
    block, keeping what comes out and what the performance log says. Times
    run on across a prepare; the log's restart with it. */
class Session
{
public:
    explicit Session (int blockSize) : harness (rate, blockSize), blockSamples (blockSize) {}

    void send (int64_t sample, const juce::MidiMessage& message) { inputs.push_back ({ sample, message }); }
    void keys (int64_t sample, std::initializer_list<int> notes, bool down)
    {
        for (const auto note : notes)
            send (sample, down ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, note));
    }

    /** Plays whole blocks until the sample is reached. */
    void playUntil (int64_t sample)
    {
        while (now < sample)
        {
            midi.clear();
            for (const auto& [at, message] : inputs)
                if (at >= now && at < now + blockSamples)
                    midi.addEvent (message, (int) (at - now));

            harness.process (midi);
            takeOutput();
            now += blockSamples;
        }
    }

    void prepareAgain (bool releasesFirst)
    {
        if (releasesFirst)
            harness.processor.releaseResources();
        harness.processor.prepareToPlay (rate, blockSamples);
        clockOffset = now;
    }

    ProcessorHarness harness;
    int blockSamples;
    int64_t now = 0;
    std::vector<Sent> sent;
    std::vector<PerformanceEvent> logged; // times on the session's clock

private:
    void takeOutput()
    {
        for (const auto meta : midi)
        {
            const auto m = meta.getMessage();
            if (m.isNoteOnOrOff())
                sent.push_back ({ now + meta.samplePosition, m.getChannel(), m.getNoteNumber(), m.isNoteOn() ? m.getVelocity() : 0, m.isNoteOn() });
        }

        std::array<PerformanceEvent, 256> batch;
        for (int n; (n = harness.processor.getPerformanceLog().read (batch.data(), (int) batch.size())) > 0;)
            for (int i = 0; i < n; ++i)
            {
                auto e = batch[(size_t) i];
                e.sample += clockOffset;
                logged.push_back (e);
            }
    }

    std::vector<std::pair<int64_t, juce::MidiMessage>> inputs;
    juce::MidiBuffer midi;
    int64_t clockOffset = 0;
};

/** What the log says a host should receive, without the drums' note-offs
    (they come from the drum note's length, checked on their own), in the
    log's order within a sample. */
std::vector<Sent> expectedFromLog (const std::vector<PerformanceEvent>& events, int latency, int64_t before)
{
    std::vector<Sent> expected;
    std::map<std::pair<int, int>, int> open;
    for (const auto& e : events)
    {
        const auto sample = e.sample + latency;
        if (sample >= before)
            continue;
        const auto velocity = std::clamp ((int) std::lround (e.velocity * 127.0f), 1, 127);
        const auto channel = e.part == QVT::Part::Bass ? 1 : e.part == QVT::Part::Chords ? 2 : 3;

        if (e.type == PerformanceEvent::Type::drumHit)
            expected.push_back ({ sample, 10, PerformanceMidiMap::drumNotes[(size_t) e.instrument], velocity, true });
        else if (e.type == PerformanceEvent::Type::noteStart)
        {
            ++open[{ channel, e.pitch }];
            expected.push_back ({ sample, channel, e.pitch, velocity, true });
        }
        else if (e.type == PerformanceEvent::Type::noteEnd && open[{ channel, e.pitch }] > 0)
        {
            --open[{ channel, e.pitch }];
            expected.push_back ({ sample, channel, e.pitch, 0, false });
        }
    }
    std::stable_sort (expected.begin(), expected.end(), [] (const Sent& a, const Sent& b) { return a.sample < b.sample; });
    return expected;
}

std::vector<Sent> withoutDrumOffs (const std::vector<Sent>& sent, int64_t before)
{
    std::vector<Sent> kept;
    for (const auto& s : sent)
        if (s.sample < before && (s.channel != 10 || s.isOn))
            kept.push_back (s);
    return kept;
}

/** Every note-on is ended by a note-off of its own, and no note-off comes
    for a note that is not sounding. */
void expectEveryNoteEnded (const std::vector<Sent>& sent)
{
    std::map<std::pair<int, int>, int> open;
    for (const auto& s : sent)
    {
        auto& count = open[{ s.channel, s.note }];
        if (s.isOn)
            ++count;
        else
        {
            EXPECT_GT (count, 0) << "a note-off for a note not sounding: ch " << s.channel << " note " << s.note << " at " << s.sample;
            --count;
        }
    }
    for (const auto& [key, count] : open)
        EXPECT_EQ (count, 0) << "ch " << key.first << " note " << key.second << " is left sounding";
}

std::vector<Sent> onChannel (const std::vector<Sent>& sent, int channel, bool isOn)
{
    std::vector<Sent> kept;
    for (const auto& s : sent)
        if (s.channel == channel && s.isOn == isOn)
            kept.push_back (s);
    return kept;
}

int pitchedNotesSounding (const std::vector<Sent>& sent)
{
    int sounding = 0;
    for (const auto& s : sent)
        if (s.channel != 10)
            sounding += s.isOn ? 1 : -1;
    return sounding;
}

static constexpr int64_t bar = 102857; // 4 beats at 112 bpm
static constexpr int64_t chordAt = 100;
static constexpr int64_t startAt = 4800;
static constexpr std::initializer_list<int> cMajor { 48, 52, 55 };

/** The band playing on a held C major chord. */
void holdChordAndStart (Session& s)
{
    s.keys (chordAt, cMajor, true);
    s.playUntil (startAt);
    s.harness.processor.postCommand (Command::StartStop, 0);
}

struct Situation
{
    const char* name;
    void (*play) (Session&);
    /** Ends the performance the way the row names: every note must end. */
    void (*cutOff) (Session&);
    /** What this situation must show in what was sent. */
    void (*check) (const Session&);
};

void PrintTo (const Situation& s, std::ostream* os) { *os << s.name; }

const std::vector<Situation> situations {
    { "a held chord with the band playing and the kick pad struck twice, then the host stops the audio",
      [] (Session& s) {
          holdChordAndStart (s);
          s.playUntil (startAt + 2 * bar);
          // Again before the kick's note is over: its first note ends there.
          for (int strike = 0; strike < 2; ++strike)
          {
              s.harness.processor.postCommand (Command::DrumPad, 0);
              s.playUntil (s.now + 960);
          }
      },
      [] (Session& s) {
          // Stopped while the bass or the chords sound.
          for (const auto end = s.now + bar; s.now < end && pitchedNotesSounding (s.sent) == 0;)
              s.playUntil (s.now + 1);
          EXPECT_GT (pitchedNotesSounding (s.sent), 0);
          s.prepareAgain (true);
          s.playUntil (s.now + 1);
      },
      [] (const Session& s) {
          for (const auto channel : { 1, 2 })
          {
              const auto notes = onChannel (s.sent, channel, true);
              EXPECT_GE (notes.size(), 4u) << "channel " << channel;
              for (const auto& n : notes)
                  EXPECT_TRUE (n.note % 12 == 0 || n.note % 12 == 4 || n.note % 12 == 7) << "channel " << channel << " note " << n.note;
          }

          // Each drum note lasts its length, or until the drum is struck again.
          const auto length = (int64_t) std::lround (PerformanceMidiMap::drumNoteSeconds * rate);
          const auto hits = onChannel (s.sent, 10, true);
          const auto ends = onChannel (s.sent, 10, false);
          EXPECT_GE (hits.size(), 16u);
          const std::set<int> kit (PerformanceMidiMap::drumNotes.begin(), PerformanceMidiMap::drumNotes.end());
          for (const auto& hit : hits)
          {
              EXPECT_TRUE (kit.count (hit.note) == 1) << hit.note;
              const auto next = std::find_if (hits.begin(), hits.end(), [&] (const Sent& h) { return h.note == hit.note && h.sample > hit.sample; });
              const auto endsAt = std::min (hit.sample + length, next != hits.end() ? next->sample : hit.sample + length);
              const auto end = std::find_if (ends.begin(), ends.end(), [&] (const Sent& e) { return e.note == hit.note && e.sample >= hit.sample; });
              ASSERT_NE (end, ends.end()) << "drum " << hit.note << " at " << hit.sample;
              if (end->sample != endsAt) // the host's stop cuts the last ones short
              {
                  EXPECT_LT (end->sample, endsAt) << "drum " << hit.note << " at " << hit.sample;
              }
          }
      } },

    { "solo with harmony on a chord, then all notes off",
      [] (Session& s) {
          s.harness.setParameter ("harmony", 2.0f);
          s.keys (chordAt, cMajor, true);
          s.keys (9600, { 72 }, true);
          s.playUntil (30000);
      },
      [] (Session& s) { s.send (s.now + 5, juce::MidiMessage::allNotesOff (1)); s.playUntil (s.now + 4 * s.blockSamples); },
      [] (const Session& s) {
          // The melody note and the chord tones below it start together.
          const auto notes = onChannel (s.sent, 3, true);
          ASSERT_EQ (notes.size(), 3u);
          EXPECT_EQ (notes[0].note, 72);
          for (const auto& n : notes)
              EXPECT_EQ (n.sample, notes[0].sample);
          EXPECT_EQ (std::set<int> ({ notes[1].note, notes[2].note }), std::set<int> ({ 67, 64 }));
      } },

    { "a voice stolen by a seventeenth key, then the keys go up",
      [] (Session& s) {
          s.harness.setParameter ("chordMode", 0.0f);
          for (int i = 0; i < 17; ++i)
              s.keys (1000 + 300 * i, { 50 + i }, true);
          s.playUntil (20000);
      },
      [] (Session& s) {
          for (int i = 0; i < 17; ++i)
              s.keys (s.now + 10, { 50 + i }, false);
          s.playUntil (s.now + 30000);
      },
      [] (const Session& s) {
          // The oldest note ends as the seventeenth takes its voice, long before its key goes up.
          const auto offs = onChannel (s.sent, 3, false);
          const auto first = std::find_if (offs.begin(), offs.end(), [] (const Sent& e) { return e.note == 50; });
          ASSERT_NE (first, offs.end());
          EXPECT_LT (first->sample, 20000);
      } },

    { "the rhythm stopped in the middle of its notes",
      [] (Session& s) {
          holdChordAndStart (s);
          s.playUntil (startAt + bar + bar / 3);
          s.harness.processor.postCommand (Command::StartStop, 0);
          s.playUntil (startAt + 2 * bar);
      },
      [] (Session&) {},
      [] (const Session& s) {
          // Nothing starts after the stop, and what sounded ended with it.
          // The command is taken at the start of the block after the one it was posted in.
          const auto postedAt = startAt + bar + bar / 3;
          const auto blockOfStop = (postedAt + s.blockSamples - 1) / s.blockSamples * s.blockSamples + s.harness.processor.getLatencySamples();
          bool endedAtTheStop = false;
          for (const auto& n : s.sent)
          {
              if (n.isOn)
              {
                  EXPECT_LT (n.sample, blockOfStop) << "channel " << n.channel << " note " << n.note;
              }
              else if (n.channel != 10 && n.sample == blockOfStop)
              {
                  endedAtTheStop = true;
              }
          }
          EXPECT_TRUE (endedAtTheStop);
      } },

    { "a chord change slides the harmony, then a song is loaded",
      [] (Session& s) {
          s.harness.setParameter ("harmony", 1.0f);
          s.keys (chordAt, cMajor, true);
          s.keys (9600, { 72 }, true);
          s.keys (20000, cMajor, false);
          s.keys (20010, { 41, 45, 48 }, true);
          s.playUntil (40000);
      },
      [] (Session& s) {
          ProcessorHarness other;
          QVT::Testing::load (s.harness.processor, QVT::Testing::save (other.processor));
          s.playUntil (s.now + 1);
      },
      [] (const Session& s) {
          // G4 under C5 gives way to A4 when F major comes, without a new attack of C5.
          const auto ons = onChannel (s.sent, 3, true);
          const auto offs = onChannel (s.sent, 3, false);
          ASSERT_EQ (ons.size(), 3u);
          EXPECT_EQ (ons[1].note, 67);
          EXPECT_EQ (ons[2].note, 69);
          ASSERT_GE (offs.size(), 1u);
          EXPECT_EQ (offs[0].note, 67);
          EXPECT_EQ (offs[0].sample, ons[2].sample);
          EXPECT_GT (ons[2].sample, 20000 + (int64_t) (0.03 * rate));
      } },
};

class MidiOut : public ::testing::TestWithParam<std::tuple<Situation, int>> {};

TEST_P (MidiOut, SendsWhatTheLogSaysAtTheSampleItIsHeardAndEndsEveryNote)
{
    const auto& [situation, blockSamples] = GetParam();
    SCOPED_TRACE (std::string (situation.name) + ", blocks of " + std::to_string (blockSamples));

    Session session (blockSamples);
    const auto latency = session.harness.processor.getLatencySamples();
    ASSERT_GT (latency, 0);

    situation.play (session);
    const auto playedUntil = session.now;
    EXPECT_EQ (withoutDrumOffs (session.sent, playedUntil), expectedFromLog (session.logged, latency, playedUntil));

    situation.cutOff (session);
    session.playUntil (session.now + (int64_t) rate / 4); // the drums' last note-offs
    EXPECT_TRUE (std::is_sorted (session.sent.begin(), session.sent.end(), [] (const Sent& a, const Sent& b) { return a.sample < b.sample; }));
    expectEveryNoteEnded (session.sent);
    situation.check (session);
}

INSTANTIATE_TEST_SUITE_P (Situations, MidiOut, ::testing::Combine (::testing::ValuesIn (situations), ::testing::Values (37, 512, 4096)));

/** For MIDI alone: the band keeps playing out of the MIDI output while the
    audio is silent, and comes back when the sound is switched on again. */
TEST (MidiOut, InternalSoundOffSilencesTheAudioAndKeepsTheMidi)
{
    Session session (512);
    session.harness.setParameter ("internalSound", 0.0f);
    session.prepareAgain (false);

    std::vector<float> audio;
    holdChordAndStart (session);
    for (int64_t end = startAt + bar; session.now < end;)
    {
        session.playUntil (session.now + 1);
        for (int channel = 0; channel < 2; ++channel)
            audio.insert (audio.end(), session.harness.buffer.getReadPointer (channel), session.harness.buffer.getReadPointer (channel) + 512);
    }
    EXPECT_TRUE (std::all_of (audio.begin(), audio.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_GE (onChannel (session.sent, 1, true).size(), 2u) << "bass";
    EXPECT_GE (onChannel (session.sent, 10, true).size(), 8u) << "drums";

    session.harness.setParameter ("internalSound", 1.0f);
    float peak = 0.0f;
    for (int64_t end = session.now + bar / 2; session.now < end;)
    {
        session.playUntil (session.now + 1);
        peak = std::max (peak, session.harness.buffer.getMagnitude (0, 0, 512));
    }
    EXPECT_GT (peak, 0.01f);
}

//==============================================================================
/** The standalone's MIDI output changing device: the output left behind
    is told to end its notes (All Notes Off on the band's four channels),
    and only that one, only when it really changed. */
struct HandoverCase
{
    const char* name;
    const char* from;   // empty: no output
    const char* to;
    const char* toldToEnd; // empty: nobody
};

void PrintTo (const HandoverCase& c, std::ostream* os) { *os << c.name; }

class OutputHandover : public ::testing::TestWithParam<HandoverCase> {};

TEST_P (OutputHandover, EndsTheNotesOfTheOutputLeftBehind)
{
    const auto& c = GetParam();
    juce::AudioDeviceManager manager;
    std::vector<std::pair<juce::String, std::vector<juce::MidiMessage>>> sends;
    QVT::MidiOutputHandover handover (manager, [&] (const juce::String& id, const juce::MidiBuffer& messages) {
        std::vector<juce::MidiMessage> list;
        for (const auto m : messages)
            list.push_back (m.getMessage());
        sends.emplace_back (id, list);
    });

    handover.outputIs (c.from);
    ASSERT_TRUE (sends.empty()) << "nothing was sounding anywhere before the first output";
    handover.outputIs (c.to);

    if (juce::String (c.toldToEnd).isEmpty())
    {
        EXPECT_TRUE (sends.empty());
        return;
    }

    ASSERT_EQ (sends.size(), 1u);
    EXPECT_EQ (sends[0].first, juce::String (c.toldToEnd));
    std::set<int> channels;
    for (const auto& m : sends[0].second)
    {
        EXPECT_TRUE (m.isAllNotesOff()) << m.getDescription();
        channels.insert (m.getChannel());
    }
    EXPECT_EQ (channels, (std::set<int> { PerformanceMidiMap::bassChannel, PerformanceMidiMap::chordChannel,
                                          PerformanceMidiMap::soloChannel, PerformanceMidiMap::drumChannel }));
}

INSTANTIATE_TEST_SUITE_P (Devices, OutputHandover, ::testing::Values (
    HandoverCase { "noneToAnOutput", "", "synth-a", "" },
    HandoverCase { "toAnother", "synth-a", "synth-b", "synth-a" },
    HandoverCase { "toTheSameAgain", "synth-a", "synth-a", "" },
    HandoverCase { "toNone", "synth-a", "", "synth-a" }),
    [] (const auto& row) { return std::string (row.param.name); });

/** The device manager's own change message is what sets it off. */
TEST (OutputHandoverListens, TheDeviceManagersChangeMessage)
{
    juce::AudioDeviceManager manager;
    std::vector<juce::String> toldToEnd;
    QVT::MidiOutputHandover handover (manager, [&] (const juce::String& id, const juce::MidiBuffer&) { toldToEnd.push_back (id); });
    handover.outputIs ("synth-a");

    // The manager names no output (it has none here), so the one before was left.
    manager.sendSynchronousChangeMessage();
    EXPECT_EQ (toldToEnd, std::vector<juce::String> { "synth-a" });
}

} // namespace
