/*
 * Drives a Transport sample by sample and checks what it asks of its listener: when steps fall,
 * which section they play, and which events it reports. Rig owns the transport and a
 * RecordingListener, and its run loop ticks when a step is due and moves the sample counter that
 * the listener stamps its records with. The section tests use marked content, so the struck drum
 * and the line digit tell where a step came from; the records are then folded into one symbol per
 * tick and compared as text. Commands during play arrive before a tick, inside onStep, or between
 * two runs.
 */
#include "engine/Transport.h"
#include "records/EngineCommand.h"
#include "records/Overrides.h"
#include "style/PatternParser.h"
#include "style/StyleLibrary.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{

using QVT::Command;
using QVT::LinePattern;
using QVT::Overrides;
using QVT::Transport;

static constexpr double testRate = 48000.0;
static constexpr double testTempo = 120.0;
// One beat is 60 / 120 s, or 24000 samples at 48 kHz, and a quarter of it is 6000. Code that
// divides a sample by this to find a step holds only for a swing of 0.5 at the default rate and
// tempo.
static constexpr int64_t straightStepSamples = 6000; // a sixteenth at 120 bpm and 48 kHz
static constexpr int firstRhythm = 0;                // 16 steps, eighth swing
static constexpr int sixteenthSwingRhythm = 1;       // 16 steps, sixteenth swing
static constexpr int rockRhythm = 2;
static constexpr int swingRhythm = 3;  // 16 steps, its own eighth swing of 0.67
static constexpr int waltzRhythm = 14; // 12 steps

// Kit indices, spelt out so that a wrong mapping cannot be mirrored here.
static constexpr int kick = 0;
static constexpr int snare = 1;
static constexpr int crash = 10;

// An action not in the command list: the rhythm parameter changes.
static constexpr auto changeRhythm = static_cast<Command> (-1);

// One drum hit as it was asked for. Hits of the same tick share a sample, which is how drumTrack
// groups them, and their order in the list is the order of the calls, which drumSymbol depends on.
struct Strike
{
    int64_t sample;
    int instrument;
    float velocity;
    float tune;
};

// Recorded once per call of playPartSteps. The tests take that as once per tick: the length of the
// list is the tick count, and drumTrack walks it to place the strikes, so silent steps show up as
// well.
struct PartStep
{
    int64_t sample;
    // A copy of the symbol, looked up during the call, so the record needs no line to stay alive
    // afterwards.
    char bass;
    char chord;
    int stepInBar;
    int barCounter;
};

struct Event
{
    enum Kind
    {
        release,
        rhythm,
        stopped,
        started,
        bar,
        recorded
    };

    int64_t sample;
    Kind kind;
    // The meaning depends on kind: the rhythm index, 1 or 0 for an armed intro, the section as a
    // number, or the command code. Releases and stops leave it at 0.
    int arg;
    // Filled by recorded events alone, with the command's own argument.
    int arg2 = 0;
};

// Turns the bar counter and the step into a position in the line through patternStepIndex, using
// the line's length in bars. A position past the end reads as a space rather than reaching beyond
// the string.
char symbolAt (const LinePattern& line, int stepInBar, int barCounter, int stepsPerBar)
{
    const auto index = QVT::patternStepIndex (line.bars (stepsPerBar), stepsPerBar, barCounter, stepInBar);
    return index < line.length() ? line.steps[(size_t) index] : ' ';
}

/** Everything the transport asks for, stamped with the sample it happened at. */
class RecordingListener : public Transport::Listener
{
public:
    // Holds a reference to the rig's sample counter, not a copy, so a record carries the time at
    // the moment of the call. The counter must outlive the listener.
    explicit RecordingListener (const int64_t& clock) :
        now (clock)
    {
        // Room for long runs, so that recording never allocates mid-run.
        static constexpr size_t reserved = 1 << 16;
        // Room for 65536 entries in a list. The allocation test counts whole runs with this
        // listener's push_back calls included, so a list that outgrew its room would look like an
        // allocation by the transport.
        strikes.reserve (reserved);
        parts.reserve (reserved);
        events.reserve (reserved);
    }

    void triggerDrum (int instrument, float velocity, float tune) override
    {
        strikes.push_back ({now, instrument, velocity, tune});
    }

    void playPartSteps (const LinePattern& bassLine, const LinePattern& chordLine, int stepInBar, int barCounter) override
    {
        // Read through the pointer that Rig sets before it prepares the transport. The bar length
        // can change within a run when the rhythm does, so it is asked for at the time of the
        // call.
        const int g = transport->getStepsPerBar();
        parts.push_back ({now, symbolAt (bassLine, stepInBar, barCounter, g), symbolAt (chordLine, stepInBar, barCounter, g), stepInBar, barCounter});
    }

    void releaseAccompaniment() override { events.push_back ({now, Event::release, 0}); }
    void forgetBassNote() override { ++bassForgotten; }
    void rhythmSelected (int index) override { events.push_back ({now, Event::rhythm, index}); }

    void onStep (int) override
    {
        // The hook runs before the count goes up, so it gets the zero-based number of the step in
        // progress, the same number beforeTick was given for it.
        if (stepHook)
            stepHook (ticks);

        // Not set back when the transport stops or starts, so a script keyed on this count does
        // not begin again with the next start.
        ++ticks;
    }

    void onBar() override { events.push_back ({now, Event::bar, static_cast<int> (transport->getSection())}); }
    void onStart (bool introWasArmed) override { events.push_back ({now, Event::started, introWasArmed ? 1 : 0}); }
    void onStop() override { events.push_back ({now, Event::stopped, 0}); }
    void recordCommand (Command code, int arg) override { events.push_back ({now, Event::recorded, static_cast<int> (code), arg}); }

    const int64_t& now;
    const Transport* transport = nullptr;
    std::function<void (int)> stepHook; // the looper's onStep, given the tick count
    std::vector<Strike> strikes;
    std::vector<PartStep> parts;
    std::vector<Event> events;
    int ticks = 0;
    int bassForgotten = 0;
};

/** A transport and a loop that drives it the way the engine's render loop
    does: tick when due, then render no further than the next tick. */
struct Rig
{
    // The listener gets its transport pointer first because its callbacks read it. Preparing can
    // report a release and a stop, and clearing the events afterwards lets a test begin with an
    // empty list.
    explicit Rig (double rate = testRate, double tempo = testTempo)
    {
        listener.transport = &transport;
        transport.prepare (rate);
        transport.setTempo (tempo);
        listener.events.clear();
    }

