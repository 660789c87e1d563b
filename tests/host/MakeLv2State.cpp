// Writes an LV2 state directory (manifest.ttl and state.ttl) that a host such
// as jalv loads with "-l DIR": a processor with the given parameters, saved
// through getStateInformation and wrapped the way the framework's LV2 wrapper
// expects it back, as one string property holding the framework's own base64
// text of the state bytes.
//
//   QuorviToneMakeLv2State DIR PLUGIN_URI [parameterId=plainValue ...]

#include "processor/QuorviToneProcessor.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    // The wrapper keeps the whole state under this key, after the plug-in's URI.
    constexpr const char* statePropertySuffix = ":StateString";

    int fail (const juce::String& message)
    {
        std::cerr << "MakeLv2State: " << message << std::endl;
        return 1;
    }

    juce::String prefixes()
    {
        return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    }

    juce::String manifestText (const juce::String& uri)
    {
        return prefixes()
             + "<state.ttl>\n"
               "    a pset:Preset ;\n"
               "    lv2:appliesTo <" + uri + "> ;\n"
               "    rdfs:seeAlso <state.ttl> .\n";
    }

    juce::String stateText (const juce::String& uri, const juce::String& base64State)
    {
        // The framework's base64 alphabet has no quote or backslash, so the
        // text goes into the Turtle string as it is.
        return prefixes()
             + "<>\n"
               "    a pset:Preset ;\n"
               "    lv2:appliesTo <" + uri + "> ;\n"
               "    rdfs:label \"test state\" ;\n"
               "    state:state [\n"
               "        <" + uri + statePropertySuffix + "> \"" + base64State + "\"\n"
               "    ] .\n";
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
        return fail ("usage: QuorviToneMakeLv2State DIR PLUGIN_URI [parameterId=plainValue ...]");

    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File directory (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String uri (argv[2]);

    QVT::QuorviToneProcessor processor;

    for (int i = 3; i < argc; ++i)
    {
        const juce::String assignment (argv[i]);
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
        const auto value = assignment.fromFirstOccurrenceOf ("=", false, false);

        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr || value.isEmpty())
            return fail ("not a parameter assignment: " + assignment);

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value.getFloatValue()));
    }

    juce::MemoryBlock stateBytes;
    processor.getStateInformation (stateBytes);
    if (stateBytes.isEmpty())
        return fail ("the processor saved an empty state");

    if (! directory.createDirectory())
        return fail ("cannot create " + directory.getFullPathName());

    if (! directory.getChildFile ("manifest.ttl").replaceWithText (manifestText (uri))
        || ! directory.getChildFile ("state.ttl").replaceWithText (stateText (uri, stateBytes.toBase64Encoding())))
        return fail ("cannot write the state files in " + directory.getFullPathName());

    return 0;
}
