/*
 * Takes a picture of the whole editor in two known states, one fresh and one playing, and compares
 * each with a named reference; an empty string from the comparison means a match. State is set
 * first, then the probe ticks, then the picture is taken.
 */
#include "EditorProbe.h"
#include "PanelTestSupport.h"

namespace QVT::Testing
{

namespace
{
    struct PanelSnapshot : public EditorFixture {};

    TEST_F (PanelSnapshot, FreshPanelMatchesItsReference)
    {
        probe->tick();
        EXPECT_EQ (compareWithReference (snapshotOf (*editor), "panel-fresh"), juce::String());
    }

    TEST_F (PanelSnapshot, PlayingPanelWithChordAndLooperMatchesItsReference)
    {
        auto& d = display();
        d.playing = true;
        d.section = QVT::Section::Main;
        d.variation = 1;
        d.beat = 2;
        d.chordRoot = 2;
        d.chordType = 4;
        d.chordBass = 5;
        d.looperState = QVT::LooperState::Recording;
        d.looperBar = 2;
        d.looperLength = 8;
        setParam ("echo", 1.0f);
        setParam ("harmony", 1.0f);
        setParam ("autoFill", 2.0f);
        // Indices count from zero: the sixth rhythm tab and the eleventh tone tab.
        probe->click (*probe->rhythmTabs()[5]);
        probe->click (*probe->toneTabs()[10]);
        probe->tick (8);  // the recording lamp steady in its lit half
        EXPECT_EQ (compareWithReference (snapshotOf (*editor), "panel-playing"), juce::String());
    }
}

} // namespace QVT::Testing
