// Times the first processBlock after prepareToPlay in a fresh process, the
// way the renderer plays a chart: nothing has run before it, so whatever the
// first block does once (a page touched for the first time, a table built on
// first use) shows here and nowhere else. One process gives one number; the
// bench script runs it several times.

#include "ChartScheduler.h"
#include "ChordChart.h"
#include "OfflineRenderer.h"
#include "ParameterText.h"
#include "processor/QuorviToneProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
    int fail (const std::string& message)
    {
        std::cerr << "QuorviToneFirstBlock: " << message << "\n";
        return 1;
    }

    int run (int argc, char** argv)
    {
        using namespace QVT::Render;

        if (argc < 2)
            return fail ("usage: QuorviToneFirstBlock <input.chart> [--block <samples>] [--set <id>=<value>]...");

        static constexpr double sampleRate = 48000.0;
        int blockSamples = 64;
        std::vector<std::pair<std::string, std::string>> settings;

        for (int i = 2; i < argc; ++i)
        {
            const std::string arg = argv[i];
            if (arg == "--block" && i + 1 < argc)
                blockSamples = std::max (1, std::atoi (argv[++i]));
            else if (arg == "--set" && i + 1 < argc)
            {
                const std::string setting = argv[++i];
                const auto equals = setting.find ('=');
                if (equals == std::string::npos)
                    return fail ("--set takes <id>=<value>");
                settings.emplace_back (setting.substr (0, equals), setting.substr (equals + 1));
            }
            else
                return fail ("unknown option " + arg);
        }

        std::ifstream file (argv[1], std::ios::binary);
        if (! file)
            return fail (std::string ("cannot read ") + argv[1]);
        std::stringstream text;
        text << file.rdbuf();

        const auto parsed = parseChordChart (text.str());
        if (parsed.error)
            return fail (parsed.error->describe());

        QVT::QuorviToneProcessor processor;
        if (const auto problem = applyChartHeader (processor.parameters, parsed.chart))
            return fail (problem->describe());
        for (const auto& [identifier, value] : settings)
            if (const auto problem = setParameterFromText (processor.parameters, identifier, value))
                return fail (*problem);

        const auto scheduled = ChartScheduler::schedule (parsed.chart, chartSettingFor (processor.parameters, sampleRate, 0));
        if (scheduled.error)
            return fail (scheduled.error->describe());

        OfflineRenderer renderer (processor, sampleRate, blockSamples);
        renderer.setTimesBlocks (true);
        const auto summary = renderer.render (scheduled.plan, nullptr);
        if (summary.blockSeconds.empty())
            return fail ("the chart rendered no block");

        const auto loadOf = [&] (size_t i) { return summary.blockSeconds[i] * sampleRate / (double) summary.blockSizes[i]; };
        size_t worst = 0;
        int64_t worstAt = 0, position = 0;
        for (size_t i = 0; i < summary.blockSeconds.size(); position += summary.blockSizes[i], ++i)
            if (loadOf (i) > loadOf (worst))
                worst = i, worstAt = position;

        std::printf ("first block: %.2f %% of its period (%d samples, %.1f us); the worst of this render: %.2f %% at %.3f s\n",
                     100.0 * loadOf (0), summary.blockSizes.front(), 1.0e6 * summary.blockSeconds.front(),
                     100.0 * loadOf (worst), (double) worstAt / sampleRate);
        return 0;
    }
}

int main (int argc, char** argv)
{
    // The parameter tree and the keyboard state expect a message manager.
    const juce::ScopedJuceInitialiser_GUI framework;
    return run (argc, argv);
}
