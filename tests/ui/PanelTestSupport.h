#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace QVT::Testing
{

/** The child of a component with a component ID, as the control type the
    caller expects. A missing or differently typed child fails the test and
    throws, which ends it, since there is nothing to hand back. */
template <typename Control>
Control& childWithId (juce::Component& parent, const juce::String& id)
{
    auto* child = parent.findChildWithID (id);
    auto* control = dynamic_cast<Control*> (child);
    if (control == nullptr)
    {
        const auto owner = parent.getComponentID().isNotEmpty() ? "\"" + parent.getComponentID() + "\"" : juce::String ("the panel");
        const auto message = (owner + " has " + (child == nullptr ? "no child" : "a child of another type")
                              + " with the ID \"" + id + "\"").toStdString();
        ADD_FAILURE() << message;
        throw std::runtime_error (message);
    }
    return *control;
}

/** The children whose IDs are a prefix with 0, 1, 2... appended, up to the
    first number missing; empty when there is none. */
template <typename Control>
std::vector<Control*> childrenWithIds (juce::Component& parent, const juce::String& prefix)
{
    std::vector<Control*> row;
    for (int i = 0; parent.findChildWithID (prefix + juce::String (i)) != nullptr; ++i)
        row.push_back (&childWithId<Control> (parent, prefix + juce::String (i)));
    return row;
}

/** Renders a component, on the desktop or not, into an image at one pixel per point. */
juce::Image snapshotOf (juce::Component& component);

/** The colour at a point of an image, as ARGB. */
juce::uint32 pixelAt (const juce::Image& image, int x, int y);

/** Compares an image with tests/ui/reference/<name>.png. With the environment
    variable QVT_UPDATE_REFERENCE_IMAGES=1 it writes the image there instead
    (and the caller should look at it before committing). An empty result
    means a match. */
juce::String compareWithReference (const juce::Image& image, const juce::String& name);

/** Counts a component's repaint requests: installed as its cached image, it
    sees every invalidation while painting still goes to the component. */
struct RepaintCounter : public juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component& c) : owner (c) {}

    /** Installs a counter on the component, which then owns it. */
    static RepaintCounter& attachTo (juce::Component& component);

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { ++whole; return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { ++partial; areas.add (area); return true; }
    void releaseResources() override {}

    void reset() { whole = partial = 0; areas.clear(); }
    int total() const noexcept { return whole + partial; }

    juce::Component& owner;
    int whole = 0;
    int partial = 0;
    juce::Array<juce::Rectangle<int>> areas;
};

/** A mouse event on a component at a point in its own coordinates. */
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                               juce::ModifierKeys mods = {}, bool dragged = false);

/** A desktop window test runs outside an application object, where the
    framework leaves X errors fatal; a bare virtual display lacks the
    window-manager atoms it asks for. This ignores X errors, as the
    framework does inside an application. */
void ignoreXErrors();

/** Whether two colours agree within a few steps per channel. */
bool isNear (juce::uint32 actual, juce::uint32 expected, int tolerance = 4);

} // namespace QVT::Testing
