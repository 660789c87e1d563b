#pragma once

#include "processor/QuorviToneProcessor.h"

namespace QVT::Testing
{

/** The saved state the way a host or the standalone holder moves it. */
inline juce::MemoryBlock save (QuorviToneProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return bytes;
}

inline void load (QuorviToneProcessor& processor, const juce::MemoryBlock& bytes)
{
    processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
}

/** Wraps XML text as the framework wraps a saved state. The text is wrapped
    as it is, without being parsed here, so hostile text reaches the loader. */
inline juce::MemoryBlock wrapBytes (const void* text, size_t size)
{
    static constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) size);
    out.write (text, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock wrapDocument (const juce::String& xmlText)
{
    return wrapBytes (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
}

inline void loadDocument (QuorviToneProcessor& processor, const juce::String& xmlText)
{
    load (processor, wrapDocument (xmlText));
}

} // namespace QVT::Testing
