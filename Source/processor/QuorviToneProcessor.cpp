#include "processor/QuorviToneProcessor.h"

#include "engine/ChordRecognizer.h"
#include "engine/LoopChart.h"
#include "processor/MessageThreadTerms.h"
#include "processor/MidiControlTargets.h"
#include "processor/ParameterText.h"
#include "processor/StateDocument.h"
#include "style/StyleLibrary.h"

#include <cmath>

namespace QVT
{

namespace
{
    static constexpr int sustainController = 64;
    static constexpr int allSoundOffController = 120;
    static constexpr int allNotesOffController = 123;
    static constexpr int pedalDownThreshold = 64;
    static constexpr double internalSoundFadeSeconds = 0.02;
    static_assert (SetupStore::numSlots == PanelFace::numSetups);
}

QuorviToneProcessor::QuorviToneProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "QuorviTone", createParameterLayout()),
      overrides ([this] { return getParamSnapshot(); }, [this] { publishContent(); })
{
    for (size_t i = 0; i < rawParameters.size(); ++i)
    {
        rawParameters[i] = parameters.getRawParameterValue (parameterIds[i]);
        jassert (rawParameters[i] != nullptr);
    }

    engine.setPerformanceLog (&performanceLog);
    engine.setBlockEvents (&midiOut.events());
    engine.setParams (getParamSnapshot());
    setLatencySamples (engine.getLatencySamples());

    // The kit in use is rendered before anything can play it: when the
    // processor is prepared, or before, when a rhythm is chosen or content
    // published on the message thread. Not here, where it would often be
    // the default rhythm's kit, replaced by a song's before a note plays;
    // nor by the kit renderer, which the engine has just asked for it.
    // The others wait until a rhythm or the content asks for them.
    RenderedKits::builtIn().withdraw (AccompanimentEngine::kitFor (getParamSnapshot().rhythm, &overrides.content()));
    parameters.addParameterListener (parameterIds[(size_t) ParamIndex::rhythm], this);

    // Only a plug-in's host sets values between steps and shows them back.
    if (wrapperType != wrapperType_Undefined && wrapperType != wrapperType_Standalone)
        snappedValues.start();
    if (wrapperType != wrapperType_Undefined)
        midiControl.startHandingOver();
    reportEveryValueToAnLv2Host();
}

QuorviToneProcessor::~QuorviToneProcessor()
{
    parameters.removeParameterListener (parameterIds[(size_t) ParamIndex::rhythm], this);
}

void QuorviToneProcessor::renderKitInUse()
{
    RenderedKits::builtIn().render (AccompanimentEngine::kitFor (getParamSnapshot().rhythm, &overrides.content()));
}

void QuorviToneProcessor::parameterChanged (const juce::String&, float)
{
    // On the message thread the new rhythm's kit is rendered before the call
    // returns, so that a song set up there plays it from its first block. A
    // host may set the rhythm on the audio thread: then the engine asks the
    // kit renderer for it.
    if (juce::MessageManager::existsAndIsCurrentThread() && ! isLoadingState)
        renderKitInUse();
}

std::array<float, numParameters> QuorviToneProcessor::readRawParameters() const noexcept
{
    std::array<float, numParameters> raw {};
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = rawParameters[i]->load (std::memory_order_relaxed);
    return raw;
}

ParamSnapshot QuorviToneProcessor::getParamSnapshot() const noexcept
{
    return makeParamSnapshot (readRawParameters());
}

ParamSnapshot QuorviToneProcessor::snapshotWithMidiValues (const SetupStore::Values* setup) noexcept
{
    auto raw = readRawParameters();
    midiControl.holdOver (raw);
    if (setup != nullptr)
        for (size_t i = 0; i < raw.size(); ++i)
            if (! std::isnan ((*setup)[i]))
                raw[i] = (*setup)[i];

    auto snapshot = makeParamSnapshot (raw);
    if (hostTempo > 0.0)
        snapshot.tempo = hostTempo;
    return snapshot;
}

