/*
 * Edits one bass or chord line as a grid in which each step holds at most one symbol. The line is
 * a string with a character per step and its bars end to end; selectedVariation chooses the line
 * and selectedBar the part of it on show. Clicks, clearing and the bar toggle build a new string
 * from currentLine and write it with storeLine. They then call forgetRefreshKey, and refresh
 * brings the buttons into step with the store. Painting reads the store afresh each time.
 */
#include "ui/LinePanel.h"

#include "processor/PanelFace.h"
#include "style/StyleLibrary.h"
#include "ui/PanelLook.h"

namespace QVT
{

namespace
{
    // What an empty cell stores. It has no row in either palette, so a step returns to it by a
    // second click on its symbol.
    static constexpr char rest = '.';
    static constexpr char tie = '-';

    // The grid: captions to its left, a row per symbol, a column per step.
    static constexpr int gridX = 92;
    static constexpr int gridY = 32;
    // The right edge, 92 + 948 = 1040, lines up with that of the close button.
    static constexpr int gridWidth = 948;
    static constexpr int gridHeight = 144;
    static constexpr int captionX = 12;
    static constexpr int captionWidth = 76;

    // The rows of the grid from top to bottom. names[i] is the caption of symbols[i], so both must
    // have the same length and order.
    struct Palette
    {
        const char* symbols;
        juce::StringArray names;
    };