    // A tick that falls due just as the samples run out is left for the next run. After a fresh
    // start, 4 * 6000 samples sound steps 0 to 3, and a command given between this run and the
    // next acts before step 4.
    void run (int64_t samples)
    {
        while (samples > 0)
        {
            int remaining = (int) std::min<int64_t> (samples, blockSamples);
            samples -= remaining;

            while (remaining > 0)
            {
                if (transport.isTickDue())
                {
                    // Runs ahead of the tick, so a command given here can already shape the step
                    // about to sound.
                    if (beforeTick)
                        beforeTick (listener.ticks);

                    // Asked again because the hook may have stopped the transport. IntroEnding
                    // during the ending stops it at once, and the step it was given at must then
                    // stay silent.
                    if (transport.isTickDue())
                        transport.tick();
                }

                // The chunk is cut at the next tick, so a step lands on its own sample whatever
                // the block size. With 512-sample blocks and a step due at 6000, the block that
                // begins at 5632 is split into 368 and 144 samples. The loop relies on getting at
                // least 1 back, or it would not end.
                const int chunk = transport.chunkLimit (remaining);
                transport.advance (chunk);
                now += chunk;
                remaining -= chunk;
            }
        }
    }

    void runSteps (int steps, int64_t stepSamples = straightStepSamples) { run (steps * stepSamples); }

    // Members are initialised in the order they are declared. The listener binds to now and the
    // transport takes the listener, so this order must stay. A copied rig would have a listener
    // that still reads the first rig's clock.
    int64_t now = 0;
    int blockSamples = 512;
    RecordingListener listener{now};
    Transport transport{listener};
    std::function<void (int)> beforeTick; // commands that arrive before a tick, given the tick count
};

/** Custom drums and lines that name themselves: each of the six sections
    strikes one instrument on every step, and each variation's lines hold one
    digit throughout, so every heard step says where it came from. */
struct MarkedRhythm
{
    int rhythmIndex;
    // Indexed by section: the four variations first, then Fill A and Fill B.
    std::array<int, QVT::RhythmOverride::numSections> laneOfSection;
    // The digit of the first variation; the others count up from it. '1' gives 1 to 4 and '5'
    // gives 5 to 8, so the two 16-step rhythms differ in their lines as well as in their drums.
    char firstLineDigit;
};

static constexpr MarkedRhythm markedFirst{firstRhythm, {12, 13, 14, 15, 7, 8}, '1'};
// Its four variations share lane 4 and its two fills share lane 6, so the drums show only
// variation or fill here, and the line digits show which variation it was.
static constexpr MarkedRhythm markedSecond{sixteenthSwingRhythm, {4, 4, 4, 4, 6, 6}, '5'};
static constexpr MarkedRhythm markedWaltz{waltzRhythm, {12, 13, 14, 15, 7, 8}, '1'};

// The reverse of the laneOfSection tables above. Marks must be lower-case letters, because
// drumSymbol makes them upper case by arithmetic, and must avoid 'k' and 'e', which stand for the
// fixed figures. An unknown instrument gives 0, which drumSymbol turns into '?'.
char markOfInstrument (int instrument)
{
    switch (instrument)
    {
        case 12:
            return 'a'; // Var 1
        case 13:
            return 'b';
        case 14:
            return 'c';
        case 15:
            return 'd'; // Var 4
        case 7:
            return 'f'; // Fill A
        case 8:
            return 'g'; // Fill B
        case 4:
            return 'h'; // the second rhythm's variations
        case 6:
            return 'o'; // the second rhythm's fills
        default:
            return 0;
    }
}

// Gives one rhythm a full set of drums and lines and flags them as edited. Rows and lines are one
// bar long, 16 or 12 steps depending on the rhythm, so repeated bars of a section sound alike.
void addMarkedRhythm (Overrides& content, const MarkedRhythm& marked)
{
    const int g = QVT::StyleLibrary::rhythmAt (marked.rhythmIndex).stepsPerBar;
    auto& custom = content.rhythms[marked.rhythmIndex];
    custom.swing = 0.5f; // straight, so that every step lands on a multiple of the step length

    for (size_t i = 0; i < custom.sections.size(); ++i)
    {
        custom.sections[i].bars = 1;
        custom.sections[i].rows[(size_t) marked.laneOfSection[i]] = std::string ((size_t) g, 'x');
        custom.edited[i] = true;
    }

    const auto key = QVT::StyleLibrary::lineKey (0, marked.rhythmIndex);

    // Bass and chord are filled under the same key with the same digits, which lets partSymbol
    // report the pair as a single symbol.
    for (auto* parts : {&content.bassParts, &content.chordParts})
    {
        auto& part = (*parts)[key];

        for (size_t v = 0; v < part.lines.size(); ++v)
        {
            part.lines[v] = {std::string ((size_t) g, (char) (marked.firstLineDigit + (int) v))};
            part.edited[v] = true;
        }
    }
}

Overrides markedContent()
{
    Overrides content;
    addMarkedRhythm (content, markedFirst);
    addMarkedRhythm (content, markedSecond);
    addMarkedRhythm (content, markedWaltz);
    return content;
}

// The velocities told apart with this are 0.72, 0.8 and 1.0, so the tolerance absorbs float
// rounding without mixing them up.
bool isStrike (const Strike& s, int instrument, float velocity)
{
    return s.instrument == instrument && std::abs (s.velocity - velocity) < 1.0e-6f;
}

/** What one tick's drums were: a section's mark (upper case with the crash
    after a fill), 'k' the break figure, 'e' the final hit, '.' silence. */
char drumSymbol (const std::vector<Strike>& hits)
{
    static constexpr float hit = 0.72f;
    static constexpr float accent = 1.0f;
    static constexpr float crashVelocity = 0.8f;

    if (hits.empty())
        return '.';

    // Hits are compared by position, so order counts too. The same two drums with the crash first
    // would not be taken for the break figure but end up as '?'.
    if (hits.size() == 2 && isStrike (hits[0], kick, hit) && isStrike (hits[1], crash, hit))
        return 'k';

    if (hits.size() == 3 && isStrike (hits[0], kick, accent) && isStrike (hits[1], snare, accent) && isStrike (hits[2], crash, accent))
        return 'e';

    // The crash after a fill is known by its velocity of 0.8 and has to come ahead of the
    // section's own hit.
    const bool crashed = isStrike (hits[0], crash, crashVelocity);
    const size_t markIndex = crashed ? 1 : 0;

    // Exactly one marked drum may remain. A second drum in the same tick, or a crash with nothing
    // after it, gives '?', which no expected row contains, so the comparison fails at that step.
    if (hits.size() != markIndex + 1)
        return '?';

    const char mark = markOfInstrument (hits[markIndex].instrument);

    if (mark == 0)
        return '?';

    // For 'b' this gives 'b' - 'a' + 'A', which is 'B'.
    return crashed ? (char) (mark - 'a' + 'A') : mark;
}

// Marked digits, '.' and '-' appear alike in both lines, and 'R' under 'X' is the one mixed pair
// accepted. Other pairs become '!', so bass and chord taken from different variations cannot pass
// unnoticed.
char partSymbol (const PartStep& p)
{
    if (p.bass == p.chord)
        return p.bass;

    // The fixed break and ending lines: a root under an accented chord.
    return p.bass == 'R' && p.chord == 'X' ? 'R' : '!';
}

