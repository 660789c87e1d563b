// Writes the fuzzer's seed corpus: saved states of songs that use every
// element and attribute of the document, each in both of the fuzzer's input
// forms (raw state bytes, and XML text to be wrapped). Generated rather than
// committed, so the seeds always match the format the program writes.
//
// Usage: QuorviToneStateSeeds <corpus folder>

#include "processor/QuorviToneProcessor.h"
#include "processor/StateDocument.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
using QVT::OverrideStore;

void setParameter (QVT::QuorviToneProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** A song on the given rhythm with every kind of edit and a loop. */
void editSong (QVT::QuorviToneProcessor& p, int rhythm, bool isLooping)
{
    setParameter (p, "rhythm", (float) rhythm);
    setParameter (p, "chordPattern", 3.0f);
    setParameter (p, "soloTone", 5.0f);
    setParameter (p, "echo", 1.0f);

    auto& store = p.getOverrideStore();
    const auto bar = (size_t) store.stepsPerBar();

    QVT::SectionText fill;
    fill.bars = 1;
    fill.rows[0] = std::string (bar, 'x');
    fill.rows[1] = std::string ("..X.o.x...X.o.x.").substr (0, bar);
    fill.rows[9] = std::string ("x.x.x.x.x.x.x.x.").substr (0, bar);
    store.setSection (4, fill);

    QVT::SectionText groove = fill;
    groove.bars = 2;
    for (auto& row : groove.rows)
        if (! row.empty())
            row += row;
    store.setSection (0, groove);

    store.setKit (3);
    store.setSwing (0.66f);
    for (int drum = 0; drum < 16; drum += 5)
        store.setTune (drum, (float) drum * 0.75f - 6.0f);

    store.setLine (OverrideStore::bassTone, 0, "R... 5.R. 3... 5...");
    store.setLine (OverrideStore::chordTone, 1, ".C.C .C.C ..C. C...");
    store.setVoicing (2);

    auto tone = store.getTone (OverrideStore::soloTone);
    tone.wave = QVT::ToneDef::organ;
    tone.bar16 = 0.4f;
    tone.bar4 = 0.7f;
    tone.vibDepth = 0.3f;
    tone.chorus = true;
    store.setTone (OverrideStore::soloTone, tone);

    auto bass = store.getTone (OverrideStore::bassTone);
    bass.wave = QVT::ToneDef::fm;
    bass.fmIndex = 2.5f;
    bass.glide = 0.05f;
    bass.bits = 8;
    store.setTone (OverrideStore::bassTone, bass);

    QVT::ChordLooper::Content loop;
    loop.isLooping = isLooping;
    loop.lengthBars = 4;
    loop.startVariation = 1;
    for (int i = 0; i < 12; ++i)
        loop.events.push_back ({ i / 3, (i % 3) * 4, i % 4, i % 4 == 1 ? 2 : 0, (i * 7) % 12, i % 19, i % 5 == 0 ? (i * 7 + 4) % 12 : -1 });

    // The loop goes in the way a saved song brings it.
    const auto xml = p.parameters.copyState().createXml();
    QVT::StateDocument::appendContent (*xml, store.content(), &loop);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    p.setStateInformation (state.getData(), (int) state.getSize());
}

bool writeSeeds (const juce::File& folder, const juce::String& name, QVT::QuorviToneProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);

    juce::MemoryBlock raw;
    raw.append ("\x00", 1);
    raw.append (state.getData(), state.getSize());

    // The text alone, without the framework's eight-byte header and final zero.
    juce::MemoryBlock text;
    text.append ("\x01", 1);
    text.append (juce::addBytesToPointer (state.getData(), 8), state.getSize() - 9);

    return folder.getChildFile (name + ".state").replaceWithData (raw.getData(), raw.getSize())
        && folder.getChildFile (name + ".xml").replaceWithData (text.getData(), text.getSize());
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: QuorviToneStateSeeds <corpus folder>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
        return 1;

    bool written = true;
    {
        QVT::QuorviToneProcessor unedited;
        written &= writeSeeds (folder, "unedited", unedited);
    }
    {
        QVT::QuorviToneProcessor straight;
        editSong (straight, 2, true);
        written &= writeSeeds (folder, "edited-4-4", straight);
    }
    {
        QVT::QuorviToneProcessor waltz;
        editSong (waltz, 14, false);
        written &= writeSeeds (folder, "edited-3-4", waltz);
    }
    return written ? 0 : 1;
}