void QuorviToneProcessor::recallSetupAtItsTime (int slot)
{
    SetupStore::Values values {};
    if (! setups.read (slot, values))
        return;

    if (engine.getTransport().isPlaying())
    {
        waitingSetup = values;
        waitingSetupSlot = slot;
        engine.setParamsAtNextBar (snapshotWithMidiValues (&values));
        setupWaiting.store (slot);
        return;
    }

    // Stopped, at once: the engine takes the values at this sample, and the
    // parameters follow from the message thread as MIDI's do.
    engine.cancelParamsAtNextBar();
    setupWaiting.store (-1);
    midiControl.hold (values);
    takeParameters();
    setupInForce.store (slot);
}

void QuorviToneProcessor::takeSetupRequest (int32_t request) noexcept
{
    if (request == cancelSetupRequest)
    {
        engine.cancelParamsAtNextBar();
        setupWaiting.store (-1);
        return;
    }

    const auto slot = request & 0xff;
    if ((request & appliedBySetupRequest) != 0 && ! engine.getTransport().isPlaying())
    {
        // Set as edits already; all that is left is to drop a set-up still waiting.
        engine.cancelParamsAtNextBar();
        setupWaiting.store (-1);
        return;
    }

    recallSetupAtItsTime (slot);
}

void QuorviToneProcessor::holdSetupTakenAtBar() noexcept
{
    if (! engine.takeBarParamsTaken())
        return;

    midiControl.hold (waitingSetup);
    setupInForce.store (waitingSetupSlot);
    setupWaiting.store (-1);
}

void QuorviToneProcessor::storeSetup (int slot)
{
    if (! juce::isPositiveAndBelow (slot, SetupStore::numSlots))
        return;

    // What MIDI set a moment ago is part of what the player hears.
    midiControl.handOver();
    SetupStore::Values values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = rawParameters[i]->load();
    setups.store (slot, values);
    setupInForce.store (slot);
}

void QuorviToneProcessor::recallSetup (int slot)
{
    SetupStore::Values values {};
    if (! setups.read (slot, values))
        return;

    // Stopped, the values become edits here and now, audio or not; playing,
    // the audio thread holds them back for the bar line.
    const auto setHere = ! displayState.playing.load();
    if (setHere)
    {
        midiControl.handOver();
        for (int i = 0; i < numParameters; ++i)
            if (! std::isnan (values[(size_t) i]))
                setAsAnEdit ((ParamIndex) i, values[(size_t) i]);
        setupInForce.store (slot);
    }
    setupRequest.store (slot | (setHere ? appliedBySetupRequest : 0));
}

void QuorviToneProcessor::renderSetupKits()
{
    for (int slot = 0; slot < SetupStore::numSlots; ++slot)
    {
        SetupStore::Values values {};
        if (setups.read (slot, values) && ! std::isnan (values[(size_t) ParamIndex::rhythm]))
            RenderedKits::builtIn().render (AccompanimentEngine::kitFor (juce::roundToInt (values[(size_t) ParamIndex::rhythm]), &overrides.content()));
    }
}

void QuorviToneProcessor::takeParameters()
{
    // A value MIDI set within the block is taken at its sample.
    engine.setParams (snapshotWithMidiValues());
}

bool QuorviToneProcessor::canLearnMidi (const juce::String& controlId) const
{
    return MidiControlTargets::find (controlId) >= 0;
}

float QuorviToneProcessor::getFloatParam (ParamIndex index) const noexcept
{
    return rawParameters[(size_t) index]->load();
}

int QuorviToneProcessor::getIntParam (ParamIndex index) const noexcept
{
    return juce::roundToInt (getFloatParam (index));
}

void QuorviToneProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    renderKitInUse();
    engine.setParams (getParamSnapshot());

    // Preparing selects the rhythm and so reads custom content: the engine
    // starts from the newest copy.
    takeContent (true);
    if (const auto* song = chartSongs.takeNewest())
        chartPlayer.setSong (song);
    chartPlayer.stop();
    engine.prepare (sampleRate, std::max (1, samplesPerBlock));

    if (engine.getLatencySamples() != getLatencySamples())
        setLatencySamples (engine.getLatencySamples());

    midiOut.prepare (sampleRate, std::max (1, samplesPerBlock), engine.getLatencySamples());
    internalSoundGain = getParamSnapshot().internalSound ? 1.0f : 0.0f;
    internalSoundStep = (float) (1.0 / std::max (1.0, internalSoundFadeSeconds * engine.getSampleRate()));

    keyboardState.reset();
    blockNotes.ensureSize (keyboardMidiBytes);
    hostPosition.reset();

    // The LV2 wrapper prepares at instantiation; activation adds nothing.
    reportEveryValueToAnLv2Host();
}

void QuorviToneProcessor::reportEveryValueToAnLv2Host() noexcept
{
    // The LV2 wrapper sends its host a value only when one changes, so a host
    // would show no value at all for a fresh instance, nor for one whose
    // state it restored over the values it had. A VST3 host reads any value
    // from the plug-in when it likes; reports there would reach it as edits.
    if (wrapperType == wrapperType_LV2)
        snappedValues.reportEveryValue();
}

bool QuorviToneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void QuorviToneProcessor::releaseResources()
{
    // Whatever still sounds gets its note-off in the first block played again.
    midiOut.requestAllNotesOff();
}

void QuorviToneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto blockStart = engine.getClockSample();

    hostTempo = 0.0;
    auto snapshot = snapshotWithMidiValues();

    // A host that is playing sets the pace, and with "Follow host" its
    // transport runs the band; the standalone has its own START and always
    // follows the tempo knob.
    const auto host = wrapperType == wrapperType_Standalone
                          ? HostPosition {}
                          : hostPosition.read (getPlayHead(), engine.getSampleRate(), snapshot.tempo, numSamples);
    if (host.isPlaying && host.bpm > 0.0)
        snapshot.tempo = hostTempo = host.bpm;

    engine.setParams (snapshot);
    engine.setHostPosition (host);

    takeContent (false);
    if (const auto* song = chartSongs.takeNewest())
    {
        endChart();
        chartPlayer.setSong (song);
    }

    {
        const auto pending = commandFifo.read (commandFifo.getNumReady());
        for (int i = 0; i < pending.blockSize1; ++i)
            runPanelCommand (commandSlots[(size_t) (pending.startIndex1 + i)].code, commandSlots[(size_t) (pending.startIndex1 + i)].arg);
        for (int i = 0; i < pending.blockSize2; ++i)
            runPanelCommand (commandSlots[(size_t) (pending.startIndex2 + i)].code, commandSlots[(size_t) (pending.startIndex2 + i)].arg);
    }

    if (const auto request = setupRequest.exchange (noSetupRequest); request != noSetupRequest)
        takeSetupRequest (request);
    // A set-up waiting for the bar line takes this block's values of what it leaves alone.
    if (engine.hasParamsForNextBar())
        engine.setParamsAtNextBar (snapshotWithMidiValues (&waitingSetup));

    chartPlayer.beginBlock (numSamples, engine.getSampleRate() * 60.0 / snapshot.tempo, engine.getSampleRate());
    const auto notesAreGathered = gatherNotes (midi, numSamples);
    renderWithMidi (midi, notesAreGathered, buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);
    chartPlayer.endBlock();

    midiOut.writeBlock (midi, blockStart, numSamples);
    fadeInternalSound (buffer, snapshot.internalSound);

    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    publishDisplayState (snapshot);
}

void QuorviToneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Bypassed, the band stops being heard, in MIDI too.
    buffer.clear();
    midiOut.requestAllNotesOff();
    midiOut.writeBlock (midi, engine.getClockSample(), buffer.getNumSamples());
}

void QuorviToneProcessor::fadeInternalSound (juce::AudioBuffer<float>& buffer, bool isOn) noexcept
{
    // The switch fades over 20 ms rather than click; MIDI out goes on either way.
    const auto target = isOn ? 1.0f : 0.0f;
    if (internalSoundGain == target)
    {
        if (! isOn)
            buffer.clear();
        return;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        internalSoundGain = isOn ? std::min (1.0f, internalSoundGain + internalSoundStep)
                                 : std::max (0.0f, internalSoundGain - internalSoundStep);
        left[i] *= internalSoundGain;
        right[i] *= internalSoundGain;
    }
}