/** One symbol per tick, four to a group, bars separated by " | ". */
std::string layOut (const std::vector<char>& symbols, int stepsPerBar)
{
    std::string text;

    for (size_t i = 0; i < symbols.size(); ++i)
    {
        const int inBar = (int) i % stepsPerBar;

        // Eighteen symbols at 16 to the bar come out as aaaa aaaa aaaa aaaa | aa: index 4 gets a
        // space before it and index 16 the bar separator. Index 0 gets neither, and an empty list
        // gives an empty string.
        if (i > 0)
            text += inBar == 0 ? " | " : (inBar % 4 == 0 ? " " : "");

        text += symbols[i];
    }

    return text;
}

// Walks ticks and strikes side by side and hands a tick the strikes stamped with its sample. Both
// lists must be in time order, so the rig's clock may not be set back between their entries.
// Strikes that fall between two ticks are passed over, and a tick without strikes becomes '.'.
std::string drumTrack (const RecordingListener& l, int stepsPerBar)
{
    std::vector<char> symbols;
    size_t next = 0;

    for (const auto& tick : l.parts)
    {
        std::vector<Strike> hits;

        while (next < l.strikes.size() && l.strikes[next].sample <= tick.sample)
        {
            if (l.strikes[next].sample == tick.sample)
                hits.push_back (l.strikes[next]);

            ++next;
        }

        symbols.push_back (drumSymbol (hits));
    }

    return layOut (symbols, stepsPerBar);
}

std::string partTrack (const RecordingListener& l, int stepsPerBar)
{
    std::vector<char> symbols;

    for (const auto& p : l.parts)
        symbols.push_back (partSymbol (p));

    return layOut (symbols, stepsPerBar);
}

/** Releases, rhythm selections and stops as "bar:step what". */
std::string eventTrack (const RecordingListener& l, int stepsPerBar)
{
    std::string text;

    // Starts, bar lines and recorded commands are passed over, so a row's expected text need not
    // mention them.
    for (const auto& e : l.events)
    {
        std::string what;

        if (e.kind == Event::release)
            what = "release";
        else if (e.kind == Event::rhythm)
            what = "rhythm " + std::to_string (e.arg);
        else if (e.kind == Event::stopped)
            what = "stop";
        else
            continue;

        // Tick 63 reads as 3:15 in 16-step bars. The transport crosses the bar line within the
        // tick that sounds the last step, so the release and stop at the end of an ending carry
        // step 15, not step 0 of the bar after it.
        const auto tick = (int) (e.sample / straightStepSamples);
        text += (text.empty() ? "" : ", ") + std::to_string (tick / stepsPerBar) + ":" + std::to_string (tick % stepsPerBar) + " " + what;
    }

    return text;
}

//==============================================================================
// The step clock

struct TimingCase
{
    const char* what;
    double tempo;
    double rate;
    int blockSamples;
    bool isExact; // the step length is a whole number of samples
};

// GoogleTest finds this by argument-dependent lookup and prints the description of a failing case
// instead of its raw bytes. The overloads for the other case types do the same.
void PrintTo (const TimingCase& c, std::ostream* os)
{
    *os << c.what;
}

class TransportTiming : public ::testing::TestWithParam<TimingCase>
{
};

