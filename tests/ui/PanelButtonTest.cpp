/*
 * Draws single panel controls into images and checks chosen pixels, so the size each test sets
 * decides which coordinates mean lamp, body, lip or caption. Pairs of pictures of one control,
 * before and after a change, show what moves or darkens. The last part runs from a table: each row
 * makes a component and a change to it, and a repaint counter shows that repeating the change asks
 * for no further repaint.
 */
#include "PanelTestSupport.h"

#include "ui/Lcd.h"
#include "ui/PanelButton.h"
#include "ui/PanelLook.h"
#include "ui/SmallButton.h"
#include "ui/SplitKeyboard.h"
#include "ui/TabButton.h"

#include <gtest/gtest.h>

#include <functional>

namespace QVT::Testing
{

namespace
{
    static constexpr juce::uint32 lampRed = 0xffff4d3b;
    static constexpr juce::uint32 lampGreen = 0xff62ff6e;

    // A 52 x 60 button with a lamp: the lamp's centre is (26, 6), the resting body spans y 14..57.
    struct PanelButtonDrawing : public ::testing::Test
    {
        PanelButtonDrawing() { button.setBounds (0, 0, 52, 60); }

        juce::Image draw() { return snapshotOf (button); }

        PanelButton button { "VAR", "2", 0xff4a56a8 };
    };

    TEST_F (PanelButtonDrawing, LitLampShowsItsColourAndAnUnlitOneStaysDark)
    {
        EXPECT_EQ (pixelAt (draw(), 26, 6), PanelButton::unlitLampColour);

        // The second argument is blinking: false gives a steady lamp, while true in the next test
        // makes it follow blinkPhase.
        button.setLed (true, false, lampGreen);
        const auto lit = draw();
        EXPECT_EQ (pixelAt (lit, 26, 6), lampGreen);
        // The glow reaches beyond the lamp itself.
        EXPECT_GT (juce::Colour (pixelAt (lit, 26, 11)).getAlpha(), 0);
    }

    TEST_F (PanelButtonDrawing, BlinkingLampIsDarkOutsideItsPhase)
    {
        button.setLed (true, true, lampRed);
        button.blinkPhase = false;
        // The lamp is switched on, yet in its dark phase it looks just like one that is off.
        EXPECT_EQ (pixelAt (draw(), 26, 6), PanelButton::unlitLampColour);

        button.blinkPhase = true;
        EXPECT_EQ (pixelAt (draw(), 26, 6), lampRed);
    }

    TEST_F (PanelButtonDrawing, PressedBodySinksTwoPixelsWhileTheShadowStays)
    {
        const auto resting = draw();
        button.setActive (true);
        const auto pressed = draw();

        // Row 15: body at rest, empty once the body has moved down to 16.
        EXPECT_EQ (juce::Colour (pixelAt (resting, 26, 15)).getAlpha(), 255);
        EXPECT_EQ (juce::Colour (pixelAt (pressed, 26, 15)).getAlpha(), 0);
        // Row 58: shadow under the resting body, darkened body when pressed.
        EXPECT_EQ (pixelAt (resting, 26, 58), 0xff000000);
        // Sinking by two turns the body's rows 14..57 into 16..59, which is why row 58 belongs to
        // it once pressed.
        EXPECT_NE (pixelAt (pressed, 26, 58), 0xff000000);
        // Row 30 lies in the body both times, so this compares the two body shades.
        EXPECT_LT (juce::Colour (pixelAt (pressed, 26, 30)).getBrightness(), juce::Colour (pixelAt (resting, 26, 30)).getBrightness());
    }

    TEST_F (PanelButtonDrawing, WithoutALampTheBodyStartsAtTheTop)
    {
        button.hasLed = false;
        const auto image = draw();
        EXPECT_EQ (juce::Colour (pixelAt (image, 26, 2)).getAlpha(), 255);
        // Where the lamp would have its centre there is now body.
        EXPECT_NE (pixelAt (image, 26, 6), PanelButton::unlitLampColour);
    }

    // A top-row tab of 36 x 76: the key starts at 22, the lamp sits 6 px into it at x 18.
    TEST (TabButtonDrawing, SelectedKeySinksThreePixelsLightsItsLampAndLosesItsLip)
    {
        // The last argument chooses the row: true for the top, false for the bottom.
        TabButton tab ("8 BEAT", 'i', true);
        tab.setBounds (0, 0, 36, 76);

        const auto idle = snapshotOf (tab);
        // Without a notification the look changes and no listener hears of it.
        tab.setToggleState (true, juce::dontSendNotification);
        const auto selected = snapshotOf (tab);

        // The lamp is looked for at row 31 when idle and row 34 when selected, three rows lower
        // like the key.
        EXPECT_EQ (pixelAt (idle, 18, 31), 0xff5a2019);
        EXPECT_EQ (pixelAt (selected, 18, 34), lampRed);
        EXPECT_EQ (juce::Colour (pixelAt (idle, 18, 23)).getAlpha(), 255);
        // The sunk key starts at 22 + 3 = 25, which leaves row 23 empty.
        EXPECT_EQ (juce::Colour (pixelAt (selected, 18, 23)).getAlpha(), 0);

        // The shaded lip darkens the bottom of an idle key only.
        const juce::Colour idleLip (pixelAt (idle, 8, 74));
        const juce::Colour idleAbove (pixelAt (idle, 8, 66));
        EXPECT_LT (idleLip.getBrightness(), idleAbove.getBrightness() - 0.1f);
    }

