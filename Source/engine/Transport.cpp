#include "engine/Transport.h"

#include "records/EngineCommand.h"
#include "style/PatternParser.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    static constexpr int fourFourStepsPerBar = 16;
    static constexpr int threeFourStepsPerBar = 12;
    static constexpr int lastVariation = 3;
    static constexpr int crashInstrument = 10;
    static constexpr float padAndCrashVelocity = 0.8f;
    static constexpr int stepsPerBeat = 4;

    // Custom drum sections are stored in this order.
    static constexpr size_t customFillA = 4;
    static constexpr size_t customFillB = 5;

    /** The break and ending figures and their one-bar lines, the same for
        every rhythm of a metre. */
    struct FixedFigures
    {
        DrumGrid breakGrid;
        DrumGrid endingGrid;
        LinePattern breakBass;
        LinePattern breakChords;
        LinePattern endingBass;
        LinePattern endingChords;
    };

    FixedFigures buildFigures (int stepsPerBar)
    {
        // The break stops everything after a kick, crash, root and chord on the
        // downbeat; the ending closes on an accented hit with root and chord
        // held through the bar.
        FixedFigures figures;

        if (stepsPerBar == threeFourStepsPerBar)
        {
            figures.breakGrid = PatternParser::parseDrumGrid ("K:x... .... ....|Y:x... .... ....", stepsPerBar);
            figures.endingGrid = PatternParser::parseDrumGrid ("K:X... .... ....|S:X... .... ....|Y:X... .... ....", stepsPerBar);
            figures.breakBass = PatternParser::parseLine ("R...........");
            figures.breakChords = PatternParser::parseLine ("X...........");
            figures.endingBass = PatternParser::parseLine ("R-----------");
            figures.endingChords = PatternParser::parseLine ("X-----------");
        }
        else
        {
            figures.breakGrid = PatternParser::parseDrumGrid ("K:x... .... .... ....|Y:x... .... .... ....", stepsPerBar);
            figures.endingGrid = PatternParser::parseDrumGrid ("K:X... .... .... ....|S:X... .... .... ....|Y:X... .... .... ....", stepsPerBar);
            figures.breakBass = PatternParser::parseLine ("R...............");
            figures.breakChords = PatternParser::parseLine ("X...............");
            figures.endingBass = PatternParser::parseLine ("R---------------");
            figures.endingChords = PatternParser::parseLine ("X---------------");
        }

        return figures;
    }

    const FixedFigures& fixedFigures (int stepsPerBar)
    {
        // Built by the first caller (prepare), only read afterwards.
        static const FixedFigures fourFour = buildFigures (fourFourStepsPerBar);
        static const FixedFigures threeFour = buildFigures (threeFourStepsPerBar);

        return stepsPerBar == threeFourStepsPerBar ? threeFour : fourFour;
    }

    int clampVariation (int v) noexcept
    {
        return std::clamp (v, 0, lastVariation);
    }
} // namespace

Transport::Transport (Listener& listenerToUse) :
    listener (listenerToUse),
    rhythm (&StyleLibrary::rhythmAt (0))
{
    // The line lookups of the first tick must not be the ones that build the
    // pattern tables.
    StyleLibrary::bassPatterns();
    StyleLibrary::chordPatterns();
}

void Transport::prepare (double newSampleRate)
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;

    fixedFigures (fourFourStepsPerBar);
    following = false;
    stop();
}

void Transport::setTempo (double bpm) noexcept
{
    // A NaN would stop the clock for good; keep the last good tempo instead.
    if (!std::isnan (bpm))
        tempo = std::clamp (bpm, minTempo, maxTempo);
}

void Transport::setPatterns (int bassPatternIndex, int chordPatternIndex) noexcept
{
    bassPattern = bassPatternIndex;
    chordPattern = chordPatternIndex;
}

void Transport::setRhythm (int index)
{
    const int clamped = std::clamp (index, 0, StyleLibrary::numRhythms - 1);

    if (!playing)
    {
        if (clamped != rhythmIndex)
            selectRhythm (clamped);

        return;
    }

    // Going back to the playing rhythm before the bar line cancels the change.
    pendingRhythm = clamped == rhythmIndex ? -1 : clamped;
}

void Transport::takeRhythmAtBarLine()
{
    if (! playing || step != 0 || pendingRhythm < 0)
        return;

    selectRhythm (pendingRhythm);
    pendingRhythm = -1;

    // As at the end of a bar: the new rhythm's count of main bars starts here.
    if (section == Section::Main)
        sectionBar = 0;
}

