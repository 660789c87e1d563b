#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace QVT
{

/** Stands in for a custom editor (drums, a line, a tone) in the selector area
    until that editor exists: it offers the same hooks to the window, shows
    nothing and stays transparent, so the selectors' backdrop shows through. */
class PlaceholderPanel : public juce::Component
{
public:
    PlaceholderPanel() { setInterceptsMouseClicks (false, false); }

    /** Reloads what the panel shows from the processor; nothing to load yet. */
    virtual void refresh() {}

    /** Which part's tone the tone editor works on (0 bass, 1 chords, 2 solo). */
    void setPart (int newPart)
    {
        part = newPart;
        refresh();
    }

    int getPart() const noexcept { return part; }

    std::function<void()> onClose;
    std::function<void()> onEditTone;

private:
    int part = 2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaceholderPanel)
};

} // namespace QVT