    TEST (TabButtonDrawing, BottomRowCaptionSitsBelowTheKey)
    {
        TabButton tab ("WALKING", 'b', false);
        tab.setBounds (0, 0, 36, 76);
        const auto image = snapshotOf (tab);

        // The key fills the top; the caption band below holds light text on nothing.
        EXPECT_TRUE (isNear (pixelAt (image, 18, 2), 0xff5d69bf, 6));
        // Where the letters fall depends on the font, so any bright pixel in the 20 rows from 56
        // to 75 counts.
        bool captionFound = false;
        for (int y = 56; y < 76; ++y)
            for (int x = 0; x < 36; ++x)
                captionFound = captionFound || juce::Colour (pixelAt (image, x, y)).getBrightness() > 0.6f;
        EXPECT_TRUE (captionFound);
    }

    TEST (SmallButtonDrawing, OnButtonFillsWithItsLitColour)
    {
        SmallButton button ("X");
        button.setBounds (0, 0, 58, 18);
        EXPECT_EQ (pixelAt (snapshotOf (button), 6, 8), 0xff3a3531);
        button.setOn (true);
        EXPECT_EQ (pixelAt (snapshotOf (button), 6, 8), 0xffffb73b);
    }

    TEST (PanelLookDrawing, HorizontalSliderAtItsMinimumCentresTheThumbOnTheSliderPosition)
    {
        // Declared before the slider so that it is destroyed after it; the slider points to the
        // look and does not own it.
        PanelLook look;
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.0);
        slider.setBounds (0, 0, 96, 30);

        const auto image = snapshotOf (slider);
        // The position depends on the slider's width, so it is asked for after the bounds are set.
        const auto pos = (int) slider.getPositionOfValue (0.0);
        // The grip line is the 2 px at thumb left + 8, thumb left = position - 9.
        EXPECT_EQ (pixelAt (image, pos - 1, 15), 0xff3a3020);
        // With the thumb's left at pos - 9, the grip takes pos - 1 and pos, and pos + 2 is already
        // past it.
        EXPECT_NE (pixelAt (image, pos + 2, 15), 0xff3a3020);
        slider.setLookAndFeel (nullptr);
    }

    TEST (PanelLookDrawing, KnobPointerFollowsTheValue)
    {
        PanelLook look;
        juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        knob.setLookAndFeel (&look);
        knob.setRange (0.0, 1.0);
        knob.setBounds (0, 0, 42, 42);

        // The pointer is dark on a light dome: straight up at the middle of the travel.
        knob.setValue (0.5);
        EXPECT_TRUE (isNear (pixelAt (snapshotOf (knob), 21, 8), 0xff1b1917, 8));
        knob.setValue (0.0);
        // The wide tolerance makes this check stricter: a shade merely close to the pointer's
        // colour would still fail.
        EXPECT_FALSE (isNear (pixelAt (snapshotOf (knob), 21, 8), 0xff1b1917, 40));
        knob.setLookAndFeel (nullptr);
    }

    // Every setter compares first: the same value twice asks for one repaint only.
    struct RepaintCase
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
        // Has to set something other than the component's initial value, or the first call would
        // count no repaint and the test would fail.
        std::function<void (juce::Component&)> change;
    };

    class SettersRepaintOnlyOnChange : public ::testing::TestWithParam<RepaintCase> {};

    TEST_P (SettersRepaintOnlyOnChange, SecondIdenticalCallDoesNotRepaint)
    {
        const auto& c = GetParam();
        SCOPED_TRACE (c.name);
        auto component = c.make();
        component->setBounds (0, 0, 60, 60);
        component->setVisible (true);
        // Attached after sizing and showing, so that repaints from those steps are not counted; a
        // hidden component would not be repainted at all.
        auto& counter = RepaintCounter::attachTo (*component);

        c.change (*component);
        EXPECT_EQ (counter.total(), 1);
        c.change (*component);
        EXPECT_EQ (counter.total(), 1);
    }

    juce::MidiKeyboardState& sharedKeyboardState()
    {
        // Static because the keyboards made from it live on after the lambda that builds them
        // returns, and the state cannot be copied into them.
        static juce::MidiKeyboardState state;
        return state;
    }

    // Each cast relies on its own row: change is given the component that make in the same row has
    // built.
    INSTANTIATE_TEST_SUITE_P (PanelComponents, SettersRepaintOnlyOnChange, ::testing::Values (
        RepaintCase { "lamp", [] { return std::make_unique<PanelButton> ("A", "", 0xff3f3a35); },
                      [] (juce::Component& c) { static_cast<PanelButton&> (c).setLed (true, true, lampRed); } },
        RepaintCase { "pressed look", [] { return std::make_unique<PanelButton> ("A", "", 0xff3f3a35); },
                      [] (juce::Component& c) { static_cast<PanelButton&> (c).setActive (true); } },
        RepaintCase { "sub-label", [] { return std::make_unique<PanelButton> ("A", "", 0xff3f3a35); },
                      [] (juce::Component& c) { static_cast<PanelButton&> (c).setSubLabel ("8 BARS"); } },
        RepaintCase { "small button", [] { return std::make_unique<SmallButton> ("A"); },
                      [] (juce::Component& c) { static_cast<SmallButton&> (c).setOn (true); } },
        RepaintCase { "lcd", [] { return std::make_unique<Lcd>(); },
                      [] (juce::Component& c) { static_cast<Lcd&> (c).setText ("READY", "8 BARS"); } },
        RepaintCase { "keyboard split", [] { return std::make_unique<SplitKeyboard> (sharedKeyboardState()); },
                      [] (juce::Component& c) { static_cast<SplitKeyboard&> (c).setSplitNote (55); } },
        RepaintCase { "keyboard chord zone", [] { return std::make_unique<SplitKeyboard> (sharedKeyboardState()); },
                      [] (juce::Component& c) { static_cast<SplitKeyboard&> (c).setChordMode (0); } }));
}

} // namespace QVT::Testing
