#pragma once

#include "ui/SmallButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace QVT
{

class PanelFace;

/** The frame shared by the custom editors: an opaque dark plate over the
    selector area with a title and a CLOSE button. The editors keep no content
    of their own; they read and write the processor's override store, and the
    window calls refresh on every tick while one is shown. */
class CustomPanel : public juce::Component
{
public:
    CustomPanel (PanelFace& processor, const juce::String& title);

    /** Reloads what the panel shows from the processor. */
    virtual void refresh() = 0;

    void paint (juce::Graphics& g) override;

    /** What the panel edits now, as its second title line ("ROOT 5TH"); empty for none. */
    virtual juce::String subject() const { return {}; }

    std::function<void()> onClose;

protected:
    // The editors' shared palette: lit amber, lamp red, light captions, grey hints, dark text on lit faces.
    static constexpr juce::uint32 amber = 0xffffb73b;
    static constexpr juce::uint32 lampRed = 0xffff4d3b;
    static constexpr juce::uint32 lightCaption = 0xffe7ddce;
    static constexpr juce::uint32 hintGrey = 0xffc4b9a9;  // light enough to read on the near-black plate
    static constexpr juce::uint32 darkText = 0xff221a0c;

    /** Whether the key of what should be shown differs from the one last
        shown; it is remembered, so only the first tick after a change
        rebuilds the controls. */
    bool takeRefreshKey (const juce::String& key);

    /** After an action, makes the next refresh rebuild whatever it shows. */
    void forgetRefreshKey() { refreshKey.clear(); }

    /** Makes a button a visible child with its component ID and a click handler. */
    void addButton (SmallButton& button, const juce::String& id, std::function<void()> handler);

    using ButtonRow = std::vector<std::unique_ptr<SmallButton>>;

    /** Makes one visible button per label, its ID the prefix and its index;
        a click calls the handler with the index. */
    void addButtonRow (ButtonRow& row, const juce::String& idPrefix, const juce::StringArray& labels,
                       std::function<void (int)> handler);

    /** Lights the button at the index and darkens the others. */
    static void lightOnly (ButtonRow& row, int index);

    /** While the band plays, makes it play the section being edited (0..3
        the variations, 4 and 5 the fills), so that edits are heard in place. */
    void playAlong (int section);

    /** Draws one line of text in a colour and font. */
    static void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::uint32 colour,
                          const juce::Font& font, juce::Justification justification);

    PanelFace& processor;
    const juce::String title;
    SmallButton closeButton { "CLOSE" };

private:
    juce::String refreshKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPanel)
};

} // namespace QVT