// Compares a tick with n ideal steps from the start, not with the tick before it, so errors that
// add up are seen. At 113 bpm and 44.1 kHz a step is about 5853.98 samples; rounding each step to
// 5854 would put tick 1023 some 18 samples late, where half a sample is allowed.
TEST_P (TransportTiming, EveryStepLandsWhereTheTempoPutsItWithoutDrift)
{
    static constexpr int bars = 64;
    static constexpr int stepsPerBar = 16;

    const auto& c = GetParam();
    SCOPED_TRACE (c.what);

    Rig rig (c.rate, c.tempo);
    rig.blockSamples = c.blockSamples;
    rig.transport.selectRhythm (firstRhythm); // straight by its own swing
    rig.transport.start();

    const double stepSamples = c.rate * 60.0 / c.tempo / 4.0;
    // Stops just short of 1024 steps. The tick that would open bar 64 is then not yet due, even
    // where rounding puts it up to half a sample early, so the count below can be exact.
    rig.run ((int64_t) std::ceil (stepSamples * bars * stepsPerBar) - 1);

    const auto& ticks = rig.listener.parts;
    ASSERT_EQ (ticks.size(), (size_t) (bars * stepsPerBar));

    for (size_t n = 0; n < ticks.size(); ++n)
    {
        const double ideal = (double) n * stepSamples;
        ASSERT_EQ (ticks[n].stepInBar, (int) n % stepsPerBar) << "tick " << n;
        ASSERT_EQ (ticks[n].barCounter, (int) n / stepsPerBar) << "tick " << n;

        // A step of whole samples has to land exactly. Otherwise the nearest sample can be up to
        // 0.5 away from the ideal, and the extra millionth covers rounding in the floating-point
        // sums.
        if (c.isExact)
            ASSERT_EQ ((double) ticks[n].sample, ideal) << "tick " << n;
        else
            ASSERT_LE (std::abs ((double) ticks[n].sample - ideal), 0.5 + 1.0e-6) << "tick " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Transport, TransportTiming,
                          ::testing::Values (
                              TimingCase{"120 bpm at 48 kHz in 512-sample blocks", 120.0, 48000.0, 512, true},
                              TimingCase{"120 bpm at 48 kHz one sample at a time", 120.0, 48000.0, 1, true},
                              TimingCase{"113 bpm at 44.1 kHz in 7-sample blocks", 113.0, 44100.0, 7, false},
                              TimingCase{"113 bpm at 44.1 kHz in 4096-sample blocks", 113.0, 44100.0, 4096, false},
                              TimingCase{"97.3 bpm at 96 kHz in 64-sample blocks", 97.3, 96000.0, 64, false},
                              TimingCase{"137 bpm at 48 kHz in 512-sample blocks", 137.0, 48000.0, 512, false}));

struct SwingCase
{
    const char* what;
    int rhythm;
    float customSwing;                   // negative: the rhythm's own
    // In parts of a beat. Eighth swing 0.67 puts the third sixteenth at 0.67 and halves the
    // stretch on either side, giving 0.335 and 0.835. Sixteenth swing 0.54 works within a half
    // beat: 0.54 * 0.5 = 0.27, and 0.5 + 0.27 = 0.77.
    std::array<double, 4> beatFractions; // where the four sixteenths of a beat sound
};

void PrintTo (const SwingCase& c, std::ostream* os)
{
    *os << c.what;
}

class TransportSwing : public ::testing::TestWithParam<SwingCase>
{
};

// Swing moves steps inside a beat but leaves the beat's length alone, so 32 straight step lengths
// still hold 32 ticks. With eighth swing 0.67, tick 6 is the third sixteenth of beat 1 and is due
// at 24000 + 0.67 * 24000 = 40080.
TEST_P (TransportSwing, PutsTheOffBeatsWhereTheSwingAmountSays)
{
    static constexpr int bars = 2;
    static constexpr double beatSamples = 24000.0; // 120 bpm at 48 kHz

    const auto& c = GetParam();
    SCOPED_TRACE (c.what);

    Overrides content;

    content.rhythms[c.rhythm].swing = c.customSwing;

    Rig rig;
    rig.transport.setContent (&content);
    rig.transport.selectRhythm (c.rhythm);
    rig.transport.start();
    rig.runSteps (bars * 16);

    const auto& ticks = rig.listener.parts;
    ASSERT_EQ (ticks.size(), (size_t) (bars * 16));

    for (size_t n = 0; n < ticks.size(); ++n)
    {
        const double ideal = (double) (n / 4) * beatSamples + c.beatFractions[n % 4] * beatSamples;
        EXPECT_LE (std::abs ((double) ticks[n].sample - ideal), 0.5) << "tick " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Transport, TransportSwing,
                          ::testing::Values (
                              SwingCase{"eighth swing 0.67 moves the off-beat eighth to 0.67", firstRhythm, 0.67f, {0.0, 0.335, 0.67, 0.835}},
                              SwingCase{"sixteenth swing 0.54 delays every second sixteenth", sixteenthSwingRhythm, 0.54f, {0.0, 0.27, 0.5, 0.77}},
                              SwingCase{"eighth swing above 0.75 is held at 0.75", firstRhythm, 0.9f, {0.0, 0.375, 0.75, 0.875}},
                              SwingCase{"sixteenth swing above 0.75 is held at 0.75", sixteenthSwingRhythm, 0.9f, {0.0, 0.375, 0.5, 0.875}},
                              SwingCase{"eighth swing below 0.5 plays straight", firstRhythm, 0.3f, {0.0, 0.25, 0.5, 0.75}},
                              SwingCase{"sixteenth swing below 0.5 plays straight", sixteenthSwingRhythm, 0.2f, {0.0, 0.25, 0.5, 0.75}},
                              SwingCase{"a custom rhythm without its own swing keeps the rhythm's", swingRhythm, -1.0f, {0.0, 0.335, 0.67, 0.835}},
                              SwingCase{"custom swing 0.5 straightens a swung rhythm", swingRhythm, 0.5f, {0.0, 0.25, 0.5, 0.75}}));

// Prepares again 20 steps in, with an ending pending. The pending ending must go, a release must
// be reported before the stop, and the tempo must survive: steps of 5512.5 samples are still 120
// bpm although setTempo is not called again.
TEST (TransportClock, PrepareStopsTheRhythmAndTheNextStartRunsAtTheNewRate)
{
    static constexpr double newRate = 44100.0;
    static constexpr double newStepSamples = 5512.5; // a sixteenth at 120 bpm and 44.1 kHz

    Rig rig;
    rig.transport.selectRhythm (firstRhythm);
    rig.transport.start();
    rig.runSteps (20);
    rig.transport.handleCommand (Command::IntroEnding, 0);
    rig.listener.events.clear();

    rig.transport.prepare (newRate);

    EXPECT_FALSE (rig.transport.isPlaying());
    EXPECT_FALSE (rig.transport.isEndingPending());
    ASSERT_EQ (rig.listener.events.size(), 2u);
    EXPECT_EQ (rig.listener.events[0].kind, Event::release);
    EXPECT_EQ (rig.listener.events[1].kind, Event::stopped);

    const auto ticksBefore = rig.listener.parts.size();
    rig.run (48000);
    EXPECT_EQ (rig.listener.parts.size(), ticksBefore) << "a stopped transport must not tick";

    // The clock has moved on during the silence, so ideal times count from this sample. The 32
    // steps make 176400 samples, a whole number, and the tick after them falls just outside the
    // run.
    const int64_t startSample = rig.now;
    rig.transport.start();
    rig.run ((int64_t) (newStepSamples * 32));

    for (size_t n = ticksBefore; n < rig.listener.parts.size(); ++n)
    {
        const double ideal = (double) startSample + (double) (n - ticksBefore) * newStepSamples;
        EXPECT_LE (std::abs ((double) rig.listener.parts[n].sample - ideal), 0.5) << "tick " << n;
    }

    EXPECT_EQ (rig.listener.parts.size() - ticksBefore, 32u);
}

//==============================================================================
// Sections and commands

struct Action
{
    // Bars and steps count from 0 in the length of the row's rhythm, so bar 1, step 13 is tick 29
    // in 16-step bars.
    int bar;
    int step;
    Command code; // or changeRhythm
    int arg = 0;
};

struct SectionCase
{
    const char* what;
    int rhythm;
    // With 0 no fill comes by itself. With 4, a fill takes the fourth bar of each group, counted
    // afresh from a rhythm change: a rhythm that begins in bar 2 has its first fill in bar 5.
    int autoFillBars;
    std::vector<std::pair<Command, int>> beforeStart; // commands and their args while stopped
    std::vector<Action> actions;                  // at bar:step of the played timeline, before that step sounds
    // A row with an ending stops before this, and the steps left over check that nothing sounds
    // afterwards.
    int bars;                                     // the longest the row runs
    // Compared with drumTrack, and the next two with partTrack and eventTrack. Empty events demand
    // that no release, rhythm change or stop was recorded.
    std::string drums;
    std::string parts;
    std::string events;
};

void PrintTo (const SectionCase& c, std::ostream* os)
{
    *os << c.what;
}

/** A transport over the marked content, playing one row of the section table. */
class TransportRig : public ::testing::Test
{
protected:
    void playRow (const SectionCase& c)
    {
        rig.transport.setContent (&content);
        rig.transport.setAutoFillBars (c.autoFillBars);
        rig.transport.setRhythm (c.rhythm);

        for (const auto& [code, arg] : c.beforeStart)
            rig.transport.handleCommand (code, arg);

        // Read after setRhythm, which takes effect at once while stopped, so this is the bar
        // length of the row's own rhythm: 12 for the waltz, 16 for the others in the table.
        const int g = rig.transport.getStepsPerBar();

        // Keeps the row by reference, so the row must outlive any later run of this rig. Tick
        // numbers begin at 0 with a new rig, which is why bar and step convert directly. Actions
        // on the same tick are carried out in table order.
        rig.beforeTick = [&c, this, g] (int tick)
        {
            for (const auto& a : c.actions)
            {
                if (a.bar * g + a.step != tick)
                    continue;

                // changeRhythm is not a real command code, so it is caught here and does not reach
                // handleCommand.
                if (a.code == changeRhythm)
                    rig.transport.setRhythm (a.arg);
                else
                    rig.transport.handleCommand (a.code, a.arg);
            }
        };

        // Drops whatever the set-up reported, so the event track covers only what happens from the
        // start on.
        rig.listener.events.clear();
        rig.transport.handleCommand (Command::StartStop, 0);
        rig.runSteps (c.bars * g);
    }

    // The transport is handed the address of this, so it stands before rig and is destroyed after
    // it. Tests that alter it do so before handing it over.
    Overrides content = markedContent();
    Rig rig;
};

class TransportSections : public TransportRig, public ::testing::WithParamInterface<SectionCase>
{
};

TEST_P (TransportSections, PlaysEachBarFromTheSectionItBelongsTo)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.what);

    playRow (c);

    // One bar length is applied to the whole run. That holds because the rows change only between
    // rhythms of 16 steps; a row that moved into 12-step bars could not be laid out this way.
    const int g = rig.transport.getStepsPerBar();
    EXPECT_EQ (drumTrack (rig.listener, g), c.drums);
    EXPECT_EQ (partTrack (rig.listener, g), c.parts);
    EXPECT_EQ (eventTrack (rig.listener, g), c.events);
}