    // The number of symbols sets the row height: 12 bass rows are 12 px tall and 9 chord rows 16
    // px.
    Palette paletteOf (int part)
    {
        if (part == LinePanel::bassPart)
            return { "R35679oladu-", { "ROOT", "3RD", "5TH", "6TH", "7TH", "9TH", "OCTAVE", "LOW 5TH", "APPROACH", "STEP UP", "STEP DOWN", "TIE" } };

        return { "xXsh1234-", { "CHORD", "ACCENT", "STRUM", "TOP TWO", "NOTE 1", "NOTE 2", "NOTE 3", "NOTE 4", "TIE" } };
    }
}

// Any linePart other than bassPart becomes chordPart. The title tests linePart because the base
// class is built before part has its value.
LinePanel::LinePanel (PanelFace& p, int linePart)
    : CustomPanel (p, linePart == bassPart ? "BASS  CUSTOM" : "CHORDS  CUSTOM"),
      part (linePart == bassPart ? bassPart : chordPart)
{
    const auto palette = paletteOf (part);
    symbols = palette.symbols;
    symbolNames = palette.names;

    addButtonRow (variationButtons, "variation", { "VAR 1", "VAR 2", "VAR 3", "VAR 4" }, [this] (int i) { selectVariation (i); });

    // The bass has no voicings: its row of buttons stays empty, and the loop in resized passes
    // over it.
    if (part == chordPart)
        addButtonRow (voicingButtons, "voicing", { "FULL", "TOP 3", "SHELL", "POWER" }, [this] (int i)
        {
            processor.getOverrideStore().setVoicing (i);
            forgetRefreshKey();
        });

    addButton (twoBarsButton, "twoBars", [this] { toggleTwoBars(); });

    addButtonRow (barButtons, "bar", { "BAR 1", "BAR 2" }, [this] (int i)
    {
        selectedBar = i;
        forgetRefreshKey();
    });
    // Hidden until refresh finds a line of more than one bar.
    for (auto& button : barButtons)
        button->setVisible (false);

    addButton (clearButton, "clear", [this]
    {
        // The same length in rests, so that a two-bar line stays two bars.
        storeLine (std::string (currentLine().size(), rest));
        forgetRefreshKey();
    });
    addButton (resetButton, "reset", [this]
    {
        processor.getOverrideStore().resetLine (part, selectedVariation);
        forgetRefreshKey();
    });
    addButton (toneButton, "tone", [this]
    {
        if (onEditTone)
            onEditTone();
    });
}

// Returns a padded copy and leaves the store as it is; the padding is saved only when an edit
// stores the text.
std::string LinePanel::currentLine() const
{
    const auto& store = processor.getOverrideStore();
    const auto steps = (size_t) store.stepsPerBar();
    auto text = store.getLine (part, selectedVariation).steps;

    // The grid always shows whole bars; a short or odd line is filled up with rests, never cut.
    const auto wholeBars = juce::jmax ((size_t) 1, (text.size() + steps - 1) / steps);
    text.resize (wholeBars * steps, rest);
    return text;
}

// Expects text from currentLine, whose length is a whole number of bars; the division would drop a
// remainder.
int LinePanel::barsOf (const std::string& text) const
{
    return (int) text.size() / processor.getOverrideStore().stepsPerBar();
}

void LinePanel::storeLine (const std::string& text)
{
    processor.getOverrideStore().setLine (part, selectedVariation, text);
}

// Unlike showVariation, this also calls playAlong, and it goes back to the first bar even when the
// variation is already selected.
void LinePanel::selectVariation (int variation)
{
    selectedVariation = variation;
    selectedBar = 0;
    playAlong (variation);
    forgetRefreshKey();
}

// A pattern number outside the library's list falls back to the rhythm's name, so the index below
// stays in range.
juce::String LinePanel::subject() const
{
    const auto params = processor.getParamSnapshot();
    const auto& patterns = part == bassPart ? StyleLibrary::bassPatterns() : StyleLibrary::chordPatterns();
    const auto pattern = part == bassPart ? params.bassPattern : params.chordPattern;

    // Pattern 0 is the rhythm's own line.
    if (pattern <= 0 || pattern >= (int) patterns.size())
        return (juce::String (StyleLibrary::rhythmAt (params.rhythm).name) + "'S OWN").toUpperCase();
    return juce::String (patterns[(size_t) pattern].name).toUpperCase();
}

// Out-of-range variations are clamped to 0..3. Asking for the one already on show keeps the
// selected bar.
void LinePanel::showVariation (int variation)
{
    variation = juce::jlimit (0, 3, variation);
    if (variation == selectedVariation)
        return;

    selectedVariation = variation;
    selectedBar = 0;
    forgetRefreshKey();
}

void LinePanel::toggleTwoBars()
{
    const auto text = currentLine();
    const auto steps = (size_t) processor.getOverrideStore().stepsPerBar();

    if (text.size() == steps)
    {
        // The second bar starts as a copy of the first, so the line sounds the same until one of
        // them is edited.
        storeLine (text + text);
    }
    else
    {
        // Only the first bar is kept. The selection must return to it, since bar 2 no longer
        // exists in the text.
        storeLine (text.substr (0, steps));
        selectedBar = 0;
    }

    forgetRefreshKey();
}

void LinePanel::refresh()
{
    const auto& store = processor.getOverrideStore();
    const auto params = processor.getParamSnapshot();
    const auto bars = barsOf (currentLine());
    const auto edited = store.isLineEdited (part, selectedVariation);
    const auto voicing = part == chordPart ? store.getVoicing() : 0;

    // Holds the values that the buttons below depend on; one that is left out could change without
    // the buttons following. The separator keeps neighbours apart: 1 and 12 give "1/12", 11 and 2
    // give "11/2".
    const juce::StringArray key { juce::String (params.rhythm), juce::String (params.bassPattern), juce::String (params.chordPattern),
                                  juce::String (selectedVariation), juce::String (selectedBar), juce::String (bars),
                                  juce::String ((int) edited), juce::String (voicing) };

    if (takeRefreshKey (key.joinIntoString ("/")))
    {
        // A reset or a change of rhythm can shorten the line, so a selected second bar falls back
        // to the first.
        if (selectedBar >= bars)
            selectedBar = 0;

        lightOnly (variationButtons, selectedVariation);
        lightOnly (voicingButtons, voicing);
        twoBarsButton.setOn (bars > 1);
        for (auto& button : barButtons)
            button->setVisible (bars > 1);
        lightOnly (barButtons, selectedBar);
        resetButton.setOn (edited);
    }

    // Outside the condition, because the play position moves while the key stays the same.
    repaint();
}

void LinePanel::resized()
{
    for (size_t i = 0; i < variationButtons.size(); ++i)
        variationButtons[i]->setBounds (160 + 54 * (int) i, 6, 50, 20);
    for (size_t i = 0; i < voicingButtons.size(); ++i)
        voicingButtons[i]->setBounds (390 + 54 * (int) i, 6, 50, 20);
    twoBarsButton.setBounds (620, 6, 60, 20);
    barButtons[0]->setBounds (686, 6, 50, 20);
    barButtons[1]->setBounds (740, 6, 50, 20);
    clearButton.setBounds (800, 6, 56, 20);
    resetButton.setBounds (862, 6, 56, 20);
    toneButton.setBounds (924, 6, 52, 20);
    closeButton.setBounds (982, 6, 58, 20);
}

void LinePanel::mouseDown (const juce::MouseEvent& event)
{
    const auto x = event.getPosition().x;
    const auto y = event.getPosition().y;
    if (x < gridX || x >= gridX + gridWidth || y <= gridY - 1 || y >= gridY + gridHeight)
        return;

    const auto rows = symbols.length();
    const auto steps = processor.getOverrideStore().stepsPerBar();
    const auto rowHeight = (float) gridHeight / (float) rows;
    const auto columnWidth = (float) gridWidth / (float) steps;
    // With 12 bass rows of 12 px, y = 70 gives 38 / 12 = 3.17, so row 3, the '6'. With 16 steps of
    // 59.25 px, x = 300 gives column 3. The limits guard against rounding at the far edges.
    const auto row = juce::jlimit (0, rows - 1, (int) ((float) (y - gridY) / rowHeight));
    const auto column = juce::jlimit (0, steps - 1, (int) ((float) (x - gridX) / columnWidth));

    // A step holds one symbol: clicking another row replaces it, the same row removes it.
    auto text = currentLine();
    // The index is valid only while selectedBar is below the number of bars in the text.
    auto& step = text[(size_t) (column + steps * selectedBar)];
    const auto symbol = (char) symbols[row];
    step = step == symbol ? rest : symbol;

    storeLine (text);
    forgetRefreshKey();
    repaint();
}

void LinePanel::paint (juce::Graphics& g)
{
    CustomPanel::paint (g);

    const auto text = currentLine();
    const auto rows = symbols.length();
    const auto steps = processor.getOverrideStore().stepsPerBar();
    const auto rowHeight = (float) gridHeight / (float) rows;
    const auto columnWidth = (float) gridWidth / (float) steps;
    const auto note = juce::Colour (part == bassPart ? 0xff76c96a : 0xffd67480);

    for (int r = 0; r < rows; ++r)
    {
        const auto y = (float) r * rowHeight + (float) gridY;
        g.setColour (juce::Colour ((r % 2) == 0 ? 0xff27231f : 0xff221f1c));
        g.fillRect (juce::Rectangle<float> ((float) gridX, y, (float) gridWidth, rowHeight));
        drawText (g, symbolNames[r], { captionX, (int) y, captionWidth, (int) rowHeight }, 0xd9e7ddce, panelFont (9.0f),
                  juce::Justification::centredLeft);
    }

    // One line more than there are steps, to close the right side. Every fourth line is lighter
    // and marks a beat.
    for (int c = 0; c <= steps; ++c)
    {
        g.setColour (juce::Colour ((c % 4) == 0 ? 0xff5a524b : 0xff35302c));
        g.fillRect ((int) ((float) c * columnWidth + (float) gridX), gridY, 1, gridHeight);
    }

    // The step that has just sounded, when the band plays the bar on show.
    const auto& display = processor.getDisplayState();
    const auto bars = barsOf (text);
    // The band's bar count wraps over the line's length: bar 3 against a two-bar line is 3 % 2 =
    // 1, the second bar.
    if (display.playing.load() && display.variation.load() == selectedVariation
        && display.bar.load() % juce::jmax (1, bars) == selectedBar)
    {
        // One step back from display.step; adding steps keeps the result from going negative. With
        // 16 steps, 5 gives 4 and 0 gives 15.
        const auto k = (display.step.load() - 1 + steps) % steps;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
        g.fillRect (juce::Rectangle<float> ((float) k * columnWidth + (float) gridX, (float) gridY, columnWidth, (float) gridHeight));
    }

    const auto cellHeight = juce::jmax (0.0f, rowHeight - 4.0f);
    for (int c = 0; c < steps; ++c)
    {
        const auto ch = text[(size_t) (c + steps * selectedBar)];
        // A character without a row is not drawn, but it stays in the text until its step is
        // clicked or the line is cleared.
        const auto r = symbols.indexOfChar ((juce::juce_wchar) ch);
        if (ch == rest || r < 0)
            continue;

        const auto cellY = (float) r * rowHeight + (float) gridY + 2.0f;
        if (ch == tie)
        {
            // Wider than its step, so that a run of ties reads as one band.
            g.setColour (note.withAlpha ((juce::uint8) 0x99));
            // One pixel over on each side makes neighbouring ties overlap by 2 px, while notes
            // keep 3 px clear of the step's edges.
            g.fillRoundedRectangle ((float) c * columnWidth + (float) gridX - 1.0f, cellY + (cellHeight - 0.4f * rowHeight) / 2.0f,
                                    columnWidth + 2.0f, 0.4f * rowHeight, 3.0f);
        }
        else
        {
            g.setColour (note);
            g.fillRoundedRectangle ((float) c * columnWidth + (float) gridX + 3.0f, cellY, juce::jmax (0.0f, columnWidth - 6.0f),
                                    cellHeight, 3.0f);
        }
    }
}

} // namespace QVT
