// Loads the built VST3 with the framework's own plug-in hosting classes, as a
// host would, and checks what the host sees:
//
// - A value a host sets between a parameter's steps reads back the same live
//   and after the state is restored into a fresh instance: the plug-in must
//   report the value it snapped to.
// - The programs are the rhythms: each named as the rhythm, choosing one
//   selects that rhythm at its own tempo (the instance is stopped), a rhythm
//   chosen by parameter becomes the current program and leaves the tempo,
//   and a restored state keeps its own rhythm, tempo and so program.
//
// - The band goes out as MIDI: a key played reaches the host's MIDI output
//   on the solo voice's channel, note-on and note-off each at its sample
//   plus the latency the plug-in reports.
//
//   QuorviToneCheckVst3 BUNDLE [values|programs|midi]   (all without a choice)

#include "style/StyleLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
    // The wrapper adds these for MIDI controllers and programs; they are not
    // the instrument's. Its own bypass switch and program parameter keep the
    // host's raw number live and restore it as a step: the framework's
    // behaviour, not ours.
    bool belongsToTheWrapper (const juce::AudioProcessorParameter& parameter)
    {
        const auto name = parameter.getName (64);
        return name.startsWith ("MIDI CC ") || name == "Bypass" || name == "Program";
    }

    std::unique_ptr<juce::AudioPluginInstance> load (juce::VST3PluginFormat& format, const juce::PluginDescription& description)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        if (instance == nullptr)
            std::cerr << "CheckVst3: cannot load the plug-in: " << error << std::endl;
        else
            instance->prepareToPlay (48000.0, 512);
        return instance;
    }

    /** A fresh instance given another's saved state, as a host reopening a session makes it. */
    std::unique_ptr<juce::AudioPluginInstance> restoredCopy (juce::VST3PluginFormat& format, const juce::PluginDescription& description,
                                                             juce::AudioPluginInstance& original)
    {
        juce::MemoryBlock state;
        original.getStateInformation (state);
        auto copy = load (format, description);
        if (copy != nullptr)
            copy->setStateInformation (state.getData(), (int) state.getSize());
        return copy;
    }

    void playOneBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> audio (instance.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        instance.processBlock (audio, midi);
    }

    /** Plays a block and gives the plug-in's message-thread reports time,
        until the condition holds or a second has passed. The hosting classes
        hand each edit the plug-in reports back to it a little later (at
        60 Hz); that passes too, before the next step. */
    bool settle (juce::AudioPluginInstance& instance, const std::function<bool()>& condition)
    {
        playOneBlock (instance);
        for (int i = 0; i < 50 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
        return condition();
    }

    int checkSnappedValues (juce::VST3PluginFormat& format, const juce::PluginDescription& description)
    {
        auto live = load (format, description);
        if (live == nullptr)
            return 1;

        int checked = 0;
        int mismatches = 0;

        // Below, near and above a switch's middle, and just under the top.
        for (const float raw : { 0.26f, 0.49f, 0.74f, 0.999f })
        {
            for (auto* parameter : live->getParameters())
                if (! belongsToTheWrapper (*parameter))
                    parameter->setValueNotifyingHost (raw);

            // The plug-in reports from its message thread, after the host's call returns.
            playOneBlock (*live);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (250);

            auto restored = restoredCopy (format, description, *live);
            if (restored == nullptr)
                return 1;

            const auto& before = live->getParameters();
            const auto& after = restored->getParameters();
            for (int i = 0; i < before.size(); ++i)
            {
                if (belongsToTheWrapper (*before[i]))
                    continue;
                ++checked;
                if (std::abs (before[i]->getValue() - after[i]->getValue()) > 1.0e-6f)
                {
                    ++mismatches;
                    std::cerr << "set " << raw << " on \"" << before[i]->getName (64) << "\": reads "
                              << before[i]->getValue() << " live, " << after[i]->getValue() << " restored" << std::endl;
                }
            }
        }

        live->releaseResources();
        std::cout << checked << " values checked, " << mismatches << " differ" << std::endl;
        return checked > 0 && mismatches == 0 ? 0 : 1;
    }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                return parameter;
        return nullptr;
    }

    /** The rhythm and tempo parameters as the host sees them, on their own scales. */
    struct Controls
    {
        juce::AudioProcessorParameter* rhythm = nullptr;
        juce::AudioProcessorParameter* tempo = nullptr;

        static constexpr float lastRhythm = QVT::StyleLibrary::numRhythms - 1;
        static constexpr float slowest = 40.0f, fastest = 240.0f;

        int rhythmNumber() const { return juce::roundToInt (rhythm->getValue() * lastRhythm); }
        float bpm() const { return slowest + tempo->getValue() * (fastest - slowest); }
        void setRhythm (int number) const { rhythm->setValueNotifyingHost ((float) number / lastRhythm); }
        void setBpm (float value) const { tempo->setValueNotifyingHost ((value - slowest) / (fastest - slowest)); }
    };

    Controls controlsOf (juce::AudioPluginInstance& instance)
    {
        return { parameterNamed (instance, "Rhythm"), parameterNamed (instance, "Tempo") };
    }

    int checkPrograms (juce::VST3PluginFormat& format, const juce::PluginDescription& description)
    {
        auto live = load (format, description);
        if (live == nullptr)
            return 1;
        const auto controls = controlsOf (*live);
        if (controls.rhythm == nullptr || controls.tempo == nullptr)
        {
            std::cerr << "CheckVst3: no rhythm or tempo parameter" << std::endl;
            return 1;
        }

        int faults = 0;
        const auto expect = [&faults] (bool holds, int number, const juce::String& what)
        {
            if (! holds)
            {
                ++faults;
                std::cerr << "program " << number << ": " << what << std::endl;
            }
        };

        expect (live->getNumPrograms() == QVT::StyleLibrary::numRhythms, -1,
                "the host sees " + juce::String (live->getNumPrograms()) + " programs");

        // A tempo no rhythm has, so that a tempo the program set shows.
        static constexpr float offTempo = 77.0f;

        for (int number = 0; number < QVT::StyleLibrary::numRhythms; ++number)
        {
            const auto& rhythm = QVT::StyleLibrary::rhythmAt (number);
            const auto name = juce::String (rhythm.name);
            const auto tempo = (float) rhythm.tempo;
            expect (live->getProgramName (number) == name, number, "named \"" + live->getProgramName (number) + "\", not \"" + name + "\"");

            // Another rhythm and tempo first, so the program has something to change.
            const auto other = (number + 1) % QVT::StyleLibrary::numRhythms;
            controls.setRhythm (other);
            controls.setBpm (offTempo);
            expect (settle (*live, [&] { return live->getCurrentProgram() == other; }), number,
                    "rhythm " + juce::String (other) + " set by parameter left the current program at " + juce::String (live->getCurrentProgram()));
            expect (std::abs (controls.bpm() - offTempo) < 0.01f, number,
                    "a rhythm set by parameter moved the tempo to " + juce::String (controls.bpm()));

            live->setCurrentProgram (number);
            settle (*live, [&] { return controls.rhythmNumber() == number && std::abs (controls.bpm() - tempo) < 0.01f; });
            expect (controls.rhythmNumber() == number, number, "chosen, the rhythm is " + juce::String (controls.rhythmNumber()));
            expect (std::abs (controls.bpm() - tempo) < 0.01f, number,
                    "chosen while stopped, the tempo is " + juce::String (controls.bpm()) + ", not the rhythm's " + juce::String (tempo));
            expect (live->getCurrentProgram() == number, number, "chosen, the current program is " + juce::String (live->getCurrentProgram()));

            // A state saved at another tempo: the restored rhythm, its tempo
            // and so the program are the state's.
            controls.setBpm (offTempo);
            settle (*live, [&] { return std::abs (controls.bpm() - offTempo) < 0.01f; });
            auto restored = restoredCopy (format, description, *live);
            if (restored == nullptr)
                return 1;
            const auto restoredControls = controlsOf (*restored);
            settle (*restored, [&] { return restored->getCurrentProgram() == number; });
            expect (restoredControls.rhythmNumber() == number, number, "restored, the rhythm is " + juce::String (restoredControls.rhythmNumber()));
            expect (std::abs (restoredControls.bpm() - offTempo) < 0.01f, number, "restored, the tempo is " + juce::String (restoredControls.bpm()));
            expect (restored->getCurrentProgram() == number, number, "restored, the current program is " + juce::String (restored->getCurrentProgram()));
        }

        live->releaseResources();
        std::cout << QVT::StyleLibrary::numRhythms << " programs checked, " << faults << " faults" << std::endl;
        return faults == 0 ? 0 : 1;
    }
}