// Drum marks: a b c d Var 1..4 (upper case: with the crash), f Fill A, g Fill B,
// h o the second rhythm's variation and fill, k the break figure, e the final hit.
// Part marks: the digit of the variation's lines, R the fixed root and chord.
const auto var1Bar = "aaaa aaaa aaaa aaaa";
const auto lines1Bar = "1111 1111 1111 1111";

// Joins with the separator that layOut writes. The last item may be shorter than a bar: "aaaa aa"
// describes a run that stops after six steps.
std::string joinBars (std::initializer_list<std::string> each)
{
    std::string text;

    for (const auto& b : each)
        text += (text.empty() ? "" : " | ") + b;

    return text;
}

// Up to step 13 a fill begins at once; from step 14 it gets the whole next bar. A break acts at
// once at step 3 but waits at step 15. The target chooses the fill: variations 0 and 1 lead
// through f, 2 and 3 through g. The bar after a fill opens with a crash, except after the intro's
// fill or when an ending follows. An ending is one bar of the variation and one with the final
// hit, so one asked for at 1:4 begins in bar 2 and stops at 3:15.
INSTANTIATE_TEST_SUITE_P (
    Transport, TransportSections,
    ::testing::Values (
        SectionCase{"intro: a bar of Var 1, a bar of the chosen variation's fill, then Main",
                    firstRhythm,
                    0,
                    {{Command::Variation, 2}, {Command::IntroEnding, 0}},
                    {},
                    3,
                    joinBars ({var1Bar, "gggg gggg gggg gggg", "cccc cccc cccc cccc"}),
                    joinBars ({lines1Bar, lines1Bar, "3333 3333 3333 3333"}),
                    ""},
        SectionCase{"variation at step 13: the fill plays steps 13 to 15, then the new variation with a crash",
                    firstRhythm,
                    0,
                    {},
                    {{1, 13, Command::Variation, 1}},
                    3,
                    joinBars ({var1Bar, "aaaa aaaa aaaa afff", "Bbbb bbbb bbbb bbbb"}),
                    joinBars ({lines1Bar, lines1Bar, "2222 2222 2222 2222"}),
                    ""},
        SectionCase{"variation at step 14: the whole next bar is the fill",
                    firstRhythm,
                    0,
                    {},
                    {{1, 14, Command::Variation, 1}},
                    4,
                    joinBars ({var1Bar, var1Bar, "ffff ffff ffff ffff", "Bbbb bbbb bbbb bbbb"}),
                    joinBars ({lines1Bar, lines1Bar, lines1Bar, "2222 2222 2222 2222"}),
                    ""},
        SectionCase{"Fill while a fill is pending keeps the pending target",
                    firstRhythm,
                    0,
                    {},
                    {{1, 14, Command::Variation, 2}, {1, 15, Command::Fill}},
                    4,
                    joinBars ({var1Bar, var1Bar, "gggg gggg gggg gggg", "Cccc cccc cccc cccc"}),
                    joinBars ({lines1Bar, lines1Bar, lines1Bar, "3333 3333 3333 3333"}),
                    ""},
        SectionCase{"Fill during a fill keeps its target",
                    firstRhythm,
                    0,
                    {},
                    {{1, 4, Command::Variation, 2}, {1, 8, Command::Fill}},
                    3,
                    joinBars ({var1Bar, "aaaa gggg gggg gggg", "Cccc cccc cccc cccc"}),
                    joinBars ({lines1Bar, lines1Bar, "3333 3333 3333 3333"}),
                    ""},
        SectionCase{"a variation chosen during a fill becomes where the fill leads",
                    firstRhythm,
                    0,
                    {},
                    {{1, 4, Command::Fill}, {1, 8, Command::Variation, 3}},
                    3,
                    joinBars ({var1Bar, "aaaa ffff gggg gggg", "Dddd dddd dddd dddd"}),
                    joinBars ({lines1Bar, lines1Bar, "4444 4444 4444 4444"}),
                    ""},
        SectionCase{"Fill during the intro does nothing",
                    firstRhythm,
                    0,
                    {{Command::IntroEnding, 0}},
                    {{0, 5, Command::Fill}, {1, 5, Command::Fill}},
                    3,
                    joinBars ({var1Bar, "ffff ffff ffff ffff", var1Bar}),
                    joinBars ({lines1Bar, lines1Bar, lines1Bar}),
                    ""},
        SectionCase{"break at step 3: silence and no accompaniment to the bar line, then Main",
                    firstRhythm,
                    0,
                    {},
                    {{1, 3, Command::Break}},
                    3,
                    joinBars ({var1Bar, "aaa. .... .... ....", var1Bar}),
                    joinBars ({lines1Bar, "111. .... .... ....", lines1Bar}),
                    "1:3 release"},
        SectionCase{"Fill during a break does nothing",
                    firstRhythm,
                    0,
                    {},
                    {{1, 3, Command::Break}, {1, 8, Command::Fill}},
                    3,
                    joinBars ({var1Bar, "aaa. .... .... ....", var1Bar}),
                    joinBars ({lines1Bar, "111. .... .... ....", lines1Bar}),
                    "1:3 release"},
        SectionCase{"break at step 15: the next bar is the break figure",
                    firstRhythm,
                    0,
                    {},
                    {{1, 15, Command::Break}},
                    4,
                    joinBars ({var1Bar, var1Bar, "k... .... .... ....", var1Bar}),
                    joinBars ({lines1Bar, lines1Bar, "R... .... .... ....", lines1Bar}),
                    "1:15 release"},
        SectionCase{"an ending asked for during a fill follows the fill directly",
                    firstRhythm,
                    0,
                    {},
                    {{1, 4, Command::Fill}, {1, 8, Command::IntroEnding}},
                    6,
                    joinBars ({var1Bar, "aaaa ffff ffff ffff", var1Bar, "e... .... .... ...."}),
                    joinBars ({lines1Bar, lines1Bar, lines1Bar, "R--- ---- ---- ----"}),
                    "3:15 release, 3:15 stop"},
        SectionCase{"an ending asked for during the intro starts after the first Main bar",
                    firstRhythm,
                    0,
                    {{Command::Variation, 2}, {Command::IntroEnding, 0}},
                    {{0, 5, Command::IntroEnding}},
                    7,
                    joinBars ({var1Bar, "gggg gggg gggg gggg", "cccc cccc cccc cccc", "cccc cccc cccc cccc", "e... .... .... ...."}),
                    joinBars ({lines1Bar, lines1Bar, "3333 3333 3333 3333", "3333 3333 3333 3333", "R--- ---- ---- ----"}),
                    "4:15 release, 4:15 stop"},
        SectionCase{"IntroEnding again while the ending is pending leaves it pending",
                    firstRhythm,
                    0,
                    {},
                    {{1, 4, Command::IntroEnding}, {1, 10, Command::IntroEnding}},
                    6,
                    joinBars ({var1Bar, var1Bar, var1Bar, "e... .... .... ...."}),
                    joinBars ({lines1Bar, lines1Bar, lines1Bar, "R--- ---- ---- ----"}),
                    "3:15 release, 3:15 stop"},
        SectionCase{"IntroEnding during the ending stops at once",
                    firstRhythm,
                    0,
                    {},
                    {{1, 4, Command::IntroEnding}, {2, 6, Command::IntroEnding}},
                    6,
                    joinBars ({var1Bar, var1Bar, "aaaa aa"}),
                    joinBars ({lines1Bar, lines1Bar, "1111 11"}),
                    "2:6 release, 2:6 stop"},
        SectionCase{"Fill and Variation during the ending do nothing",
                    firstRhythm,
                    0,
                    {},
                    {{1, 4, Command::IntroEnding}, {2, 3, Command::Fill}, {2, 5, Command::Variation, 3}},
                    6,
                    joinBars ({var1Bar, var1Bar, var1Bar, "e... .... .... ...."}),
                    joinBars ({lines1Bar, lines1Bar, lines1Bar, "R--- ---- ---- ----"}),
                    "3:15 release, 3:15 stop"},
        SectionCase{"auto fill every 4 bars falls on bars 4, 8 and 12",
                    firstRhythm,
                    4,
                    {},
                    {},
                    13,
                    joinBars ({var1Bar, var1Bar, var1Bar, "ffff ffff ffff ffff", "Aaaa aaaa aaaa aaaa", var1Bar, var1Bar, "ffff ffff ffff ffff",
                               "Aaaa aaaa aaaa aaaa", var1Bar, var1Bar, "ffff ffff ffff ffff", "Aaaa aaaa aaaa aaaa"}),
                    joinBars ({lines1Bar, lines1Bar, lines1Bar, lines1Bar, lines1Bar, lines1Bar, lines1Bar, lines1Bar, lines1Bar, lines1Bar, lines1Bar, lines1Bar, lines1Bar}),
                    ""},
        SectionCase{"a rhythm change while playing starts at the next bar line and restarts the auto-fill count",
                    firstRhythm,
                    4,
                    {},
                    {{1, 5, changeRhythm, sixteenthSwingRhythm}},
                    8,
                    joinBars ({var1Bar, var1Bar, "hhhh hhhh hhhh hhhh", "hhhh hhhh hhhh hhhh", "hhhh hhhh hhhh hhhh", "oooo oooo oooo oooo",
                               "Hhhh hhhh hhhh hhhh", "hhhh hhhh hhhh hhhh"}),
                    joinBars ({lines1Bar, lines1Bar, "5555 5555 5555 5555", "5555 5555 5555 5555", "5555 5555 5555 5555", "5555 5555 5555 5555",
                               "5555 5555 5555 5555", "5555 5555 5555 5555"}),
                    "1:15 rhythm 1"},
        SectionCase{"choosing the playing rhythm again before the bar line cancels the change",
                    firstRhythm,
                    0,
                    {},
                    {{1, 5, changeRhythm, sixteenthSwingRhythm}, {1, 9, changeRhythm, firstRhythm}},
                    3,
                    joinBars ({var1Bar, var1Bar, var1Bar}),
                    joinBars ({lines1Bar, lines1Bar, lines1Bar}),
                    ""},
        SectionCase{"Waltz: intro, a late break, and the ending, in 12-step bars",
                    waltzRhythm,
                    0,
                    {{Command::IntroEnding, 0}},
                    {{2, 11, Command::Break}, {3, 2, Command::IntroEnding}},
                    8,
                    joinBars ({"aaaa aaaa aaaa", "ffff ffff ffff", "aaaa aaaa aaaa", "k... .... ....", "aaaa aaaa aaaa", "e... .... ...."}),
                    joinBars ({"1111 1111 1111", "1111 1111 1111", "1111 1111 1111", "R... .... ....", "1111 1111 1111", "R--- ---- ----"}),
                    "2:11 release, 5:11 release, 5:11 stop"}));

