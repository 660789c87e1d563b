#include "engine/AccompanimentEngine.h"

#include "engine/ChordRecognizer.h"
#include "sound/BuiltInTones.h"
#include "style/ChordType.h"
#include "style/LevelMatch.h"
#include "style/StyleLibrary.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    static constexpr float harmonyVelocityScale = 0.8f;
    static constexpr uint8_t maxSoundingCount = 255;
    static constexpr float bassPan = 0.0f;
    static constexpr float chordPan = -0.15f;
    static constexpr float soloPan = 0.12f;

    Mixer::Colouring colouringOf (const ToneDef& tone) noexcept
    {
        return { tone.chorus, tone.ensemble };
    }
}

AccompanimentEngine::AccompanimentEngine()
{
    bassSynth.setNoteListener (&bassNotes);
    chordSynth.setNoteListener (&chordNotes);
    soloSynth.setNoteListener (&soloNotes);

    // Until a host prepares it, the engine runs as if at 48 kHz with 512-sample blocks.
    transport.setTempo (params.tempo);
    prepare (defaultSampleRate, defaultBlockSamples);
}

void AccompanimentEngine::prepare (double newSampleRate, int newMaxBlockSamples)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    maxBlockSamples = std::max (1, newMaxBlockSamples);

    for (auto* synth : { &bassSynth, &chordSynth, &soloSynth })
        synth->setSampleRate (sampleRate);
    bassSynth.setMono (true);
    drums.prepare (sampleRate);
    mixer.prepare (sampleRate, maxBlockSamples);
    latencySamples = mixer.getLatencySamples();

    transport.prepare (sampleRate);
    lines.prepare (sampleRate);
    chord = {};
    recognitionCountdown = -1;
    clearHeldNotes();

    // The log's clock starts again; the next parameters name the tempo anew.
    clockSample = 0;
    barsSinceStart = -1;
    loggedSection = {};
    loggedTempo = 0.0;

    // The tones are loaded again along with the rhythm: the synths start afresh.
    loadedSoloTone = forgotten;
    transport.selectRhythm (params.rhythm);
}

void AccompanimentEngine::clearHeldNotes()
{
    // The pedal flag survives: the player's foot may well still be down.
    lowerHeld.fill (false);
    soloHeld.fill (false);
    soloSustained.fill (false);
    soundingCount.fill (0);
    soloPitch.fill (-1);
    for (auto& pair : harmonyNotes)
        pair = { -1, -1 };
}

void AccompanimentEngine::setParams (const ParamSnapshot& snapshot)
{
    const auto previousChordMode = params.chordMode;

    // The parameters come first in every block: a loop loaded since the last
    // one is taken in here, before the block's commands and steps.
    looper.takeInstalledLoop();

    params = snapshot;
    params.tempo = std::clamp (params.tempo, Transport::minTempo, Transport::maxTempo);

    transport.setTempo (params.tempo);
    lines.setTempo (params.tempo);
    if (params.tempo != loggedTempo)
    {
        loggedTempo = params.tempo;
        PerformanceEvent event;
        event.type = PerformanceEvent::Type::tempo;
        event.tempo = (float) params.tempo;
        logEvent (event);
    }

    looper.setTakeSettings (params.loopLengthBars, params.loopArr);
    transport.setAutoFillBars (params.autoFillBars);
    transport.setPatterns (params.bassPattern, params.chordPattern);
    transport.setRhythm (params.rhythm);
    // A rhythm chosen while playing starts at the bar line: its kit can be
    // rendered in the meantime.
    drums.requestKit (kitFor (params.rhythm, content));
    refreshTones();

    // Drums keep their own tuning: a kit is not in any key.
    for (auto* synth : { &bassSynth, &chordSynth, &soloSynth })
        synth->setTuning (params.masterTuneHz);

    if (params.chordMode != previousChordMode)
    {
        // Keys held under the old mode would be read wrongly by the new one.
        lowerHeld.fill (false);

        if (params.chordMode == chordModeOff && ! chord.isNone())
        {
            chord = {};
            chordChanged();
        }
    }
}

void AccompanimentEngine::setParamsAtNextBar (const ParamSnapshot& snapshot) noexcept
{
    barParams = snapshot;
    hasBarParams = true;
    // The rhythm's kit can be rendered while the bar plays out.
    drums.requestKit (kitFor (snapshot.rhythm, content));
}

void AccompanimentEngine::takeBarParams()
{
    hasBarParams = false;
    barParamsTaken = true;
    setParams (barParams);
    // The bar line is here: a new rhythm plays from its first step, not a bar later.
    transport.takeRhythmAtBarLine();
}

