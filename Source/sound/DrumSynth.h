#pragma once

#include "sound/DrumKit.h"

#include <array>
#include <cstdint>

namespace QVT
{

/** One sounding drum hit: a read position into one of the rendered buffers. */
struct DrumVoice
{
    int32_t kit = 0; // whose buffers: a hit keeps its kit when the selection changes
    int32_t instrument = 0;
    double position = 0.0; // in buffer samples
    double step = 0.0;     // buffer samples per output sample
    float gain = 0.0f;
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    float fade = 1.0f;
    float fadeStep = 0.0f; // 0: not fading
    bool active = false;
};

/** The drums: plays the rendered kits of a store back with pitch, gain,
    pan and choking, and rounds the bus off with a gentle low-pass.

    Every call runs on the audio thread without allocating, locking, waiting
    or logging; the kits are rendered elsewhere (see RenderedKits), and a kit
    that is not rendered yet is asked for. Copies are safe and share the
    store: voices refer to their buffers by kit and instrument index. */
class DrumSynth
{
public:
    static constexpr int numVoices = 32;
    static constexpr double defaultOutputRate = 48000.0;

    /** The store must outlive the synth and its copies. */
    explicit DrumSynth (RenderedKits& kitStore = RenderedKits::builtIn()) noexcept : store (&kitStore) {}

    /** Sets the output rate and silences every voice. A kit selected before
        stays selected, with its smoothing worked out anew. */
    void prepare (double outputRate) noexcept;

    /** The index is clamped into the kit table. Sounding hits keep their
        kit. Until the kit is rendered it is asked for, and hits play on the
        last selected kit that was, so that a rhythm change does not lose its
        first beat while the new kit is being rendered. */
    void selectKit (int kitIndex) noexcept;

    /** Asks for a kit to be rendered, if it is not, without selecting it. */
    void requestKit (int kitIndex) noexcept { store->request (kitIndex); }

    /** -1 until a kit has been selected. */
    int getSelectedKit() const noexcept { return selectedKit; }

    /** gain 0..1; tune in semitones, used clamped to +-24. Ignored before a
        kit is selected, while no selected kit has been rendered, and for an
        instrument outside 0..15. */
    void triggerDrum (int instrument, float gain, float tuneSemitones) noexcept;

    /** Fades every sounding hit of the instrument to silence over the given time. */
    void chokeInstrument (int instrument, float milliseconds) noexcept;

    /** Every voice silent at once and the bus smoothing cleared. */
    void stopAll() noexcept;

    /** Adds the drum bus into both arrays. */
    void render (float* left, float* right, int numSamples) noexcept;

    const DrumVoice& getVoice (int index) const noexcept;
    int getActiveVoiceCount() const noexcept;

private:
    // Sustained crash and ride washes need a longer release than the drums to
    // be cut without a click; a closed hat closes the open one a little softer.
    static constexpr float cymbalChokeMilliseconds = 25.0f;
    static constexpr float drumChokeMilliseconds = 4.0f;
    static constexpr float hatChokeMilliseconds = 10.0f;

    // Voices are mixed into this much scratch at a time, so that the bus
    // smoothing never touches what the caller already has in its arrays.
    static constexpr int chunkSamples = 256;

    void renderChunk (float* left, float* right, int numSamples) noexcept;
    void renderVoice (DrumVoice& voice, int numSamples) noexcept;
    void smoothChannels (int numSamples) noexcept;
    bool isSilent() const noexcept;

    RenderedKits* store;
    std::array<DrumVoice, numVoices> voices;
    int32_t roundRobin = 0;
    int32_t selectedKit = -1;
    int32_t playableKit = -1; // the last selected kit found rendered, or -1
    double outputRate = defaultOutputRate;

    bool smooth = true;
    float smoothingCoefficient = 1.0f;
    std::array<float, 2> leftSmoothing{};
    std::array<float, 2> rightSmoothing{};

    std::array<float, chunkSamples> scratchLeft{};
    std::array<float, chunkSamples> scratchRight{};
};

} // namespace QVT