void Transport::selectRhythm (int index)
{
    rhythmIndex = std::clamp (index, 0, StyleLibrary::numRhythms - 1);
    rhythm = &StyleLibrary::rhythmAt (rhythmIndex);
    listener.rhythmSelected (rhythmIndex);
}

int32_t Transport::getStepsPerBar() const noexcept
{
    return std::max<int32_t> (1, rhythm->stepsPerBar);
}

int Transport::effectiveRhythmIndex() const noexcept
{
    return std::max (0, rhythmIndex);
}

const RhythmOverride* Transport::customRhythm() const
{
    if (content == nullptr)
        return nullptr;

    const auto found = content->rhythms.find (effectiveRhythmIndex());
    return found == content->rhythms.end() ? nullptr : &found->second;
}

float Transport::tuneFor (int instrument) const
{
    const auto* custom = customRhythm();
    return custom == nullptr ? 0.0f : custom->tune[(size_t) instrument];
}

double Transport::swingAmount() const
{
    static constexpr double straight = 0.5;
    static constexpr double maxSwing = 0.75;

    const auto* custom = customRhythm();
    const double s = custom != nullptr && custom->swing >= 0.0f ? (double) custom->swing : (double) rhythm->swing;

    // Below 0.5 the off-beat would come before its midpoint: play it straight.
    return std::isnan (s) ? straight : std::clamp (s, straight, maxSwing);
}

double Transport::samplesPerBeat() const noexcept
{
    static constexpr double secondsPerMinute = 60.0;
    return onHostClock ? hostSamplesPerQuarter : sampleRate * secondsPerMinute / tempo;
}

double Transport::stepPosition (int stepIndex) const
{
    static constexpr int sixteenthSwingUnit = 16;

    const int g = getStepsPerBar();

    if (stepIndex >= g)
        return g * beatsPerStep;

    const int i = std::max (0, stepIndex);
    const double s = swingAmount();
    const int beat = i / stepsPerBeat;
    const int r = i % stepsPerBeat;
    double offset = 0.0;

    if (rhythm->swingUnit == sixteenthSwingUnit)
    {
        // Each eighth keeps its place; the second sixteenth of it is delayed.
        offset = (r / 2) * 0.5 + ((r % 2) == 1 ? s / 2.0 : 0.0);
    }
    else
    {
        // The off-beat eighth moves to s; the sixteenths split each half evenly.
        switch (r)
        {
            case 1:
                offset = s / 2.0;
                break;
            case 2:
                offset = s;
                break;
            case 3:
                offset = s + (1.0 - s) / 2.0;
                break;
            default:
                break;
        }
    }

    return beat + offset;
}

Transport::GridView Transport::variationGrid (int variationIndex) const
{
    const auto v = (size_t) clampVariation (variationIndex);

    if (const auto* custom = customRhythm(); custom != nullptr && custom->edited[v])
        return {custom->sections[v].bars, &custom->sections[v].rows};

    const auto& grid = rhythm->variations[v];
    return {grid.bars, &grid.lanes};
}

Transport::GridView Transport::fillGrid (int targetVariation) const
{
    static constexpr int firstFillBVariation = 2;

    // Only rhythms whose own Fill B exists use it; the rest have one fill for all.
    const bool useFillB = clampVariation (targetVariation) >= firstFillBVariation && rhythm->fillB.bars >= 1;
    const auto which = useFillB ? customFillB : customFillA;

    if (const auto* custom = customRhythm(); custom != nullptr && custom->edited[which])
        return {custom->sections[which].bars, &custom->sections[which].rows};

    const auto& grid = useFillB ? rhythm->fillB : rhythm->fillA;
    return {grid.bars, &grid.lanes};
}

Transport::GridView Transport::currentGrid (int& barToRead) const
{
    const auto& figures = fixedFigures (getStepsPerBar());
    barToRead = 0;

    switch (section)
    {
        case Section::Intro:
            return sectionBar == 0 ? variationGrid (0) : fillGrid (variation);

        case Section::Fill:
            return fillGrid (nextVariation);

        case Section::Break:
            return {figures.breakGrid.bars, &figures.breakGrid.lanes};

        case Section::Ending:
            if (sectionBar == 0)
                return variationGrid (variation);

            return {figures.endingGrid.bars, &figures.endingGrid.lanes};

        case Section::Main:
        default:
        {
            // Only Main walks through a multi-bar variation; the intro and the
            // ending always begin it from its first bar.
            const auto grid = variationGrid (variation);
            barToRead = sectionBar % std::max<int32_t> (1, grid.bars);
            return grid;
        }
    }
}

