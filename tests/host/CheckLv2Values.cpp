// Reads the built LV2 bundle with lilv and runs the plug-in as a Linux host
// would (the URID map, options with the block length, every port connected,
// the notify port with room for every report), checking what a host shows:
//
//   values    every parameter's value reported on the notify port after
//             instantiation and activation, after a saved state is restored
//             through the plug-in's state interface, and after the same
//             state is restored again, equals the instrument's own value;
//   menus     every menu's points lie in its range at its entries' own
//             values, named as the parameter names them, and a host setting
//             a point's value gets that entry;
//   programs  the presets are the rhythms, each named as its rhythm, and
//             restoring one selects that rhythm at its own tempo (the
//             instance is stopped).
//
// The instrument's own values come from processors this program builds from
// the same code; the host half (host/Lv2Host) holds everything of lilv's.
//
//   QuorviToneCheckLv2 BUNDLE_DIR PLUGIN_URI values|menus|programs

#include "host/Lv2Host.h"
#include "processor/QuorviToneProcessor.h"
#include "style/StyleLibrary.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

namespace
{
    using QVT::Testing::Lv2Host;

    int faults = 0;

    void fault (const juce::String& what)
    {
        ++faults;
        std::cerr << "CheckLv2: " << what << std::endl;
    }

    bool near (float a, float b)
    {
        return std::abs (a - b) <= 1.0e-5f * std::max (1.0f, std::abs (b));
    }

    std::string idOf (const juce::AudioProcessorParameter& parameter)
    {
        return dynamic_cast<const juce::RangedAudioParameter&> (parameter).getParameterID().toStdString();
    }

    juce::String quoted (const std::string& id)
    {
        return "\"" + juce::String (id) + "\"";
    }

    float plainValue (const juce::AudioProcessorParameter& parameter)
    {
        const auto& ranged = dynamic_cast<const juce::RangedAudioParameter&> (parameter);
        return ranged.convertFrom0to1 (ranged.getValue());
    }

    /** Every parameter moved off its default to a value it can take. */
    void moveEveryValue (QVT::QuorviToneProcessor& processor)
    {
        int n = 0;
        for (auto* parameter : processor.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
            const auto onStep = [&ranged] (float x) { return ranged.convertTo0to1 (ranged.convertFrom0to1 (x)); };
            const auto tried = std::fmod (0.29f + 0.173f * (float) n++, 1.0f);
            ranged.setValueNotifyingHost (onStep (tried) != onStep (ranged.getDefaultValue()) ? onStep (tried) : onStep (1.0f - tried));
        }
    }

    /** Runs the instance until every parameter has been reported, then
        compares each report with the processor's value. */
    void expectReports (Lv2Host::Instance& instance, QVT::QuorviToneProcessor& truth, const juce::String& when)
    {
        const auto& parameters = truth.getParameters();
        instance.runUntil ([&] {
            return std::all_of (parameters.begin(), parameters.end(), [&] (auto* p) { return instance.reports.count (idOf (*p)) > 0; });
        });

        for (auto* parameter : parameters)
        {
            const auto id = idOf (*parameter);
            const auto found = instance.reports.find (id);
            if (found == instance.reports.end())
                fault (when + ": \"" + id + "\" was never reported");
            else if (! near (found->second, plainValue (*parameter)))
                fault (when + ": \"" + id + "\" reported " + juce::String (found->second)
                       + ", the instrument holds " + juce::String (plainValue (*parameter)));
        }
    }