void AccompanimentEngine::setHostPosition (const HostPosition& host)
{
    if (params.followHost)
        transport.followHost (host);
    else if (transport.isFollowingHost())
        transport.stopFollowingHost();

    // A start is written down with its first step; a stop has none.
    if (! transport.isPlaying())
        logSectionChange();
}

void AccompanimentEngine::setContent (const Overrides* newContent)
{
    content = newContent;
    transport.setContent (content);

    // Custom content may bring its own kit and tones for everything in use.
    drums.selectKit (kitOfRhythm());
    loadedBassPattern = loadedChordPattern = loadedSoloTone = forgotten;
    refreshTones();
}

int AccompanimentEngine::kitFor (int rhythmIndex, const Overrides* rhythmContent) noexcept
{
    rhythmIndex = std::clamp (rhythmIndex, 0, StyleLibrary::numRhythms - 1);

    if (rhythmContent != nullptr)
        if (const auto found = rhythmContent->rhythms.find (rhythmIndex); found != rhythmContent->rhythms.end() && found->second.kit >= 0)
            return found->second.kit;

    return StyleLibrary::rhythmAt (rhythmIndex).kit;
}

int AccompanimentEngine::kitOfRhythm() const noexcept
{
    return kitFor (transport.getRhythmIndex(), content);
}

void AccompanimentEngine::refreshTones()
{
    const auto rhythmIndex = transport.getRhythmIndex();

    if (params.bassPattern != loadedBassPattern)
    {
        bassSynth.loadTone (StyleLibrary::toneFor (Part::Bass, params.bassPattern, rhythmIndex, content));
        loadedBassPattern = params.bassPattern;
    }

    if (params.chordPattern != loadedChordPattern)
    {
        chordSynth.loadTone (StyleLibrary::toneFor (Part::Chords, params.chordPattern, rhythmIndex, content));
        loadedChordPattern = params.chordPattern;
    }

    if (params.soloTone != loadedSoloTone)
    {
        const auto key = std::clamp (params.soloTone, 0, numSoloTones - 1);
        const ToneDef* tone = &builtInToneAt (key);
        if (content != nullptr)
            if (const auto found = content->soloTones.find (key); found != content->soloTones.end())
                tone = &found->second;

        soloSynth.loadTone (*tone);
        loadedSoloTone = params.soloTone;
    }
}

void AccompanimentEngine::handleCommand (Command code, int32_t arg)
{
    // A queued request is plain data: a number outside the list does nothing.
    if (! (static_cast<int32_t> (code) >= 0 && static_cast<int32_t> (code) < numCommands))
        return;

    if (code == Command::LooperRec || code == Command::LooperPlay || code == Command::LooperClear)
        looper.handleCommand (code);
    else
        transport.handleCommand (code, arg);

    // A section that starts is written down with its first step; a stop has none.
    if (! transport.isPlaying())
        logSectionChange();
}

void AccompanimentEngine::render (float* left, float* right, int numSamples)
{
    if (numSamples < 1)
        return;

    // Never more than the prepared block at once: the part buffers are that long.
    for (int offset = 0; offset < numSamples; offset += maxBlockSamples)
        renderSpan (left + offset, right + offset, std::min (maxBlockSamples, numSamples - offset));
}

void AccompanimentEngine::renderSpan (float* left, float* right, int numSamples)
{
    mixer.clearBuses (numSamples);

    // Chunks end exactly at ticks, at the recognition countdown and at
    // waiting strum notes, so every step, chord change and string lands on
    // its own sample.
    for (int done = 0; done < numSamples;)
    {
        if (recognitionCountdown == 0)
        {
            recognitionCountdown = -1;
            runRecognition();
        }

        lines.serveStrums();

        if (hasBarParams && (! transport.isPlaying() || (transport.isTickDue() && transport.getStep() == 0)))
            takeBarParams();

        if (transport.isTickDue())
            tickTransport();

        auto chunk = lines.chunkLimit (transport.chunkLimit (numSamples - done));
        if (recognitionCountdown > 0)
            chunk = std::min (chunk, recognitionCountdown);

        renderParts (done, chunk);

        transport.advance (chunk);
        lines.advance (chunk);
        clockSample += chunk;
        if (recognitionCountdown > 0)
            recognitionCountdown -= chunk;
        done += chunk;
    }

    // The gain follows the rhythm that plays, which changes at a bar line.
    mixer.setAccompanimentGain (params.levelMatch ? LevelMatch::gainFor (transport.getRhythmIndex()) : 1.0f);
    mixer.process (numSamples, params, colouringOf (chordSynth.getTone()), colouringOf (soloSynth.getTone()), left, right);
}