float Transport::randomStepVelocity() noexcept
{
    static constexpr float hitVelocity = 0.72f;
    static constexpr double unitScale = 1.0 / 16777216.0; // 2^-24: the top 24 bits as 0..1
    static constexpr double hitChance = 0.5;

    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;

    const double u = (double) (randomState >> 8) * unitScale;
    return u < hitChance ? 0.0f : hitVelocity;
}

void Transport::strikeGrid (const GridView& grid, int barToRead)
{
    if (grid.bars < 1 || grid.lanes == nullptr)
        return;

    const auto index = (size_t) (step + getStepsPerBar() * barToRead);

    for (int instrument = 0; instrument < numDrumInstruments; ++instrument)
    {
        const auto& lane = (*grid.lanes)[(size_t) instrument];

        if (index >= lane.size())
            continue;

        const char symbol = lane[index];
        const float velocity = symbol == '?' ? randomStepVelocity() : drumStepVelocity (symbol);

        if (velocity > 0.0f)
            listener.triggerDrum (instrument, velocity, tuneFor (instrument));
    }
}

void Transport::playLines()
{
    const auto& figures = fixedFigures (getStepsPerBar());

    if (section == Section::Break)
    {
        listener.playPartSteps (figures.breakBass, figures.breakChords, step, 0);
        return;
    }

    if (section == Section::Ending && sectionBar >= 1)
    {
        listener.playPartSteps (figures.endingBass, figures.endingChords, step, 0);
        return;
    }

    // A fill keeps the lines of the variation it leaves; the intro plays the first.
    const int lineVariation = section == Section::Intro ? 0 : variation;
    const auto& bass = StyleLibrary::lineFor (Part::Bass, bassPattern, effectiveRhythmIndex(), lineVariation, content);
    const auto& chords = StyleLibrary::lineFor (Part::Chords, chordPattern, effectiveRhythmIndex(), lineVariation, content);
    listener.playPartSteps (bass, chords, step, sectionBar);
}

void Transport::tick()
{
    if (!playing)
        return;

    // The looper goes first, so that a replayed command shapes this very step.
    listener.onStep (step);

    int barToRead = 0;
    const auto grid = currentGrid (barToRead);

    if (step == 0 && crashPending)
    {
        listener.triggerDrum (crashInstrument, padAndCrashVelocity, tuneFor (crashInstrument));
        crashPending = false;
    }

    strikeGrid (grid, barToRead);
    playLines();

    samplesToNextStep += (stepPosition (step + 1) - stepPosition (step)) * samplesPerBeat();

    if (++step >= getStepsPerBar())
    {
        // The bar just played sets where the next begins, whatever rhythm follows it.
        barStartPpq += getStepsPerBar() * beatsPerStep;
        step = 0;
        onBarEnd();
    }
}

void Transport::onBarEnd()
{
    ++sectionBar;

    if (pendingRhythm >= 0 && pendingRhythm != rhythmIndex)
    {
        selectRhythm (pendingRhythm);

        // The new rhythm's count of main bars (and so its auto fill) starts here.
        if (section == Section::Main)
            sectionBar = 0;
    }

    pendingRhythm = -1;

    switch (section)
    {
        case Section::Intro:
            // One bar of Var 1, one bar of the fill, then the song.
            if (sectionBar > 1)
            {
                section = Section::Main;
                sectionBar = 0;
            }
            break;

        case Section::Main:
            if (endingPending)
            {
                endingPending = false;
                section = Section::Ending;
                sectionBar = 0;
            }
            else if (breakPending)
            {
                breakPending = false;
                section = Section::Break;
                listener.releaseAccompaniment();
            }
            else if (fillPending)
            {
                fillPending = false;
                section = Section::Fill;
            }
            else if (autoFillBars > 0 && (sectionBar % autoFillBars) + 1 == autoFillBars)
            {
                // The last bar of every stretch of autoFillBars is a fill back
                // into the same variation.
                nextVariation = variation;
                section = Section::Fill;
            }
            break;

        case Section::Fill:
            if (endingPending)
            {
                endingPending = false;
                section = Section::Ending;
            }
            else
            {
                variation = nextVariation;
                crashPending = true;
                section = Section::Main;
            }
            sectionBar = 0;
            break;

        case Section::Break:
            if (endingPending)
            {
                endingPending = false;
                section = Section::Ending;
            }
            else
            {
                section = Section::Main;
            }
            sectionBar = 0;
            break;

        case Section::Ending:
            // One bar of the variation, one bar of the final hit.
            if (sectionBar > 1)
                stop();
            break;

        default:
            break;
    }

    if (playing)
        listener.onBar();
}

