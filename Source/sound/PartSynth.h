#pragma once

#include "sound/NoiseSource.h"
#include "sound/SynthVoice.h"
#include "records/ToneDef.h"

#include <array>
#include <cstdint>
#include <vector>

namespace QVT
{

/** The subtractive synthesiser of one part (bass, chords or solo): a fixed
    pool of voices playing one ToneDef, with the part's lo-fi stages
    (sample-and-hold and bit reduction) on their sum.

    Everything runs on the audio thread. The voice pool is allocated by the
    constructor; nothing allocates, locks or logs afterwards. */
class PartSynth
{
public:
    /** Hears each note the synth starts and ends: a note ends when its
        release begins, when its voice is taken for another note, or when it
        falls silent while still held. The offset counts samples from the
        start of the render call under way, and is 0 between calls. */
    struct NoteListener
    {
        virtual ~NoteListener() = default;
        virtual void noteStarted (int note, float velocity, int offset) noexcept = 0;
        virtual void noteEnded (int note, int offset) noexcept = 0;
    };

    explicit PartSynth (int numVoices);

    /** Null stops the reports. The listener must outlive its use here. */
    void setNoteListener (NoteListener* newListener) noexcept { listener = newListener; }

    /** Stores the output rate and silences every voice. */
    void setSampleRate (double newSampleRate);

    /** A mono synth plays everything on its first voice, legato. Setting the
        mode clears the glide time; loadTone sets it again from the tone. */
    void setMono (bool shouldBeMono);

    /** Sounding voices keep going and take the new values from the next sample. */
    void loadTone (const ToneDef& newTone);
    const ToneDef& getTone() const noexcept { return tone; }

    /** The frequency of A4, which every note is tuned from. Sounding voices
        move with it at once, so that a held note can be tuned by ear. */
    void setTuning (float a4Hz) noexcept;
    float getTuning() const noexcept { return tuningHz; }

    /** A negative gate holds the note until releaseNote or releaseAll; a
        positive one releases it by itself after that many output samples. */
    void noteOn (int note, float velocity, int gateSamples);
    void releaseNote (int note);
    void releaseAll();

    /** Moves one voice to another note with a 25 ms glide and no new attack. */
    void retargetNote (int voiceIndex, int newNote);
    void resetVoices();

    /** An active voice holding that note and not releasing, or -1. */
    int findHeldVoice (int note) const noexcept;
    int numVoices() const noexcept { return (int) voices.size(); }
    const SynthVoice& voice (int index) const noexcept;
    bool isSilent() const noexcept;

    /** Adds the part into both channels; pan runs from -1 (left) to +1 (right). */
    void render (float* left, float* right, int numSamples, float pan);

private:
    struct Kernel;

    /** Everything the per-sample code needs that depends only on the tone
        and the rate, worked out again whenever either changes. */
    struct Settings
    {
        float secondsPerSample = 0.0f;
        float attackStep = 0.0f;
        float decayCoef = 0.0f;
        float releaseCoef = 0.0f;
        float sustain = 0.0f;
        float filterEnvCoef = 0.0f;
        float fmEnvCoef = 0.0f;
        bool hasGlide = false;
        float glideCoef = 0.0f;
        bool hasDetune = false;
        float detuneRatio = 1.0f;
        bool hasOctaveUp = false;
        float octaveUp = 0.0f;
        bool hasNoise = false;
        float noiseLevel = 0.0f;
        bool hasVibrato = false;
        float vibDelay = 0.0f;
        float vibDepth = 0.0f;
        float vibRate = 0.0f;
        float pulseWidth = 0.5f;
        float pulseWidthWrapped = 0.5f;
        float pulseOffset = 0.0f;
        float fmRatio = 1.0f;
        float fmIndex = 0.0f;
        float bar16 = 0.0f, bar8 = 1.0f, bar4 = 0.0f, bar223 = 0.0f;
        float cutoff = 4000.0f;
        float keyTrack = 0.0f;
        float filterEnv = 0.0f;
        bool filterMoves = false;
        float damping = 2.0f;
        float minCutoff = 30.0f;
        float maxCutoff = 0.0f;
        float outputGain = 0.0f;
        bool hasSampleAndHold = false;
        float holdStep = 0.0f;
        bool hasBitReduction = false;
        float quantiserLevels = 32767.0f;
    };

