#include "AudioAnalysis.h"
#include "support/AllocationCounter.h"

#include "records/ParamSnapshot.h"
#include "sound/Mixer.h"
#include "sound/NoiseSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace QVT
{
namespace
{

using namespace Testing;

constexpr double rate48k = 48000.0;

size_t samplesFor (double seconds, double sampleRate) { return (size_t) std::lround (seconds * sampleRate); }

/** A quiet, plain mix: no speaker, no reverb, so a bus's level shows exactly. */
ParamSnapshot plainMix()
{
    ParamSnapshot params;
    params.speaker = false;
    params.reverb = 0.0f;
    return params;
}

/** Feeds the buses and collects the output, a block at a time, as the engine does. */
class MixerRig
{
public:
    using Inputs = std::array<Stereo, Mixer::numBuses>;

    explicit MixerRig (double rateToUse = rate48k, size_t blockToUse = 512) : sampleRate (rateToUse), blockSize (blockToUse)
    {
        mixer.prepare (sampleRate, (int) blockSize);
    }

    /** Renders length samples of inputs (empty buses are silent) and appends
        the output; paramsFor gives each block's parameters from its first sample. */
    template <typename ParamsForBlock>
    void renderChanging (const Inputs& inputs, size_t length, ParamsForBlock&& paramsFor, Mixer::Colouring chords = {}, Mixer::Colouring solo = {})
    {
        const auto offset = output.left.size();
        output.left.resize (offset + length);
        output.right.resize (offset + length);

        for (size_t start = 0; start < length; start += blockSize)
        {
            const auto n = std::min (blockSize, length - start);
            mixer.clearBuses ((int) n);

            for (size_t bus = 0; bus < Mixer::numBuses; ++bus)
            {
                if (inputs[bus].left.empty())
                    continue;

                std::copy_n (inputs[bus].left.begin() + (long) start, n, mixer.left ((Mixer::Bus) bus));
                std::copy_n (inputs[bus].right.begin() + (long) start, n, mixer.right ((Mixer::Bus) bus));
            }

            const ParamSnapshot params = paramsFor (offset + start);
            if (accompanimentGainFor)
                mixer.setAccompanimentGain (accompanimentGainFor (offset + start));
            mixer.process ((int) n, params, chords, solo, output.left.data() + offset + start, output.right.data() + offset + start);
        }
    }

    void render (const Inputs& inputs, size_t length, const ParamSnapshot& params, Mixer::Colouring chords = {}, Mixer::Colouring solo = {})
    {
        renderChanging (inputs, length, [&] (size_t) { return params; }, chords, solo);
    }

    double sampleRate;
    size_t blockSize;
    Mixer mixer;
    Stereo output;
    std::function<float (size_t)> accompanimentGainFor; // each block's, from its first sample; unset leaves it alone
};

Stereo monoSignal (std::vector<float> samples)
{
    Stereo s;
    s.left = samples;
    s.right = std::move (samples);
    return s;
}

Stereo click (size_t at, size_t length, float height)
{
    Stereo s (length);
    s.left[at] = s.right[at] = height;
    return s;
}

//==============================================================================
// Levels: the part faders, the master volume, the ceiling.

struct LevelRow
{
    std::string name;
    Mixer::Bus bus;
    std::array<float, Mixer::numBuses> levels;
    float volume;
    float input;
    double expectedOutput;
};

class MixerLevels : public ::testing::TestWithParam<LevelRow>
{
};

TEST_P (MixerLevels, EachPartReachesTheOutputAtItsFaderAndTheMasterVolume)
{
    const auto& row = GetParam();
    const auto length = samplesFor (0.2, rate48k);

    auto params = plainMix();
    params.drums = row.levels[Mixer::drums];
    params.bass = row.levels[Mixer::bass];
    params.chords = row.levels[Mixer::chords];
    params.solo = row.levels[Mixer::solo];
    params.volume = row.volume;

    MixerRig rig;
    MixerRig::Inputs inputs;
    inputs[row.bus] = monoSignal (std::vector<float> (length, row.input));
    rig.render (inputs, length, params);

    // The limiter's look-ahead delays everything by 1.5 ms, and the mixer must
    // say so truthfully: the host lines the instrument up by it.
    const auto latency = (size_t) rig.mixer.getLatencySamples();
    EXPECT_EQ (latency, 72u);
    for (size_t i = 0; i < latency; ++i)
        ASSERT_EQ (rig.output.left[i], 0.0f) << "at " << i;
    if (row.expectedOutput != 0.0)
    {
        EXPECT_NE (rig.output.left[latency], 0.0f);
    }

    // Steady DC: no filter is in the way, so the level is exact once the limiter has settled.
    EXPECT_NEAR (rig.output.left.back(), row.expectedOutput, 1.0e-5);
    EXPECT_NEAR (rig.output.right.back(), row.expectedOutput, 1.0e-5);
}

// At the default faders (0.75) a part mixes at 0.75^2 x 0.9 = 0.50625 and the
// default volume (0.8) gives 0.8^2 x 1.8 = 1.152.
constexpr float atDefault = 0.50625f * 1.152f;
constexpr std::array<float, Mixer::numBuses> defaultLevels { 0.75f, 0.75f, 0.75f, 0.75f };

INSTANTIATE_TEST_SUITE_P (Rows, MixerLevels,
                          ::testing::Values (LevelRow { "DrumsAtDefaults", Mixer::drums, defaultLevels, 0.8f, 0.25f, 0.25 * atDefault },
                                             LevelRow { "BassAtDefaults", Mixer::bass, defaultLevels, 0.8f, 0.25f, 0.25 * atDefault },
                                             LevelRow { "ChordsAtDefaults", Mixer::chords, defaultLevels, 0.8f, 0.25f, 0.25 * atDefault },
                                             LevelRow { "SoloAtDefaults", Mixer::solo, defaultLevels, 0.8f, 0.25f, 0.25 * atDefault },
                                             LevelRow { "FaderUp", Mixer::bass, { 0.0f, 1.0f, 0.0f, 0.0f }, 0.8f, 0.25f, 0.25 * 0.9 * 1.152 },
                                             LevelRow { "FaderHalfOthersUp", Mixer::chords, { 1.0f, 1.0f, 0.5f, 1.0f }, 0.8f, 0.25f, 0.25 * 0.225 * 1.152 },
                                             LevelRow { "FaderDown", Mixer::solo, { 1.0f, 1.0f, 1.0f, 0.0f }, 0.8f, 0.25f, 0.0 },
                                             LevelRow { "VolumeUp", Mixer::drums, defaultLevels, 1.0f, 0.25f, 0.25 * 0.50625 * 1.8 },
                                             LevelRow { "VolumeDown", Mixer::drums, defaultLevels, 0.0f, 0.25f, 0.0 },
                                             LevelRow { "LoudHitsTheCeiling", Mixer::drums, { 1.0f, 0.0f, 0.0f, 0.0f }, 1.0f, 1.0f, 0.891 }),
                          [] (const auto& testInfo) { return testInfo.param.name; });

//==============================================================================
// The solo echo, heard at the output.

struct EchoRow
{
    std::string name;
    bool isSynced;
    double tempo;
    float divisionBeats;
    float timeMs;
    double expectedSeconds;
};

class MixerEcho : public ::testing::TestWithParam<EchoRow>
{
};

ParamSnapshot echoMix (const EchoRow& row)
{
    auto params = plainMix();
    params.echo = true;
    params.echoSync = row.isSynced;
    params.tempo = row.tempo;
    params.echoDivBeats = row.divisionBeats;
    params.echoTimeMs = row.timeMs;
    params.echoRepeats = 0.9f;
    params.echoLevel = 1.0f;
    return params;
}

TEST_P (MixerEcho, RepeatsAtTheSetTime)
{
    const auto& row = GetParam();
    // The send fades in over a few milliseconds once the echo is on; the click comes after.
    const auto clickAt = samplesFor (0.1, rate48k);
    const auto delay = row.expectedSeconds * rate48k;
    const auto length = clickAt + (size_t) (2.0 * delay) + samplesFor (0.1, rate48k);

    MixerRig rig;
    MixerRig::Inputs inputs;
    inputs[Mixer::solo] = click (clickAt, length, 0.5f);
    rig.render (inputs, length, echoMix (row));

    // The dry click, then the first repeat on the left, then the second on the right.
    const auto& left = rig.output.left;
    const auto& right = rig.output.right;
    const auto dry = peakIndex (left, 0, clickAt + 1000);
    const auto first = peakIndex (left, dry + 100, length);
    const auto second = peakIndex (right, first + 100, length);

    EXPECT_EQ (dry, clickAt + (size_t) rig.mixer.getLatencySamples());
    EXPECT_NEAR ((double) (first - dry), delay, 1.5);
    EXPECT_NEAR ((double) (second - first), delay, 1.5);
    EXPECT_GT (std::abs (left[first]), 0.5f * std::abs (left[dry])) << "the first repeat should be about as loud as the note";
}

INSTANTIATE_TEST_SUITE_P (Rows, MixerEcho,
                          ::testing::Values (EchoRow { "DottedEighthAt112", true, 112.0, 0.75f, 375.0f, 60.0 / 112.0 * 0.75 }, // 0.4018 s
                                             EchoRow { "TwoBeatsAt30CutTo2500ms", true, 30.0, 2.0f, 375.0f, 2.5 },
                                             EchoRow { "SixteenthAt300", true, 300.0, 0.25f, 375.0f, 0.05 },
                                             EchoRow { "Free375ms", false, 112.0, 0.75f, 375.0f, 0.375 },
                                             EchoRow { "FreeTooShortHeldAt10ms", false, 112.0, 0.75f, 2.0f, 0.01 },
                                             EchoRow { "FreeTooLongHeldAt2s", false, 112.0, 0.75f, 5000.0f, 2.0 }),
                          [] (const auto& testInfo) { return testInfo.param.name; });

TEST (MixerEchoSwitch, TurningTheEchoOffFadesTheSendButLetsTheRepeatsRingOut)
{
    EchoRow setting { "", true, 112.0, 0.75f, 375.0f, 0.0 };
    const auto delay = samplesFor (60.0 / 112.0 * 0.75, rate48k);
    const size_t switchOff = 10 * 512;   // on a block boundary: the parameters change per block
    const auto firstClick = switchOff - samplesFor (0.01, rate48k);
    const auto soonAfter = switchOff + samplesFor (0.001, rate48k);
    const auto longAfter = switchOff + samplesFor (0.03, rate48k);
    const auto length = switchOff + 3 * delay;

    MixerRig::Inputs inputs;
    inputs[Mixer::solo] = Stereo (length);
    for (const auto at : { firstClick, soonAfter, longAfter })
        inputs[Mixer::solo].left[at] = inputs[Mixer::solo].right[at] = 0.5f;

    auto render = [&] (bool switchesOff)
    {
        MixerRig rig;
        rig.renderChanging (inputs, length, [&] (size_t start)
                    {
                        auto params = echoMix (setting);
                        params.echo = ! switchesOff || start < switchOff;
                        return params;
                    });
        return rig.output;
    };

    const auto staysOn = render (false);
    const auto turnsOff = render (true);
    const auto latency = (size_t) MixerRig().mixer.getLatencySamples();

    // The repeats of the note played before the switch go on exactly as before.
    for (const auto at : { firstClick + delay, firstClick + 2 * delay })
    {
        const auto i = at + latency;
        const auto& channel = at == firstClick + delay ? turnsOff.left : turnsOff.right;
        const auto& reference = at == firstClick + delay ? staysOn.left : staysOn.right;
        EXPECT_GT (std::abs (reference[i]), 0.01f);
        EXPECT_FLOAT_EQ (channel[i], reference[i]);
    }

    // A note just after the switch still sends a little (a fade, not a cut); one 30 ms later sends nothing.
    const auto repeatOf = [&] (const Stereo& out, size_t at) { return std::abs (out.left[at + delay + latency]); };
    EXPECT_GT (repeatOf (turnsOff, soonAfter), 0.1f * repeatOf (staysOn, soonAfter));
    EXPECT_LT (repeatOf (turnsOff, soonAfter), 0.9f * repeatOf (staysOn, soonAfter));
    EXPECT_LT (repeatOf (turnsOff, longAfter), 0.005f * repeatOf (staysOn, longAfter));
}

//==============================================================================
// The reverb send.

TEST (MixerReverb, TurningTheReverbDownLeavesTheTailToDecay)
{
    const auto burstLength = samplesFor (0.05, rate48k);
    const auto length = samplesFor (0.6, rate48k);

    MixerRig::Inputs inputs;
    NoiseSource noise;
    std::vector<float> burst (length, 0.0f);
    for (size_t i = 0; i < burstLength; ++i)
        burst[i] = 0.5f * noise.next();
    inputs[Mixer::chords] = monoSignal (burst);

    MixerRig rig;
    rig.renderChanging (inputs, length, [&] (size_t start)
                {
                    auto params = plainMix();
                    params.reverb = start < burstLength ? 1.0f : 0.0f;
                    return params;
                });

    // The dry burst is over by 60 ms; what follows is the room.
    const auto tailFrom = burstLength + samplesFor (0.01, rate48k);
    EXPECT_GT (rms (rig.output.left, tailFrom, samplesFor (0.3, rate48k)), 1.0e-3);
}

//==============================================================================
// The speaker switch.

struct SpeakerRow
{
    std::string name;
    bool isSpeakerOn;
    double frequencyHz;
    float input;
    double lowestGain, highestGain;   // output / (input x default part and master gains)
};

class MixerSpeaker : public ::testing::TestWithParam<SpeakerRow>
{
};

TEST_P (MixerSpeaker, OnlyColoursTheSoundWhenOn)
{
    const auto& row = GetParam();
    const auto length = samplesFor (0.5, rate48k);
    const auto from = samplesFor (0.25, rate48k);

    auto params = plainMix();
    params.speaker = row.isSpeakerOn;

    MixerRig rig;
    MixerRig::Inputs inputs;
    inputs[Mixer::chords] = monoSignal (sine (row.frequencyHz, rate48k, length, row.input));
    rig.render (inputs, length, params);

    const auto latency = (size_t) rig.mixer.getLatencySamples();
    const auto expectedDry = sine (row.frequencyHz, rate48k, length, row.input * atDefault);
    const auto gain = amplitudeAt (rig.output.left, row.frequencyHz, rate48k, from, length - from) / (row.input * atDefault);

    EXPECT_GE (gain, row.lowestGain);
    EXPECT_LE (gain, row.highestGain);

    if (! row.isSpeakerOn)
    {
        for (size_t i = latency; i < length; ++i)
            ASSERT_NEAR (rig.output.left[i], expectedDry[i - latency], 1.0e-5) << "the plain output should be the part itself, at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, MixerSpeaker,
                          ::testing::Values (SpeakerRow { "OffLowNote", false, 40.0, 0.5f, 0.9999, 1.0001 },
                                             SpeakerRow { "OffPresence", false, 1900.0, 0.5f, 0.9999, 1.0001 },
                                             SpeakerRow { "OffHighNote", false, 12000.0, 0.5f, 0.9999, 1.0001 },
                                             SpeakerRow { "OffLoudNotClipped", false, 1000.0, 1.4f, 0.9999, 1.0001 },
                                             SpeakerRow { "OnLowNoteThinned", true, 40.0, 0.5f, 0.0, 0.4 },
                                             SpeakerRow { "OnPresenceLifted", true, 1900.0, 0.1f, 1.35, 1.6 },
                                             SpeakerRow { "OnHighNoteDulled", true, 12000.0, 0.5f, 0.0, 0.4 },
                                             SpeakerRow { "OnLoudRoundedOff", true, 1000.0, 1.4f, 0.0, 1.0 }),
                          [] (const auto& testInfo) { return testInfo.param.name; });

//==============================================================================
// Chorus and ensemble on the chords and the solo.

class MixerColouring : public ::testing::TestWithParam<Mixer::Bus>
{
};

TEST_P (MixerColouring, EnsembleWinsOverChorusAndStaysOnItsOwnPart)
{
    const auto bus = GetParam();
    const auto length = samplesFor (0.3, rate48k);

    MixerRig::Inputs inputs;
    inputs[bus] = monoSignal (sine (330.0, rate48k, length, 0.3f));

    auto render = [&] (Mixer::Colouring onThisBus, Mixer::Colouring onOtherBus)
    {
        MixerRig rig;
        const auto chords = bus == Mixer::chords ? onThisBus : onOtherBus;
        const auto solo = bus == Mixer::chords ? onOtherBus : onThisBus;
        rig.render (inputs, length, plainMix(), chords, solo);
        return rig.output;
    };

    const Mixer::Colouring none, chorus { true, false }, ensemble { false, true }, both { true, true };
    const auto plain = render (none, none);
    const auto withBoth = render (both, none);

    EXPECT_EQ (withBoth.left, render (ensemble, none).left);
    EXPECT_EQ (withBoth.right, render (ensemble, none).right);
    EXPECT_NE (withBoth.left, render (chorus, none).left);
    EXPECT_NE (withBoth.left, plain.left);
    EXPECT_NE (render (chorus, none).left, plain.left);

    // The other part's colouring must not touch this one.
    EXPECT_EQ (render (none, both).left, plain.left);
    EXPECT_EQ (render (none, chorus).left, plain.left);
}

INSTANTIATE_TEST_SUITE_P (Parts, MixerColouring, ::testing::Values (Mixer::chords, Mixer::solo),
                          [] (const auto& testInfo) { return testInfo.param == Mixer::chords ? std::string ("Chords") : std::string ("Solo"); });

//==============================================================================
// Whatever the rate, the block size and the settings: clean numbers, no
// allocation, and the same sound however the audio is cut into blocks.

enum class Setting
{
    everyMinimum,
    everyMaximum,
    loudWithShortestEcho
};

ParamSnapshot paramsFor (Setting setting)
{
    ParamSnapshot p;

    const auto isMax = setting != Setting::everyMinimum;
    const auto level = isMax ? 1.0f : 0.0f;
    p.drums = p.bass = p.chords = p.solo = p.volume = p.reverb = p.echoLevel = level;
    p.speaker = p.echo = p.echoSync = isMax;
    p.tempo = isMax ? 300.0 : 30.0;          // the engine's clamp
    p.echoTimeMs = isMax ? 2000.0f : 10.0f;
    p.echoDivBeats = isMax ? 2.0f : 0.25f;
    p.echoRepeats = isMax ? 0.9f : 0.0f;

    if (setting == Setting::loudWithShortestEcho)
    {
        // A 10 ms echo at full feedback is a resonant comb: the most it can pile up.
        p.echoSync = false;
        p.echoTimeMs = 10.0f;
        p.speaker = false;
    }

    return p;
}

std::string nameOf (Setting s)
{
    switch (s)
    {
        case Setting::everyMinimum: return "EveryMinimum";
        case Setting::everyMaximum: return "EveryMaximum";
        case Setting::loudWithShortestEcho: return "LoudShortestEcho";
    }
    return {};
}

using RobustnessRow = std::tuple<double, int, Setting>;

class MixerRobustness : public ::testing::TestWithParam<RobustnessRow>
{
};

TEST_P (MixerRobustness, StaysCleanAllocatesNothingAndIgnoresTheBlockSize)
{
    const auto [sampleRate, blockSize, setting] = GetParam();
    const auto params = paramsFor (setting);
    const auto length = samplesFor (0.4, sampleRate);
    const Mixer::Colouring ensemble { true, true }, chorus { true, false };

    // Full-scale material on every bus: noise, a low sine and a DC step.
    MixerRig::Inputs inputs;
    NoiseSource noise;
    for (size_t bus = 0; bus < Mixer::numBuses; ++bus)
    {
        inputs[bus] = Stereo (length);
        const auto tone = sine (55.0 * (double) (bus + 1), sampleRate, length, 1.0f);
        for (size_t i = 0; i < length; ++i)
        {
            inputs[bus].left[i] = bus == Mixer::drums ? noise.next() : tone[i];
            inputs[bus].right[i] = i < length / 2 ? -1.0f : inputs[bus].left[i];
        }
    }

    MixerRig reference (sampleRate, 4096);
    reference.render (inputs, length, params, ensemble, chorus);

    MixerRig rig (sampleRate, (size_t) blockSize);
    // The rig's own output vectors are sized before counting starts.
    rig.output.left.reserve (length);
    rig.output.right.reserve (length);

    {
        const Testing::ScopedAllocationCounter allocations;
        rig.render (inputs, length, params, ensemble, chorus);
        EXPECT_EQ (allocations.count(), 0u) << "process allocated";
    }

    for (size_t i = 0; i < length; ++i)
    {
        ASSERT_TRUE (isClean (rig.output.left[i]) && isClean (rig.output.right[i])) << "at " << i;
        ASSERT_LE (std::abs (rig.output.left[i]), 1.0f);
        ASSERT_NEAR (rig.output.left[i], reference.output.left[i], 1.0e-5) << "at " << i;
        ASSERT_NEAR (rig.output.right[i], reference.output.right[i], 1.0e-5) << "at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, MixerRobustness,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (1, 7, 64, 512, 4096),
                                              ::testing::Values (Setting::everyMinimum, Setting::everyMaximum, Setting::loudWithShortestEcho)),
                          [] (const auto& testInfo)
                          {
                              return std::to_string ((int) std::get<0> (testInfo.param)) + "Hz_block" + std::to_string (std::get<1> (testInfo.param))
                                     + "_" + nameOf (std::get<2> (testInfo.param));
                          });

//==============================================================================
/** Fader drags and host automation move the levels a block at a time; the
    speaker button switches its filter in and out; a change of rhythm with
    the levels matched moves the accompaniment's gain. None of it may click.

    A sine of frequency f and peak A moves by at most 2 A sin (pi f / fs)
    from one sample to the next, and so does any mix of such sines made by
    linear, slowly changing gains. So the largest sample-to-sample step of
    the output with every level at its loudest (speaker, echo and reverb
    included) bounds what a smooth change may show. A level that jumps at a
    block boundary shows a step of the size of the jump times the signal,
    many times that bound for the 220 Hz tone here. */
TEST (MixerSmoothing, LevelStepsAndTheSpeakerSwitchNeverClick)
{
    static constexpr double frequencyHz = 220.0;
    static constexpr size_t blockSamples = 256;
    const auto settle = samplesFor (1.0, rate48k), measure = samplesFor (0.5, rate48k), moving = samplesFor (2.0, rate48k);

    MixerRig::Inputs inputs;
    for (auto& bus : inputs)
        bus = monoSignal (sine (frequencyHz, rate48k, settle + measure + moving, 0.1f));

    ParamSnapshot loud;
    loud.drums = loud.bass = loud.chords = loud.solo = 1.0f;
    loud.reverb = 0.8f;
    loud.echo = true;
    loud.echoLevel = 0.9f;
    loud.volume = 0.8f;
    loud.speaker = true;

    // Each block after the measured stretch turns the next of the nine
    // settings to its quiet value, or back once it is quiet.
    static constexpr size_t numSettings = 9;
    const auto isQuietAt = [&] (size_t sample, size_t setting) {
        if (sample < settle + measure)
            return false;
        const auto block = (sample - settle - measure) / blockSamples;
        return block >= setting && ((block - setting) / numSettings) % 2 == 0;
    };
    const auto paramsFor = [&] (size_t sample) {
        auto params = loud;
        const auto isQuiet = [&] (size_t setting) { return isQuietAt (sample, setting); };
        params.drums = isQuiet (0) ? 0.3f : 1.0f;
        params.bass = isQuiet (1) ? 0.3f : 1.0f;
        params.chords = isQuiet (2) ? 0.3f : 1.0f;
        params.solo = isQuiet (3) ? 0.3f : 1.0f;
        params.reverb = isQuiet (4) ? 0.1f : 0.8f;
        params.echoLevel = isQuiet (5) ? 0.1f : 0.9f;
        params.volume = isQuiet (6) ? 0.4f : 0.8f;
        params.speaker = ! isQuiet (7);
        return params;
    };

    MixerRig rig (rate48k, blockSamples);
    // About the widest step between two rhythms' matched levels: 10 dB.
    rig.accompanimentGainFor = [&] (size_t sample) { return isQuietAt (sample, 8) ? 0.32f : 1.0f; };
    rig.renderChanging (inputs, settle + measure + moving, paramsFor);

    const auto largestStep = [&] (size_t from, size_t to) {
        double step = 0.0;
        for (const auto* channel : { &rig.output.left, &rig.output.right })
            for (size_t i = from + 1; i < to; ++i)
                step = std::max (step, (double) std::abs ((*channel)[i] - (*channel)[i - 1]));
        return step;
    };

    const auto steadyStep = largestStep (settle, settle + measure);
    ASSERT_GT (steadyStep, 0.0);
    const auto movingStep = largestStep (settle + measure, settle + measure + moving);
    EXPECT_LT (movingStep, 1.25 * steadyStep) << "steady " << steadyStep;
}

} // namespace
} // namespace QVT
