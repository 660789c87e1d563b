#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
    void requestStop (int signal)
    {
        QVT::Render::stopRequest().store (signal);
    }
}

int main (int argc, char** argv)
{
    // Interrupted, a render stops and removes its unfinished files.
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);
    // A file past the size limit is a failed write to report, not a crash.
    std::signal (SIGXFSZ, SIG_IGN);

    // The parameter tree and the keyboard state expect a message manager.
    const juce::ScopedJuceInitialiser_GUI framework;
    // Progress is drawn for a person watching, never into a log or a pipe.
    return QVT::Render::runRenderCommand ({ argv + 1, argv + argc }, std::cout, std::cerr, ::isatty (STDERR_FILENO) == 1);
}