void AccompanimentEngine::tickTransport()
{
    // The step and the section are written down before the step sounds, so
    // that they come before its notes. A change made at a bar line (in the
    // bar's last tick) is heard from the next step, the first of the bar.
    logStep();
    logSectionChange();
    transport.tick();

    if (! transport.isPlaying())
        logSectionChange();
}

void AccompanimentEngine::logEvent (PerformanceEvent event, int offset) noexcept
{
    event.sample = clockSample + offset;
    if (log != nullptr)
        log->push (event);
    if (blockEvents != nullptr)
        blockEvents->push (event);
}

AccompanimentEngine::SectionInForce AccompanimentEngine::sectionInForce() const noexcept
{
    if (! transport.isPlaying())
        return {};

    const auto section = transport.getSection();
    const auto variation = section == Section::Fill ? transport.getNextVariation() : transport.getVariation();
    return { (int16_t) section, (int16_t) variation };
}

void AccompanimentEngine::logSectionChange() noexcept
{
    const auto now = sectionInForce();
    if (now == loggedSection)
        return;

    loggedSection = now;
    PerformanceEvent event;
    event.type = PerformanceEvent::Type::section;
    event.section = now.section;
    event.variation = now.variation;
    logEvent (event);
}

void AccompanimentEngine::logStep() noexcept
{
    const auto step = transport.getStep();
    if (step == 0)
        ++barsSinceStart;

    PerformanceEvent event;
    event.type = step == 0 ? PerformanceEvent::Type::barLine : PerformanceEvent::Type::step;
    event.bar = std::max (0, barsSinceStart);
    event.step = (int16_t) step;
    event.stepsPerBar = (int16_t) transport.getStepsPerBar();
    logEvent (event);
}

void AccompanimentEngine::PartNotes::noteStarted (int note, float velocity, int offset) noexcept
{
    PerformanceEvent event;
    event.type = PerformanceEvent::Type::noteStart;
    event.part = part;
    event.pitch = (int16_t) note;
    event.velocity = velocity;
    engine.logEvent (event, offset);
}

void AccompanimentEngine::PartNotes::noteEnded (int note, int offset) noexcept
{
    PerformanceEvent event;
    event.type = PerformanceEvent::Type::noteEnd;
    event.part = part;
    event.pitch = (int16_t) note;
    engine.logEvent (event, offset);
}

void AccompanimentEngine::renderParts (int offset, int numSamples)
{
    drums.render (mixer.left (Mixer::drums) + offset, mixer.right (Mixer::drums) + offset, numSamples);
    bassSynth.render (mixer.left (Mixer::bass) + offset, mixer.right (Mixer::bass) + offset, numSamples, bassPan);
    chordSynth.render (mixer.left (Mixer::chords) + offset, mixer.right (Mixer::chords) + offset, numSamples, chordPan);
    soloSynth.render (mixer.left (Mixer::solo) + offset, mixer.right (Mixer::solo) + offset, numSamples, soloPan);
}

void AccompanimentEngine::runRecognition()
{
    std::array<int, numNotes> heldNotes {};
    size_t numHeld = 0;
    for (int note = 0; note < numNotes; ++note)
        if (lowerHeld[(size_t) note])
            heldNotes[numHeld++] = note;

    // Keys nothing can name leave the previous chord sounding, and a waiting
    // start keeps waiting for a chord it can play.
    // The chord in force is the one that sounds: the band, the harmony, the
    // looper, the display and the log all follow the transposed chord.
    const auto recognised = ChordRecognizer::recognize (std::span<const int> (heldNotes.data(), numHeld), params.chordMode)
                                .transposedBy (params.transpose);
    if (recognised.isNone())
        return;

    if (recognised != chord)
    {
        chord = recognised;
        chordChanged();
    }

    transport.chordRecognised();
}

void AccompanimentEngine::chordKeyDown (int note)
{
    if (! isNote (note))
        return;

    lowerHeld[(size_t) note] = true;
    recognitionCountdown = std::max (1, (int) (sampleRate * chordReadingDelaySeconds));
    transport.chordKeyWentDown();
}

void AccompanimentEngine::chordKeyUp (int note)
{
    if (! isNote (note) || ! lowerHeld[(size_t) note])
        return;

    lowerHeld[(size_t) note] = false;

    if (params.memory)
        return;

    const auto anyHeld = std::any_of (lowerHeld.begin(), lowerHeld.end(), [] (bool held) { return held; });
    if (! anyHeld)
    {
        chord = {};
        chordChanged();
    }
}