    void checkValues (Lv2Host& host)
    {
        QVT::QuorviToneProcessor defaults;
        QVT::QuorviToneProcessor edited;
        moveEveryValue (edited);

        // A host knows a parameter from the description's writable list.
        auto listed = host.writableParameters();
        std::sort (listed.begin(), listed.end());
        std::vector<std::string> own;
        for (auto* parameter : defaults.getParameters())
            own.push_back (idOf (*parameter));
        std::sort (own.begin(), own.end());
        if (listed != own)
            fault ("the description lists " + juce::String ((int) listed.size()) + " writable parameters, not the instrument's "
                   + juce::String ((int) own.size()));

        auto instance = host.instantiate();
        if (! instance.isValid())
            return fault ("lilv could not instantiate the plug-in");
        expectReports (instance, defaults, "instantiated and activated");

        juce::MemoryBlock saved;
        edited.getStateInformation (saved);
        const auto base64 = saved.toBase64Encoding().toStdString();

        // Restored over the defaults every value changes; restored again,
        // none does, and the host must still be told each one.
        for (const auto* when : { "restored", "restored again" })
        {
            instance.reports.clear();
            if (! instance.restoreState (base64))
                return fault ("lilv read no state from the saved bytes");
            expectReports (instance, edited, when);
        }
    }

    /** A parameter the framework describes as a menu: discrete, with at
        least two steps and not too many. */
    bool isAMenu (const juce::AudioProcessorParameter& parameter)
    {
        return parameter.isDiscrete() && parameter.getNumSteps() >= 2 && parameter.getNumSteps() < 1000;
    }

    juce::String entryName (juce::RangedAudioParameter& parameter, int entry)
    {
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
            return choice->choices[entry];
        return parameter.getText ((float) entry / (float) (parameter.getNumSteps() - 1), 64);
    }

    void checkMenus (Lv2Host& host)
    {
        QVT::QuorviToneProcessor truth;
        struct Menu
        {
            std::string id;
            std::vector<Lv2Host::ScalePoint> points;
        };
        std::vector<Menu> menus;

        for (auto* p : truth.getParameters())
        {
            auto& parameter = dynamic_cast<juce::RangedAudioParameter&> (*p);
            const auto id = idOf (parameter);
            const auto described = host.describe (id);
            if (! described.found)
            {
                fault (quoted (id) + " is not described");
                continue;
            }
            if (! isAMenu (parameter))
            {
                if (described.isEnumeration || ! described.points.empty())
                    fault (quoted (id) + " is no menu, yet described as one");
                continue;
            }

            const auto& range = parameter.getNormalisableRange();
            const auto entries = parameter.getNumSteps();
            if (! described.isEnumeration)
                fault (quoted (id) + " is not described as a menu");
            if (! near (described.minimum, range.start) || ! near (described.maximum, range.end))
                fault (quoted (id) + " is described over " + juce::String (described.minimum) + ".." + juce::String (described.maximum));
            if ((int) described.points.size() != entries)
            {
                fault (quoted (id) + " has " + juce::String ((int) described.points.size()) + " points for " + juce::String (entries) + " entries");
                continue;
            }

            for (int entry = 0; entry < entries; ++entry)
            {
                const auto& point = described.points[(size_t) entry];
                const auto own = parameter.convertFrom0to1 ((float) entry / (float) (entries - 1));
                if (point.value < range.start || point.value > range.end || ! near (point.value, own))
                    fault (quoted (id) + " entry " + juce::String (entry) + " sits at " + juce::String (point.value) + ", not at " + juce::String (own));
                if (juce::String (point.label) != entryName (parameter, entry))
                    fault (quoted (id) + " entry " + juce::String (entry) + " is named \"" + point.label + "\", not \"" + entryName (parameter, entry) + "\"");
            }
            menus.push_back ({ id, described.points });
        }

        // A host that builds a menu from the points sets a point's value;
        // the instance must then hold that entry. Every menu takes its
        // entries in turn, all menus at once.
        auto instance = host.instantiate();
        if (! instance.isValid())
            return fault ("lilv could not instantiate the plug-in");
        size_t mostEntries = 0;
        for (const auto& menu : menus)
            mostEntries = std::max (mostEntries, menu.points.size());

        for (size_t entry = 0; entry < mostEntries; ++entry)
        {
            for (const auto& menu : menus)
                if (entry < menu.points.size())
                    instance.send (menu.id, menu.points[entry].value);
            instance.runBlock();

            juce::MemoryBlock saved;
            if (! saved.fromBase64Encoding (instance.saveState()))
                return fault ("the plug-in's state interface saved no state");
            QVT::QuorviToneProcessor probe;
            if (! probe.loadState (saved.getData(), (int) saved.getSize()))
                return fault ("the plug-in saved a state the instrument does not load");

            for (const auto& menu : menus)
            {
                if (entry >= menu.points.size())
                    continue;
                const auto held = plainValue (*probe.parameters.getParameter (menu.id));
                if (! near (held, menu.points[entry].value))
                    fault (quoted (menu.id) + " set to \"" + menu.points[entry].label + "\" holds " + juce::String (held));
            }
        }
    }