void Transport::start()
{
    static constexpr uint32_t seedPerRhythm = 977u;
    static constexpr uint32_t seedOffset = 12648430u;

    if (pendingRhythm >= 0)
    {
        selectRhythm (pendingRhythm);
        pendingRhythm = -1;
    }

    playing = true;
    sectionBar = 0;
    step = 0;
    fillPending = false;
    breakPending = false;
    endingPending = false;
    crashPending = false;
    samplesToNextStep = 0.0; // the first step sounds at once

    // On a playing host the first step is the one due on the host's grid.
    onHostClock = following;
    if (following)
        alignToHost();

    const bool introWasArmed = introArmed;
    section = introWasArmed ? Section::Intro : Section::Main;
    introArmed = false;
    syncArmed = false;
    startOnChord = false;

    listener.forgetBassNote();

    // Seeded by the rhythm, so random steps come out the same on every start.
    randomState = (uint32_t) rhythmIndex * seedPerRhythm + seedOffset;

    if (randomState == 0)
        randomState = defaultRandomSeed;

    listener.onStart (introWasArmed);
}

void Transport::stop()
{
    playing = false;
    onHostClock = false;
    listener.releaseAccompaniment();

    fillPending = false;
    breakPending = false;
    endingPending = false;
    section = Section::Main;
    sectionBar = 0;
    step = 0;

    listener.onStop();
}

void Transport::requestFill (int targetVariation)
{
    nextVariation = clampVariation (targetVariation);

    if (step < getStepsPerBar() - lateStepsInBar)
        section = Section::Fill;
    else
        fillPending = true;
}

void Transport::enterBreakNow()
{
    if (step < getStepsPerBar() - lateStepsInBar)
    {
        // The break grid only strikes on the downbeat, so the rest of this bar is silence.
        section = Section::Break;
        listener.releaseAccompaniment();
    }
    else
    {
        breakPending = true;
    }
}

void Transport::setVariation (int newVariation) noexcept
{
    variation = clampVariation (newVariation);
}

void Transport::handleCommand (Command code, int arg)
{
    switch (code)
    {
        case Command::StartStop:
            if (playing)
                stop();
            else
                start();
            break;

        case Command::SyncStart:
            if (!playing)
            {
                syncArmed = !syncArmed;
                startOnChord = false;
            }
            break;

        case Command::IntroEnding:
            if (!playing)
                introArmed = !introArmed;
            else if (section == Section::Ending)
                stop();
            else
                endingPending = true;
            break;

        case Command::Variation:
        {
            const int target = clampVariation (arg);

            if (!playing)
            {
                variation = target;
                break;
            }

            listener.recordCommand (Command::Variation, target);

            if (section == Section::Intro || section == Section::Break)
                variation = target;
            else if (section == Section::Main)
                requestFill (target);
            else if (section == Section::Fill)
                nextVariation = target;
            break;
        }

        case Command::Fill:
            if (!playing)
                break;

            listener.recordCommand (Command::Fill, 0);

            if (section == Section::Main && !fillPending)
                requestFill (variation);
            break;

        case Command::Break:
            if (!playing)
                break;

            listener.recordCommand (Command::Break, 0);

            if (section == Section::Main)
                enterBreakNow();
            break;

        case Command::Stop:
            stop();
            break;

        case Command::DrumPad:
        {
            const auto instrument = arg & 0xff;
            const auto velocity = (arg >> 8) & 0x7f;
            if (arg >= 0 && arg < (1 << 15) && instrument < numDrumInstruments)
                listener.triggerDrum (instrument, velocity > 0 ? (float) velocity / 127.0f : padAndCrashVelocity, tuneFor (instrument));
            break;
        }

        default:
            // The looper's buttons are the engine's; anything else is not a command.
            break;
    }
}

void Transport::chordKeyWentDown() noexcept
{
    if (syncArmed && !playing)
    {
        syncArmed = false;
        startOnChord = true;
    }
}

void Transport::chordRecognised()
{
    if (!startOnChord)
        return;

    startOnChord = false;
    start();
}

int Transport::chunkLimit (int remaining) const noexcept
{
    if (!playing)
        return remaining;

    // Stop on the first sample at which fewer than half a sample is left.
    const double untilTick = std::max (1.0, std::ceil (samplesToNextStep - tickThresholdSamples));
    return (double) remaining < untilTick ? remaining : (int) untilTick;
}

