/*
 * Lets a right click on a panel control bind it to MIDI, and blinks a frame round the control that
 * waits for a message. A right click goes from mouseDown through menuFor and showMenu to choose,
 * which hands the request to the PanelFace. No learning state is kept here: each timer tick asks
 * the face which control is waiting and shows, moves or hides this component to match.
 */
#include "ui/MidiLearn.h"

namespace QVT
{

namespace
{
    static constexpr juce::uint32 frameColour = 0xffff5a3a;
    static constexpr int frameMargin = 3;
    static constexpr int middleCOctave = 4; // note 60 is C4, as the keyboard counts
}

MidiLearn::MidiLearn (juce::Component& panelToWatch, PanelFace& panelFace)
    : panel (panelToWatch), face (panelFace)
{
    setComponentID ("midiLearn");
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    panel.addChildComponent (this);
    // With true, clicks on nested children arrive here as well, so no control needs a listener of
    // its own.
    panel.addMouseListener (this, true);

    for (auto* child : panel.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && learnableControlOf (button) == button)
            button->onClick = [this, button, action = std::move (button->onClick)]
            {
                // The button's release calls this before mouseUp clears rightClicked, so the click
                // of a right press is dropped and a left click runs the action.
                if (rightClicked != button && action != nullptr)
                    action();
            };

    showMenu = [this] (juce::PopupMenu menu, juce::Component& control)
    {
        // The panel may close while its menu is open.
        juce::Component::SafePointer<MidiLearn> self (this);
        juce::Component::SafePointer<juce::Component> target (&control);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control),
                            [self, target] (int item)
                            {
                                if (self != nullptr && target != nullptr)
                                    self->choose (*target, item);
                            });
    };

    startTimer (refreshIntervalMs);
}

MidiLearn::~MidiLearn()
{
    stopTimer();
    panel.removeMouseListener (this);
    panel.removeChildComponent (this);
}

juce::Component* MidiLearn::learnableControlOf (juce::Component* c) const
{
    // Only the panel's own controls: the custom editors name theirs within themselves.
    while (c != nullptr && c->getParentComponent() != &panel)
        c = c->getParentComponent();
    // The frame is itself a child of the panel, so it is ruled out here. A click on the bare panel
    // climbs past it to null and finds nothing.
    return c != nullptr && c != this && face.canLearnMidi (c->getComponentID()) ? c : nullptr;
}

void MidiLearn::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;

    auto* control = learnableControlOf (e.originalComponent);
    if (control == nullptr)
        return;

    rightClicked = control;
    showMenu (menuFor (*control), *control);
}

void MidiLearn::mouseUp (const juce::MouseEvent&)
{
    // The button has had its release by now, and made no click of it.
    rightClicked = nullptr;
}

juce::PopupMenu MidiLearn::menuFor (const juce::Component& control) const
{
    const auto id = control.getComponentID();
    const auto binding = face.getMidiBinding (id);

    juce::PopupMenu menu;
    menu.addSectionHeader (binding ? describe (*binding) : juce::String ("No MIDI"));
    if (face.getMidiLearnControl() == id)
        menu.addItem (stopLearningItem, "Stop learning");
    else
        menu.addItem (learnItem, "Learn MIDI");
    menu.addItem (forgetItem, "Forget", binding.has_value());
    return menu;
}

void MidiLearn::choose (const juce::Component& control, int item)
{
    const auto id = control.getComponentID();
    if (item == learnItem)
        face.learnMidi (id);
    else if (item == stopLearningItem)
        face.stopMidiLearn();
    else if (item == forgetItem)
        face.forgetMidi (id);
    // Refreshes the frame at once instead of waiting up to 125 ms for the next tick.
    timerCallback();
}

juce::String MidiLearn::describe (const MidiSource& source)
{
    const auto channel = ", channel " + juce::String (source.channel);
    switch (source.kind)
    {
        case MidiSource::Kind::controller: return "CC " + juce::String (source.number) + channel;
        case MidiSource::Kind::note: return "note " + juce::MidiMessage::getMidiNoteName (source.number, true, true, middleCOctave) + channel;
        case MidiSource::Kind::program: return "program " + juce::String (source.number) + channel;
    }
    return {};
}

void MidiLearn::timerCallback()
{
    juce::Component* waiting = nullptr;
    if (const auto id = face.getMidiLearnControl(); id.isNotEmpty())
        waiting = panel.findChildWithID (id);

    // Nothing is learning, or the waiting control is hidden, so a frame would surround an empty
    // spot.
    if (waiting == nullptr || ! waiting->isVisible())
    {
        setVisible (false);
        return;
    }

    // Flipping on each 125 ms tick gives a blink cycle of 250 ms.
    blinkPhase = ! blinkPhase;
    // A control at 700, 26 of 50 by 58 gets a frame at 697, 23 of 56 by 64.
    setBounds (waiting->getBounds().expanded (frameMargin));
    toFront (false);
    setVisible (true);
    repaint();
}

void MidiLearn::paint (juce::Graphics& g)
{
    if (! blinkPhase)
        return;
    g.setColour (juce::Colour (frameColour));
    // Drawing one pixel in keeps the whole 2 pixel stroke inside the component.
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f, 2.0f);
}

} // namespace QVT