namespace
{
    bool isNoteEvent (const juce::MidiMessageMetadata& event) noexcept
    {
        return event.numBytes == 3 && (event.data[0] & 0xe0) == 0x80;
    }
}

bool QuorviToneProcessor::gatherNotes (const juce::MidiBuffer& midi, int numSamples)
{
    // A note takes its bytes and a six-byte header in a MIDI buffer.
    static constexpr size_t noteBytes = 3 + 6;

    blockNotes.clear();
    size_t hostNoteBytes = 0;
    for (const auto event : midi)
        if (isNoteEvent (event))
            hostNoteBytes += noteBytes;

    // In the rare block with more host notes than the room kept for them,
    // the panel's keys do not light up for that block's notes.
    const auto gathered = hostNoteBytes <= keyboardMidiBytes / 2;
    if (gathered)
        for (const auto event : midi)
            if (isNoteEvent (event))
                blockNotes.addEvent (event.data, event.numBytes, event.samplePosition);

    // One call under the keyboard state's lock reads the host's notes and
    // adds the keys' own: a key pressed between two calls would be lost.
    keyboardState.processNextMidiBuffer (blockNotes, 0, numSamples, true);
    return gathered;
}

void QuorviToneProcessor::renderWithMidi (const juce::MidiBuffer& midi, bool notesAreGathered, float* left, float* right, int numSamples)
{
    // The host's events (its notes come from the gathered notes when they
    // are there) and the keys' in time order, the host's first at the same
    // sample; the engine renders up to each one.
    auto host = midi.cbegin();
    auto notes = blockNotes.cbegin();
    const auto skipGatheredNotes = [&] {
        while (notesAreGathered && host != midi.cend() && isNoteEvent (*host))
            ++host;
    };
    skipGatheredNotes();
    int done = 0;
    const auto renderUpTo = [&] (int position) {
        position = std::clamp (position, 0, numSamples);
        if (position > done)
        {
            engine.render (left + done, right + done, position - done);
            holdSetupTakenAtBar();
            done = position;
        }
    };

    // A chart's keys and buttons are a third source, taken after MIDI at
    // the same sample.
    int chartOffset = 0;
    const auto* chartEvent = chartPlayer.peek (chartOffset);

    while (host != midi.cend() || notes != blockNotes.cend() || chartEvent != nullptr)
    {
        const auto hasMidi = host != midi.cend() || notes != blockNotes.cend();
        const auto fromHost = notes == blockNotes.cend() || (host != midi.cend() && (*host).samplePosition <= (*notes).samplePosition);
        if (chartEvent != nullptr && (! hasMidi || chartOffset < (fromHost ? *host : *notes).samplePosition))
        {
            renderUpTo (chartOffset);
            applyChartEvent (*chartEvent);
            chartPlayer.pop();
            chartEvent = chartPlayer.peek (chartOffset);
            continue;
        }

        const auto event = fromHost ? *host++ : *notes++;
        if (fromHost)
            skipGatheredNotes();

        renderUpTo (event.samplePosition);
        applyMidiEvent (event.data, event.numBytes);
    }

    if (done < numSamples)
    {
        engine.render (left + done, right + done, numSamples - done);
        holdSetupTakenAtBar();
    }
}

bool QuorviToneProcessor::isChordKey (const ParamSnapshot& params, bool looperIsLooping, int note) noexcept
{
    return params.chordMode != chordModeOff && note < params.split && ! looperIsLooping;
}

void QuorviToneProcessor::applyMidiEvent (const uint8_t* data, int numBytes)
{
    if (midiControl.handle (data, numBytes))
        return;

    if (numBytes < 3)
        return;

    const auto status = data[0] & 0xf0;
    const int first = data[1];
    const int second = data[2];

    if (status == 0x90 && second > 0)
        applyNoteOn (first, second);
    else if (status == 0x80 || status == 0x90)
        applyNoteOff (first);
    else if (status == 0xb0)
    {
        if (first == sustainController)
            engine.setSustain (second >= pedalDownThreshold);
        else if (first == allSoundOffController || first == allNotesOffController)
            engine.allNotesOff();
    }
}

