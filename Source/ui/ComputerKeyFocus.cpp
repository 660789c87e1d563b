#include "ui/ComputerKeyFocus.h"

namespace QVT
{

namespace
{
    bool takesTyping (const juce::Component& component)
    {
        const auto* target = dynamic_cast<const juce::TextInputTarget*> (&component);
        return target != nullptr && target->isTextInputActive();
    }
}

ComputerKeyFocus::ComputerKeyFocus (juce::Component& panelToWatch, juce::MidiKeyboardComponent& keyboardToFeed)
    : panel (panelToWatch), keyboard (keyboardToFeed)
{
    panel.addComponentListener (this);
    listenToWindow();
}

ComputerKeyFocus::~ComputerKeyFocus()
{
    if (window != nullptr)
        window->removeKeyListener (this);
    panel.removeComponentListener (this);
}

void ComputerKeyFocus::keepControlsUnfocusable()
{
    refuseFocus (panel, keyboard);
}

void ComputerKeyFocus::refuseFocus (juce::Component& parent, const juce::Component& except)
{
    for (auto* child : parent.getChildren())
    {
        if (child == &except)
            continue;

        child->setWantsKeyboardFocus (false);
        child->setMouseClickGrabsKeyboardFocus (false);
        refuseFocus (*child, except);
    }
}

void ComputerKeyFocus::reclaimFocus()
{
    // A menu or a dialog in front gets the keys until it closes.
    if (! panel.isShowing() || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;

    // Grabbing the focus also asks the system to focus the window, which only
    // the window already in use may do.
    auto* peer = panel.getPeer();
    if (keyboardMissesTheKeys() && peer != nullptr && peer->isFocused())
        keyboard.grabKeyboardFocus();
}

bool ComputerKeyFocus::keyboardMissesTheKeys() const
{
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr)
        return true;

    if (focused == &keyboard || keyboard.isParentOf (focused) || takesTyping (*focused))
        return false;

    // Only this window's own parts; another window keeps its focus.
    return focused->getTopLevelComponent() == panel.getTopLevelComponent();
}

bool ComputerKeyFocus::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return keyboardMissesTheKeys() && keyboard.keyPressed (key);
}

bool ComputerKeyFocus::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // The keyboard reads which of its keys are down from the system, so it
    // plays and releases notes the same whoever passes the change on.
    return keyboardMissesTheKeys() && keyboard.keyStateChanged (isKeyDown);
}

void ComputerKeyFocus::componentParentHierarchyChanged (juce::Component&)
{
    listenToWindow();
}

void ComputerKeyFocus::listenToWindow()
{
    auto* top = panel.getTopLevelComponent();
    if (top == window.getComponent())
        return;

    if (window != nullptr)
        window->removeKeyListener (this);
    window = top;
    window->addKeyListener (this);
}

} // namespace QVT