    /** What one voice does within the chunk being rendered. */
    struct VoiceChunk
    {
        bool sounding = false;  // active when the chunk began
        int liveSamples = 0;    // samples it contributes before it ends
        int drawnSamples = 0;   // samples it takes noise for: the one it ends on still counts
        float keyOctaves = 0.0f; // how far its key moves the cutoff
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f; // its filter, when no envelope moves it
    };

    // The voices are rendered in chunks of this many samples (a multiple of
    // four, the width of the vector loops) before the part stages.
    static constexpr int chunkSamples = 128;

    /** One voice's intermediate signals over a chunk. */
    struct Scratch
    {
        std::array<double, chunkSamples> phase1 {}, phase2 {}, phase3 {};
        std::array<double, chunkSamples> mod1 {}, mod2 {}, mod3 {};
        std::array<float, chunkSamples> fmLevel {}, signal {}, filterLevel {};
        std::array<float, chunkSamples> a1 {}, a2 {}, a3 {};
        std::array<float, chunkSamples> vibratoRatio {}, vibratoOctaves {};
    };

    /** Four voices' intermediate signals over a chunk, one voice in each
        lane of every sample. */
    struct LaneScratch
    {
        typedef float Lanes __attribute__ ((vector_size (16)));
        std::array<Lanes, chunkSamples> increment {}, vibratoOctaves {}, signal {}, a1 {}, a2 {}, a3 {};

        // The vibrato depends on nothing but a voice's age, so voices that
        // started on the same sample (a melody note and its harmony) share
        // one run of ratios per chunk. The age it was worked out from is
        // forgotten at the start of every chunk.
        std::array<float, chunkSamples> sharedRatios {}, sharedOctaves {};
        float sharedVibratoAge = -1.0f;
    };

    float noteFrequency (int note) const noexcept;
    void startVoice (SynthVoice& v, int note, float velocity, int gateSamples) noexcept;
    void updateSettings() noexcept;
    void renderChunk (float* mix, int numSamples) noexcept;
    template <int wave>
    void renderVoicesFor (float* mix, int numSamples) noexcept;
    void drawNoise (int numSamples) noexcept;
    void finishPart (float* mix, float* left, float* right, int numSamples, float gainLeft, float gainRight) noexcept;
    bool anyVoiceActive() const noexcept;
    void beginNote (size_t voiceIndex, int note, float velocity) noexcept;
    void endNote (size_t voiceIndex, int offset) noexcept;
    void reportChunkEnds (int firstSample, int numSamples) noexcept;

    std::vector<SynthVoice> voices;
    ToneDef tone;
    double sampleRate = 48000.0;
    bool mono = false;
    float tuningHz = 440.0f; // A4
    float glideTime = 0.0f;
    uint32_t startCounter = 0;
    NoiseSource noise;
    float heldSample = 0.0f;
    float holdPhase = 0.0f;

    Settings settings;
    bool settingsAreStale = true;
    float retargetCoef = 0.0f;

    // Working space for one chunk, sized by the constructor.
    std::vector<VoiceChunk> chunks;
    std::vector<float> ampBuffer;   // chunkSamples per voice
    std::vector<float> noiseBuffer; // chunkSamples per voice
    std::vector<size_t> drawingVoices; // the sounding voices of the chunk, in order
    std::vector<float> voiceOutputs;   // chunkSamples per voice: its signal, then twice its low-pass
    std::vector<float> filterGains;    // three runs of chunkSamples per voice: its filter's moving gains
    std::array<float, chunkSamples> mixBuffer {};
    std::array<float, 3 * chunkSamples> spareOutputs {}; // the results of a left-over group's empty lanes

    NoteListener* listener = nullptr;
    // Per voice: its note has been reported started and not yet ended.
    std::vector<uint8_t> openNotes;
    // Per voice, at the start of the chunk under way: samples its gate had left, -1 for none.
    std::vector<int32_t> gateAtChunkStart;

    Scratch scratch;
    LaneScratch laneScratch;
};

} // namespace QVT
