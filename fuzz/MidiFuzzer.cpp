// Feeds arbitrary bytes to the renderer's MIDI-file input and plays the start
// of every file it accepts through a prepared processor, the way the renderer
// does: the file's tempo on the knob, the plan driven by the offline renderer.
// A crash, a sanitizer report, a hang, a plan out of order or a sample that is
// not finite is a finding.
//
// The input reads a file, so the bytes go to one file per process, written
// again for every run. A file may last hours; only its first blocks are
// played, which is where the arming, the first chord and the first notes are.

#include "MidiFileInput.h"
#include "OfflineRenderer.h"
#include "ParameterText.h"
#include "records/EngineCommand.h"
#include "processor/QuorviToneProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
using QVT::Command;
using QVT::EngineCommand;
using QVT::Render::RenderPlan;

// A low rate buys more musical time per run: chord recognition (30 ms) and the
// first step of the rhythm fit into the blocks played.
static constexpr double renderRate = 16000.0;
static constexpr int blockSamples = 512;
static constexpr int64_t playedSamples = 4 * blockSamples;

void require (bool condition, const char* promise)
{
    if (! condition)
    {
        std::fprintf (stderr, "MIDI fuzzer: broken: %s\n", promise);
        std::abort();
    }
}

/** Takes the rendered audio as a file would, and refuses a sample that is
    not a number or not finite. */
class FiniteSamples : public juce::AudioFormatWriter
{
public:
    FiniteSamples() : juce::AudioFormatWriter (nullptr, "finite samples", renderRate, 2, 32)
    {
        usesFloatingPointData = true;
    }

    bool write (const int** samples, int numSamples) override
    {
        // Floating-point writers are handed the float channels as they are.
        for (int channel = 0; channel < (int) numChannels; ++channel)
        {
            const auto* values = reinterpret_cast<const float*> (samples[channel]);
            for (int i = 0; i < numSamples; ++i)
                require (std::isfinite (values[i]), "every sample is finite");
        }
        return true;
    }
};

struct Fuzzing
{
    Fuzzing()
    {
        processor.setRateAndBufferSizeDetails (renderRate, blockSamples);
        processor.prepareToPlay (renderRate, blockSamples);
        processor.getStateInformation (defaultState);
    }

    ~Fuzzing()
    {
        file.deleteFile();
    }

    juce::ScopedJuceInitialiser_GUI framework;
    QVT::QuorviToneProcessor processor;
    juce::MemoryBlock defaultState;
    const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("quorvi-tone-midi-fuzz-" + juce::String ((int) getpid()) + ".mid");
};

Fuzzing& fuzzing()
{
    static Fuzzing instance;
    return instance;
}

/** What a file's plan promises, however long the file: no lead-in; events
    in time order from sample 0, SyncStart first and the single Stop last, at
    the file's end; the tail after it; only notes and controllers between. */
void checkPlan (const RenderPlan& plan)
{
    require (plan.leadInSamples == 0, "a file's plan has no lead-in");
    require (plan.events.size() >= 2, "a file's plan arms and stops the rhythm");

    const auto& first = plan.events.front();
    const auto& last = plan.events.back();
    require (first.isCommand && first.code == Command::SyncStart && first.sample == 0, "the rhythm is armed at sample 0");
    require (last.isCommand && last.code == Command::Stop, "the Stop comes last");
    require (plan.outputSamples >= last.sample, "the tail follows the Stop");

    int64_t previous = 0;
    for (size_t i = 0; i < plan.events.size(); ++i)
    {
        const auto& event = plan.events[i];
        require (event.sample >= previous, "events are in time order");
        previous = event.sample;
        if (i > 0 && i + 1 < plan.events.size())
            require (! event.isCommand && (event.message.isNoteOnOrOff() || event.message.isController()),
                     "between arming and Stop come only notes and controllers");
    }
}

/** The plan's first blocks, with nothing after them. */
RenderPlan startOf (const RenderPlan& plan)
{
    RenderPlan start;
    start.outputSamples = std::min (plan.totalSamples(), playedSamples);
    for (const auto& event : plan.events)
        if (event.sample < start.outputSamples)
            start.events.push_back (event);
    return start;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fuzzing();

    // Each input starts from the same song, so a finding replays on its own.
    f.processor.setStateInformation (f.defaultState.getData(), (int) f.defaultState.getSize());

    // No bytes leave no file, rather than the previous input's.
    require (f.file.replaceWithData (data, size), "the input file can be written");
    QVT::Render::MidiFileInput input;
    if (input.load (f.file))
        return 0;

    if (const auto tempo = input.firstTempo())
        QVT::Render::setParameterFromText (f.processor.parameters, "tempo", std::to_string (std::clamp (std::round (*tempo), 40.0, 240.0)));

    const auto plan = input.plan (renderRate, 2.0);
    checkPlan (plan);

    const auto start = startOf (plan);
    FiniteSamples writer;
    QVT::Render::OfflineRenderer renderer (f.processor, renderRate, blockSamples);
    const auto summary = renderer.render (start, &writer);
    require (summary.samplesWritten == start.outputSamples, "the whole start is rendered");
    return 0;
}
