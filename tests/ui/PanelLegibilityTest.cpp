#include "EditorProbe.h"
#include "PanelTestSupport.h"

#include "ui/KeyboardStrip.h"
#include "ui/Lcd.h"
#include "ui/PanelTexts.h"
#include "ui/TabButton.h"

#include <gtest/gtest.h>

#include <string>

namespace QVT::Testing
{

namespace
{
    // Below this a caption's capitals stop reading as letters on the panel.
    static constexpr float smallestReadableCaption = 7.0f;
    static constexpr float smallestReadableChord = 14.0f;

    struct PanelLegibility : public EditorFixture {};

    // Every selector key's caption, as the key sets it: whole (every word,
    // none cut), in its own band, no narrower than the minimum, and apart
    // from the captions of the keys beside it.
    TEST_F (PanelLegibility, EverySelectorCaptionFitsItsKeyWhole)
    {
        for (const auto* prefix : { "rhythmTab", "bassTab", "chordTab", "toneTab" })
        {
            const auto group = probe->tabs (prefix);
            for (int i = 0; i < group.size(); ++i)
            {
                const auto& tab = *group[i];
                const auto caption = tab.getName().toUpperCase();
                SCOPED_TRACE ((prefix + juce::String (i) + " " + caption).toStdString());

                const auto area = tab.getCaptionArea();
                const auto layout = TabButton::layoutCaption (caption, (float) area.getWidth() - 1.0f);
                const auto font = layout.font.withHorizontalScale (layout.scale);

                EXPECT_EQ (layout.lines.joinIntoString (" "), caption);
                EXPECT_LE (layout.lines.size(), 2);
                EXPECT_GE (layout.scale, TabButton::minimumCaptionScale);
                EXPECT_GE (layout.font.getHeight(), smallestReadableCaption);
                EXPECT_LE (font.getHeight() * (float) layout.lines.size(), (float) area.getHeight());
                for (const auto& line : layout.lines)
                    EXPECT_LE (font.getStringWidthFloat (line), (float) area.getWidth()) << line;

                // Neighbours in the same row keep a gap between their captions.
                if (i + 1 < group.size() && group[i + 1]->isTopRow() == tab.isTopRow())
                {
                    const auto here = area + tab.getPosition();
                    const auto next = group[i + 1]->getCaptionArea() + group[i + 1]->getPosition();
                    EXPECT_GE (next.getX() - here.getRight(), 2);
                }
            }
        }
    }

    // Every chord the recogniser can name (every root, type and bass, a bass
    // on the root adding nothing) fits the chord display whole, and big
    // enough to read at a glance.
    TEST_F (PanelLegibility, EveryChordNameFitsTheChordDisplayWhole)
    {
        const auto width = Lcd::textWidthFor ((float) probe->chordLcd().getWidth());
        auto longest = juce::String();

        for (int root = 0; root < 12; ++root)
            for (int type = 0; type < 19; ++type)
                for (int bass = -1; bass < 12; ++bass)
                {
                    const auto name = PanelTexts::chordName (root, type, bass);
                    const auto font = Lcd::fittedFont (name, Lcd::mainLineHeight, width);
                    if (font.getStringWidthFloat (name) > width || font.getHeight() < smallestReadableChord)
                        ADD_FAILURE() << name << " is set " << font.getStringWidthFloat (name) << " wide at "
                                      << font.getHeight() << " px in " << width;
                    if (name.length() > longest.length())
                        longest = name;
                }

        // And the display shows it so: the longest name reaches the display as it is.
        display().chordRoot = 1;
        display().chordType = 15;
        display().chordBass = 8;
        probe->tick();
        EXPECT_EQ (probe->chordLcd().getLine1(), "C#m(maj7)/G#");
        EXPECT_EQ (probe->chordLcd().getLine1().length(), longest.length());
    }

    class HandCaptions : public EditorFixture, public ::testing::WithParamInterface<int> {};

