/*
 * Turns raw MIDI bytes into panel actions on the audio thread and passes their results to the
 * message thread through atomics. handle() decodes a message to a table index, then tries it in
 * order as a lesson for a waiting control, a learned binding and the default map; perform()
 * carries the chosen action out. Parameter values go into heldValues, which currentValue() and
 * holdOver() put before the parameter's own until handOver() has made them edits. A learned
 * message travels back the same way, through learned to bind().
 */
#include "processor/MidiControl.h"

#include "processor/MidiControlTargets.h"
#include "style/StyleLibrary.h"

#include <cmath>
#include <limits>

namespace QVT
{

namespace
{
    using K = ControlAction::Kind;
    using P = ParamIndex;

    constexpr ControlAction press (Command command, int32_t arg = 0) { return { K::command, P::rhythm, command, arg }; }
    constexpr ControlAction entry (ParamIndex parameter, int32_t count) { return { K::entryByValue, parameter, Command::StartStop, count }; }

    const std::array<MidiControl::DefaultController, 15> defaultMap { {
        { 102, "START/STOP", press (Command::StartStop) },
        { 103, "SYNC START", press (Command::SyncStart) },
        { 104, "INTRO/ENDING", press (Command::IntroEnding) },
        { 105, "VAR 1", press (Command::Variation, 0) },
        { 106, "VAR 2", press (Command::Variation, 1) },
        { 107, "VAR 3", press (Command::Variation, 2) },
        { 108, "VAR 4", press (Command::Variation, 3) },
        { 109, "FILL", press (Command::Fill) },
        { 110, "BREAK", press (Command::Break) },
        { 111, "looper REC", press (Command::LooperRec) },
        { 112, "looper PLAY", press (Command::LooperPlay) },
        { 113, "looper CLEAR", press (Command::LooperClear) },
        { 114, "bass pattern: value 0 to 7", entry (P::bassPattern, 8) },
        { 115, "chord pattern: value 0 to 7", entry (P::chordPattern, 8) },
        { 116, "solo tone: value 0 to 15", entry (P::soloTone, 16) },
    } };

    constexpr ControlAction rhythmByProgram { K::entryByValue, P::rhythm, Command::StartStop, StyleLibrary::numRhythms };