void QuorviToneProcessor::applyNoteOn (int note, int velocity)
{
    if (note > 127)
        return;

    if (learnSplitArmed.exchange (false))
        learnedSplitNote.store (note);

    playKey (note, velocity);
}

void QuorviToneProcessor::playKey (int note, int velocity)
{
    if (isChordKey (engine.getParams(), engine.isLooperLooping(), note))
        engine.chordKeyDown (note);
    else
        engine.soloNoteOn (note, (float) velocity / 127.0f);
}

void QuorviToneProcessor::applyNoteOff (int note)
{
    if (note > 127)
        return;

    engine.chordKeyUp (note);
    engine.soloKeyUp (note);
}

void QuorviToneProcessor::publishDisplayState (const ParamSnapshot& snapshot)
{
    const auto s = engine.getStatus();
    auto& d = displayState;
    const auto looperWaiting = s.looperState == LooperState::Empty || s.looperState == LooperState::Armed;

    d.playing.store (s.playing);
    d.introArmed.store (s.introArmed);
    d.syncArmed.store (s.syncArmed);
    d.fillPending.store (s.fillPending);
    d.endingPending.store (s.endingPending);
    d.section.store (s.section);
    d.variation.store (s.variation);
    d.nextVariation.store (s.nextVariation);
    d.bar.store (s.sectionBar);
    d.beat.store (s.step / 4);
    d.step.store (s.step);
    d.looperState.store (s.looperState);
    d.looperBar.store (std::max (0, s.looperBar));
    d.looperLength.store (looperWaiting ? snapshot.loopLengthBars : s.looperLengthBars);
    d.chordRoot.store (s.chord.root);
    d.chordType.store (s.chord.type);
    d.chordBass.store (s.chord.bass);
    const auto next = chartPlayer.nextChord();
    d.chartBar.store (chartPlayer.currentBar());
    d.chartBars.store (chartPlayer.getSongBars());
    d.nextChordRoot.store (next.root);
    d.nextChordType.store (next.type);
    d.nextChordBass.store (next.bass);
    d.blocksRendered.store (d.blocksRendered.load (std::memory_order_relaxed) + 1u, std::memory_order_release);
}

Chord QuorviToneProcessor::readChord (std::span<const int> heldNotes, int chordMode) const noexcept
{
    return ChordRecognizer::recognize (heldNotes, chordMode);
}

void QuorviToneProcessor::postCommand (Command code, int32_t arg)
{
    const auto scope = commandFifo.write (1);
    if (scope.blockSize1 > 0)
        commandSlots[(size_t) scope.startIndex1] = { code, arg };
}

void QuorviToneProcessor::runPanelCommand (Command code, int32_t arg)
{
    // With a chart open, START plays the chart from its top: its own plan
    // presses START once the first chord has been read. STOP ends it.
    if (chartPlayer.hasSong() && (code == Command::StartStop || code == Command::Stop))
    {
        if (chartPlayer.isPlaying())
            return endChart();
        if (code == Command::StartStop && ! engine.getTransport().isPlaying())
            return chartPlayer.start();
    }
    engine.handleCommand (code, arg);
}

void QuorviToneProcessor::applyChartEvent (const ChartEvent& event)
{
    // As from keys: only the recogniser and the solo voice hear them, and a
    // learned MIDI binding or an armed split setting never catches them.
    switch (event.kind)
    {
        case ChartEvent::Kind::command:
            engine.handleCommand (event.code, event.arg);
            return;
        case ChartEvent::Kind::keyDown:
            playKey (event.note, event.velocity);
            return;
        case ChartEvent::Kind::keyUp:
            applyNoteOff (event.note);
            return;
    }
}