TEST_F (TransportRig, ATwoBarVariationAlternatesInMainButStartsFromItsFirstBarInIntroAndEnding)
{
    // Var 1 spans two bars: its first strikes Var 1's mark, its second Var 2's.
    auto& section = content.rhythms[firstRhythm].sections[0];
    section.bars = 2;
    section.rows[12] = std::string (16, 'x') + std::string (16, '.');
    section.rows[13] = std::string (16, '.') + std::string (16, 'x');

    // The expected texts stay empty because playRow uses only the set-up and the actions; the
    // comparisons are made below.
    const SectionCase c{"two-bar Var 1", firstRhythm, 0, {{Command::IntroEnding, 0}}, {{4, 3, Command::IntroEnding}}, 8, "", "", ""};
    playRow (c);

    // Main's third bar plays the first bar again; the ending that follows
    // begins the variation from its first bar rather than carrying on.
    EXPECT_EQ (drumTrack (rig.listener, 16),
               joinBars ({var1Bar, "ffff ffff ffff ffff", var1Bar, "bbbb bbbb bbbb bbbb", var1Bar, var1Bar, "e... .... .... ...."}));

    // The lines count the same bars as the drums.
    std::vector<int> barCounters;

    for (size_t n = 0; n < rig.listener.parts.size(); n += 16)
        barCounters.push_back (rig.listener.parts[n].barCounter);

    // Two bars of intro, three of Main and two of the ending. Had the count carried on into the
    // ending, its first bar would have been number 3, an odd one, and would have sounded b instead
    // of a.
    EXPECT_EQ (barCounters, (std::vector<int>{0, 1, 0, 1, 2, 0, 0}));
}

