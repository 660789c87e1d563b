// The one place where the panel meets the whole processor: the framework asks
// the processor for its editor, and the editor is handed only the panel's face.

#include "processor/QuorviToneProcessor.h"
#include "ui/QuorviToneEditor.h"

namespace QVT
{

juce::AudioProcessorEditor* QuorviToneProcessor::createEditor()
{
    return new QuorviToneEditor (*this);
}

} // namespace QVT