void Transport::advance (int samples) noexcept
{
    if (playing)
        samplesToNextStep -= samples;

    if (following)
        hostPpq += samples / hostSamplesPerQuarter;
}

void Transport::followHost (const HostPosition& host)
{
    static constexpr double secondsPerMinute = 60.0;
    static constexpr double quartersPerWhole = 4.0;

    // Less than this between where the host is and where the band expects it
    // is the host's own rounding or a tempo ramp inside a block: the band only
    // re-times its next step. More is a jump or a loop.
    static constexpr double jumpQuarters = 1.0 / 64.0;

    const auto hostPlays = host.isPlaying && host.hasPosition && std::isfinite (host.ppq) && std::isfinite (host.bpm);

    if (! hostPlays)
    {
        if (! following)
            return;

        following = false;

        // The host's stop is the panel's STOP, except that an ending asked
        // for plays out, on the host's last tempo.
        if (playing && ! endingPending && section != Section::Ending)
            stop();

        return;
    }

    // A host that names no tempo runs at the band's. Beyond these limits a
    // tempo is nonsense (a step would last less than a sample, or minutes).
    static constexpr double slowestHostTempo = 1.0;
    static constexpr double fastestHostTempo = 1000.0;
    const auto bpm = std::clamp (host.bpm > 0.0 ? host.bpm : tempo, slowestHostTempo, fastestHostTempo);
    hostSamplesPerQuarter = sampleRate * secondsPerMinute / bpm;
    hostBarQuarters = std::max (1, host.numerator) * quartersPerWhole / std::max (1, host.denominator);
    hostBarStartPpq = std::isfinite (host.barStartPpq) ? host.barStartPpq : 0.0;

    // A host that says it plays but gives the same position block after
    // block has said nothing new: the band runs on at its tempo, rather
    // than taking each block for a jump back and striking the same step
    // again. Once the position moves, where it moved to counts.
    const auto moved = ! following || host.ppq != lastReportedPpq;
    lastReportedPpq = host.ppq;
    const auto jumped = moved && std::abs (host.ppq - hostPpq) > jumpQuarters;
    if (moved)
        hostPpq = host.ppq;

    if (! following)
    {
        following = true;

        // A band already playing, started at the panel or playing out an
        // ending, joins the host's grid at its next step.
        if (! playing)
            start();
        else
            alignToHost();

        return;
    }

    if (! playing)
        return;

    onHostClock = true;
    if (jumped)
        alignToHost();
    else
        retimeToHost();
}

void Transport::stopFollowingHost() noexcept
{
    following = false;
    onHostClock = false;
}

void Transport::alignToHost()
{
    // The beat is always the host's; the bar is the rhythm's. The rhythm's
    // bar starts on the host's bar line before the position and repeats at
    // its own length from there, so when both count the same quarters to
    // the bar every bar of the band is a bar of the host's, and a waltz on a
    // 4/4 host stays a waltz: its bar starts again on the host's bar line
    // only where the band joins the host (a start, a jump, a loop).
    onHostClock = true;
    const auto rhythmBarQuarters = getStepsPerBar() * beatsPerStep;
    const auto hostBarLine = hostBarStartPpq + std::floor ((hostPpq - hostBarStartPpq) / hostBarQuarters) * hostBarQuarters;
    barStartPpq = hostBarLine + std::floor ((hostPpq - hostBarLine) / rhythmBarQuarters) * rhythmBarQuarters;

    // The first step not yet past: one that fell less than half a sample
    // ago sounds at once, as the clock itself would have sounded it.
    const auto latest = hostPpq - tickThresholdSamples / hostSamplesPerQuarter;
    step = 0;
    while (step < getStepsPerBar() && barStartPpq + stepPosition (step) < latest)
        ++step;

    if (step >= getStepsPerBar())
    {
        step = 0;
        barStartPpq += rhythmBarQuarters;
    }

    retimeToHost();
}

void Transport::retimeToHost()
{
    samplesToNextStep = (barStartPpq + stepPosition (step) - hostPpq) * hostSamplesPerQuarter;
}

void Transport::fillStatus (EngineStatus& status) const noexcept
{
    status.playing = playing;
    status.introArmed = introArmed;
    status.syncArmed = syncArmed || startOnChord;
    status.fillPending = fillPending;
    status.endingPending = endingPending;
    status.section = section;
    status.variation = variation;
    status.nextVariation = section == Section::Fill || fillPending ? nextVariation : -1;
    status.sectionBar = sectionBar;
    status.step = step;
}

} // namespace QVT