TEST_F (TransportRig, CustomTuningReachesGridHitsTheCrashAndThePads)
{
    static constexpr float var1Tune = 3.0f;
    static constexpr float crashTune = -2.0f;
    static constexpr float padTune = 7.0f;
    static constexpr int pad = 5;

    auto& custom = content.rhythms[firstRhythm];
    custom.tune[12] = var1Tune;
    custom.tune[crash] = crashTune;
    custom.tune[pad] = padTune;

    rig.transport.setContent (&content);
    rig.transport.selectRhythm (firstRhythm);

    rig.transport.handleCommand (Command::DrumPad, pad);
    // This and the next call lie just outside the range at either end, so the single strike
    // recorded must be that of pad 5.
    rig.transport.handleCommand (Command::DrumPad, QVT::numDrumInstruments);
    rig.transport.handleCommand (Command::DrumPad, -1);
    ASSERT_EQ (rig.listener.strikes.size(), 1u) << "only instruments 0 to 15 are pads";
    EXPECT_EQ (rig.listener.strikes[0].instrument, pad);
    EXPECT_FLOAT_EQ (rig.listener.strikes[0].velocity, 0.8f);
    EXPECT_FLOAT_EQ (rig.listener.strikes[0].tune, padTune);
    rig.listener.strikes.clear();

    rig.transport.start();
    rig.runSteps (4);
    // Steps 0 to 3 have sounded, so the fill begins at step 4. Thirteen more steps reach tick 16,
    // the first of the next bar, where the crash falls; twelve would end just before it.
    rig.transport.handleCommand (Command::Fill, 0);
    rig.runSteps (13);

    // The fill's own drum has no tuning set and must report 0, so a tuning that went to the wrong
    // instrument would show up there.
    for (const auto& s : rig.listener.strikes)
    {
        SCOPED_TRACE (s.sample);

        if (s.instrument == 12)
            EXPECT_FLOAT_EQ (s.tune, var1Tune);
        else if (s.instrument == crash)
            EXPECT_FLOAT_EQ (s.tune, crashTune);
        else
            EXPECT_FLOAT_EQ (s.tune, 0.0f);
    }

    EXPECT_TRUE (std::any_of (rig.listener.strikes.begin(), rig.listener.strikes.end(), [] (const Strike& s)
                              { return s.instrument == crash; }))
        << "the fill should have ended on a crash";
}

//==============================================================================
// Random steps

TEST (TransportRandomSteps, RepeatOnEveryStartOfTheSameRhythmAndDifferForAnother)
{
    static constexpr int bars = 4;
    static constexpr size_t randomLane = 2;

    Overrides content;

    // Both rhythms get the same 16 random steps in the same lane, so a difference in that lane
    // comes from the random choices and not from the pattern.
    for (const int r : {firstRhythm, rockRhythm})
    {
        auto& custom = content.rhythms[r];
        custom.swing = 0.5f;
        custom.sections[0].bars = 1;
        custom.sections[0].rows[randomLane] = std::string (16, '?');
        custom.edited[0] = true;
    }

    Rig rig;
    rig.transport.setContent (&content);

    // Returns one character per tick, 'x' where the random lane struck and '.' where it did not.
    // Strikes are matched to ticks by sample, and both lists are cleared first so that a result
    // covers one play only.
    auto playOnce = [&rig] (int rhythmIndex)
    {
        rig.transport.setRhythm (rhythmIndex);
        rig.listener.strikes.clear();
        rig.listener.parts.clear();
        rig.transport.start();
        rig.runSteps (bars * 16);
        rig.transport.stop();

        std::string hits;

        for (const auto& tick : rig.listener.parts)
        {
            const auto struck = std::find_if (rig.listener.strikes.begin(), rig.listener.strikes.end(),
                                              [&tick] (const Strike& s)
                                              { return s.sample == tick.sample && s.instrument == (int) randomLane; });
            hits += struck == rig.listener.strikes.end() ? '.' : 'x';

            if (struck != rig.listener.strikes.end())
            {
                EXPECT_FLOAT_EQ (struck->velocity, 0.72f);
            }
        }

        return hits;
    };

    const auto first = playOnce (firstRhythm);
    const auto again = playOnce (firstRhythm);
    const auto other = playOnce (rockRhythm);

    // A hit and a rest among the 64 steps show that the choice is made step by step. The two
    // comparisons after them show that the sequence begins again with a new start and depends on
    // the rhythm.
    EXPECT_NE (first.find ('x'), std::string::npos) << first;
    EXPECT_NE (first.find ('.'), std::string::npos) << first;
    EXPECT_EQ (again, first);
    EXPECT_NE (other, first);
}

//==============================================================================
// Synchronised start

TEST (TransportSyncStart, TheRhythmStartsOnTheSampleTheChordIsRecognised)
{
    static constexpr int64_t keySample = 1001;
    static constexpr int64_t recognitionSamples = 1440; // 30 ms at 48 kHz

    Rig rig;
    rig.transport.selectRhythm (firstRhythm);

    // Stopping between two steps leaves part of a step on the clock; the
    // synchronised start must not inherit it.
    rig.transport.start();
    // These 15000 samples sound the steps at 0, 6000 and 12000 and stop 3000 samples, half a step,
    // before the next one.
    rig.run (straightStepSamples * 5 / 2);
    rig.transport.stop();
    rig.listener.parts.clear();
    // Restarts only the listener's stamps, so that the expected samples can be written from zero.
    // The transport is not told.
    rig.now = 0;

    rig.transport.handleCommand (Command::SyncStart, 0);
    rig.run (keySample);
    // The key alone starts nothing. The sync stays armed until the chord is recognised, which the
    // checks that follow confirm.
    rig.transport.chordKeyWentDown();

    QVT::EngineStatus status;
    rig.transport.fillStatus (status);
    EXPECT_TRUE (status.syncArmed) << "the panel keeps SYNC lit while the start waits for the chord";
    EXPECT_FALSE (rig.transport.isPlaying());

    rig.run (recognitionSamples);
    rig.transport.chordRecognised();
    rig.runSteps (2);

    // The first step falls at 1001 + 1440 = 2441 and the second at 8441. A third would be due at
    // 14441, just as the run ends. Time left over from the stopped run would shift one of the two.
    ASSERT_EQ (rig.listener.parts.size(), 2u);
    EXPECT_EQ (rig.listener.parts[0].sample, keySample + recognitionSamples);
    EXPECT_EQ (rig.listener.parts[1].sample, keySample + recognitionSamples + straightStepSamples);

    rig.transport.fillStatus (status);
    EXPECT_FALSE (status.syncArmed);
}

// SyncStart works as a toggle. The second command takes back the first, so neither the key nor the
// recognised chord may start the rhythm.
TEST (TransportSyncStart, ADisarmedSyncLetsChordsPassWithoutStarting)
{
    Rig rig;
    rig.transport.handleCommand (Command::SyncStart, 0);
    rig.transport.handleCommand (Command::SyncStart, 0);

    rig.transport.chordKeyWentDown();
    rig.transport.chordRecognised();
    rig.run (straightStepSamples * 4);

    EXPECT_FALSE (rig.transport.isPlaying());
    EXPECT_TRUE (rig.listener.parts.empty());
}

//==============================================================================
// The looper's view of the transport

