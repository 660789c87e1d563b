/*
 * Checks the display by reading pixels from a 130 x 44 picture of it: the shading of the
 * backlight, and where one or two lines of text land. Text is found by its bright green, so
 * textRows turns a band of the picture into a row range for the tests to measure.
 */
#include "PanelTestSupport.h"

#include "ui/Lcd.h"

#include <gtest/gtest.h>

namespace QVT::Testing
{

namespace
{
    // Rows holding the bright text colour, as (first, last); (-1, -1) when none.
    std::pair<int, int> textRows (const juce::Image& image, int fromRow, int toRow)
    {
        std::pair<int, int> rows { -1, -1 };
        for (int y = fromRow; y < toRow; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (juce::Colour (pixelAt (image, x, y)).getGreen() > 0xe0)
                {
                    // Rows are scanned downwards, so the first hit fixes the top and later hits
                    // only move the bottom: hits in rows 9 and 20 give (9, 20).
                    if (rows.first < 0)
                        rows.first = y;
                    rows.second = y;
                }
        return rows;
    }

    struct LcdDrawing : public ::testing::Test
    {
        LcdDrawing() { lcd.setBounds (0, 0, 130, 44); }
        Lcd lcd;
    };

    TEST_F (LcdDrawing, GlassRunsFromTheBrightenedToTheDarkenedBacklight)
    {
        lcd.setText ("", "");
        const auto image = snapshotOf (lcd);
        EXPECT_EQ (pixelAt (image, 0, 22), 0xff1d1a17);  // bezel
        EXPECT_TRUE (isNear (pixelAt (image, 65, 3), 0xff65a14b, 3));
        EXPECT_TRUE (isNear (pixelAt (image, 65, 40), 0xff3c7124, 3));
    }

    TEST_F (LcdDrawing, OneLineUsesTheLargeFaceAcrossTheMiddle)
    {
        lcd.setText ("112", "");
        const auto [top, bottom] = textRows (snapshotOf (lcd), 0, 44);
        ASSERT_GE (top, 0);
        // Both rows are inclusive, so a difference of 18 means at least 19 rows.
        EXPECT_GE (bottom - top, 18);
        EXPECT_LT (top, 22);
        EXPECT_GT (bottom, 22);
    }

    TEST_F (LcdDrawing, TwoLinesPutTheMainLineAboveASmallSecondLine)
    {
        lcd.setText ("LOOP", "3/8");
        const auto image = snapshotOf (lcd);
        // The main line ends above 58 % of the glass, the second starts below 60 %.
        const auto [mainTop, mainBottom] = textRows (image, 0, 26);
        const auto [secondTop, secondBottom] = textRows (image, 26, 44);
        ASSERT_GE (mainTop, 0);
        ASSERT_GE (secondTop, 0);
        EXPECT_GE (mainBottom - mainTop, 12);
        EXPECT_LE (secondBottom - secondTop, 10);
        // 60 % of 44 is 26.4, so row 27 is the first whole row past it.
        EXPECT_GE (secondTop, 27);
    }
}

} // namespace QVT::Testing