void AccompanimentEngine::soloNoteOn (int note, float velocity)
{
    if (! isNote (note))
        return;

    const auto k = (size_t) note;
    if (soloHeld[k] || soloSustained[k])
        soloNoteOff (note);

    const auto pitch = note + params.transpose;
    soloHeld[k] = true;
    soloSustained[k] = false;
    soloVelocity[k] = velocity;
    soloPitch[k] = isNote (pitch) ? pitch : -1;
    takeHolder (soloPitch[k], velocity);

    harmonyNotes[k] = computeHarmony (chord, soloPitch[k], params.harmony);
    for (const auto harmonyNote : harmonyNotes[k])
        takeHolder (harmonyNote, harmonyVelocityScale * velocity);
}

void AccompanimentEngine::soloKeyUp (int note)
{
    if (! isNote (note) || ! soloHeld[(size_t) note])
        return;

    soloHeld[(size_t) note] = false;

    if (sustainPedal)
        soloSustained[(size_t) note] = true;
    else
        soloNoteOff (note);
}

void AccompanimentEngine::soloNoteOff (int note)
{
    if (! isNote (note))
        return;

    dropHolder (soloPitch[(size_t) note]);
    soloPitch[(size_t) note] = -1;
    dropHarmonyOf (note);
}

void AccompanimentEngine::setSustain (bool isDown)
{
    sustainPedal = isDown;
    if (isDown)
        return;

    for (int note = 0; note < numNotes; ++note)
    {
        if (! soloSustained[(size_t) note])
            continue;

        soloSustained[(size_t) note] = false;
        soloNoteOff (note);
    }
}

void AccompanimentEngine::allNotesOff()
{
    clearHeldNotes();
    sustainPedal = false;
    soloSynth.releaseAll();
    stop();
}

void AccompanimentEngine::chordChanged()
{
    PerformanceEvent event;
    event.type = PerformanceEvent::Type::chord;
    event.chord = chord;
    logEvent (event);

    if (transport.isPlaying())
        looper.recordEvent (LoopEvent::chordChange, 0);

    reharmonise();
    lines.chordChanged (chord, voicingKind());
}

std::array<int32_t, 2> AccompanimentEngine::computeHarmony (const Chord& chord, int melodyNote, int count) noexcept
{
    std::array<int32_t, 2> result { -1, -1 };
    if (chord.root < 0 || count <= 0 || melodyNote < 0)
        return result;

    // Ninths are colour, not harmony: only the tones within the octave count.
    std::array<bool, 12> isChordTone {};
    for (const auto interval : chordIntervals (std::clamp (chord.type, 0, chordTypeCount - 1)))
        if (interval < 12)
            isChordTone[(size_t) ((chord.root + interval) % 12)] = true;

    const auto wanted = std::min (count, 2);
    const auto melodyClass = melodyNote % 12;
    int previous = melodyNote;
    int found = 0;

    // At least a whole tone under the note above, never doubling a pitch
    // class, and never more than two octaves down.
    for (int note = melodyNote - 1; note >= std::max (melodyNote - 24, 0) && found < wanted; --note)
    {
        const auto pc = note % 12;
        if (! isChordTone[(size_t) pc] || pc == melodyClass || previous - note < 2)
            continue;
        if (found == 1 && pc == result[0] % 12)
            continue;

        result[(size_t) found++] = note;
        previous = note;
    }

    return result;
}

void AccompanimentEngine::reharmonise()
{
    for (int key = 0; key < numNotes; ++key)
        if (soloHeld[(size_t) key] || soloSustained[(size_t) key])
            moveHarmony (key, computeHarmony (chord, soloPitch[(size_t) key], params.harmony));
}

