#include "ui/PanelTexts.h"

#include "records/Chord.h"
#include "style/ChordType.h"

#include <array>

namespace QVT::PanelTexts
{

namespace
{
    constexpr std::array<const char*, 5> looperStateNames { "EMPTY", "ARMED", "REC", "LOOP", "READY" };
    constexpr std::array<const char*, 7> echoDivisionNames { "1/16", "1/8T", "1/8", "1/8.", "1/4", "1/4.", "1/2" };
}

juce::String chordName (int root, int type, int bass)
{
    const Chord chord { root < 0 ? -1 : root % 12, juce::jlimit (0, chordTypeCount - 1, type), bass < 0 ? -1 : bass % 12 };
    return juce::String (chordText (chord));
}

juce::String sectionLine (bool playing, bool syncArmed, bool introArmed, Section section, int variation,
                          int nextVariation, int beat)
{
    if (! playing)
        return syncArmed ? "SYNC" : (introArmed ? "INTRO" : "STOP");

    juce::String text;
    switch (section)
    {
        case Section::Intro:  text = "INTRO"; break;
        case Section::Fill:   text = "FILL " + juce::String (nextVariation + 1); break;
        case Section::Break:  text = "BREAK"; break;
        case Section::Ending: text = "ENDING"; break;
        case Section::Main:
        default:              text = "VAR " + juce::String (variation + 1); break;
    }

    return text + " " + juce::String (beat + 1);
}

std::pair<juce::String, juce::String> looperLines (LooperState looperState, int looperBar, int looperLength)
{
    const auto state = juce::jlimit ((int) LooperState::Empty, (int) LooperState::Ready, (int) looperState);
    const juce::String name (looperStateNames[(size_t) state]);

    if (looperState == LooperState::Recording || looperState == LooperState::Looping)
        return { name, juce::String (looperBar + 1) + "/" + juce::String (looperLength) };

    return { name, juce::String (looperLength) + " BARS" };
}

juce::String autoFillLabel (int choice)
{
    switch (choice)
    {
        case 0:  return "OFF";
        case 1:  return "4 BARS";
        case 2:  return "8 BARS";
        default: return "16 BARS";
    }
}

juce::String echoTimeText (bool synced, float divisionChoice, float timeMs)
{
    if (synced)
        return echoDivisionNames[(size_t) juce::jlimit (0, (int) echoDivisionNames.size() - 1, (int) divisionChoice)];

    return juce::String (juce::roundToInt (timeMs)) + " ms";
}

juce::String percentText (float value, float fullScale)
{
    return juce::String (juce::roundToInt (value / fullScale * 100.0f)) + "%";
}

} // namespace QVT::PanelTexts
