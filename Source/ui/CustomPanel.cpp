/*
 * Draws the shared plate of the custom editors and gives them helpers for buttons, text and
 * refreshing. A derived panel builds its controls with the button helpers, then in refresh
 * describes its state as a key and rebuilds only if takeRefreshKey reports a change.
 */
#include "ui/CustomPanel.h"

#include "processor/PanelFace.h"
#include "ui/PanelLook.h"

namespace QVT
{

CustomPanel::CustomPanel (PanelFace& p, const juce::String& titleText)
    : processor (p), title (titleText)
{
    // Promises JUCE that paint covers every pixel, which is why paint must begin by filling the
    // whole area.
    setOpaque (true);
    addButton (closeButton, "close", [this]
    {
        // Looked up at the click, so the owner can set onClose after construction; calling an
        // empty std::function would throw.
        if (onClose)
            onClose();
    });
}

void CustomPanel::paint (juce::Graphics& g)
{
    // The corners outside the rounded plate show the panel's own backdrop colour.
    g.fillAll (juce::Colour (0xff8e8379));
    g.setColour (juce::Colour (0xff1e1b19));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    const auto what = subject();
    if (what.isEmpty())
    {
        drawText (g, title, { 12, 6, 140, 20 }, lightCaption, panelFont (12.0f), juce::Justification::centredLeft);
        return;
    }

    // What is being edited, under the title: the pattern or the rhythm it belongs to.
    drawText (g, title, { 12, 3, 140, 16 }, lightCaption, panelFont (12.0f), juce::Justification::centredLeft);
    g.setColour (juce::Colour (amber));
    g.setFont (panelFont (10.0f));
    // The text stays on one line and may be squeezed to 75% of its width before it is shortened.
    g.drawFittedText (what, { 12, 18, 142, 12 }, juce::Justification::centredLeft, 1, 0.75f);
}

// An empty stored key means "forgotten", so callers must pass a non-empty key.
bool CustomPanel::takeRefreshKey (const juce::String& key)
{
    if (key == refreshKey)
        return false;

    refreshKey = key;
    return true;
}

void CustomPanel::addButton (SmallButton& button, const juce::String& id, std::function<void()> handler)
{
    button.setComponentID (id);
    addAndMakeVisible (button);
    button.onClick = std::move (handler);
}

// The row owns its buttons and must start empty, since handlers count from 0 and lightOnly goes by
// position.
void CustomPanel::addButtonRow (ButtonRow& row, const juce::String& idPrefix, const juce::StringArray& labels,
                                std::function<void (int)> handler)
{
    for (int i = 0; i < labels.size(); ++i)
    {
        auto& button = *row.emplace_back (std::make_unique<SmallButton> (labels[i]));
        addButton (button, idPrefix + juce::String (i), [handler, i] { handler (i); });
    }
}

// An index outside the row, such as -1, darkens every button.
void CustomPanel::lightOnly (ButtonRow& row, int index)
{
    for (size_t i = 0; i < row.size(); ++i)
        row[i]->setOn ((int) i == index);
}

void CustomPanel::playAlong (int section)
{
    static constexpr int firstFill = 4;

    if (! processor.getDisplayState().playing.load())
        return;

    // Section 2 asks for variation 2; sections 4 and 5 both send the same fill command.
    if (section < firstFill)
        processor.postCommand (Command::Variation, section);
    else
        processor.postCommand (Command::Fill, 0);
}

void CustomPanel::drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::uint32 colour,
                            const juce::Font& font, juce::Justification justification)
{
    g.setColour (juce::Colour (colour));
    g.setFont (font);
    g.drawText (text, area, justification);
}

} // namespace QVT
