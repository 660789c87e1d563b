#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    // The parameter tree and the keyboard state expect a message manager.
    const juce::ScopedJuceInitialiser_GUI framework;
    return QVT::Render::runRenderCommand ({ argv + 1, argv + argc }, std::cout, std::cerr);
}
