#pragma once

#include "sound/ChorusFx.h"
#include "sound/EchoFx.h"
#include "sound/EnsembleFx.h"
#include "sound/GainRamp.h"
#include "sound/LimiterFx.h"
#include "sound/ReverbFx.h"
#include "sound/SpeakerFx.h"
#include "sound/StemTap.h"

#include <array>
#include <vector>

namespace QVT
{

struct ParamSnapshot;

/** Turns the four part buses into the instrument's stereo output.

    The parts render into the buses, then one call per span runs, in order:
    chorus or ensemble on the chords and the solo, the solo echo, the part
    levels and the reverb, the speaker, the master volume and the limiter.
    Everything runs once per span, so the cost does not grow with the number
    of sounding voices. Audio thread only. */
class Mixer
{
public:
    enum Bus
    {
        drums,
        bass,
        chords,
        solo,
        numBuses
    };

    /** The colouring a part's loaded tone asks for; the ensemble wins over the chorus. */
    struct Colouring
    {
        bool chorus = false;
        bool ensemble = false;
    };

    /** Sizes and clears every bus, line and state; the only call that allocates. */
    void prepare (double sampleRate, int maxBlockSamples);

    /** Silences every tail (echo, reverb, colouring, limiter) and the buses. */
    void reset() noexcept;

    /** The part buffers, each of the prepared block size, for the parts to render into. */
    float* left (Bus bus) noexcept;
    float* right (Bus bus) noexcept;

    void clearBuses (int numSamples) noexcept;

    /** Mixes numSamples (at most the prepared block) of the buses and writes
        the final samples to the output arrays. The buses are used as scratch. */
    void process (int numSamples, const ParamSnapshot& params, Colouring chordsColouring, Colouring soloColouring,
                  float* outLeft, float* outRight) noexcept;

    /** A gain on drums, bass and chords together, on top of their levels
        (1 leaves them as they are); it moves as smoothly as the levels. */
    void setAccompanimentGain (float gain) noexcept { accompanimentGain = gain; }

    /** Offline renders only: the mixer also fills the tap with each part
        apart (none: it does not). Set before prepare, which prepares it. */
    void setStemTap (StemTap* tap) noexcept { stemTap = tap; }

    /** The delay the output carries behind the buses: the limiter's look-ahead. */
    int getLatencySamples() const noexcept { return limiter.getLatencySamples(); }

private:
    struct StereoBuffer
    {
        std::vector<float> left, right;
    };

    StereoBuffer& buffer (Bus bus) noexcept;
    void colour (Colouring colouring, ChorusFx& chorus, EnsembleFx& ensemble, StereoBuffer& part, int numSamples) noexcept;
    void sendToEcho (bool isEchoOn, int numSamples) noexcept;
    void mixParts (int numSamples, float* outLeft, float* outRight) noexcept;
    void captureStems (int numSamples) noexcept;
    void applySpeaker (bool isOn, float* outLeft, float* outRight, int numSamples) noexcept;

    // Every level moves to a new setting over this time, so nothing zippers or clicks.
    static constexpr double levelRampSeconds = 0.02;
    // The speaker switch crossfades its filtered and plain sound over this time.
    static constexpr double speakerFadeSeconds = 0.01;

    /** The levels that move smoothly: the four parts, the reverb send, the
        echo return and the master volume. */
    enum Ramp
    {
        drumsGain,
        bassGain,
        chordsGain,
        soloGain,
        reverbAmount,
        echoReturn,
        masterGain,
        speakerMix,
        numRamps
    };

    std::array<StereoBuffer, numBuses> buses;
    StereoBuffer reverbSend, echoSend, speakerWet;
    std::array<GainRamp, numRamps> ramps;
    std::array<std::vector<float>, numRamps> rampValues; // a block of each ramp's values while it moves
    int maxBlock = 0;

    ChorusFx chordsChorus, soloChorus;
    EnsembleFx chordsEnsemble, soloEnsemble;
    EchoFx echo;
    ReverbFx reverb;
    SpeakerFx speaker;
    LimiterFx limiter;

    float echoFade = 0.0f;       // 0..1, the echo send's switch smoothed
    float accompanimentGain = 1.0f;
    float echoFadeStep = 1.0f;
    StemTap* stemTap = nullptr;
};

} // namespace QVT
