#pragma once

#include "engine/ChordLooper.h"
#include "engine/EngineStatus.h"
#include "engine/LineGenerator.h"
#include "engine/PerformanceEventList.h"
#include "engine/PerformanceLog.h"
#include "engine/Transport.h"
#include "records/EngineCommand.h"
#include "records/HostPosition.h"
#include "records/Overrides.h"
#include "records/ParamSnapshot.h"
#include "sound/DrumSynth.h"
#include "sound/Mixer.h"
#include "sound/PartSynth.h"
#include "records/Chord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace QVT
{

/** The whole accompaniment: transport, chord recognition, the generated
    parts, the solo voice, the looper and the sound they make.

    Everything here runs on the audio thread. Nothing allocates after
    construction and prepare. */
class AccompanimentEngine : private Transport::Listener, private ChordLooper::Host
{
public:
    static constexpr int numNotes = 128;
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr int defaultBlockSamples = 512;
    static constexpr int bassVoices = 2;
    static constexpr int chordVoices = 12;
    static constexpr int soloVoices = 16;

    AccompanimentEngine();

    void prepare (double sampleRate, int maxBlockSamples);
    void setParams (const ParamSnapshot& snapshot);

    /** Parameters to take at the next bar line, on the sample before its
        first step (or at once when the band is not playing, or stops first);
        a later call replaces them. The block's own setParams leaves them
        waiting. */
    void setParamsAtNextBar (const ParamSnapshot& snapshot) noexcept;
    void cancelParamsAtNextBar() noexcept { hasBarParams = false; }
    bool hasParamsForNextBar() const noexcept { return hasBarParams; }
    /** Whether the waiting parameters were taken since the last call. */
    bool takeBarParamsTaken() noexcept { return std::exchange (barParamsTaken, false); }
    void setContent (const Overrides* content);

    /** The host's transport at the start of the block, after setParams and
        before the block's commands; with "Follow host" on, a playing host
        runs the band. */
    void setHostPosition (const HostPosition& host);
    void handleCommand (Command code, int32_t arg);

    /** Writes (not adds) n samples of the final mix. */
    void render (float* left, float* right, int numSamples);

    // MIDI intake
    void chordKeyDown (int note);
    void chordKeyUp (int note);
    void soloNoteOn (int note, float velocity);
    /** The solo key went up: the pedal keeps it sounding while it is down. */
    void soloKeyUp (int note);
    void soloNoteOff (int note);
    void setSustain (bool isDown);
    void allNotesOff();
    void chordChanged();

    /** Up to two chord tones below the melody note in close position, -1
        where there is none; count 1 or 2 is how many the harmony adds. */
    static std::array<int32_t, 2> computeHarmony (const Chord& chord, int melodyNote, int count) noexcept;

    void stop();

    /** The kit a rhythm plays, its own or the one the content gives it. */
    static int kitFor (int rhythmIndex, const Overrides* content) noexcept;

    int getLatencySamples() const noexcept { return latencySamples; }

    /** Offline renders only: the parts apart as well as mixed; set before prepare. */
    void setStemTap (StemTap* tap) noexcept { mixer.setStemTap (tap); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlockSamples() const noexcept { return maxBlockSamples; }
    const ParamSnapshot& getParams() const noexcept { return params; }
    const Overrides* getContent() const noexcept { return content; }
    EngineStatus getStatus() const noexcept;
    bool isLooperLooping() const noexcept { return looper.getState() == LooperState::Looping; }

    bool isChordKeyHeld (int note) const noexcept { return isNote (note) && lowerHeld[(size_t) note]; }
    bool isSoloNoteHeld (int note) const noexcept { return isNote (note) && soloHeld[(size_t) note]; }
    bool isSoloNoteSustained (int note) const noexcept { return isNote (note) && soloSustained[(size_t) note]; }
    /** The pitch a solo key sounds while it is held or sustained, -1 for none. */
    int getSoloPitch (int key) const noexcept { return isNote (key) ? soloPitch[(size_t) key] : -1; }
    int getSoundingCount (int note) const noexcept { return isNote (note) ? soundingCount[(size_t) note] : 0; }
    int getRecognitionCountdown() const noexcept { return recognitionCountdown; }
    bool isSustainDown() const noexcept { return sustainPedal; }

    // The parts, for the tests and benchmarks that drive them through the engine.
    Transport& getTransport() noexcept { return transport; }
    PartSynth& getBassSynth() noexcept { return bassSynth; }
    PartSynth& getChordSynth() noexcept { return chordSynth; }
    PartSynth& getSoloSynth() noexcept { return soloSynth; }
    DrumSynth& getDrums() noexcept { return drums; }
    /** The saved state reads and installs the loop through this, from the message thread. */
    ChordLooper& getLooper() noexcept { return looper; }
    const Chord& getChord() const noexcept { return chord; }

    /** Where the engine writes down what the band plays; null writes
        nothing. The log must outlive its use here. */
    void setPerformanceLog (PerformanceLog* newLog) noexcept { log = newLog; }

    /** A second copy of every logged event, for a reader on the audio
        thread; null writes none. The list must outlive its use here. */
    void setBlockEvents (PerformanceEventList* newList) noexcept { blockEvents = newList; }

    /** The clock the logged events are timed by: samples rendered since prepare. */
    int64_t getClockSample() const noexcept { return clockSample; }

private:
    static constexpr bool isNote (int note) noexcept { return note >= 0 && note < numNotes; }

    // Transport::Listener
    void triggerDrum (int instrument, float velocity, float tuneSemitones) override;
    void playPartSteps (const LinePattern& bassLine, const LinePattern& chordLine, int stepInBar, int barCounter) override;
    void releaseAccompaniment() override;
    void forgetBassNote() override;
    void rhythmSelected (int rhythmIndex) override;
    void onStep (int step) override;
    void onBar() override;
    void onStart (bool introWasArmed) override;
    void onStop() override;
    void recordCommand (Command code, int arg) override;

    // ChordLooper::Host
    Chord currentChord() const override { return chord; }
    int32_t currentStep() const override { return transport.getStep(); }
    int32_t currentVariation() const override { return transport.getVariation(); }
    bool isInMainSection() const override { return transport.getSection() == Section::Main; }
    void replayChord (const Chord& recorded) override;
    void replayCommand (Command code, int32_t arg) override { transport.handleCommand (code, arg); }
    void restoreVariation (int32_t variation) override { transport.setVariation (variation); }

    /** Writes one part's notes into the log, at the engine's clock plus the synth's offset. */
    struct PartNotes final : PartSynth::NoteListener
    {
        PartNotes (AccompanimentEngine& e, Part p) noexcept : engine (e), part (p) {}
        void noteStarted (int note, float velocity, int offset) noexcept override;
        void noteEnded (int note, int offset) noexcept override;

        AccompanimentEngine& engine;
        Part part;
    };

    /** The section as the log names it: stopped, or a section with its variation. */
    struct SectionInForce
    {
        int16_t section = PerformanceEvent::stopped;
        int16_t variation = 0;
        bool operator== (const SectionInForce&) const = default;
    };

    void logEvent (PerformanceEvent event, int offset = 0) noexcept;
    SectionInForce sectionInForce() const noexcept;
    void logSectionChange() noexcept;
    void logStep() noexcept;
    void tickTransport();
    void takeBarParams();

    void renderSpan (float* left, float* right, int numSamples);
    void renderParts (int offset, int numSamples);
    void runRecognition();
    void clearHeldNotes();
    void refreshTones();
    int kitOfRhythm() const noexcept;
    int voicingKind() const;
    void takeHolder (int note, float velocity);
    void dropHolder (int note);
    void dropHarmonyOf (int note);
    void reharmonise();
    void moveHarmony (int key, const std::array<int32_t, 2>& newHarmony);

    double sampleRate = defaultSampleRate;
    int maxBlockSamples = defaultBlockSamples;
    int latencySamples = 0;
    ParamSnapshot params;
    const Overrides* content = nullptr;
    ParamSnapshot barParams;     // waiting for the next bar line while hasBarParams
    bool hasBarParams = false;
    bool barParamsTaken = false;

    Transport transport { *this };

    // Chord
    std::array<bool, numNotes> lowerHeld {};
    int32_t recognitionCountdown = -1; // samples; -1 when idle
    Chord chord;

    // Solo
    std::array<bool, numNotes> soloHeld {};
    std::array<bool, numNotes> soloSustained {};
    bool sustainPedal = false;
    std::array<uint8_t, numNotes> soundingCount {};
    std::array<std::array<int32_t, 2>, numNotes> harmonyNotes {};
    std::array<float, numNotes> soloVelocity {};
    // The pitch each solo key sounds, fixed when it went down: a change of
    // transposition never strands a note. -1 for none, or out of range.
    std::array<int32_t, numNotes> soloPitch {};

    // Sound
    PartSynth bassSynth { bassVoices };
    PartSynth chordSynth { chordVoices };
    PartSynth soloSynth { soloVoices };
    DrumSynth drums;
    Mixer mixer;

    LineGenerator lines { bassSynth, chordSynth };
    ChordLooper looper { *this };

    // The pattern values whose tones are loaded; a forgotten value never
    // equals a parameter, so the next update loads the tone again.
    static constexpr int32_t forgotten = -2147483647 - 1;
    int32_t loadedBassPattern = forgotten;
    int32_t loadedChordPattern = forgotten;
    int32_t loadedSoloTone = forgotten;


    // The performance log and the clock it is written against.
    PerformanceLog* log = nullptr;
    PerformanceEventList* blockEvents = nullptr;
    int64_t clockSample = 0;
    int32_t barsSinceStart = -1;
    SectionInForce loggedSection;
    double loggedTempo = 0.0;
    PartNotes bassNotes { *this, Part::Bass };
    PartNotes chordNotes { *this, Part::Chords };
    PartNotes soloNotes { *this, Part::Solo };
};

} // namespace QVT