TEST_F (TransportRig, TellsTheLooperOfStepsBarsStartsStopsAndArrangementCommands)
{
    rig.transport.setContent (&content);
    rig.transport.selectRhythm (firstRhythm);

    // Arrangement commands while stopped are not part of a recording.
    rig.transport.handleCommand (Command::Variation, 1);
    // Returns to variation 0, so the intro and the Main bars play Var 1.
    rig.transport.handleCommand (Command::Variation, 0);
    rig.transport.handleCommand (Command::IntroEnding, 0);
    rig.listener.events.clear();

    // A replayed command issued from onStep shapes the step it was issued at.
    rig.listener.stepHook = [this] (int tick)
    {
        // Tick 45 is step 13 of the first Main bar, the last step at which a fill can still begin
        // at once. The drums of that same tick are expected to be g already, so onStep has to come
        // before they are struck.
        if (tick == 2 * 16 + 13)
            rig.transport.handleCommand (Command::Variation, 7);
    };

    rig.transport.start();
    rig.runSteps (4 * 16);
    // This is tick 64, step 0 of a bar, so the fill takes the whole bar. The break has no effect
    // during it, and the ending waits until it is over, then plays from tick 80 to tick 111.
    rig.transport.handleCommand (Command::Fill, 0);
    rig.transport.handleCommand (Command::Break, 0);
    rig.transport.handleCommand (Command::IntroEnding, 0);
    rig.runSteps (4 * 16);

    std::vector<std::string> seen;

    // Releases and rhythm selections are passed over. The step numbers rely on the marked content
    // being straight, which makes a step 6000 samples.
    for (const auto& e : rig.listener.events)
    {
        const auto at = std::to_string (e.sample / straightStepSamples);

        if (e.kind == Event::started)
            seen.push_back (at + " start intro=" + std::to_string (e.arg));
        else if (e.kind == Event::bar)
            seen.push_back (at + " bar section=" + std::to_string (e.arg));
        else if (e.kind == Event::recorded)
            seen.push_back (at + " record " + std::to_string (e.arg) + "," + std::to_string (e.arg2));
        else if (e.kind == Event::stopped)
            seen.push_back (at + " stop");
    }

    // Bars report the section of the bar that begins, and none follows the
    // ending's stop; the variation target is clamped; Fill and Break carry no
    // argument and are kept even where they change nothing.
    const std::vector<std::string> expected{
        "0 start intro=1",
        "15 bar section=0",
        "31 bar section=1",
        "45 record 3,3",
        "47 bar section=1",
        "63 bar section=1",
        "64 record 4,0",
        "64 record 5,0",
        "79 bar section=4",
        "95 bar section=4",
        "111 stop"};
    // The first number after "record" is the command's code: 3 for Variation, 4 for Fill and 5 for
    // Break. The argument 7 arrives as 3. IntroEnding, given at tick 64 with the other two, adds
    // no record.
    EXPECT_EQ (seen, expected);

    const auto drums = drumTrack (rig.listener, 16);
    EXPECT_EQ (drums, joinBars ({var1Bar, "ffff ffff ffff ffff", "aaaa aaaa aaaa aggg", "Dddd dddd dddd dddd",
                                 "gggg gggg gggg gggg", "dddd dddd dddd dddd", "e... .... .... ...."}));
    EXPECT_EQ (rig.listener.bassForgotten, 1);
}

//==============================================================================
// Real-time safety

TEST (TransportRealTime, NothingAllocatesAcrossEverySectionAndCommand)
{
    auto content = markedContent();
    // Puts random steps into Var 2, which the script selects at tick 5, so choosing them is part
    // of the counted run.
    content.rhythms[firstRhythm].sections[1].rows[2] = std::string (16, '?');

    Rig rig;
    rig.transport.setContent (&content);
    rig.transport.setPatterns (3, 5);
    rig.transport.setAutoFillBars (4);
    rig.transport.selectRhythm (firstRhythm);

    struct Scheduled
    {
        // Counted from the rig's first step. Where bars change length the tick is written as a
        // sum: 16 * 11 + 12 * 3 = 212 is where the rhythm returns to 16 steps after three bars of
        // 12.
        int tick;
        Command code;
        int arg;
    };

    // Ticks of the run: intro, fills at once and pending, breaks at once and
    // pending, an auto fill, a change to and from a 12-step rhythm, the ending.
    static constexpr Scheduled script[]{
        {5, Command::Variation, 1},
        {16 * 3 + 13, Command::Variation, 2},
        {16 * 5 + 14, Command::Fill, 0},
        {16 * 7 + 3, Command::Break, 0},
        {16 * 8 + 15, Command::Break, 0},
        {16 * 10 + 4, Command::DrumPad, 3},
        {16 * 10 + 6, changeRhythm, waltzRhythm},
        {16 * 11 + 12 * 2 + 2, changeRhythm, firstRhythm},
        {16 * 11 + 12 * 3 + 16 * 5 + 1, Command::Fill, 0},
        {16 * 11 + 12 * 3 + 16 * 5 + 3, Command::IntroEnding, 0},
    };

    uint32_t sectionsSeen = 0;
    // Assigned before the counting begins, because std::function may allocate when it takes in a
    // closure.
    rig.beforeTick = [&rig, &sectionsSeen] (int tick)
    {
        // One bit per section value. It is read before the script acts, so a section entered
        // through a command is seen from the following tick on.
        sectionsSeen |= 1u << static_cast<int> (rig.transport.getSection());

        for (const auto& s : script)
        {
            // The tick count runs on through the later starts, and the last entry is at tick 295,
            // so nothing in the script is repeated by them.
            if (s.tick != tick)
                continue;

            if (s.code == changeRhythm)
                rig.transport.setRhythm (s.arg);
            else
                rig.transport.handleCommand (s.code, s.arg);
        }
    };

    size_t allocations = 0;
    bool stoppedByTheEnding = false;
    bool stoppedByIntroEnding = false;

    {
        // Covers only the commands and the runs. The assertions wait until the scope has closed,
        // since GoogleTest may allocate, and the results leave the scope in plain variables.
        QVT::Testing::ScopedAllocationCounter counter;

        // Given while stopped, this arms the intro. The start then goes through the sync and the
        // recognised chord, so that path is counted as well.
        rig.transport.handleCommand (Command::IntroEnding, 0);
        rig.transport.handleCommand (Command::SyncStart, 0);
        rig.transport.chordKeyWentDown();
        rig.transport.chordRecognised();
        // Long enough for the whole script. The fill begun at tick 293 lasts until tick 307, and
        // the ending after it stops in tick 339, well before the 480 steps are used up.
        rig.runSteps (16 * 30);
        stoppedByTheEnding = !rig.transport.isPlaying();

        rig.transport.handleCommand (Command::StartStop, 0);
        // Given while playing, this asks for the ending. The first bar plays out, the ending
        // begins with step 16 of this start, and two steps into it the next IntroEnding stops the
        // transport at once.
        rig.transport.handleCommand (Command::IntroEnding, 0);
        rig.runSteps (16 + 2);
        rig.transport.handleCommand (Command::IntroEnding, 0);
        stoppedByIntroEnding = !rig.transport.isPlaying();

        rig.transport.handleCommand (Command::StartStop, 0);
        rig.runSteps (3);
        rig.transport.handleCommand (Command::Stop, 0);
        rig.transport.handleCommand (Command::LooperRec, 0);

        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (stoppedByTheEnding);
    EXPECT_TRUE (stoppedByIntroEnding);
    EXPECT_EQ (sectionsSeen, 0b11111u) << "the run should pass through every section";
}

} // namespace
