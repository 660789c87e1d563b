#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace QVT
{

/** Keeps the computer keys playing the on-screen keyboard, whatever was
    clicked or opened last.

    The keys go to the component with the focus, and the window around the
    panel has focusable parts of its own (the standalone's Options button
    takes the focus when it is pressed and keeps it through its menu and the
    dialogs it opens). So the keyboard is given the focus back whenever
    nothing in the panel's window needs it, and until then the window passes
    the keys it is given on to the keyboard. A field that takes typing keeps
    its keys. */
class ComputerKeyFocus : private juce::KeyListener,
                         private juce::ComponentListener
{
public:
    ComputerKeyFocus (juce::Component& panel, juce::MidiKeyboardComponent& keyboard);
    ~ComputerKeyFocus() override;

    /** Makes every control of the panel but the keyboard refuse the focus,
        even when clicked; call once the panel holds all its controls. */
    void keepControlsUnfocusable();

    /** Hands the keyboard the focus if nothing in the panel's window needs
        it; the panel's refresh tick calls it. Focus in another window (a
        dialog) and focus held while a menu or dialog is up are left alone. */
    void reclaimFocus();

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    void listenToWindow();
    bool keyboardMissesTheKeys() const;
    static void refuseFocus (juce::Component& parent, const juce::Component& except);

    juce::Component& panel;
    juce::MidiKeyboardComponent& keyboard;
    juce::Component::SafePointer<juce::Component> window;  // the top-level component listened to

    JUCE_DECLARE_NON_COPYABLE (ComputerKeyFocus)
};

} // namespace QVT
