#include "processor/MidiControlTargets.h"

#include <array>

namespace QVT::MidiControlTargets
{

namespace
{
    using K = ControlAction::Kind;
    using P = ParamIndex;

    /** One control, or a row of them whose IDs end in their place in the row,
        which is also the value each one chooses (or the command's argument). */
    struct Row
    {
        const char* id;
        int count;
        ControlAction action;
    };

    constexpr Row commandRow (const char* id, Command command, int count = 1) { return { id, count, { K::command, P::rhythm, command, 0 } }; }
    constexpr Row parameterRow (const char* id, K kind, P parameter, int count = 1, int32_t value = 0) { return { id, count, { kind, parameter, Command::StartStop, value } }; }

    // In the panel's order. The custom editors' buttons, the tap button, the
    // level faders and the set-ups' STORE are left out: the first only open
    // editors, a tap needs the time between presses, a right click on a fader
    // moves it, and storing is done at the panel, where its state is seen.
    constexpr std::array rows {
        commandRow ("startStop", Command::StartStop),
        commandRow ("sync", Command::SyncStart),
        commandRow ("introEnding", Command::IntroEnding),
        commandRow ("variation", Command::Variation, 4),
        commandRow ("fill", Command::Fill),
        commandRow ("break", Command::Break),
        commandRow ("loopRec", Command::LooperRec),
        commandRow ("loopPlay", Command::LooperPlay),
        commandRow ("loopClear", Command::LooperClear),
        parameterRow ("rhythmTab", K::select, P::rhythm, 16),
        parameterRow ("bassTab", K::select, P::bassPattern, 8),
        parameterRow ("chordTab", K::select, P::chordPattern, 8),
        parameterRow ("toneTab", K::select, P::soloTone, 16),
        parameterRow ("harmony", K::select, P::harmony, 3),
        parameterRow ("levelMatch", K::toggle, P::levelMatch),
        parameterRow ("speaker", K::toggle, P::speaker),
        parameterRow ("tempoDown", K::step, P::tempo, 1, -1),
        parameterRow ("tempoUp", K::step, P::tempo, 1, 1),
        parameterRow ("chordMode", K::select, P::chordMode, 4),
        parameterRow ("memory", K::toggle, P::memory),
        parameterRow ("autoFill", K::cycle, P::autoFill, 1, 4),
        parameterRow ("splitSet", K::splitLearn, P::split),
        parameterRow ("loopBars", K::select, P::loopLength, 4),
        parameterRow ("loopArr", K::toggle, P::loopArr),
        parameterRow ("echo", K::toggle, P::echo),
        parameterRow ("echoSync", K::toggle, P::echoSync),
        parameterRow ("echoTime", K::echoTime, P::echoTime),
        parameterRow ("echoRepeats", K::turn, P::echoRepeats),
        parameterRow ("echoLevel", K::turn, P::echoLevel),
        parameterRow ("reverb", K::turn, P::reverb),
        parameterRow ("transpose", K::turn, P::transpose),
        parameterRow ("masterTune", K::turn, P::masterTune),
        parameterRow ("setup", K::setup, P::rhythm, 8),
    };

    constexpr int countTargets()
    {
        int n = 0;
        for (const auto& row : rows)
            n += row.count;
        return n;
    }
    static_assert (countTargets() == numTargets);

    /** The row holding a target and the target's place in it. */
    template <typename Use>
    auto withRowOf (int target, Use&& use)
    {
        for (const auto& row : rows)
        {
            if (target < row.count)
                return use (&row, target);
            target -= row.count;
        }
        return use (nullptr, 0);
    }
}

ControlAction actionOf (int target) noexcept
{
    if (target < 0)
        return {};

    return withRowOf (target, [] (const Row* row, int place) {
        if (row == nullptr)
            return ControlAction {};
        auto action = row->action;
        if (row->count > 1)
            action.value = place;
        return action;
    });
}

juce::String idOf (int target)
{
    if (target < 0)
        return {};

    return withRowOf (target, [] (const Row* row, int place) {
        if (row == nullptr)
            return juce::String();
        return row->count > 1 ? juce::String (row->id) + juce::String (place) : juce::String (row->id);
    });
}

int find (const juce::String& controlId)
{
    for (int target = 0; target < numTargets; ++target)
        if (idOf (target) == controlId)
            return target;
    return -1;
}

} // namespace QVT::MidiControlTargets