    void checkPrograms (Lv2Host& host)
    {
        std::map<juce::String, std::string> presetNamed;
        const auto presets = host.presets();
        for (const auto& preset : presets)
            if (! presetNamed.emplace (juce::String (preset.label), preset.uri).second)
                fault ("two presets are named \"" + preset.label + "\"");
        if ((int) presets.size() != QVT::StyleLibrary::numRhythms)
            fault ("the plug-in has " + juce::String ((int) presets.size()) + " presets");

        auto instance = host.instantiate();
        if (! instance.isValid())
            return fault ("lilv could not instantiate the plug-in");
        // A tempo no rhythm has, so that a tempo the preset set shows.
        static constexpr float offTempo = 77.0f;

        for (int number = 0; number < QVT::StyleLibrary::numRhythms; ++number)
        {
            const auto& rhythm = QVT::StyleLibrary::rhythmAt (number);
            const auto name = juce::String (rhythm.name);
            const auto found = presetNamed.find (name);
            if (found == presetNamed.end())
            {
                fault ("no preset is named \"" + name + "\"");
                continue;
            }

            // Another rhythm and tempo first, so the preset has something to change.
            instance.send ("rhythm", (float) ((number + 1) % QVT::StyleLibrary::numRhythms));
            instance.send ("tempo", offTempo);
            instance.runBlock();
            instance.reports.clear();

            if (! instance.restorePreset (found->second))
            {
                fault ("lilv read no state from the preset \"" + name + "\"");
                continue;
            }
            const auto reported = [&] (const char* id) { return instance.reports.count (id) > 0 ? instance.reports[id] : std::nanf (""); };
            instance.runUntil ([&] { return ! std::isnan (reported ("rhythm")) && ! std::isnan (reported ("tempo")); });
            if (! near (reported ("rhythm"), (float) number))
                fault ("the preset \"" + name + "\" reported the rhythm " + juce::String (reported ("rhythm")) + ", not " + juce::String (number));
            if (! near (reported ("tempo"), (float) rhythm.tempo))
                fault ("the preset \"" + name + "\" reported the tempo " + juce::String (reported ("tempo")) + ", not the rhythm's " + juce::String (rhythm.tempo));
        }
    }
}

int main (int argc, char** argv)
{
    const juce::String check (argc == 4 ? argv[3] : "");
    if (check != "values" && check != "menus" && check != "programs")
    {
        std::cerr << "usage: QuorviToneCheckLv2 BUNDLE_DIR PLUGIN_URI values|menus|programs" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    Lv2Host host (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName().toStdString(), argv[2]);
    if (! host.hasPlugin())
    {
        std::cerr << "CheckLv2: lilv finds no " << argv[2] << " in " << argv[1] << std::endl;
        return 1;
    }

    if (check == "values")
        checkValues (host);
    else if (check == "menus")
        checkMenus (host);
    else
        checkPrograms (host);

    std::cout << "LV2 " << check << ": " << faults << " faults" << std::endl;
    return faults == 0 ? 0 : 1;
}