    // NaN is unequal even to itself, so an empty slot has to be tested with std::isnan, not with
    // ==.
    const float none = std::numeric_limits<float>::quiet_NaN();
}

const std::array<MidiControl::DefaultController, 15>& MidiControl::defaultControllers() noexcept
{
    return defaultMap;
}

// The parameters are matched to ParamIndex by position, so the processor must have added them in
// that order. rawValues is kept by reference and must outlive this object.
MidiControl::MidiControl (Host& h, juce::AudioProcessor& processor, const std::array<const std::atomic<float>*, numParameters>& rawValues)
    : host (h), raw (rawValues)
{
    const auto& all = processor.getParameters();
    for (int i = 0; i < numParameters && i < all.size(); ++i)
        parameters[(size_t) i] = dynamic_cast<juce::RangedAudioParameter*> (all[i]);

    // A slot left at zero would count as a held value of 0 and override its parameter.
    for (auto& value : heldValues)
        value.store (none);

    // The rhythms' tempos are read on the audio thread: the table is built here.
    [[maybe_unused]] const auto& first = StyleLibrary::rhythmAt (0);
}

MidiControl::~MidiControl()
{
    // The timer calls handOver(), which uses the members, so it stops before they are destroyed.
    stopTimer();
}

void MidiControl::startHandingOver()
{
    startTimer (handOverIntervalMs);
}

// Packs kind, channel and number into one table index, for a source already in range. Note 60 on
// channel 2 gives (1 * 16 + 1) * 128 + 60 = 2236.
int MidiControl::indexOf (const MidiSource& source) noexcept
{
    return ((int) source.kind * MidiSource::numChannels + (source.channel - 1)) * MidiSource::numNumbers + source.number;
}

// Undoes indexOf() from the innermost factor out: 2236 leaves number 60 and 17, and 17 leaves
// channel 2 and kind 1, a note.
MidiSource MidiControl::sourceAt (int index) noexcept
{
    MidiSource source;
    source.number = index % MidiSource::numNumbers;
    index /= MidiSource::numNumbers;
    source.channel = index % MidiSource::numChannels + 1;
    source.kind = (MidiSource::Kind) (index / MidiSource::numChannels);
    return source;
}

//==============================================================================
bool MidiControl::handle (const uint8_t* data, int numBytes) noexcept
{
    if (numBytes < 2)
        return false;

    const auto status = data[0] & 0xf0;
    MidiSource source;
    source.channel = (data[0] & 0x0f) + 1;
    source.number = data[1];
    int value = 0;
    bool isPress = false;
    bool canLearn = false;

    if (status == 0xb0 && numBytes >= 3)
    {
        if (source.number >= firstChannelModeController)
            return false;
        source.kind = MidiSource::Kind::controller;
        value = data[2];
        isPress = value >= pressThreshold;
        canLearn = true;
    }
    else if ((status == 0x90 || status == 0x80) && numBytes >= 3)
    {
        source.kind = MidiSource::Kind::note;
        // A note-on with velocity 0 is a release in MIDI, so both forms of release end up as value
        // 0.
        value = status == 0x90 ? data[2] : 0;
        isPress = value > 0;
        // Releasing a key held since before learning began must not teach the control.
        canLearn = isPress;
    }
    else if (status == 0xc0)
    {
        source.kind = MidiSource::Kind::program;
        value = source.number;
        isPress = canLearn = true;
    }
    else
        return false;

    // Data bytes above 127 are refused here, before they can index past the end of a table.
    if (source.number >= MidiSource::numNumbers || value >= MidiSource::numNumbers)
        return false;

    const auto index = indexOf (source);

    // The message that teaches a control does nothing else.
    if (canLearn && learningTarget.load (std::memory_order_relaxed) >= 0)
    {
        // The exchange takes the target, so one message teaches it; if the message thread withdrew
        // it since the check above, this message goes on as usual.
        if (const auto target = learningTarget.exchange (-1); target >= 0)
        {
            // The index stays below 3 * 16 * 128 = 6144, so it fits the low 16 bits: target 3 with
            // index 2236 becomes 198844.
            learned.store ((target << 16) | index);
            return true;
        }
    }

    // Bindings come before the channel test, so they work on whichever channel they were learned,
    // and a bound message does not reach the default map.
    if (const auto bound = boundTarget[(size_t) index].load (std::memory_order_relaxed); bound > 0)
    {
        const auto action = MidiControlTargets::actionOf (bound - 1);
        // A note's own velocity turns a knob; its release does nothing, but
        // is kept from the keys as its press was.
        if (source.kind != MidiSource::Kind::note || value > 0)
            perform (action, isPress, value);
        return true;
    }

    if (! isOnControlChannel (source.channel))
        return false;

    if (source.kind == MidiSource::Kind::program)
    {
        static constexpr int setupsByProgram = 8;
        // Program 18 recalls set-up 2, counted from 0. Programs from 24 up go to the rhythm entry,
        // which drops numbers beyond the last rhythm.
        if (value >= firstSetupProgram && value < firstSetupProgram + setupsByProgram)
            perform ({ K::setup, P::rhythm, Command::StartStop, value - firstSetupProgram }, true, value);
        else
            perform (rhythmByProgram, true, value);
        return true;
    }

    if (source.kind == MidiSource::Kind::controller)
        for (const auto& mapped : defaultMap)
            if (mapped.controller == source.number)
            {
                perform (mapped.action, isPress, value);
                return true;
            }

    return false;
}

bool MidiControl::isOnControlChannel (int channel) const noexcept
{
    const auto controlChannel = (int) std::lround (raw[(size_t) ParamIndex::controlChannel]->load (std::memory_order_relaxed));
    return controlChannel <= 0 || controlChannel == channel;
}

void MidiControl::perform (const ControlAction& action, bool isPress, int value) noexcept
{
    if (action.isPress() && ! isPress)
        return;

    switch (action.kind)
    {
        case K::none:
            break;
        case K::command:
            host.runCommand (action.command, action.value);
            break;
        case K::entryByValue:
            if (value >= action.value)
                break;
            // A rhythm goes through select, so that it also brings its tempo when chosen while
            // stopped.
            action.parameter == P::rhythm ? perform ({ K::select, P::rhythm, Command::StartStop, value }, true, value)
                                          : setParameter (action.parameter, (float) value);
            break;
        case K::select:
            // As the panel's rhythm keys: chosen while stopped, a rhythm starts at its own pace.
            if (action.parameter == P::rhythm && ! host.isRhythmPlaying())
                setParameter (P::tempo, (float) StyleLibrary::rhythmAt (std::clamp (action.value, 0, StyleLibrary::numRhythms - 1)).tempo);
            setParameter (action.parameter, (float) action.value);
            break;
        case K::toggle:
            // currentValue() includes a value still waiting for handOver(), so two quick presses
            // switch on and off again.
            setParameter (action.parameter, currentValue (action.parameter) > 0.5f ? 0.0f : 1.0f);
            break;
        case K::cycle:
            // With 4 choices, 3 goes to (3 + 1) % 4 = 0. std::max keeps a count of 0 from dividing
            // by zero.
            setParameter (action.parameter, (float) ((std::lround (currentValue (action.parameter)) + 1) % std::max (1, action.value)));
            break;
        case K::step:
            setParameter (action.parameter, currentValue (action.parameter) + (float) action.value);
            break;
        case K::turn:
        case K::echoTime:
        {
            auto parameter = action.parameter;
            if (action.kind == K::echoTime && currentValue (P::echoSync) > 0.5f)
                parameter = P::echoDiv;
            if (auto* p = parameters[(size_t) parameter])
                setParameter (parameter, p->convertFrom0to1 ((float) value / 127.0f));
            break;
        }
        case K::splitLearn:
            host.pressSplitSet();
            break;
        case K::setup:
            host.recallSetupAtItsTime (action.value);
            break;
    }
}

void MidiControl::setParameter (ParamIndex index, float plainValue) noexcept
{
    // Snapped to a value the parameter can take, because holdOver() lets go when the two are
    // exactly equal.
    if (auto* p = parameters[(size_t) index])
        plainValue = p->getNormalisableRange().snapToLegalValue (plainValue);

    heldValues[(size_t) index].store (plainValue);
    host.takeParameters();
}

float MidiControl::currentValue (ParamIndex index) const noexcept
{
    const auto held = heldValues[(size_t) index].load();
    return std::isnan (held) ? raw[(size_t) index]->load (std::memory_order_relaxed) : held;
}

void MidiControl::holdOver (std::array<float, numParameters>& rawValues) noexcept
{
    for (size_t i = 0; i < rawValues.size(); ++i)
    {
        auto held = heldValues[i].load();
        if (std::isnan (held))
            continue;

        // Once the parameter shows the value, whoever set it, there is nothing to hold.
        if (rawValues[i] == held)
            heldValues[i].compare_exchange_strong (held, none);
        else
            rawValues[i] = held;
    }
}

void MidiControl::hold (const std::array<float, numParameters>& plainValues) noexcept
{
    for (size_t i = 0; i < plainValues.size(); ++i)
    {
        auto value = plainValues[i];
        // NaN leaves the slot as it was, including a value still waiting there.
        if (std::isnan (value))
            continue;
        if (auto* p = parameters[i])
            value = p->getNormalisableRange().snapToLegalValue (value);
        heldValues[i].store (value);
    }
}

//==============================================================================
void MidiControl::handOver()
{
    for (int i = 0; i < numParameters; ++i)
    {
        auto held = heldValues[(size_t) i].load();
        if (std::isnan (held))
            continue;

        // The edit comes before the slot is emptied; the other way round, the audio thread could
        // read the old parameter value in between.
        host.setParameterAsAnEdit ((ParamIndex) i, held);
        // A newer value from the audio thread stays for the next hand-over.
        heldValues[(size_t) i].compare_exchange_strong (held, none);
    }

    // The exchange empties learned, so a message is bound once. The high half is the target and
    // the low half the source index.
    if (const auto taken = learned.exchange (nothingLearned); taken != nothingLearned)
        bind (taken >> 16, taken & 0xffff);
}

void MidiControl::bind (int target, int sourceIndex)
{
    // An unknown control arrives as target -1 from find() and is dropped here, which setBindings()
    // relies on.
    if (! juce::isPositiveAndBelow (target, MidiControlTargets::numTargets) || ! juce::isPositiveAndBelow (sourceIndex, numSources))
        return;

    // A control answers to one message, and a message presses one control.
    for (auto& slot : boundTarget)
        if (slot.load() == target + 1)
            slot.store (0);
    // Writing the slot replaces whichever control this message pressed before. The largest target,
    // 94, is stored as 95 and fits the byte.
    boundTarget[(size_t) sourceIndex].store ((uint8_t) (target + 1));
}

bool MidiControl::learn (const juce::String& controlId)
{
    const auto target = MidiControlTargets::find (controlId);
    if (target < 0)
        return false;
    learningTarget.store (target);
    return true;
}

juce::String MidiControl::getLearningControl() const
{
    return MidiControlTargets::idOf (learningTarget.load());
}

void MidiControl::forget (const juce::String& controlId)
{
    const auto target = MidiControlTargets::find (controlId);
    if (target < 0)
        return;

    // Learning is cancelled only if it waits for this very control; a lesson for another goes on.
    auto waiting = target;
    learningTarget.compare_exchange_strong (waiting, -1);
    for (auto& slot : boundTarget)
        if (slot.load() == target + 1)
            slot.store (0);
}

std::optional<MidiSource> MidiControl::getBinding (const juce::String& controlId) const
{
    const auto target = MidiControlTargets::find (controlId);
    if (target >= 0)
        for (int i = 0; i < numSources; ++i)
            if (boundTarget[(size_t) i].load() == target + 1)
                return sourceAt (i);
    return std::nullopt;
}

std::vector<MidiBinding> MidiControl::getBindings() const
{
    std::vector<MidiBinding> bindings;
    for (int i = 0; i < numSources; ++i)
        if (const auto bound = boundTarget[(size_t) i].load(); bound > 0)
            bindings.push_back ({ sourceAt (i), MidiControlTargets::idOf (bound - 1) });
    return bindings;
}

void MidiControl::setBindings (const std::vector<MidiBinding>& bindings)
{
    for (auto& slot : boundTarget)
        slot.store (0);

    // When entries clash over a control or a message, bind() lets the later one win.
    for (const auto& binding : bindings)
    {
        const auto& s = binding.source;
        // indexOf() does not check its input: controller 0 on channel 17 would give 2048, the
        // index of note 0 on channel 1.
        if (juce::isPositiveAndBelow ((int) s.kind, MidiSource::numKinds) && s.channel >= 1 && s.channel <= MidiSource::numChannels
            && juce::isPositiveAndBelow (s.number, MidiSource::numNumbers))
            bind (MidiControlTargets::find (binding.control), indexOf (s));
    }
}

} // namespace QVT