namespace
{
    int checkMidiOut (juce::VST3PluginFormat& format, const juce::PluginDescription& description)
    {
        auto instance = load (format, description);
        if (instance == nullptr)
            return 1;
        if (! instance->producesMidi())
        {
            std::cerr << "CheckVst3: the plug-in has no MIDI output" << std::endl;
            return 1;
        }

        static constexpr int block = 512, note = 69, velocity = 100, onAt = 100, offAt = 10 * block + 7;
        const auto latency = instance->getLatencySamples();
        juce::AudioBuffer<float> audio (instance->getTotalNumOutputChannels(), block);
        std::vector<std::pair<int, juce::MidiMessage>> sent;

        for (int start = 0; start < 20 * block; start += block)
        {
            juce::MidiBuffer midi;
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), onAt);
            if (offAt >= start && offAt < start + block)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), offAt - start);
            audio.clear();
            instance->processBlock (audio, midi);
            for (const auto meta : midi)
                sent.emplace_back (start + meta.samplePosition, meta.getMessage());
        }
        instance->releaseResources();

        // The solo voice's channel is 3.
        const auto has = [&] (bool isOn, int sample) {
            return std::any_of (sent.begin(), sent.end(), [&] (const auto& s) {
                const auto& m = s.second;
                return s.first == sample && m.getChannel() == 3 && m.getNoteNumber() == note
                    && (isOn ? m.isNoteOn() && m.getVelocity() == velocity : m.isNoteOff());
            });
        };
        const auto onSent = has (true, onAt + latency);
        const auto offSent = has (false, offAt + latency);
        if (! onSent || ! offSent || sent.size() != 2)
        {
            std::cerr << "CheckVst3: MIDI out with a latency of " << latency << ":" << std::endl;
            for (const auto& [sample, message] : sent)
                std::cerr << "  " << sample << ": " << message.getDescription() << std::endl;
            return 1;
        }
        std::cout << "MIDI out: the note went out and ended, " << latency << " samples late as the audio" << std::endl;
        return 0;
    }
}

int main (int argc, char** argv)
{
    const juce::String check (argc > 2 ? argv[2] : "");
    if (argc < 2 || argc > 3 || ! (check.isEmpty() || check == "values" || check == "programs" || check == "midi"))
    {
        std::cerr << "usage: QuorviToneCheckVst3 BUNDLE [values|programs|midi]" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        std::cerr << "CheckVst3: no plug-in in " << bundle.getFullPathName() << std::endl;
        return 1;
    }

    const auto all = check.isEmpty();
    const auto snapped = all || check == "values" ? checkSnappedValues (format, *found[0]) : 0;
    const auto programs = all || check == "programs" ? checkPrograms (format, *found[0]) : 0;
    const auto midiOut = all || check == "midi" ? checkMidiOut (format, *found[0]) : 0;
    return snapped == 0 && programs == 0 && midiOut == 0 ? 0 : 1;
}
