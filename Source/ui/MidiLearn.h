#pragma once

#include "processor/PanelFace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace QVT
{

/** MIDI learn on the panel. A right click on a control that MIDI can reach
    opens a menu to teach it the next controller, note or program change, or
    to forget the one it answers to; while a control waits for its message a
    frame blinks round it. This is that frame: a child laid over the panel
    that never takes a click, listening to the mouse on every control.

    A right click never also presses the button under it: the buttons of
    the panel act on any click, so their actions are wrapped once, here.

    The tick that follows the learning is public through juce::Timer, as the
    panel's own is. */
class MidiLearn : public juce::Component,
                  public juce::Timer
{
public:
    enum MenuItem { learnItem = 1, stopLearningItem, forgetItem };

    /** Call once the panel's controls are built and their actions set. */
    MidiLearn (juce::Component& panel, PanelFace& face);
    ~MidiLearn() override;

    /** The menu a right click on the control opens; its section header names
        the message the control answers to. */
    juce::PopupMenu menuFor (const juce::Component& control) const;
    /** What choosing an item of that menu does. */
    void choose (const juce::Component& control, int item);

    /** Replaces the way the menu is shown (tests, which have no screen). */
    void setMenuShower (std::function<void (juce::PopupMenu, juce::Component& control)> shower) { showMenu = std::move (shower); }

    /** How the menu names a message: "CC 20, channel 1", "note C4, channel 10". */
    static juce::String describe (const MidiSource& source);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    static constexpr int refreshIntervalMs = 125;

    /** The panel's control that holds c, when MIDI can reach it. */
    juce::Component* learnableControlOf (juce::Component* c) const;

    juce::Component& panel;
    PanelFace& face;
    std::function<void (juce::PopupMenu, juce::Component&)> showMenu;
    juce::Component* rightClicked = nullptr; // the button whose click a right click must not make
    bool blinkPhase = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearn)
};

} // namespace QVT