    // At every split the keyboard shows, the hand captions sit either side
    // of the marker, the hint (or the warning that no audio runs) beside
    // them, none over another and all on the strip above the keys.
    TEST_P (HandCaptions, StayApartAndOnTheStrip)
    {
        const auto split = GetParam();
        setParam ("split", (float) split);

        for (const auto silent : { false, true })
        {
            SCOPED_TRACE ((silent ? "no audio, split " : "split ") + std::to_string (split));
            probe->tick (silent ? QuorviToneEditor::noAudioTicks : 1);
            ASSERT_EQ (editor->isShowingNoAudio(), silent);

            const auto strip = editor->keyboardStrip();
            const auto markerX = probe->keyboard().getX() + (int) probe->keyboard().getKeyStartPosition (split);
            const auto surround = probe->keyboard().getBounds().expanded (6, 0);

            EXPECT_GE (strip.strip.getX(), surround.getX());
            EXPECT_LE (strip.strip.getRight(), surround.getRight());
            EXPECT_FALSE (strip.hintText.isEmpty());
            EXPECT_FALSE (strip.soloHand.isEmpty());

            const juce::Rectangle<int> parts[] = { strip.chordHand, strip.soloHand, strip.hint };
            for (size_t i = 0; i < 3; ++i)
            {
                if (parts[i].isEmpty())
                    continue;
                EXPECT_TRUE (strip.strip.contains (parts[i])) << i;
                const juce::String texts[] = { strip.chordHandText, "SOLO HAND", strip.hintText };
                EXPECT_GE ((float) parts[i].getWidth(), KeyboardStrip::font().getStringWidthFloat (texts[i])) << i;
                for (size_t j = i + 1; j < 3; ++j)
                    EXPECT_FALSE (parts[i].intersects (parts[j])) << i << " over " << j;
            }

            if (! strip.chordHand.isEmpty())
            {
                EXPECT_LT (strip.chordHand.getRight(), markerX);
            }
            EXPECT_GT (strip.soloHand.getX(), markerX);
            // From two chord keys on screen, the chord hand is named.
            if (split >= 51)
            {
                EXPECT_FALSE (strip.chordHand.isEmpty());
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Splits48To84, HandCaptions, ::testing::Range (48, 85));

    struct BassSpelling
    {
        int root, type, bass;
        const char* expected;
    };

    class SlashChordBass : public ::testing::TestWithParam<BassSpelling> {};

    // The bass is spelled from the root: a sharp key keeps its sharps and a
    // flat key its flats, whatever the plain note names would say.
    TEST_P (SlashChordBass, IsSpelledAsItsDegreeAboveTheRoot)
    {
        const auto& c = GetParam();
        EXPECT_EQ (PanelTexts::chordName (c.root, c.type, c.bass), juce::String (c.expected));
    }

    INSTANTIATE_TEST_SUITE_P (Table, SlashChordBass, ::testing::Values (
        BassSpelling { 4, 3, 3, "Emaj7/D#" },     // the major seventh of E
        BassSpelling { 11, 0, 3, "B/D#" },
        BassSpelling { 2, 0, 6, "D/F#" },
        BassSpelling { 6, 0, 10, "F#/A#" },
        BassSpelling { 9, 2, 1, "A7/C#" },
        BassSpelling { 1, 15, 4, "C#m(maj7)/E" },
        BassSpelling { 1, 0, 5, "C#/F" },          // not E#: a white key stays white
        BassSpelling { 7, 1, 10, "Gm/Bb" },        // the minor third of G
        BassSpelling { 0, 2, 10, "C7/Bb" },
        BassSpelling { 0, 1, 3, "Cm/Eb" },
        BassSpelling { 0, 8, 8, "Caug/G#" },       // the raised fifth
        BassSpelling { 0, 0, 6, "C/F#" },
        BassSpelling { 0, 6, 6, "Cdim/Gb" },       // the flat fifth
        BassSpelling { 3, 1, 6, "Ebm/Gb" },
        BassSpelling { 8, 3, 7, "Abmaj7/G" },
        BassSpelling { 8, 1, 11, "Abm/B" },        // not Cb
        BassSpelling { 10, 2, 8, "Bb7/Ab" },
        BassSpelling { 5, 2, 3, "F7/Eb" },
        BassSpelling { 2, 4, 0, "Dm7/C" },
        BassSpelling { 2, 4, 5, "Dm7/F" },
        BassSpelling { 0, 0, 0, "C" },             // a bass on the root adds nothing
        BassSpelling { -1, 0, 3, "---" }));
}

} // namespace QVT::Testing