void QuorviToneProcessor::endChart()
{
    if (! chartPlayer.isPlaying())
        return;

    for (int note = 0; note < 128; ++note)
        if (chartPlayer.isKeyHeld (note))
            applyNoteOff (note);
    chartPlayer.stop();
    engine.handleCommand (Command::Stop, 0);
}

std::optional<std::string> QuorviToneProcessor::openChart (const std::string& text)
{
    const auto parsed = parseChordChart (text);
    if (parsed.error)
        return parsed.error->describe();

    // The header is applied before the chart can be planned (the rhythm
    // says how many steps a bar has); a refusal puts every value back.
    std::vector<float> before;
    for (auto* parameter : getParameters())
        before.push_back (parameter->getValue());
    const auto restore = [&] {
        const auto& all = getParameters();
        for (int i = 0; i < all.size(); ++i)
            if (all[i]->getValue() != before[(size_t) i])
                all[i]->setValueNotifyingHost (before[(size_t) i]);
    };

    if (const auto problem = applyChartHeader (parameters, parsed.chart))
        return restore(), problem->describe();

    auto planned = ChartPlanner::plan (parsed.chart, chartSettingFor (parameters, getSampleRate(), 0));
    if (planned.error)
        return restore(), planned.error->describe();

    chartText = text;
    chartSongs.publish (std::make_unique<ChartSong> (std::move (planned.plan)));
    return std::nullopt;
}

void QuorviToneProcessor::installChart (const std::string& text, const ChordChart& chart)
{
    // A song's chart plays with the song's own values: its header was
    // applied when it was opened, and the player may have changed them since.
    auto planned = ChartPlanner::plan (chart, chartSettingFor (parameters, getSampleRate(), 0));
    if (planned.error)
        return closeChart();

    chartText = text;
    chartSongs.publish (std::make_unique<ChartSong> (std::move (planned.plan)));
}

std::optional<std::string> QuorviToneProcessor::getLoopAsChart()
{
    ChordLooper::Content loop;
    if (! engine.getLooper().copyFinishedLoop (loop))
        return std::nullopt;

    const auto& rhythm = StyleLibrary::rhythmAt (getIntParam (ParamIndex::rhythm));
    return "# the chord looper's take\nrhythm: " + std::string (rhythm.name) + "\ntempo: " + std::to_string (getIntParam (ParamIndex::tempo)) + "\n\n"
           + LoopChart::write (loop, rhythm.stepsPerBar);
}

std::optional<std::string> QuorviToneProcessor::loadChartIntoLooper (const std::string& text)
{
    const auto parsed = parseChordChart (text);
    if (parsed.error)
        return parsed.error->describe();

    auto read = LoopChart::read (parsed.chart, StyleLibrary::rhythmAt (getIntParam (ParamIndex::rhythm)).stepsPerBar);
    if (read.error)
        return read.error->describe();

    engine.getLooper().installLoop (read.loop);
    return std::nullopt;
}

void QuorviToneProcessor::closeChart()
{
    chartText.clear();
    chartSongs.publish (std::make_unique<ChartSong>());
}

void QuorviToneProcessor::publishContent()
{
    // The content may give the rhythm in use another kit.
    renderKitInUse();
    content.publish (overrides.content());
}

void QuorviToneProcessor::takeContent (bool evenIfSeen) noexcept
{
    const auto* copy = content.take();
    const auto sequence = copy != nullptr ? copy->sequence : 0;
    if (sequence == engineContentSequence && ! evenIfSeen)
        return;

    engineContentSequence = sequence;
    engine.setContent (copy != nullptr ? &copy->content : nullptr);
}

void QuorviToneProcessor::toggleSplitLearn() noexcept
{
    auto armed = learnSplitArmed.load();
    while (! learnSplitArmed.compare_exchange_weak (armed, ! armed)) {}
}

void QuorviToneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    runOnMessageThreadsTerms ([this, &destData] { saveState (destData); }, hostCallPatience);
}