void AccompanimentEngine::moveHarmony (int key, const std::array<int32_t, 2>& newHarmony)
{
    auto& oldHarmony = harmonyNotes[(size_t) key];
    if (newHarmony == oldHarmony)
        return;

    const auto contains = [] (const std::array<int32_t, 2>& notes, int32_t note) {
        return std::find (notes.begin(), notes.end(), note) != notes.end();
    };

    // The notes leaving and the notes arriving, in slot order.
    std::array<int32_t, 2> leaving { -1, -1 }, arriving { -1, -1 };
    size_t numLeaving = 0, numArriving = 0;
    for (const auto note : oldHarmony)
        if (note >= 0 && ! contains (newHarmony, note))
            leaving[numLeaving++] = note;
    for (const auto note : newHarmony)
        if (note >= 0 && ! contains (oldHarmony, note))
            arriving[numArriving++] = note;

    for (size_t l = 0; l < std::max (numLeaving, numArriving); ++l)
    {
        const auto from = leaving[l];
        const auto to = arriving[l];

        // A voice that only this key holds slides to its new pitch instead of striking again.
        if (from >= 0 && to >= 0 && soundingCount[(size_t) from] == 1 && soundingCount[(size_t) to] == 0)
        {
            if (const auto voice = soloSynth.findHeldVoice (from); voice >= 0)
            {
                soloSynth.retargetNote (voice, to);
                soundingCount[(size_t) from] = 0;
                soundingCount[(size_t) to] = 1;
                continue;
            }
        }

        if (to >= 0)
            takeHolder (to, harmonyVelocityScale * soloVelocity[(size_t) key]);
        dropHolder (from);
    }

    oldHarmony = newHarmony;
}

void AccompanimentEngine::replayChord (const Chord& recorded)
{
    chord = recorded;
    chordChanged();
}

int AccompanimentEngine::voicingKind() const
{
    return StyleLibrary::voicingFor (params.chordPattern, transport.getRhythmIndex(), content);
}

void AccompanimentEngine::stop()
{
    transport.stop();
    logSectionChange();
}

void AccompanimentEngine::takeHolder (int note, float velocity)
{
    if (! isNote (note))
        return;

    auto& count = soundingCount[(size_t) note];
    if (count < maxSoundingCount)
        ++count;

    // The synth reuses a voice already on this pitch, so a pitch never sounds twice.
    soloSynth.noteOn (note, velocity, -1);
}

void AccompanimentEngine::dropHolder (int note)
{
    if (! isNote (note))
        return;

    auto& count = soundingCount[(size_t) note];
    if (count == 0)
        return;

    if (--count == 0)
        soloSynth.releaseNote (note);
}

void AccompanimentEngine::dropHarmonyOf (int note)
{
    for (auto& harmonyNote : harmonyNotes[(size_t) note])
    {
        dropHolder (harmonyNote);
        harmonyNote = -1;
    }
}

void AccompanimentEngine::triggerDrum (int instrument, float velocity, float tuneSemitones)
{
    PerformanceEvent event;
    event.type = PerformanceEvent::Type::drumHit;
    event.part = Part::Drums;
    event.instrument = (int16_t) instrument;
    event.velocity = velocity;
    logEvent (event);

    drums.triggerDrum (instrument, velocity, tuneSemitones);
}

void AccompanimentEngine::playPartSteps (const LinePattern& bassLine, const LinePattern& chordLine, int stepInBar, int barCounter)
{
    const auto stepsPerBar = transport.getStepsPerBar();
    lines.bassStep (bassLine, barCounter, stepInBar, stepsPerBar, chord);
    lines.chordStep (chordLine, barCounter, stepInBar, stepsPerBar, chord, voicingKind());
}

void AccompanimentEngine::releaseAccompaniment()
{
    lines.releaseAll();
}

void AccompanimentEngine::forgetBassNote()
{
    lines.forgetBassNote();
}

void AccompanimentEngine::rhythmSelected (int)
{
    drums.selectKit (kitOfRhythm());

    // The rhythm's own parts bring their own tones, even if the pattern values stay.
    loadedBassPattern = forgotten;
    loadedChordPattern = forgotten;
    refreshTones();
}

void AccompanimentEngine::onStep (int step) { looper.onStep (step); }
void AccompanimentEngine::onBar() { looper.onBar(); }
void AccompanimentEngine::onStart (bool introWasArmed)
{
    barsSinceStart = -1;
    looper.onStart (introWasArmed);
}
void AccompanimentEngine::onStop() { looper.onStop(); }

void AccompanimentEngine::recordCommand (Command code, int arg)
{
    switch (code)
    {
        case Command::Variation: looper.recordEvent (LoopEvent::variation, arg); break;
        case Command::Fill:      looper.recordEvent (LoopEvent::fill, 0); break;
        case Command::Break:     looper.recordEvent (LoopEvent::breakCommand, 0); break;
        default: break;
    }
}

EngineStatus AccompanimentEngine::getStatus() const noexcept
{
    EngineStatus s;
    transport.fillStatus (s);
    s.looperState = looper.getState();
    s.looperBar = looper.getLoopBar();
    s.looperLengthBars = looper.getLengthBars();
    s.chord = chord;
    return s;
}

} // namespace QVT
