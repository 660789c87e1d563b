// Loads the built VST3 with the framework's own plug-in hosting classes, as a
// host would, and checks that a value a host sets between a parameter's steps
// reads back the same live and after the state is restored into a fresh
// instance: the plug-in must report the value it snapped to.
//
//   QuorviToneCheckVst3 BUNDLE

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
    // The wrapper adds these for MIDI controllers; they are not the
    // instrument's. Its own bypass switch keeps the host's raw number live
    // and restores it as off or on: the framework's behaviour, not ours.
    bool belongsToTheWrapper (const juce::AudioProcessorParameter& parameter)
    {
        const auto name = parameter.getName (64);
        return name.startsWith ("MIDI CC ") || name == "Bypass";
    }

    std::unique_ptr<juce::AudioPluginInstance> load (juce::VST3PluginFormat& format, const juce::PluginDescription& description)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        if (instance == nullptr)
            std::cerr << "CheckVst3: cannot load the plug-in: " << error << std::endl;
        return instance;
    }

    void playOneBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> audio (instance.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        instance.processBlock (audio, midi);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: QuorviToneCheckVst3 BUNDLE" << std::endl;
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

    auto live = load (format, *found[0]);
    if (live == nullptr)
        return 1;
    live->prepareToPlay (48000.0, 512);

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

        juce::MemoryBlock state;
        live->getStateInformation (state);
        auto restored = load (format, *found[0]);
        if (restored == nullptr)
            return 1;
        restored->setStateInformation (state.getData(), (int) state.getSize());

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