void QuorviToneProcessor::saveState (juce::MemoryBlock& destData)
{
    const auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    // A parameter that the last loaded song did not mention kept its value,
    // but the tree holds none for it until it changes again; without one the
    // next load would give it its default.
    for (auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
        if (! parameter->hasAttribute ("value"))
            if (const auto* value = parameters.getRawParameterValue (parameter->getStringAttribute ("id")))
                parameter->setAttribute ("value", (double) value->load());

    ChordLooper::Content loop;
    const auto hasLoop = engine.getLooper().copyFinishedLoop (loop);
    StateDocument::appendContent (*xml, overrides.content(), hasLoop ? &loop : nullptr);
    StateDocument::appendMidiBindings (*xml, midiControl.getBindings());
    StateDocument::appendSetups (*xml, setups.getAll());
    StateDocument::appendChart (*xml, chartText);
    copyXmlToBinary (*xml, destData);
}

void QuorviToneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    runOnMessageThreadsTerms ([this, data, sizeInBytes] { loadState (data, sizeInBytes); }, hostCallPatience);
}

bool QuorviToneProcessor::loadState (const void* data, int sizeInBytes)
{
    auto loaded = StateDocument::read (data, sizeInBytes, parameters.state.getType());
    if (! loaded)
        return false;

    // The loop, the parameters and the edits change together; the audio thread
    // sees the new edits from the publication that replaceAll ends with.
    engine.getLooper().installLoop (loaded->loop);
    {
        // The new rhythm's kit may be the new content's: it is rendered
        // once both are in, by the publication.
        const juce::ScopedValueSetter<bool> loading (isLoadingState, true);
        parameters.replaceState (loaded->parameters);
    }
    overrides.replaceAll (std::move (loaded->custom));
    midiControl.setBindings (loaded->midiBindings);

    // Set-ups are the song's; the values are held to their parameters' ranges.
    for (auto& slot : loaded->setups)
        if (slot)
            for (int i = 0; i < numParameters; ++i)
                if (auto& value = (*slot)[(size_t) i]; ! std::isnan (value))
                    value = parameters.getParameter (paramId ((ParamIndex) i))->getNormalisableRange().snapToLegalValue (value);
    setups.setAll (loaded->setups);
    setupInForce.store (-1);
    setupRequest.store (cancelSetupRequest);
    renderSetupKits();
    if (const auto chart = parseChordChart (loaded->chart); ! loaded->chart.empty() && ! chart.error)
        installChart (loaded->chart, chart.chart);
    else if (! chartText.empty())
        closeChart();
    reportEveryValueToAnLv2Host();

    // A new song: what the old one left sounding on a receiver ends.
    midiOut.requestAllNotesOff();
    return true;
}

int QuorviToneProcessor::getNumPrograms()
{
    return StyleLibrary::numRhythms;
}

int QuorviToneProcessor::getCurrentProgram()
{
    return std::clamp (getIntParam (ParamIndex::rhythm), 0, StyleLibrary::numRhythms - 1);
}

const juce::String QuorviToneProcessor::getProgramName (int index)
{
    if (! juce::isPositiveAndBelow (index, StyleLibrary::numRhythms))
        return {};
    return juce::String (StyleLibrary::rhythmAt (index).name);
}

void QuorviToneProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, StyleLibrary::numRhythms))
        return;

    // As on the panel: a rhythm chosen while stopped starts at its own pace;
    // while playing, the pace stays. The wrappers call this from the host's
    // own thread, never the audio thread (the VST3 one from its edit
    // controller, the LV2 one when a preset is restored), so the edits can
    // go out from here.
    setAsAnEdit (ParamIndex::rhythm, (float) index);
    if (! displayState.playing.load())
        setAsAnEdit (ParamIndex::tempo, (float) StyleLibrary::rhythmAt (index).tempo);
}

void QuorviToneProcessor::setAsAnEdit (ParamIndex index, float plainValue)
{
    auto* parameter = parameters.getParameter (paramId (index));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    parameter->endChangeGesture();

    // Made on a host's own thread, the change may reach the host only inside
    // the next block; from the message thread it goes out as an edit.
    snappedValues.reportValue ((int) index);
}

} // namespace QVT

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QVT::QuorviToneProcessor();
}
